// Crop to File of the crop board: the file name offered, the format offered first, and the
// writing of the selection. A JPEG shown unedited is cropped losslessly on its compressed data
// (the rectangle moved onto the block grid, keeping its size where it fits); anything else is
// written from the selected pixels, a JPEG made from a JPEG keeping the source's metadata. The
// target is replaced only once the whole new file is written, so a failed save leaves the old
// file as it was.
#pragma once

#include <cstdint>
#include <functional>

#include <QRect>
#include <QString>

namespace orbipix {

class TImagoView;
class TProgramSettings;

// The name offered: the current file's name with "_cr" when addCr (no file: "CropImage") and
// the extension, in the folder.
QString OfferedCropFile(const QString& folder, const QString& currentFile, bool addCr,
                        const QString& extension);
// The extension offered first from the remembered one: ".jpg" for a lossless crop, for one that
// names no format the viewer reads (or PDF) and for one whose writer does not take a crop of that
// size.
QString OfferedCropExtension(const QString& remembered, bool lossless, int32_t width,
                             int32_t height,
                             const std::function<bool(const QString& upperExt)>& supported);

// A rectangle (inclusive) of the crop board's copy, turned `rotation` quarter turns clockwise
// from the picture of width x height as shown, mapped back onto that picture.
QRect UnrotatedCropRect(const QRect& rect, int rotation, int copyWidth, int copyHeight);

using TSaveJpegWithMetadata = std::function<bool(TImagoView& picture, const QString& source,
                                                 const QString& target, QString* error)>;

struct TCropSaveRequest {
    TImagoView* Board = nullptr;  // the crop board's view, with the selection
    TImagoView* Viewer = nullptr; // the viewer's view: the picture's parameters
    TProgramSettings* Settings = nullptr;
    QString CurrentFile;
    QString Target;
    bool Lossless = false;
    int Rotation = 0;
    double PaperWidthInch = -1, PaperHeightInch = -1;
    bool KeepTime = false;
    TSaveJpegWithMetadata SaveJpegWithMetadata;
    std::function<bool(const QString& upperExt)> IsSupportedExtension;
};

// True when the file was written; otherwise false with the reason.
bool SaveCropToFile(const TCropSaveRequest& request, QString* error);

} // namespace orbipix
