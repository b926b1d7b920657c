/*
 * Loads plug-in libraries from one folder and enters each format they offer in the file format
 * registry, with ReadThunk and WriteThunk as its procedures. A thunk finds the plug-in by the file
 * type in the parameters, takes its lock, opens a context, sets the callbacks, runs the call,
 * exchanges the picture through GetInfo or SetInfo and finalizes the context. The callbacks reach
 * stream, parameters and progress through a TCallbackData on the thunk's stack. The plug-in list
 * and the folder flag are shared between threads under ListMutex.
 */
#include "imaging/io/plugins/ieplugins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "common/bufferedreadstream.h"
#include "common/classes.h"
#include "imaging/container/iedefs.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/plugins/iexplugin_abi.h"
#include "platform/sharedlib/sharedlib.h"

namespace orbipix {

namespace {

// The functions exported by a library, null until it is opened. They point into the library's
// code, so they are usable just as long as the library stays loaded, which is why an entry keeps
// both together.
struct TPluginCalls {
    IEX_InitializeFn Initialize = nullptr;
    IEX_FinalizeFn Finalize = nullptr;
    IEX_GetInfoFn GetInfo = nullptr;
    IEX_SetInfoFn SetInfo = nullptr;
    IEX_SetCallBacksFn SetCallBacks = nullptr;
    IEX_ExecuteReadFn ExecuteRead = nullptr;
    IEX_ExecuteWriteFn ExecuteWrite = nullptr;
    IEX_ExecuteTryFn ExecuteTry = nullptr;
    IEX_AddParameterFn AddParameter = nullptr;
};

// One registered format: its own reference to the library, its calls and its lock.
struct TPluginEntry {
    TSharedLibrary Library;
    TPluginCalls Calls;
    int32_t FileType = 0;
    int32_t Flags = 0;
    int32_t FormatIndex = 0;
    // Belongs to the format, not to the library: two formats from the same library can run at the
    // same time. The mutex also makes the entry impossible to copy, so it is passed on by shared
    // pointer.
    std::mutex Lock;
    bool OwnLocking() const { return (Flags & IEX_FLAG_OWNLOCKING) != 0; }
};

// A static inside a function is created on first use, so it is ready even for a call made while
// other globals are still being set up.
std::mutex& ListMutex() {
    static std::mutex m;
    return m;
}
// The loaded formats in load order. A read or write holds its entry while it runs, so that an
// unload meanwhile releases the library only afterwards.
std::vector<std::shared_ptr<TPluginEntry>>& Plugins() {
    static std::vector<std::shared_ptr<TPluginEntry>> list;
    return list;
}
// Guarded by ListMutex like the list. Unloading clears it, so that the folder can be loaded again.
bool folderLoaded = false;

// Ties each exported name to the member that receives its address. The table is taken by reference
// because the addresses must arrive in the entry itself.
std::vector<TSymbolSlot> SlotsOf(TPluginCalls& c) {
    return {{"IEX_Initialize", c.Initialize},     {"IEX_Finalize", c.Finalize},
            {"IEX_GetInfo", c.GetInfo},           {"IEX_SetInfo", c.SetInfo},
            {"IEX_SetCallBacks", c.SetCallBacks}, {"IEX_ExecuteRead", c.ExecuteRead},
            {"IEX_ExecuteWrite", c.ExecuteWrite}, {"IEX_ExecuteTry", c.ExecuteTry},
            {"IEX_AddParameter", c.AddParameter}};
}

// A null answer means that the plug-in has no such value, and the fallback is used. The bytes are
// copied because the pointer need not be aligned for an int32_t.
int32_t InfoInt(const TPluginCalls& c, void* context, int32_t code, int32_t fallback) {
    const void* p = c.GetInfo(context, code);
    if (p == nullptr)
        return fallback;
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QString InfoText(const TPluginCalls& c, void* context, int32_t code) {
    const char* p = static_cast<const char*>(c.GetInfo(context, code));
    if (p == nullptr)
        return {};
    // Cut to 80 characters; the bound also keeps an unterminated text from running on.
    return QString::fromLatin1(p, qsizetype(strnlen(p, 80)));
}

// ---- the callbacks: the user data is a TCallbackData ----

struct TCallbackData {
    IEX_CallbackData Head; // first, so that the plug-in finds the abort flag
    // The plug-in sets this through the pointer in Head to report failure; the thunks read it
    // after the call.
    int32_t AbortFlag = 0;
    TStream* Stream = nullptr;
    int64_t Base = 0; // where the image starts in the stream
    TIOParamsVals* Params = nullptr;
    TIOProgressRecord* Progress = nullptr;
};

TCallbackData& Data(void* user) {
    return *static_cast<TCallbackData*>(user);
}

void CbProgress(int32_t percent, void* user) {
    TIOProgressRecord* progress = Data(user).Progress;
    // A plug-in's percentage is held to 0 to 100 before it reaches the program.
    if (progress != nullptr && progress->fOnProgress)
        progress->fOnProgress(progress->Sender, std::clamp(percent, 0, 100));
}
int32_t CbRead(void* buffer, int32_t count, void* user) {
    if (count <= 0 || buffer == nullptr)
        return 0;
    // The cast loses nothing, as no more than count bytes can be read.
    return int32_t(Data(user).Stream->Read(buffer, count));
}
int32_t CbWrite(const void* buffer, int32_t count, void* user) {
    if (count <= 0 || buffer == nullptr)
        return 0;
    return int32_t(Data(user).Stream->Write(buffer, count));
}
void CbSeek(int32_t position, void* user) {
    TCallbackData& d = Data(user);
    // Plug-ins count positions from the start of their image: with Base 500, position 20 is byte
    // 520 of the stream. Negative positions go to the start of the image.
    d.Stream->SetPosition(d.Base + std::max(position, 0));
}
int64_t CbTell(void* user) {
    TCallbackData& d = Data(user);
    return d.Stream->Position() - d.Base;
}
int64_t CbSize(void* user) {
    TCallbackData& d = Data(user);
    // The bytes from the image's start to the end of the stream, which includes whatever is stored
    // behind the image, and 0 where the start lies past the end.
    return std::max<int64_t>(d.Stream->Size() - d.Base, 0);
}
void CbGetParameter(const char* name, char* value, void* user) {
    if (value == nullptr)
        return;
    // Set first, so that the plug-in reads an empty text and not leftover bytes when no name is
    // given.
    value[0] = 0;
    if (name == nullptr)
        return;
    const QByteArray text =
        Data(user).Params->GetProperty(QString::fromLatin1(name).toUpper()).toLatin1();
    // The interface passes no buffer length: the agreed size bounds the copy.
    const size_t n = std::min<size_t>(size_t(text.size()), IEX_PARAM_VALUE_SIZE - 1);
    std::memcpy(value, text.constData(), n);
    // The copy stops one byte short of the agreed size to leave room for this terminator. A longer
    // value is cut.
    value[n] = 0;
}
void CbSetParameter(const char* name, const char* value, void* user) {
    if (name == nullptr || value == nullptr)
        return;
    try {
        // Names are raised to upper case here as in CbGetParameter, so a plug-in may write them in
        // either case.
        Data(user).Params->SetProperty(QString::fromLatin1(name).toUpper(),
                                       QString::fromLatin1(value));
    } catch (...) {
        // A value the parameter does not take is ignored, as from a text setting.
    }
}

// The plug-in receives addresses inside d, so d must neither move nor end before the context is
// finalized. Both thunks keep it in a local variable for that reason.
void SetCallBacks(const TPluginEntry& e, void* context, TCallbackData& d) {
    d.Head.abort_flag = &d.AbortFlag;
    d.Head.program = &d;
    e.Calls.SetCallBacks(context, CbProgress, CbRead, CbWrite, CbSeek, CbTell, CbSize,
                         CbGetParameter, CbSetParameter, &d);
}

// Calls into a format are serialised unless the plug-in does its own locking.
std::unique_lock<std::mutex> LockFor(TPluginEntry& entry) {
    // With its own locking, the plug-in gets a lock object that holds no mutex, so the caller can
    // keep the result in both cases without a further test.
    return entry.OwnLocking() ? std::unique_lock<std::mutex>()
                              : std::unique_lock<std::mutex>(entry.Lock);
}

// The pointer is copied while the list is locked. The caller's copy then keeps the library loaded
// even if the list is emptied during a read.
std::shared_ptr<TPluginEntry> FindIEXPlugin(int32_t fileType) {
    std::lock_guard guard(ListMutex());
    for (const auto& e : Plugins())
        if (e->FileType == fileType)
            return e;
    return nullptr;
}

// Bits and samples per pixel of the pixel formats 0..8 (0: left unchanged).
constexpr std::pair<int32_t, int32_t> kSampleLayout[kPixelFormatCount] = {
    {0, 0}, {1, 1}, {8, 1}, {8, 1}, {16, 1}, {8, 3}, {32, 1}, {8, 4}, {16, 3}};

int64_t PackedRowBytes(int32_t width, TIEPixelFormat format) {
    // Rows are exchanged without padding beyond the last byte: 10 pixels of 1 bit need 2 bytes, 10
    // pixels of 24 bits need 30. The 64-bit product cannot overflow for wide pictures.
    return (int64_t(width) * IEBitsPerPixel(format) + 7) / 8;
}

// Bitmap rows hold blue first and plug-in rows red first. The swap is its own reverse, so reading
// and writing share it.
void SwapRedBlue(uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x)
        std::swap(row[3 * x], row[3 * x + 2]);
}

// Decodes the embedded JPEG of a preview reply with the program's JPEG row.
bool ReadPreview(const TPluginCalls& c, void* context, const uint8_t* data, TIEBitmap& bitmap,
                 TIOParamsVals& params) {
    // In a preview reply the width field carries the number of bytes of the JPEG, not a number of
    // pixels.
    const int32_t length = InfoInt(c, context, IEX_INFO_WIDTH, 0);
    const auto jpeg = FindFileFormatEntry(ioJPEG);
    if (data == nullptr || length < 2 || length > IEX_MAX_PREVIEW_BYTES || !jpeg || !jpeg->ReadProc)
        return false;
    std::vector<uint8_t> bytes(data, data + length);
    bytes[0] = 0xFF; // the start-of-image marker, whatever the plug-in delivered
    bytes[1] = 0xD8;
    TMemoryStream stream(std::move(bytes));
    // The JPEG reader gets parameters and an abort flag of its own, so that it neither overwrites
    // what is known about the outer file nor stops the caller directly. A failure goes back as
    // false.
    TIOParamsVals jpegParams;
    std::atomic<bool> aborting{false};
    TIOProgressRecord progress;
    progress.Aborting = &aborting;
    jpeg->ReadProc(stream, bitmap, jpegParams, false, progress);
    if (aborting.load())
        return false;
    const int32_t fullWidth = InfoInt(c, context, IEX_INFO_FULLWIDTH, 0);
    const int32_t fullHeight = InfoInt(c, context, IEX_INFO_FULLHEIGHT, 0);
    // The parameters describe the full picture where the plug-in knows its size, even though the
    // bitmap holds the smaller preview: a 1600 x 1200 preview may be reported as 6000 x 4000.
    params.Width = fullWidth > 0 ? fullWidth : bitmap.Width();
    params.Height = fullHeight > 0 ? fullHeight : bitmap.Height();
    return true;
}

// Copies the plug-in's rows into the bitmap; false when the reply does not describe a picture.
bool TakeRows(const uint8_t* data, int32_t width, int32_t height, TIEPixelFormat format,
              TIEBitmap& bitmap, bool nativeFormat) {
    const int64_t rowBytes = PackedRowBytes(width, format);
    // Without nativeFormat the program gets 1-bit or 24-bit pixels, so an 8-bit picture is
    // converted to 24 bits.
    const TIEPixelFormat kept =
        nativeFormat || format == ie1g || format == ie24RGB ? format : ie24RGB;
    TIEBitmap work;
    // Rows that need no conversion go straight into the caller's bitmap, which saves a second
    // picture in memory.
    TIEBitmap& rows = kept == format ? bitmap : work;
    if (!rows.Allocate(width, height, format))
        return false;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows.Scanline(y);
        // Copied row by row because the plug-in's rows are packed, while a bitmap's row may start
        // at another distance.
        std::memcpy(row, data + rowBytes * y, size_t(rowBytes));
        if (format == ie24RGB)
            SwapRedBlue(row, width);
    }
    if (&rows == &work) {
        if (!bitmap.Allocate(width, height, ie24RGB))
            return false;
        bitmap.CopyAndConvertFormat(work);
    }
    return true;
}

// The EXIF of a TIFF structure in the file, for plug-ins that leave it to the program: its
// fields, its thumbnail and the resolution from it.
void ReadExifForPlugin(TStream& stream, TIOParamsVals& params) {
    const int64_t start = stream.Position();
    const int64_t offset = IEFindTIFFHeader(stream);
    if (offset >= 0) {
        // The offset found is relative to where the search began, so start has to be added.
        stream.SetPosition(start + offset);
        if (IEReadExifFromTIFF(stream, params, true) && params.EXIF_XResolution > 0 &&
            params.EXIF_YResolution > 0) {
            // Unit 3 means dots per centimetre: a stored 100 becomes 254 dots per inch.
            const double scale = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1;
            params.DpiX = int32_t(std::nearbyint(params.EXIF_XResolution * scale));
            params.DpiY = int32_t(std::nearbyint(params.EXIF_YResolution * scale));
        }
    }
    // The plug-in reads from the same stream next and expects to stand at the start of the image,
    // whether EXIF was found or not.
    stream.SetPosition(start);
}

void ReadThunk(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
               TIOProgressRecord& progress) {
    const std::shared_ptr<TPluginEntry> entry = FindIEXPlugin(params.FileType);
    // The format may have been unloaded since the registry row was looked up. The caller sees that
    // as an aborted read.
    if (!entry) {
        progress.SetAborting();
        return;
    }
    // Asked for a thumbnail: the file's EXIF thumbnail when it has one, read with the
    // parameters alone; else the whole picture.
    if (params.GetThumbnail && !paramsOnly) {
        const int64_t start = stream.Position();
        // Cleared so that a thumbnail left from an earlier file is not taken for this one's.
        params.EXIF_Bitmap.reset();
        params.GetThumbnail = false;
        // The nested call must come before the lock below is taken: it locks the same entry, and a
        // std::mutex cannot be locked twice by one thread. It ends there, since paramsOnly is set.
        ReadThunk(stream, bitmap, params, true, progress);
        // Restored for a caller that gets its thumbnail. If there is none, the flag is cleared
        // again below and stays cleared, which shows that the whole picture was read.
        params.GetThumbnail = true;
        if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) {
            bitmap.Assign(params.EXIF_Bitmap.get());
            return;
        }
        stream.SetPosition(start);
        params.GetThumbnail = false;
        if (progress.Aborting != nullptr)
            progress.Aborting->store(false);
    }
    const TPluginCalls& c = entry->Calls;
    const std::unique_lock<std::mutex> lock = LockFor(*entry);
    // Plug-ins may ask for a few bytes at a time through CbRead; the buffer turns such requests
    // into larger reads of the real stream.
    TBufferedReadStream buffered(stream, 8192);
    TCallbackData d;
    d.Stream = &buffered;
    // Taken before EXIF is looked for, so that position 0 for the plug-in is the start of the
    // image.
    d.Base = buffered.Position();
    d.Params = &params;
    d.Progress = &progress;
    bool decoded = false;
    void* context = c.Initialize(entry->FormatIndex);
    try {
        SetCallBacks(*entry, context, d);
        // Done before the decoding, so that values the plug-in sets through CbSetParameter come
        // later and win.
        if (InfoInt(c, context, IEX_INFO_READEXIF, 0) != 0)
            ReadExifForPlugin(buffered, params);
        // One picture, unless the plug-in says otherwise through a parameter.
        params.ImageCount = 1;
        // -1 asks for the parameters alone, 0 for the picture.
        c.ExecuteRead(context, paramsOnly ? -1 : 0);
        const int32_t width = InfoInt(c, context, IEX_INFO_WIDTH, 0);
        const int32_t height = InfoInt(c, context, IEX_INFO_HEIGHT, 0);
        const int32_t format = InfoInt(c, context, IEX_INFO_PIXELFORMAT, 0);
        // The rows belong to the plug-in's context, so they must be copied or decoded before
        // Finalize.
        const auto* data = static_cast<const uint8_t*>(c.GetInfo(context, IEX_INFO_ROWS));
        if (d.AbortFlag != 0) {
            // The plug-in could not decode.
        } else if (height == IEX_PREVIEW_HEIGHT) {
            // Placeholder values, which ReadPreview replaces once the JPEG is decoded.
            params.Width = params.Height = 1;
            decoded = !paramsOnly && ReadPreview(c, context, data, bitmap, params);
        } else if (width > 0 && height > 0 && width <= limits::kMaxSide &&
                   height <= limits::kMaxSide && format >= 0 && format < kPixelFormatCount) {
            params.Width = width;
            params.Height = height;
            if (format != ieNull) {
                // The range test above keeps format inside the table. For the null format both
                // values are left as they were.
                params.BitsPerSample = kSampleLayout[format].first;
                params.SamplesPerPixel = kSampleLayout[format].second;
            }
            params.ColorMap.clear();
            // Valid dimensions are enough here; rows are neither needed nor looked at.
            if (paramsOnly)
                decoded = true;
            else if (data != nullptr && format != ieNull)
                decoded = TakeRows(data, width, height, TIEPixelFormat(format), bitmap,
                                   params.NativePixelFormat);
        }
    } catch (...) {
        decoded = false;
    }
    try {
        // Runs after a failed read too, so that the context is released either way.
        c.Finalize(context);
    } catch (...) {
        // Errors of the clean-up are not the caller's.
    }
    // The one place where a failed read is reported, whatever its cause. The bitmap is cut to a
    // single pixel, so no partly filled picture remains.
    if (!decoded) {
        progress.SetAborting();
        if (!paramsOnly)
            bitmap.Allocate(1, 1, ie24RGB);
    }
}

void WriteThunk(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                TIOProgressRecord& progress) {
    const std::shared_ptr<TPluginEntry> entry = FindIEXPlugin(params.FileType);
    const TIEPixelFormat format = bitmap.PixelFormat();
    // Checked before a context is opened, so there is nothing to clean up on this way out.
    if (!entry || bitmap.IsEmpty() || format == ieNull) {
        progress.SetAborting();
        return;
    }
    const TPluginCalls& c = entry->Calls;
    const std::unique_lock<std::mutex> lock = LockFor(*entry);
    TCallbackData d;
    d.Stream = &stream;
    // Lets an image be written into the middle of a stream: a plug-in that seeks to 0 to complete
    // its header lands here and not at the start of the stream.
    d.Base = stream.Position();
    d.Params = &params;
    d.Progress = &progress;
    // SetInfo takes addresses, so the numbers need variables of their own. These and the rows live
    // until the thunk returns, past Finalize, so a plug-in may keep the pointers while it writes.
    int32_t width = bitmap.Width();
    int32_t height = bitmap.Height();
    int32_t number = format;
    const int64_t rowBytes = PackedRowBytes(width, format);
    // The whole picture is copied in packed form: 1000 x 500 pixels of 24 bits take 3000 x 500 =
    // 1,500,000 bytes. The copy also leaves the caller's bitmap unchanged when red and blue are
    // swapped.
    std::vector<uint8_t> rows(size_t(rowBytes) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + rowBytes * y;
        std::memcpy(row, bitmap.Scanline(y), size_t(rowBytes));
        if (format == ie24RGB)
            SwapRedBlue(row, width);
    }
    void* context = c.Initialize(entry->FormatIndex);
    try {
        SetCallBacks(*entry, context, d);
        c.SetInfo(context, IEX_INFO_WIDTH, &width);
        c.SetInfo(context, IEX_INFO_HEIGHT, &height);
        c.SetInfo(context, IEX_INFO_PIXELFORMAT, &number);
        c.SetInfo(context, IEX_INFO_ROWS, rows.data());
        c.ExecuteWrite(context);
    } catch (...) {
        // An exception is recorded like a failure the plug-in reports itself, so one test at the
        // end covers both.
        d.AbortFlag = 1;
    }
    try {
        c.Finalize(context);
    } catch (...) {
        // The write has its outcome in AbortFlag already; a plug-in that fails to tidy only leaks
        // its context.
    }
    if (d.AbortFlag != 0)
        progress.SetAborting();
}

// The absolute file of a plug-in, or empty when the name points outside the plug-in folder.
QString ResolvePluginFile(const QString& fileName) {
    // The real path of the folder with links resolved, to match the resolved file path below. It
    // is empty when the folder does not exist, and then no plug-in is accepted.
    const QString folder = QFileInfo(PluginFolder()).canonicalFilePath();
    if (folder.isEmpty())
        return {};
    QString candidate;
    // An absolute path may be given but still has to pass the folder check. Otherwise just a bare
    // file name is taken, without any slash.
    if (QFileInfo(fileName).isAbsolute())
        candidate = fileName;
    else if (!fileName.contains(QLatin1Char('/')) && fileName != QLatin1String("..") &&
             fileName != QLatin1String("."))
        candidate = folder + QLatin1Char('/') + fileName;
    else
        return {};
    // Links are followed before the check, so that none leads out of the folder.
    const QFileInfo info(candidate);
    const QString real = info.canonicalFilePath();
    // The file must lie directly in the folder: with the folder /p, /p/a.so is accepted and
    // /p/sub/a.so is not.
    if (real.isEmpty() || !QFileInfo(real).isFile() || QFileInfo(real).absolutePath() != folder)
        return {};
    return real;
}

} // namespace

QString PluginFolder() {
    // Relative to the program, not to the working directory: a program in /opt/x/bin looks in
    // /opt/x/lib/orbipix/plugins.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../lib/orbipix/plugins"));
}

int32_t LoadIEXPlugin(const QString& fileName, QString* problem) {
    QString why;
    int32_t result = 0;
    const QString file = ResolvePluginFile(fileName);
    if (file.isEmpty()) {
        why = QStringLiteral("The plug-in %1 is not in the plug-in folder %2")
                  .arg(fileName, PluginFolder());
    }
    // The count starts at 1 so that the first format can be asked, and the plug-in's own answer
    // then replaces it. A library with three formats passes here with index 0, 1 and 2 and gets
    // three entries.
    for (int32_t index = 0, count = 1; !file.isEmpty() && index < count; ++index) {
        auto entry = std::make_shared<TPluginEntry>();
        // Each format holds its own reference to the library.
        entry->Library = TSharedLibrary::Open({file}, SlotsOf(entry->Calls), why);
        if (!entry->Library.IsOpen()) {
            why = QStringLiteral("The plug-in cannot be used: %1").arg(why);
            break;
        }
        const TPluginCalls& c = entry->Calls;
        void* context = c.Initialize(index);
        // A plug-in that gives no version is taken to match. The context opened here serves just
        // the questions and is finalized on both ways out.
        const int32_t version = InfoInt(c, context, IEX_INFO_VERSION, IEX_INTERFACE_VERSION);
        count = InfoInt(c, context, IEX_INFO_FORMATCOUNT, 0);
        if (version != IEX_INTERFACE_VERSION) {
            c.Finalize(context);
            why = QStringLiteral("The plug-in %1 is made for interface version %2, not %3")
                      .arg(file)
                      .arg(version)
                      .arg(IEX_INTERFACE_VERSION);
            break;
        }
        TIOFormatEntry row;
        row.FullName = InfoText(c, context, IEX_INFO_NAME);
        row.Extensions = InfoText(c, context, IEX_INFO_EXTENSIONS);
        row.InternalFormat = false;
        row.DialogPages = 0;
        entry->Flags = InfoInt(c, context, IEX_INFO_FLAGS, 0);
        entry->FormatIndex = index;
        c.Finalize(context);
        // A format is offered for reading or writing just as far as its flags say; the other
        // procedure stays unset.
        if (entry->Flags & IEX_FLAG_READ)
            row.ReadProc = ReadThunk;
        if (entry->Flags & IEX_FLAG_WRITE)
            row.WriteProc = WriteThunk;
        {
            std::lock_guard guard(ListMutex());
            // The code is the position in the list added to ioPlugins. Reading the size and
            // appending under one lock keeps two loads from getting the same code.
            entry->FileType = ioPlugins + int32_t(Plugins().size());
            row.FileType = entry->FileType;
            Plugins().push_back(entry);
        }
        // The entry is in the list before the registry knows the format, so a read that starts at
        // once through the new row finds its plug-in.
        RegisterFileFormat(row);
        // The code of the last format added. If a later format of the library fails, the earlier
        // ones stay registered, the result is not 0 and the problem text is left empty.
        result = row.FileType;
    }
    if (problem != nullptr)
        *problem = result != 0 ? QString() : why;
    return result;
}

std::vector<int32_t> LoadIEXPluginFolder(QStringList* problems) {
    std::vector<int32_t> codes;
    {
        std::lock_guard guard(ListMutex());
        // A second call returns an empty list, not the codes found by the first.
        if (folderLoaded)
            return codes;
        // Set before the loading starts, so that a call from another thread meanwhile does not
        // load the same files again.
        folderLoaded = true;
    }
    const QDir folder(PluginFolder());
    // Sorted by name, so that the same set of files gets its codes in the same order on each
    // start.
    const QStringList files = folder.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const int before = IEXPluginCount();
        QString problem;
        if (LoadIEXPlugin(name, &problem) == 0) {
            if (problems != nullptr)
                problems->append(problem);
            continue;
        }
        // One file may add several formats. If the count goes from 2 to 5, the codes ioPlugins + 2
        // to ioPlugins + 4 are reported.
        for (int i = before; i < IEXPluginCount(); ++i)
            codes.push_back(ioPlugins + i);
    }
    return codes;
}

void UnloadIEXPlugins() {
    std::vector<std::shared_ptr<TPluginEntry>> list;
    {
        std::lock_guard guard(ListMutex());
        // The list is emptied under the lock and the formats are unregistered after it is
        // released. The entries end with this function, except those that a running read or write
        // still holds. New loads count from ioPlugins again.
        list.swap(Plugins());
        folderLoaded = false;
    }
    for (const auto& e : list)
        UnregisterFileFormat(e->FileType);
}

int IEXPluginCount() {
    // Takes ListMutex itself, so it must not be called by code that already holds it.
    std::lock_guard guard(ListMutex());
    return int(Plugins().size());
}

} // namespace orbipix
