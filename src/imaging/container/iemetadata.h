// The metadata that an image's parameters carry besides its pixels: JPEG marker blocks, IPTC
// items, the EXIF maker note and ICC colour profiles. Plain values owned by their parameters;
// used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QByteArray>

#include "common/classes.h"
#include "imaging/container/tiffilt_dir.h"

namespace orbipix {

// JPEG APPn and COM markers: payloads without the 0xFF, the code and the length word.
class TIEMarkerList {
public:
    int Count() const { return static_cast<int>(types_.size()); }
    const uint8_t* GetMarkerData(int i) const { return data_[i].data(); }
    int GetMarkerLength(int i) const { return static_cast<int>(data_[i].size()); }
    uint8_t GetMarkerType(int i) const { return types_[i]; }
    const std::vector<uint8_t>& MarkerBytes(int i) const { return data_[i]; }

    // The most a JPEG segment can carry: its length word counts itself too.
    static constexpr int kMaxPayload = 65533;

    int IndexOf(uint8_t type) const;
    // False, and the list unchanged, when the payload cannot be one segment (negative or over
    // kMaxPayload bytes): a cut block would be corrupt, so it is refused whole.
    bool AddMarker(uint8_t type, const void* data, int length);
    bool SetMarker(int i, uint8_t type, const void* data, int length);
    void DeleteMarker(int i);
    void Clear();
    void Assign(const TIEMarkerList* other);

    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
    // Orders the markers as the JPEG writer emits them.
    void Sort();

    bool operator==(const TIEMarkerList&) const = default;

private:
    std::vector<uint8_t> types_;
    std::vector<std::vector<uint8_t>> data_;
};

// IPTC-IIM items (record, dataset, bytes).
class TIEIPTCInfoList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    int ItemRecord(int i) const { return items_[i].record; }
    int ItemDataSet(int i) const { return items_[i].dataset; }
    const uint8_t* ItemData(int i) const { return items_[i].data.data(); }
    int ItemLength(int i) const { return static_cast<int>(items_[i].data.size()); }

    int AddItem(int record, int dataset, int length, const void* data);
    void Clear();
    void Assign(const TIEIPTCInfoList* other);

    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
    // The encoded block, with the 26-byte APP13 resource header or the record-version dataset.
    QByteArray SaveToBuffer(bool withPhotoshopHeader) const;
    void LoadFromBuffer(const void* data, int length);

    bool UserChanged = false;

    bool operator==(const TIEIPTCInfoList& o) const { return items_ == o.items_; }

private:
    struct Item {
        int32_t record;
        int32_t dataset;
        std::vector<uint8_t> data;
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> items_;
};

struct TIEEXIFMakerNoteDeviceInfo {
    QByteArray Header;
    uint8_t OffsetBase = 0;
    uint8_t HeaderKind = 0;
    std::array<uint8_t, 8> TiffHeader{};
    uint8_t ByteOrderKind = 0;
};

// The EXIF maker note: its raw bytes and its first directory rewritten self-contained and
// little-endian in IFDStream (count, 12-byte entries, then the out-of-line values).
class TIETagsHandler {
public:
    struct Entry {
        uint16_t Tag;
        uint16_t Type;
        uint32_t Count;
        uint32_t Value;
    };

    void Clear();
    // The stream is at the maker note inside an EXIF block whose TIFF header is at position 0.
    void ReadMakerNote(TStream& stream, int size, bool exifLittleEndian);
    // Returns the bytes written; 0 when the maker note is left out.
    int WriteMakerNote(TStream& stream);
    void LoadEntries();
    // Copies the raw note, the device kind and the directory; the entries are reloaded.
    void Assign(const TIETagsHandler& other);

    int GetIntegerTag(int tag, int index) const;
    int GetTagCount(int tag) const;
    bool TagExists(int tag) const;

    const std::vector<uint8_t>& MakerNoteData() const { return makerNote_; }
    int MakerNoteSize() const { return static_cast<int>(makerNote_.size()); }
    const TIEEXIFMakerNoteDeviceInfo& DeviceInfo() const { return device_; }
    TMemoryStream& IFDStream() { return ifd_; }
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    // The entries as a directory over IFDStream, for the TIFF tag accessors.
    TTIFFDirectory Directory() const;

    std::vector<uint8_t> makerNote_;
    TIEEXIFMakerNoteDeviceInfo device_;
    TMemoryStream ifd_;
    std::vector<Entry> entries_;
};

// One ICC colour profile exactly as embedded in a file.
class TIEICC {
public:
    void LoadFromBuffer(const void* data, int size);
    void Assign(const TIEICC* other);
    bool IsValid() const { return !raw_.empty(); }
    const uint8_t* RawData() const { return raw_.data(); }
    int RawSize() const { return static_cast<int>(raw_.size()); }
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
    void Clear();
    // Kept for the readers' sake; the holder has no transform of its own to free.
    void FreeTransform() {}

    bool Applied = false;

private:
    std::vector<uint8_t> raw_;
};

// Bytes of one value of a TIFF type; unknown types count as 1.
int IETiffTypeSize(int type);

} // namespace orbipix
