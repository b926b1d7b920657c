/*
 * Keeps one process-wide list of format rows, seeded from a constant table on first use and then
 * searched or changed under a reader/writer lock. Searches run front to back and stop at the first
 * match, so table order, then registration order, decides which row wins. Codecs arrive separately
 * through an installed function pointer: rows built after the installation take their procs while
 * being built, rows built before it are filled in by SetBuiltinCodecs. Lookups copy what they
 * found before the lock is released. The camera RAW helpers read the constant table instead of the
 * list and need no lock.
 */
#include "imaging/io/core/imagoio_registry.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <QStringList>

#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

// The installed function is called while the registry is being constructed and again under its
// exclusive lock, so it must not call back into the registry.
std::atomic<TBuiltinCodecProc> installedCodecs{nullptr};
// Set once the rows exist: codecs installed later are given to them by SetBuiltinCodecs.
std::atomic<bool> rowsBuilt{false};

// The codec of a built-in format, or nullptr while the format is not built (or no table is
// installed): its row then cannot be read or written and the format fails like an unrecognised
// one.
const TIOFormatCodec* BuiltinCodec(int32_t fileType) {
    const TBuiltinCodecProc proc = installedCodecs.load();
    return proc ? proc(fileType) : nullptr;
}

// Attributes of a row besides its name, extensions and page.
enum TRowFlag : uint8_t {
    kKnownByExtension = 1u << 0,
    kSystemCodec = 1u << 1,
    kMetafile = 1u << 2,
    kWriteOnly = 1u << 3,
    // Stored inverted, as SaveAsKeepsFormat = false. A built-in row without this flag therefore
    // keeps its format, while a plug-in row that sets nothing does not.
    kSaveAsJpeg = 1u << 4,
};

// Members from pages onward have defaults, so a table row can stop early: the ICO row gives only
// code, name and extensions and gets no pages, flags or size limit.
struct Row {
    int32_t code;
    const char* name;
    const char* extensions;
    uint16_t pages = 0;
    const char* associations = "";
    uint8_t flags = 0;
    const char* saveExtensions = "";
    const char* statusName = "";
    int32_t maxSide = 0;
    // A pointer to the live flag, not its value, so a library bound after the rows are built is
    // still noticed by WriterKnown.
    const std::atomic<bool>* writerLibrary = nullptr;
};

// The formats of this program, in the order of dialog filters.
const Row kBuiltinRows[] = {
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F", ppTIFF, "TIF;TIFF"},
    {ioGIF, "CompuServe Bitmap", "GIF", ppGIF, "GIF"},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JFIF", ppJPEG, "JPG;JPE;JPEG"},
    {ioPCX, "PaintBrush", "PCX", ppPCX, "PCX"},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", ppBMP, "BMP"},
    {ioICO, "Windows Icon", "ICO"},
    {ioCUR, "Windows Cursor", "CUR"},
    {ioPNG, "Portable Network Graphics", "PNG", ppPNG, "PNG"},
    {ioWMF, "Windows Metafile", "WMF", 0, "WMF", kMetafile},
    {ioEMF, "Enhanced Windows Metafile", "EMF", 0, "", kMetafile},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", ppTGA, "TGA", 0, "WIN"},
    {ioQNT, "Quarnlite Tessera File", "QNT;QNTX", 0, "", kKnownByExtension | kSaveAsJpeg},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM;PNM"},
    {ioWBMP, "Wireless Bitmap", "WBMP"},
    {ioJP2, "JPEG2000", "JP2", ppJ2000},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", ppJ2000},
    {ioPS, "PostScript Level 2", "PS;EPS", 0, "", kWriteOnly},
    {ioPDF, "Adobe PDF", "PDF", 0, "", kWriteOnly},
    {ioDCX, "Multipage PCX", "DCX", 0, "", kSaveAsJpeg},
    {ioPSD, "PSD Document", "PSD;PSB", 0, "PSD", kSaveAsJpeg, "", "Photo Shop PSD"},
    {ioWEBP, "WEBP", "WEBP", ppWEBP, "", kKnownByExtension | kSystemCodec, "", "WEBP", 16383,
     &WebPLibraryLoaded},
    {ioHEIF, "HEIF", "HEIC;HEIF;HIF", 0, "", kKnownByExtension | kSystemCodec | kSaveAsJpeg, "",
     "HEIC"},
    {ioAVIF, "AVIF", "AVIF", 0, "", kKnownByExtension | kSystemCodec | kSaveAsJpeg},
    {ioRAW, "Camera RAW", "CRW;NEF;CR2;ORF;RAF;DNG;MRW;PEF;SRF;ARW;RW2;X3F;SR2;SRW;NRW;RWL;CR3", 0,
     "CRW;CR2;NEF;ORF;RAF;DNG;MRW;PEF;SRF;ARW", kSaveAsJpeg},
};

// The lock guards entries: shared for lookups, exclusive for anything that adds, erases or edits a
// row.
struct Registry {
    std::shared_mutex lock;
    std::vector<TIOFormatEntry> entries;

    Registry() {
        for (const Row& row : kBuiltinRows) {
            TIOFormatEntry e;
            e.FileType = row.code;
            e.FullName = QString::fromLatin1(row.name);
            e.Extensions = QString::fromLatin1(row.extensions);
            // Marks the row as one that SetBuiltinCodecs may fill later.
            e.InternalFormat = true;
            e.DialogPages = row.pages;
            e.KnownByExtension = (row.flags & kKnownByExtension) != 0;
            e.SystemCodec = (row.flags & kSystemCodec) != 0;
            e.Metafile = (row.flags & kMetafile) != 0;
            e.WriteOnly = (row.flags & kWriteOnly) != 0;
            e.SaveExtensions = QString::fromLatin1(row.saveExtensions);
            e.StatusName = QString::fromLatin1(row.statusName);
            e.AssociationExtensions = QString::fromLatin1(row.associations);
            e.SaveAsKeepsFormat = (row.flags & kSaveAsJpeg) == 0;
            e.MaxSide = row.maxSide;
            e.WriterLibrary = row.writerLibrary;
            // Without a codec the row is still added with empty procs, so its name and extensions
            // can be found although CanRead and CanWrite are false.
            if (const TIOFormatCodec* codec = BuiltinCodec(row.code)) {
                e.ReadProc = codec->ReadProc;
                e.WriteProc = codec->WriteProc;
                e.TryProc = codec->TryProc;
                e.RowReadProc = codec->RowReadProc;
            }
            entries.push_back(std::move(e));
        }
        // Set only after the last row is in, because from here on SetBuiltinCodecs edits the rows
        // itself instead of leaving them to this constructor.
        rowsBuilt.store(true);
    }
};

// The rows are built by the first call, whichever public function makes it.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The caller must hold the lock, and the pointer is good only while it does: a push_back or erase
// can move the rows.
const TIOFormatEntry* FindLocked(const Registry& r, int32_t fileType) {
    for (const TIOFormatEntry& e : r.entries)
        if (e.FileType == fileType)
            return &e;
    return nullptr;
}

} // namespace

std::optional<TIOFormatEntry> FindFileFormatEntry(int32_t fileType) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    if (const TIOFormatEntry* e = FindLocked(r, fileType))
        return *e;
    return std::nullopt;
}

namespace {

// The first row with the extension in the list that `list` picks of it.
std::optional<TIOFormatEntry> FindByExtIn(const QString& extension, QString TIOFormatEntry::*list) {
    // Both sides are lowered before comparing, and one dot is dropped: ".JPG" becomes "jpg" and
    // meets the stored "JPG". A second dot would stay and spoil the match.
    QString wanted = extension.toLower();
    if (wanted.startsWith(QLatin1Char('.')))
        wanted.remove(0, 1);
    // An empty string or a lone "." is answered here without taking the lock.
    if (wanted.isEmpty())
        return std::nullopt;
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    for (const TIOFormatEntry& e : r.entries)
        for (const QString& ext : StoredExtensions(e.*list))
            if (ext.toLower() == wanted)
                return e;
    return std::nullopt;
}

} // namespace

std::optional<TIOFormatEntry> FindFileFormatByExt(const QString& extension) {
    return FindByExtIn(extension, &TIOFormatEntry::Extensions);
}

// Ownership goes first, so a SaveExtensions entry cannot take an extension from the row that owns
// it. With the built-in rows "win" has no owner and falls through to the Targa row. Each lookup
// takes and releases the lock by itself.
std::optional<TIOFormatEntry> FindSaveFormatByExt(const QString& extension) {
    if (auto owner = FindFileFormatByExt(extension))
        return owner;
    return FindByExtIn(extension, &TIOFormatEntry::SaveExtensions);
}

// An unknown code counts as 0, the same as a row without extensions.
int GetFileExtensionCount(int32_t fileType) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    const TIOFormatEntry* e = FindLocked(r, fileType);
    return e ? static_cast<int>(StoredExtensions(e->Extensions).size()) : 0;
}

QString GetFileExtension(int32_t fileType, int index) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    const TIOFormatEntry* e = FindLocked(r, fileType);
    // A negative index must be refused here, since the test below checks only the upper end. For
    // ioTIFF, index 1 gives "TIFF" and index 5 gives an empty string.
    if (!e || index < 0)
        return {};
    const QStringList list = StoredExtensions(e->Extensions);
    return index < list.size() ? list[index] : QString();
}

int RegisterFileFormat(const TIOFormatEntry& entry) {
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    // Duplicates are not refused. A row repeating a code or extension goes behind the earlier one,
    // which lookups keep finding until it is removed.
    r.entries.push_back(entry);
    // The position holds only until a row before it is unregistered, which shifts the later ones
    // down.
    return static_cast<int>(r.entries.size()) - 1;
}

// Removes just the first row with the code, built-in or not; a later row with the same code then
// becomes the one found. An unknown code changes nothing.
void UnregisterFileFormat(int32_t fileType) {
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it)
        if (it->FileType == fileType) {
            r.entries.erase(it);
            // The erase invalidates the iterator, so the loop must not go on.
            return;
        }
}

std::vector<TIOFormatEntry> FileFormatEntries() {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    return r.entries;
}

void SetBuiltinCodecs(TBuiltinCodecProc proc) {
    // Stored before the test below, so that a registry built later finds the table in its
    // constructor.
    installedCodecs.store(proc);
    if (!rowsBuilt.load())
        return; // the rows take their codecs when they are built
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    for (TIOFormatEntry& e : r.entries) {
        const TIOFormatCodec* codec = e.InternalFormat ? BuiltinCodec(e.FileType) : nullptr;
        // A row that already has a reader, writer or probe keeps all its procs, so installing a
        // second table fills only the rows still without any. RowReadProc does not count in this
        // test.
        if (!codec || e.ReadProc || e.WriteProc || e.TryProc)
            continue;
        e.ReadProc = codec->ReadProc;
        e.WriteProc = codec->WriteProc;
        e.TryProc = codec->TryProc;
        e.RowReadProc = codec->RowReadProc;
    }
}

void UpdateGifFormatEntry() {
    const TIOFormatCodec* codec = BuiltinCodec(ioGIF);
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    for (TIOFormatEntry& e : r.entries)
        if (e.FileType == ioGIF) {
            // An empty function is what makes CanRead or CanWrite false. With the decoder hook set
            // and the encoder hook not, GIF can be read but not written. TryProc is left as it
            // was, so the probe does not depend on the hooks.
            e.ReadProc = GifLzwDecoder && codec ? codec->ReadProc : TIOReadProc();
            e.RowReadProc = GifLzwDecoder && codec ? codec->RowReadProc : TIORowReadProc();
            e.WriteProc = GifLzwEncoder && codec ? codec->WriteProc : TIOWriteProc();
            return;
        }
}

std::vector<QString> ReadableExtensions() {
    std::vector<QString> out;
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    for (const TIOFormatEntry& e : r.entries)
        if (e.CanRead() && !e.WriteOnly)
            for (const QString& ext : StoredExtensions(e.Extensions))
                out.push_back(QLatin1Char('.') + ext.toUpper());
    return out;
}

QStringList OfferedAssociationExtensions() {
    QStringList out;
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    for (const TIOFormatEntry& e : r.entries)
        for (const QString& ext : StoredExtensions(e.AssociationExtensions))
            out << ext.toLower();
    return out;
}

const std::vector<QString>& CameraRawExtensions() {
    // Built once and never changed afterwards, so the reference handed out stays valid and is read
    // without a lock.
    static const std::vector<QString> list = [] {
        // The built-in row's, which plug-ins cannot take away.
        std::vector<QString> l;
        for (const Row& row : kBuiltinRows)
            if (row.code == ioRAW)
                for (const QString& ext : StoredExtensions(QString::fromLatin1(row.extensions)))
                    l.push_back(QLatin1Char('.') + ext);
        return l;
    }();
    return list;
}

bool IsCameraRawExtension(const QString& extension) {
    // The list holds upper-case items with a dot, so "cr2" and ".cr2" are both brought to ".CR2"
    // before the exact comparison. An empty extension becomes "." and matches nothing.
    QString upper = extension.toUpper();
    if (!upper.startsWith(QLatin1Char('.')))
        upper.prepend(QLatin1Char('.'));
    const auto& list = CameraRawExtensions();
    return std::find(list.begin(), list.end(), upper) != list.end();
}

QStringList StoredExtensions(const QString& stored) {
    QStringList out;
    for (const QString& item : stored.split(QLatin1Char(';'))) {
        // Splitting an empty string gives one empty item, so a row without extensions ends here
        // with an empty list. Anything after a doubled ";" is ignored: "A;;B" gives only "A".
        if (item.isEmpty())
            break;
        out << item;
    }
    return out;
}

} // namespace orbipix
