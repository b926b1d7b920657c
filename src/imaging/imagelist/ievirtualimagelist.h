// Many images of any size in one backing store (a delete-on-close temporary file or a memory
// stream), of which only the few used last are held in memory. The thumbnail grid keeps its item
// pictures and its drawn copies in two of these, so that thousands of thumbnails cost little
// memory.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include <QString>

#include "imaging/container/ieutils.h"

namespace orbipix {

class TIEVirtualImageList {
public:
    struct TImageRecord;
    using PImage = TImageRecord*;

    TIEVirtualImageList(const QString& prefix, bool useTempFile);
    ~TIEVirtualImageList();
    TIEVirtualImageList(const TIEVirtualImageList&) = delete;
    TIEVirtualImageList& operator=(const TIEVirtualImageList&) = delete;

    // A copy of the bitmap's rows and alpha; nullptr when the store could not hold it.
    PImage AddBitmap(TIEBitmap* bitmap);
    // Reads the stored image into bitmap (reallocated to the stored size and format); false when
    // the image could not be read.
    bool LoadToBitmap(PImage image, TIEBitmap* bitmap);
    // Writes bitmap over the stored image, moving it to a new area when its shape changed.
    bool UpdateImage(PImage image, TIEBitmap* bitmap);
    // Lends the image as a bitmap; the same bitmap for every call until released as often.
    TIEBitmap* GetBitmap(PImage image);
    // Gives a lent bitmap back (to the store first with writeBack); bitmaps not lent here are
    // ignored.
    void ReleaseBitmap(TIEBitmap* bitmap, bool writeBack);
    void ReleaseBitmapOf(PImage image, bool writeBack);
    void Delete(PImage image);
    void Clear();

    int32_t GetImageWidth(PImage image) const;
    int32_t GetImageHeight(PImage image) const;
    int32_t GetImageBitCount(PImage image) const;
    TIEPixelFormat GetImagePixelFormat(PImage image) const;
    bool GetImageHasAlpha(PImage image) const;
    int32_t GetImageOriginalWidth(PImage image) const;
    int32_t GetImageOriginalHeight(PImage image) const;
    void SetImageOriginalWidth(PImage image, int32_t value);
    void SetImageOriginalHeight(PImage image, int32_t value);

    int32_t MaxMapped() const { return maxMapped_; }
    void SetMaxMapped(int32_t value) { maxMapped_ = value < 1 ? 1 : value; }
    int32_t MappedCount() const { return int32_t(mapped_.size()); }
    bool IsMapped(PImage image) const;
    int32_t ImageCount() const { return int32_t(images_.size()); }
    int64_t FileSize() const { return fileSize_; }
    int64_t NextPosition() const { return nextPosition_; }
    int64_t Growth() const { return growth_; }
    int64_t ImagePosition(PImage image) const;
    bool UsesTempFile() const { return useTempFile_; }

    // Bytes of the area an image of this shape takes in the store.
    static int64_t AreaSize(int32_t width, int32_t height, int32_t bitsPerPixel, bool hasAlpha);

private:
    struct TFreeArea {
        int64_t position;
        int64_t size;
    };
    struct TLent {
        PImage image;
        std::unique_ptr<TIEBitmap> bitmap;
        int32_t count;
    };

    bool Allocate(PImage image, int64_t size);
    void ReturnArea(int64_t position, int64_t size);
    uint8_t* Map(PImage image, uint8_t mode);
    void Unmap(PImage image);
    void WriteRows(PImage image, uint8_t* data, TIEBitmap* bitmap);
    void ResetStore();
    TLent* LentOf(PImage image);
    const TLent* LentOf(PImage image) const;

    TIEFileBuffer buffer_;
    QString prefix_;
    bool useTempFile_;
    int64_t fileSize_ = 0;
    int64_t nextPosition_ = 0;
    int64_t growth_ = 262144;
    int64_t lastSize_ = 0;
    int32_t maxMapped_ = 10;
    std::vector<std::unique_ptr<TImageRecord>> images_;
    std::list<PImage> mapped_; // least recently used first
    std::vector<TFreeArea> freeAreas_;
    std::vector<TLent> lent_;
};

} // namespace orbipix
