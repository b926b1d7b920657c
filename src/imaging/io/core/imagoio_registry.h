// The registry of image file formats: the only list of formats in the program. Each row has the
// format's type code, display name, extensions, save-options page and, when the format is built,
// its reader, writer and content probe. Dialog filters, detection and the load and save dispatch
// all read it. Rows are added at start-up (and by plug-ins); lookups return copies, so a caller
// never holds a row across a change.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "common/classes.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TIERowSink;
struct TIOProgressRecord;

// Reads the image at the stream's position into the bitmap and the parameters. paramsOnly asks
// for the parameters alone: the pixels must not be decoded nor the bitmap changed. Failure is
// reported by setting the abort flag of the progress record (an exception counts as failure too).
using TIOReadProc = std::function<void(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                                       bool paramsOnly, TIOProgressRecord& progress)>;
// Reads as TIOReadProc does for the pixels, except that a reader may hand the rows to the sink in
// order instead of keeping them in the bitmap, where it can do so with the same pixels (the
// bitmap is then left as it was). Whether it did, the sink tells.
using TIORowReadProc = std::function<void(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                                          TIERowSink& sink, TIOProgressRecord& progress)>;
// Writes the bitmap at the stream's position; failure as above.
using TIOWriteProc = std::function<void(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                                        TIOProgressRecord& progress)>;
// Content probe: true when the stream holds this format. Must leave the position unchanged.
using TIOTryProc = std::function<bool(TStream& stream)>;

// Save-options page bits of DialogPages.
enum TIODialogPage : uint16_t {
    ppAll = 1u << 0,
    ppAuto = 1u << 1,
    ppJPEG = 1u << 2,
    ppTIFF = 1u << 3,
    ppGIF = 1u << 4,
    ppBMP = 1u << 5,
    ppPCX = 1u << 6,
    ppPNG = 1u << 7,
    ppTGA = 1u << 8,
    ppWEBP = 1u << 9,
    ppJ2000 = 1u << 10,
};

// What a codec of this program brings to its row: any of the three may be empty.
struct TIOFormatCodec {
    TIOReadProc ReadProc;
    TIOWriteProc WriteProc;
    TIOTryProc TryProc;
    // Empty: the reader always keeps the rows in the bitmap.
    TIORowReadProc RowReadProc = {};
};

struct TIOFormatEntry {
    int32_t FileType = 0;
    QString FullName;   // display name of dialog filters
    QString Extensions; // without dots, ";"-separated, upper case for the built-in rows
    bool InternalFormat = false;
    uint16_t DialogPages = 0;
    TIOReadProc ReadProc;   // empty: the format cannot be read (not built, or write-only)
    TIOWriteProc WriteProc; // empty: the format cannot be written
    TIOTryProc TryProc;     // empty: no content probe
    // Empty: the reader always keeps the rows in the bitmap.
    TIORowReadProc RowReadProc;

    // What the load and save dispatch need to know of the format, so that a format is one row.
    // The extension alone names the format: detection by name does not look inside the file.
    bool KnownByExtension = false;
    // Decoded by the system's codecs, which give the parameters with the pixels: there is no
    // reading of the parameters alone.
    bool SystemCodec = false;
    // A picture that the system's metafile player draws: loaded by the file's name, not from an
    // open stream, and without parameters to read alone.
    bool Metafile = false;
    // Written by this program and never read by it.
    bool WriteOnly = false;
    // Extensions that saves take for the format besides Extensions (no dots, ";"-separated):
    // they name the format to its writer only.
    QString SaveExtensions;
    // The format's name in the viewer's status line and information panel when it is not the
    // display name with the first extension (GetFileTypeStr); empty for most rows.
    QString StatusName;
    // The extensions the settings offer to have opened by this program (no dots, ";"-separated,
    // in the order the settings list them); empty: the format is not offered.
    QString AssociationExtensions;
    // Save As proposes the file's own name, and so its format, for a picture read from it; false:
    // it proposes a JPEG of it (formats not written, or seldom wanted again). Rows added by
    // plug-ins propose a JPEG unless they say otherwise.
    bool SaveAsKeepsFormat = false;
    // The writer's largest width and height; 0: no limit of its own.
    int32_t MaxSide = 0;
    // The flag of the library the writer binds at run time, if any: until it is set, the save
    // dialogs offer neither the format's page nor its limit.
    const std::atomic<bool>* WriterLibrary = nullptr;

    bool CanRead() const { return static_cast<bool>(ReadProc); }
    bool CanWrite() const { return static_cast<bool>(WriteProc); }
    bool WriterKnown() const { return !WriterLibrary || WriterLibrary->load(); }
    // The save-options pages the dialogs offer for the format now.
    uint16_t OfferedPages() const { return WriterKnown() ? DialogPages : 0; }
    // Whether the writer takes a picture of that size.
    bool Fits(int32_t width, int32_t height) const {
        return MaxSide <= 0 || (width <= MaxSide && height <= MaxSide);
    }
};

// Module switches of the input and output unit, set at start-up from the settings and read by
// the codecs, the views and the dialogs; all start off.
inline std::atomic<bool> JpegReadingSwitch{false};     // read by the JPEG reader
inline std::atomic<bool> OpenDialogWicFormats{false};  // the open dialog offers HEIC/HEIF/AVIF
inline std::atomic<bool> EmbeddedProfileSwitch{false}; // colour profiles of images are applied
inline std::atomic<bool> WebPLibraryLoaded{false};     // the WebP library was bound

// The first row with the code, if any.
std::optional<TIOFormatEntry> FindFileFormatEntry(int32_t fileType);
// The row owning the extension (one leading "." allowed, letter case ignored); the first row
// registered wins.
std::optional<TIOFormatEntry> FindFileFormatByExt(const QString& extension);
// The row a save to a file of that extension writes: the owner of the extension, else the first
// row that lists it among its SaveExtensions.
std::optional<TIOFormatEntry> FindSaveFormatByExt(const QString& extension);
int GetFileExtensionCount(int32_t fileType);
// The extension at the 0-based index, as stored (no dot); empty when there is none.
QString GetFileExtension(int32_t fileType, int index);
// Appends a copy of the row; returns its position.
int RegisterFileFormat(const TIOFormatEntry& entry);
void UnregisterFileFormat(int32_t fileType);
// Every row, in registration order (the order of dialog filters).
std::vector<TIOFormatEntry> FileFormatEntries();
// The codec of a built-in format's row, or nullptr while the format is not built.
using TBuiltinCodecProc = const TIOFormatCodec* (*)(int32_t fileType);
// Installs the codecs of the built-in rows. The IO component installs its table when the program
// starts (imagoio_codecs.cpp), so that the registry, which every codec reads, knows no codec; rows
// built before take their codecs then.
void SetBuiltinCodecs(TBuiltinCodecProc proc);

// Makes the GIF row readable and writable exactly when the GIF LZW hooks are set.
void UpdateGifFormatEntry();

// The items of a row's stored extension list ("JPG;JPEG;;"), up to the first empty one.
QStringList StoredExtensions(const QString& stored);

// The extensions (upper case, with the dot) of every row that can be read, in registration
// order: the files the viewer opens as images and lists in a folder.
std::vector<QString> ReadableExtensions();

// The extensions (lower case, no dot) that rows offer for association, in registration order and
// each row's own order.
QStringList OfferedAssociationExtensions();

// The extensions (upper case, with the dot) that name camera RAW files (the Camera RAW row's), for
// the code that treats them apart (date taken from the TIFF block, never pre-loaded).
const std::vector<QString>& CameraRawExtensions();
bool IsCameraRawExtension(const QString& extension);

} // namespace orbipix
