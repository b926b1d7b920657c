/*
 * Lists an archive's members and unpacks single ones through libarchive, from a file or from bytes
 * in memory, within the limits given at construction. List and Read both open a new reader and
 * walk the entry headers from the first, so a member is known by its place in that walk. An
 * encrypted RAR is first decrypted into a rebuilt archive in memory; rebuilt_ points to it while
 * List or Read runs a second time over that copy. An encrypted 7Z goes to the 7-Zip program
 * instead. The password is shared by all these paths and asked for at most once, by AskPassword.
 */
#include "platform/archive/archivefile.h"

#include <algorithm>
#include <cstring>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QFile>

#include "platform/archive/rar3crypt.h"
#include "platform/archive/rar5crypt.h"
#include "platform/archive/sevenzipheader.h"
#include "platform/archive/sevenziptool.h"
#include "platform/sharedlib/sharedlib.h"

namespace orbipix::archive {

namespace {

// libarchive and the compression libraries under it are bound when the first archive is opened,
// not when the program starts.
#define ORBIPIX_ARCHIVE_CALLS(X)                                                                   \
    X(archive_entry_filetype)                                                                      \
    X(archive_entry_is_encrypted)                                                                  \
    X(archive_entry_pathname)                                                                      \
    X(archive_entry_pathname_utf8)                                                                 \
    X(archive_entry_pathname_w)                                                                    \
    X(archive_entry_size)                                                                          \
    X(archive_entry_size_is_set)                                                                   \
    X(archive_error_string)                                                                        \
    X(archive_filter_bytes)                                                                        \
    X(archive_filter_count)                                                                        \
    X(archive_format)                                                                              \
    X(archive_read_add_passphrase)                                                                 \
    X(archive_read_data)                                                                           \
    X(archive_read_free)                                                                           \
    X(archive_read_new)                                                                            \
    X(archive_read_next_header)                                                                    \
    X(archive_read_open_filename)                                                                  \
    X(archive_read_open_memory)                                                                    \
    X(archive_read_set_passphrase_callback)                                                        \
    X(archive_read_support_filter_bzip2)                                                           \
    X(archive_read_support_filter_gzip)                                                            \
    X(archive_read_support_filter_xz)                                                              \
    X(archive_read_support_format_7zip)                                                            \
    X(archive_read_support_format_rar)                                                             \
    X(archive_read_support_format_rar5)                                                            \
    X(archive_read_support_format_tar)                                                             \
    X(archive_read_support_format_zip)

// LibArchive() gives null when the library could not be loaded, which Open turns into ReadError. A
// libarchive function called through Lib() has to be in the list above.
ORBIPIX_LAZY_LIBRARY(TLibArchive, LibArchive, ORBIPIX_LIBARCHIVE_LIBRARY, ORBIPIX_ARCHIVE_CALLS)

// The calls, once LibArchive() is known to have loaded.
const TLibArchive& Lib() {
    return *LibArchive();
}

// Read in blocks: a member of unknown size grows as its data arrive, bounded by the limits.
constexpr size_t kBlock = 256 * 1024;

// Tries the UTF-8 name, then the wide one, then the raw bytes in the local encoding; an entry with
// no name gives an empty path. Listing and reading both convert names here, which matters because
// ReadMember compares the two results for equality.
QString EntryPath(archive_entry* entry) {
    if (const char* utf8 = Lib().archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const wchar_t* wide = Lib().archive_entry_pathname_w(entry))
        return QString::fromWCharArray(wide);
    if (const char* raw = Lib().archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

// The formats the viewer opens and the filters a TAR may be packed in; nothing that would run an
// outside program for a filter the library lacks.
void EnableFormats(struct archive* a) {
    Lib().archive_read_support_format_zip(a);
    Lib().archive_read_support_format_rar(a);
    Lib().archive_read_support_format_rar5(a);
    Lib().archive_read_support_format_7zip(a);
    Lib().archive_read_support_format_tar(a);
    Lib().archive_read_support_filter_gzip(a);
    Lib().archive_read_support_filter_bzip2(a);
    Lib().archive_read_support_filter_xz(a);
}

// ZIP is the one format whose encryption the library decrypts.
bool CanDecrypt(struct archive* a) {
    // The low bits of the format code tell variants of one format apart, so they are masked off
    // before the comparison.
    return (Lib().archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
}

// The library's message for the last failure, in lower case.
QString FailureText(struct archive* a) {
    // Lower case lets the word searches in SaysUnsupported and FailureOf ignore how the library
    // capitalises. The text is empty when the library has no message.
    const char* text = Lib().archive_error_string(a);
    return text ? QString::fromUtf8(text).toLower() : QString();
}

// Goes by the wording of the message, so the text must already be in lower case, as FailureText
// returns it.
bool SaysUnsupported(const QString& text) {
    return text.contains(QLatin1String("not supported")) ||
           text.contains(QLatin1String("unsupported")) ||
           text.contains(QLatin1String("unavailable")) || text.contains(QLatin1String("unknown"));
}

// A TAR behind a compression filter unpacks a member's data to pass over it; the other formats
// (and a plain TAR) seek past it.
bool Compressed(struct archive* a) {
    // The count includes the pass-through stage at the source: a plain TAR or a ZIP has 1, a
    // gzipped TAR has 2.
    return Lib().archive_filter_count(a) > 1;
}

// The unpacked bytes the format has read so far.
int64_t Unpacked(struct archive* a) {
    // Filter 0 is the one nearest the format, so its count is of unpacked bytes. List uses -1 for
    // the other end, the bytes taken from the source.
    return Lib().archive_filter_bytes(a, 0);
}

// Whether a stored path has more than `most` components (empty ones not counted).
bool DeeperThan(const QString& path, int32_t most) {
    // A component is counted at its first character, so repeated separators add nothing. With most
    // = 2, "a//b/c" counts a, b, then c as 3 and returns true there, without looking at the rest
    // of the path.
    int32_t depth = 0;
    bool inPart = false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            inPart = false;
            continue;
        }
        if (!inPart && ++depth > most)
            return true;
        inPart = true;
    }
    return false;
}

// The status of a failed header or data read. Only the library's word on the password makes a
// wrong password: a damaged or cut member and an unknown method say what they are.
TArchiveStatus FailureOf(struct archive* a, bool passwordSet, bool encrypted) {
    // The library reports these cases only in words, so the order of the tests below decides which
    // status wins when a message or an entry fits several.
    const QString text = FailureText(a);
    const bool unsupported = SaysUnsupported(text);
    // Tested first, so an encrypted member packed with a method the library lacks is reported for
    // its method and not for its password.
    if (unsupported && text.contains(QLatin1String("compression method")))
        return TArchiveStatus::MethodUnsupported;
    const bool aboutPassword =
        text.contains(QLatin1String("passphrase")) || text.contains(QLatin1String("password"));
    const bool aboutEncryption =
        text.contains(QLatin1String("encrypt")) || text.contains(QLatin1String("decrypt"));
    // For formats other than ZIP, an encrypted entry or a mention of encryption or a password is
    // enough, since no password would help libarchive there. A ZIP ends here only when the message
    // says that the encryption itself is unsupported.
    if ((encrypted || aboutPassword || aboutEncryption) &&
        (!CanDecrypt(a) || (aboutEncryption && unsupported)))
        return TArchiveStatus::EncryptionUnsupported;
    if (aboutPassword)
        return passwordSet ? TArchiveStatus::WrongPassword : TArchiveStatus::PasswordNeeded;
    // A ZIP entry marked encrypted that failed without a word about the password: while none is
    // set that is the likely cause, and once one is set the failure counts as damage.
    if (encrypted && !passwordSet)
        return TArchiveStatus::PasswordNeeded;
    return TArchiveStatus::Damaged;
}

} // namespace

// Starts from the last byte, the most significant one: the bytes 34 12 give 0x12 and then 0x1234.
// The caller makes sure that the bytes can be read, and at most 8 of them fit the result.
uint64_t LittleEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Takes the end of a file and returns the entry count a ZIP states there, or -1 when there is none
// to be found. The search runs backwards from the last place where the 22-byte record fits, so
// fewer than 22 bytes give -1. List compares the result with its limit, and -1 passes.
int64_t ZipDeclaredEntries(const QByteArray& tail) {
    const auto* data = reinterpret_cast<const uint8_t*>(tail.constData());
    const qsizetype size = tail.size();
    // The end record: its signature, then the entry count at offset 10; a comment of up to
    // 65535 bytes may follow it.
    for (qsizetype at = size - 22; at >= 0 && at >= size - 22 - 65535; --at) {
        if (std::memcmp(data + at, "PK\x05\x06", 4) != 0)
            continue;
        // The field has 16 bits, and 0xFFFF in it says that the real count is in the ZIP64 record.
        // Without such a record the count is taken as unknown.
        const uint64_t count = LittleEndian(data + at + 10, 2);
        if (count != 0xFFFF)
            return int64_t(count);
        // ZIP64: the locator just before the end record names the ZIP64 end record, whose
        // count is at offset 32; the locator's offset is absolute, so only the locator is read.
        if (at >= 20 && std::memcmp(data + at - 20, "PK\x06\x07", 4) == 0) {
            // The 56-byte ZIP64 end record is looked for directly before the 20-byte locator: with
            // the end record at 100, the locator is at 80 and the record at 24.
            const qsizetype record = at - 20 - 56;
            // The count is held to INT64_MAX before the cast. A larger one would turn negative and
            // slip under the caller's limit as if it were unknown.
            if (record >= 0 && std::memcmp(data + record, "PK\x06\x06", 4) == 0)
                return int64_t(
                    std::min<uint64_t>(LittleEndian(data + record + 32, 8), uint64_t(INT64_MAX)));
        }
        return -1;
    }
    return -1;
}

// True for a path that starts at a root or a drive, or has ".." as a whole component, with either
// kind of slash. "x\..\y" and "C:pic" are caught, "notes..txt" is not.
bool PathClimbs(const QString& storedPath) {
    QString p = storedPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.startsWith(QLatin1Char('/')) || (p.size() >= 2 && p.at(1) == QLatin1Char(':')))
        return true;
    const auto parts = p.split(QLatin1Char('/'));
    return std::any_of(parts.begin(), parts.end(),
                       [](const QString& part) { return part == QLatin1String(".."); });
}

// Owns the libarchive handle, so that the many early returns in List and Read free it. A handle
// that is set implies a loaded library, which makes the call to Lib() in the destructor valid.
struct TArchiveFile::TReader {
    struct archive* a = nullptr;
    TArchiveFile* owner = nullptr;
    ~TReader() {
        if (a)
            Lib().archive_read_free(a);
    }
};

TArchiveFile::TArchiveFile(const QString& path, TArchiveLimits limits)
    : path_(path), limits_(limits) {}

// Only the pointer is kept, so the bytes must stay in place and unchanged for as long as this
// object is used. A non-null data_ is what tells a memory source from a file in the methods below.
TArchiveFile::TArchiveFile(const void* data, size_t size, TArchiveLimits limits)
    : data_(data), size_(size), limits_(limits) {}

TArchiveFile::~TArchiveFile() {
    // Not left in freed memory.
    password_.fill('\0');
}

// The old password is overwritten before it is replaced. An empty password counts as none, so
// passwordSet_ stays false and AskPassword may still ask.
void TArchiveFile::SetPassword(const QByteArray& password) {
    password_.fill('\0');
    password_ = password;
    passwordSet_ = !password.isEmpty();
}

// Returns true when a password is set, whether it was given earlier or answered now. The callers
// can therefore use it both as a test and as a request.
bool TArchiveFile::AskPassword() {
    if (passwordSet_)
        return true;
    if (asked_ || !passwordSource_)
        return false;
    // Set before the source is called, so that a refusal or an exception also uses up the one
    // question and the user is not asked again for each member.
    asked_ = true;
    std::optional<QByteArray> answer;
    // The call can come from libarchive's passphrase callback, and an exception must not travel
    // through the library's C code.
    try {
        answer = passwordSource_();
    } catch (...) {
        // answer stays empty, which is taken as Cancel below.
    }
    if (!answer || answer->isEmpty()) {
        cancelled_ = true;
        return false;
    }
    SetPassword(*answer);
    return true;
}

// Reads the most that ZipDeclaredEntries can look at: the end record, its longest comment, the
// ZIP64 locator and the ZIP64 record, 65633 bytes together. A shorter source is returned whole. A
// file that cannot be opened gives no bytes, and so no declared count; Open reports the failure
// later.
QByteArray TArchiveFile::Tail() const {
    constexpr qsizetype kTail = 22 + 65535 + 20 + 56;
    if (data_) {
        const qsizetype n = std::min<qsizetype>(qsizetype(size_), kTail);
        return QByteArray(static_cast<const char*>(data_) + (qsizetype(size_) - n), n);
    }
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const qint64 n = std::min<qint64>(f.size(), kTail);
    f.seek(f.size() - n);
    return f.read(n);
}

// Returns -1 when the file cannot be examined. UnpackBudget and MemberCap both test for a size
// above 0 before they use a ratio, and otherwise keep to their fixed limits.
int64_t TArchiveFile::SourceSize() const {
    if (data_)
        return int64_t(size_);
    struct stat st {};
    const QByteArray name = QFile::encodeName(path_);
    if (::stat(name.constData(), &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

// How much a compressed TAR may unpack in one walk: the larger of the fixed limit and the size
// times the ratio. With a limit of 1000 and a ratio of 10, a source of 50 bytes gets 1000 and one
// of 500 gets 5000. A product that overflows is dropped and the fixed limit stays.
int64_t TArchiveFile::UnpackBudget() const {
    int64_t budget = limits_.MaxUnpackBytes, byRatio = 0;
    if (const int64_t size = SourceSize();
        size > 0 && !__builtin_mul_overflow(size, limits_.MaxUnpackRatio, &byRatio))
        budget = std::max(budget, byRatio);
    return budget;
}

// Only a passed check is remembered, so later opens skip it while a refused header is examined
// again each time.
TArchiveStatus TArchiveFile::CheckHeader() {
    if (headerChecked_)
        return TArchiveStatus::Ok;
    TSevenZipHeaderCheck check;
    if (data_) {
        check = CheckSevenZipHeader(MemoryReadAt(data_, size_), int64_t(size_), limits_);
    } else {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly))
            return TArchiveStatus::Ok; // libarchive says what is wrong with the file
        check = CheckSevenZipHeader(
            [&](int64_t offset, void* out, size_t n) {
                // The reader has to deliver exactly n bytes or say false; a short read near the
                // end of the file counts as a failure.
                return f.seek(offset) && f.read(static_cast<char*>(out), qint64(n)) == qint64(n);
            },
            f.size(), limits_);
    }
    headerChecked_ = check.Status == TArchiveStatus::Ok;
    return check.Status;
}

// Makes a new handle for one walk over the entries. On failure the handle stays with the reader,
// whose destructor frees it, and error holds the text of the returned status.
TArchiveStatus TArchiveFile::Open(TReader& reader, QString& error) {
    reader.owner = this;
    // What libarchive would allocate for a 7Z header is bounded before it reads one.
    if (const TArchiveStatus s = CheckHeader(); s != TArchiveStatus::Ok) {
        error = StatusText(s);
        return s;
    }
    // The pointer is tested before Lib() is used, because Lib() dereferences it without a check.
    reader.a = LibArchive() != nullptr ? Lib().archive_read_new() : nullptr;
    if (!reader.a) {
        error = StatusText(TArchiveStatus::ReadError);
        return TArchiveStatus::ReadError;
    }
    EnableFormats(reader.a);
    if (passwordSet_)
        Lib().archive_read_add_passphrase(reader.a, password_.constData());
    // Asked by the library only when an entry needs a password it was not given.
    Lib().archive_read_set_passphrase_callback(reader.a, this,
                                               [](struct archive*, void* self) -> const char* {
                                                   // A null answer tells libarchive that there is no
                                                   // further password to try. Once AskPassword has
                                                   // succeeded passwordSet_ is true, so a second call
                                                   // for the same reader gets null and the library
                                                   // stops asking.
                                                   auto* file = static_cast<TArchiveFile*>(self);
                                                   if (file->passwordSet_ || !file->AskPassword())
                                                       return nullptr;
                                                   return file->password_.constData();
                                               });
    int r = ARCHIVE_FATAL;
    // The rebuilt archive comes before the source it was made from. libarchive reads from this
    // buffer without copying it, so the buffer has to outlive the reader.
    if (rebuilt_) {
        r = Lib().archive_read_open_memory(reader.a, rebuilt_->constData(),
                                           size_t(rebuilt_->size()));
    } else if (data_) {
        r = Lib().archive_read_open_memory(reader.a, data_, size_);
    } else {
        const QByteArray name = QFile::encodeName(path_);
        r = Lib().archive_read_open_filename(reader.a, name.constData(), 64 * 1024);
    }
    if (r != ARCHIVE_OK) {
        // Bytes in memory or a file that exists were there to be read, so they are called no
        // archive; a missing file is a read error.
        const bool exists = data_ || QFile::exists(path_);
        const TArchiveStatus status =
            exists ? TArchiveStatus::NotArchive : TArchiveStatus::ReadError;
        error = StatusText(status);
        return status;
    }
    return TArchiveStatus::Ok;
}

// Entries of every kind are counted, but only regular files become members, so Index is the place
// among all headers and Read can find it by counting the same way. Any status but Ok leaves
// members empty; a list cut short by damage or by the unpack limit is returned as Ok, with the
// reason in info.
TArchiveStatus TArchiveFile::List(std::vector<TArchiveMember>& members, QString& error,
                                  TArchiveListInfo* info) {
    members.clear();
    if (info)
        *info = {};
    error.clear();
    // A ZIP says how many entries it has at its end: too many are refused before any is read.
    if (ZipDeclaredEntries(Tail()) > limits_.MaxEntries) {
        error = StatusText(TArchiveStatus::TooManyEntries);
        return TArchiveStatus::TooManyEntries;
    }
    // An encrypted RAR is listed from its rebuilt form.
    if (RarEncrypted())
        return ListRar(members, error, info);
    TReader reader;
    if (const TArchiveStatus s = Open(reader, error); s != TArchiveStatus::Ok)
        return s;
    int32_t index = 0;
    bool anyEncrypted = false;
    const int64_t budget = UnpackBudget();
    // The data the next header lies behind (the last entry's, unpacked to pass over it).
    int64_t ahead = 0;
    int64_t nameChars = 0;
    const auto refuse = [&](TArchiveStatus s) {
        members.clear();
        error = StatusText(s);
        return s;
    };
    const int64_t total = listProgress_ ? SourceSize() : -1;
    for (;; ++index) {
        // Members beyond what may be unpacked to reach them are not listed: those before are.
        if (index > 0 && Compressed(reader.a) && Unpacked(reader.a) + ahead > budget) {
            // With a budget of 1000, 700 bytes unpacked so far and a last entry of 400, the walk
            // stops here, before libarchive unpacks those 400 to reach the next header.
            if (members.empty())
                return refuse(TArchiveStatus::UnpackLimit);
            if (info)
                info->Stop = TArchiveStatus::UnpackLimit;
            break;
        }
        archive_entry* entry = nullptr;
        const int r = Lib().archive_read_next_header(reader.a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        // The -1 asks for bytes taken from the source, which can be set against the total size.
        // When the progress function returns false, the listing is given up with ReadError and an
        // empty list.
        if (listProgress_ && !listProgress_(Lib().archive_filter_bytes(reader.a, -1), total))
            return refuse(TArchiveStatus::ReadError);
        // A warning still delivers a usable entry; only the codes below it are failures.
        if (r < ARCHIVE_WARN) {
            TArchiveStatus s = FailureOf(reader.a, passwordSet_, false);
            // A 7Z whose headers are encrypted is listed by the 7-Zip program.
            if (s == TArchiveStatus::EncryptionUnsupported && members.empty() && ToolDecrypts())
                return ListThroughTool(members, error);
            // When not even the first header can be read, nothing shows that this is an archive at
            // all.
            if (s == TArchiveStatus::Damaged && index == 0)
                s = TArchiveStatus::NotArchive;
            // A truncated archive still shows the members before the damage.
            if (s == TArchiveStatus::Damaged && !members.empty()) {
                if (info) {
                    info->Truncated = true;
                    info->Stop = TArchiveStatus::Damaged;
                }
                break;
            }
            return refuse(s);
        }
        // Holds for all formats, and for a ZIP whose end states fewer entries than it has. Folders
        // count too, because index includes them.
        if (index >= limits_.MaxEntries)
            return refuse(TArchiveStatus::TooManyEntries);
        // An unknown or negative size counts as 0, so it never lowers the sum tested against the
        // budget.
        ahead = Lib().archive_entry_size_is_set(entry)
                    ? std::max<int64_t>(Lib().archive_entry_size(entry), 0)
                    : 0;
        // Skipped only after index and ahead have taken the entry into account; Read keeps the
        // same order so that the numbers agree.
        if (Lib().archive_entry_filetype(entry) != AE_IFREG)
            continue;
        TArchiveMember m;
        m.Path = EntryPath(entry);
        // Every name is kept and sorted: their sizes are bounded before the tree is built.
        nameChars += m.Path.size();
        if (m.Path.size() > limits_.MaxPathChars || nameChars > limits_.MaxNameChars)
            return refuse(TArchiveStatus::NameTooLong);
        if (DeeperThan(m.Path, limits_.MaxPathDepth))
            return refuse(TArchiveStatus::PathTooDeep);
        // -1 stands for a size the header does not give, as in Read.
        m.Size = Lib().archive_entry_size_is_set(entry) ? Lib().archive_entry_size(entry) : -1;
        m.Index = index;
        m.Encrypted = Lib().archive_entry_is_encrypted(entry) != 0;
        // A climbing path is only marked here, and the member stays in the list.
        m.Climbs = PathClimbs(m.Path);
        anyEncrypted = anyEncrypted || m.Encrypted;
        members.push_back(std::move(m));
    }
    // An archive whose data are encrypted asks for its password once, while it is listed.
    if (anyEncrypted && !passwordSet_ && (CanDecrypt(reader.a) || ToolDecrypts()))
        AskPassword();
    return TArchiveStatus::Ok;
}

// Unpacks the entry whose header the reader has just passed. declared is the size from the header,
// or -1 when it gives none, in which case only the caps bound the data.
TArchiveStatus TArchiveFile::ReadFound(TReader& reader, int64_t declared, bool encrypted,
                                       QByteArray& bytes, QString& error) {
    const int64_t cap = MemberCap();
    // The fixed limit is tested before the cap, which may be lower because of the archive's size.
    // That keeps a member that is simply too large apart from one that is out of proportion to its
    // archive.
    if (declared > limits_.MaxMemberBytes) {
        error = StatusText(TArchiveStatus::MemberTooLarge);
        return TArchiveStatus::MemberTooLarge;
    }
    if (declared > cap) {
        error = StatusText(TArchiveStatus::Bomb);
        return TArchiveStatus::Bomb;
    }
    bytes.clear();
    try {
        // Reserved only after both tests above, so a false size in a header cannot claim more
        // memory than the cap allows.
        if (declared > 0)
            bytes.reserve(qsizetype(declared));
        // This block lies on the stack, so the calling thread needs well over 256 KiB of it.
        char block[kBlock];
        for (;;) {
            const la_ssize_t n = Lib().archive_read_data(reader.a, block, sizeof block);
            if (n == 0)
                break;
            if (n < 0) {
                const TArchiveStatus s = FailureOf(reader.a, passwordSet_, encrypted);
                bytes.clear();
                error = StatusText(s);
                return s;
            }
            // Worked out before the block is appended, so bytes never grows past the declared size
            // or the cap.
            const int64_t total = int64_t(bytes.size()) + n;
            // More than the header said is damage; more than the caps a bomb or too large.
            if ((declared >= 0 && total > declared) || total > cap) {
                // With 100 bytes declared, 90 read and 20 more arriving, the total of 110 is
                // damage even if it also breaks a cap. With no declared size, a cap of 500 and a
                // fixed limit of 1000, a total of 600 is a bomb and one of 1100 is too large.
                const TArchiveStatus s = declared >= 0 && total > declared ? TArchiveStatus::Damaged
                                         : total > limits_.MaxMemberBytes
                                             ? TArchiveStatus::MemberTooLarge
                                             : TArchiveStatus::Bomb;
                bytes.clear();
                bytes.squeeze();
                error = StatusText(s);
                return s;
            }
            bytes.append(block, qsizetype(n));
        }
    } catch (...) {
        // Running out of memory while the buffer grows ends here and is reported as a member that
        // is too large.
        bytes.clear();
        error = StatusText(TArchiveStatus::MemberTooLarge);
        return TArchiveStatus::MemberTooLarge;
    }
    // Catches data that end too early. A declared size of 0 needs no test, since the loop has
    // already refused any byte beyond it, and -1 gives nothing to compare with.
    if (declared > 0 && bytes.size() != declared) {
        bytes.clear();
        error = StatusText(TArchiveStatus::Damaged);
        return TArchiveStatus::Damaged;
    }
    return TArchiveStatus::Ok;
}

// The most bytes one member may unpack to. Unlike UnpackBudget it takes the smaller of its bounds,
// so the ratio can only tighten the fixed limit.
int64_t TArchiveFile::MemberCap() const {
    const int64_t archiveSize = SourceSize();
    int64_t cap = limits_.MaxMemberBytes;
    if (archiveSize > 0) {
        // The floor keeps small archives readable. With a floor of 1000 and a ratio of 100, an
        // archive of 5 bytes allows 1000 and one of 50 allows 5000, still subject to the fixed
        // limit.
        const int64_t ratioCap =
            std::max(limits_.RatioFloorBytes, archiveSize * limits_.MaxExpansionRatio);
        cap = std::min(cap, ratioCap);
    }
    return cap;
}

// The 7-Zip program is given a path, so an archive in memory cannot go to it. Only files with the
// 7Z signature qualify, which keeps other encrypted formats away from the program.
bool TArchiveFile::ToolDecrypts() const {
    if (data_ || SevenZipProgram().isEmpty())
        return false;
    QFile f(path_);
    return f.open(QIODevice::ReadOnly) && IsSevenZipSignature(f.read(6));
}

TArchiveFile::TRarKind TArchiveFile::RarKind() const {
    // The rebuilt archive is never encrypted: its own failures are its own.
    if (rebuilt_)
        return TRarKind::None;
    QByteArray head;
    if (data_) {
        // Wraps the source without copying it, which is enough for a look at its first bytes.
        head = QByteArray::fromRawData(static_cast<const char*>(data_), qsizetype(size_));
    } else {
        QFile f(path_);
        // Eight bytes hold the longer of the two signatures, that of RAR 5; the older one has
        // seven.
        if (f.open(QIODevice::ReadOnly))
            head = f.read(8);
    }
    if (IsRar5Signature(head))
        return TRarKind::Rar5;
    return IsRar3Signature(head) ? TRarKind::Rar3 : TRarKind::None;
}

namespace {

// Decrypts the source (bytes in memory or a file) into a rebuilt archive.
TArchiveStatus Rebuild(bool rar5, const void* data, size_t size, const QString& path,
                       const QByteArray& password,
                       const std::function<bool(int32_t, const QString&)>& wanted,
                       const TArchiveLimits& limits, int64_t cap, TRarPlain& plain) {
    // Both functions take the same arguments, so the choice is made once for memory and file
    // sources alike.
    const auto decrypt = rar5 ? DecryptRar5 : DecryptRar3;
    if (data)
        return decrypt(MemoryReadAt(data, size), int64_t(size), password, wanted, limits, cap,
                       plain);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return TArchiveStatus::ReadError;
    return decrypt(
        [&](int64_t offset, void* out, size_t n) {
            return f.seek(offset) && f.read(static_cast<char*>(out), qint64(n)) == qint64(n);
        },
        f.size(), password, wanted, limits, cap, plain);
}

// Wipes what was decrypted.
void Forget(TRarPlain& plain) {
    // Overwritten first, because assigning an empty object would only release the buffers with the
    // decrypted data still in them.
    plain.Archive.fill('\0');
    plain.HashKey.fill('\0');
    plain = {};
}

} // namespace

// Walks the source's headers anew on each call, and List and Read both begin with it. A failure
// other than a missing password returns false, so the ordinary path through libarchive goes on and
// names the fault.
bool TArchiveFile::RarEncrypted() {
    const TRarKind kind = RarKind();
    if (kind == TRarKind::None)
        return false;
    // The headers walked without a password: encrypted ones need it.
    TRarPlain scan;
    const TArchiveStatus s = Rebuild(kind == TRarKind::Rar5, data_, size_, path_, QByteArray(),
                                     nullptr, limits_, MemberCap(), scan);
    // PasswordNeeded means that the headers themselves are encrypted. When they can be read,
    // scan.Encrypted tells of encrypted data behind them.
    const bool encrypted =
        s == TArchiveStatus::PasswordNeeded || (s == TArchiveStatus::Ok && scan.Encrypted);
    Forget(scan);
    return encrypted;
}

// Rebuilds the archive in the clear, lets List read the copy and then puts back what the copy has
// lost: which members are encrypted in the source.
TArchiveStatus TArchiveFile::ListRar(std::vector<TArchiveMember>& members, QString& error,
                                     TArchiveListInfo* info) {
    members.clear();
    const bool rar5 = RarKind() == TRarKind::Rar5;
    TRarPlain plain;
    // Encrypted headers need the password now, encrypted data only when read.
    TArchiveStatus s =
        Rebuild(rar5, data_, size_, path_, password_, nullptr, limits_, MemberCap(), plain);
    // Tried a second time only once there is a password; if none is given, PasswordNeeded remains
    // the result.
    if (s == TArchiveStatus::PasswordNeeded && AskPassword())
        s = Rebuild(rar5, data_, size_, path_, password_, nullptr, limits_, MemberCap(), plain);
    if (s == TArchiveStatus::Ok) {
        // While this is set RarKind answers None, so the inner List does not come back here but
        // opens the rebuilt bytes. It must be reset before Forget wipes the buffer it points to.
        rebuilt_ = &plain.Archive;
        s = List(members, error, info);
        rebuilt_ = nullptr;
        // Nothing in the rebuilt archive is marked as encrypted, so the flags are taken from the
        // source by entry number. A number outside the table counts as not encrypted.
        for (TArchiveMember& m : members)
            m.Encrypted = m.Index >= 0 && size_t(m.Index) < plain.EntryEncrypted.size() &&
                          plain.EntryEncrypted[size_t(m.Index)];
        // Asked once, while listed, as for the other formats.
        if (s == TArchiveStatus::Ok &&
            std::any_of(members.begin(), members.end(),
                        [](const TArchiveMember& m) { return m.Encrypted; }))
            AskPassword();
    } else {
        error = StatusText(s);
    }
    Forget(plain);
    return s;
}

// Finds the wanted entry, rebuilds the archive with a filter for it, and unpacks it from the copy
// through an inner Read. The checksums are compared last, on the unpacked bytes.
TArchiveStatus TArchiveFile::ReadRar(const std::function<bool(int32_t, const QString&)>& match,
                                     QByteArray& bytes, QString& error) {
    bytes.clear();
    const bool rar5 = RarKind() == TRarKind::Rar5;
    std::function<bool(int32_t, const QString&)> pick = match;
    if (!rar5) {
        // The rebuild does not decode RAR 2.9/3.x names: the entry is found in libarchive's
        // listing of the rebuilt archive, by its number there.
        std::vector<TArchiveMember> listed;
        // The listing may already have asked for the password, in which case the rebuild below
        // uses it straight away.
        if (const TArchiveStatus s = ListRar(listed, error, nullptr); s != TArchiveStatus::Ok)
            return s;
        const auto it = std::find_if(listed.begin(), listed.end(), [&](const TArchiveMember& m) {
            return match(m.Index, m.Path);
        });
        // -1 stands for no match, and the search then ends in NotFound.
        const int32_t index = it == listed.end() ? -1 : it->Index;
        pick = [index](int32_t i, const QString&) { return i == index; };
    }
    TRarPlain plain;
    // A member stored in the clear needs no password.
    TArchiveStatus s =
        Rebuild(rar5, data_, size_, path_, password_, pick, limits_, MemberCap(), plain);
    if (s == TArchiveStatus::PasswordNeeded && AskPassword())
        s = Rebuild(rar5, data_, size_, path_, password_, pick, limits_, MemberCap(), plain);
    if (s == TArchiveStatus::Ok && plain.Found < 0)
        s = TArchiveStatus::NotFound;
    if (s == TArchiveStatus::Ok) {
        const int32_t found = plain.Found;
        rebuilt_ = &plain.Archive;
        // The entry is picked by its number in the rebuilt archive. The path and size are left
        // blank because Read uses them only for the 7-Zip program, which a RAR never reaches.
        s = Read([found](int32_t index, const QString&) { return index == found; }, {}, -1, bytes,
                 error);
        rebuilt_ = nullptr;
        const auto crc = [&] {
            return uint32_t(
                crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
        };
        // The checksum the key changed, checked on what was unpacked.
        if (s == TArchiveStatus::Ok && plain.KeyedCrc &&
            Rar5KeyedCrc(plain.HashKey, crc()) != plain.StoredCrc)
            s = TArchiveStatus::Damaged;
        // Data under a password nothing checked: what does not unpack to its own checksum was
        // decrypted with the wrong one. Limits stay what they are.
        if (plain.PasswordUnchecked &&
            (s == TArchiveStatus::Ok
                 ? crc() != plain.StoredCrc
                 : s != TArchiveStatus::MemberTooLarge && s != TArchiveStatus::Bomb &&
                       s != TArchiveStatus::UnpackLimit))
            s = TArchiveStatus::WrongPassword;
        // The bytes may be decrypted data that failed a check, so they are overwritten before they
        // are released and the caller gets none of them.
        if (s != TArchiveStatus::Ok) {
            bytes.fill('\0');
            bytes.clear();
        }
    }
    Forget(plain);
    // Set again from the final status, since the checks above may have replaced the one the inner
    // Read reported. For Ok the text is empty.
    error = StatusText(s);
    return s;
}

// The program is not started without a password, and what it may have listed before a failure is
// dropped.
TArchiveStatus TArchiveFile::ListThroughTool(std::vector<TArchiveMember>& members, QString& error) {
    members.clear();
    TArchiveStatus s = TArchiveStatus::PasswordNeeded;
    if (AskPassword())
        s = SevenZipList(path_, password_, limits_, members);
    if (s != TArchiveStatus::Ok)
        members.clear();
    error = StatusText(s);
    return s;
}

TArchiveStatus TArchiveFile::ReadThroughTool(const QString& path, int64_t declared,
                                             QByteArray& bytes, QString& error) {
    bytes.clear();
    // The cap equals the fixed limit unless the ratio lowers it, and that decides what an overrun
    // is called. With a fixed limit of 1000, a cap of 300 gives Bomb and a cap of 1000 gives
    // MemberTooLarge.
    const int64_t cap = MemberCap();
    TArchiveStatus s = TArchiveStatus::Ok;
    if (declared > limits_.MaxMemberBytes)
        s = TArchiveStatus::MemberTooLarge;
    else if (declared > cap)
        s = TArchiveStatus::Bomb;
    else if (!passwordSet_ && !AskPassword())
        s = TArchiveStatus::PasswordNeeded;
    else
        s = SevenZipRead(path_, path, password_, declared, cap,
                         cap >= limits_.MaxMemberBytes ? TArchiveStatus::MemberTooLarge
                                                       : TArchiveStatus::Bomb,
                         limits_, bytes);
    error = StatusText(s);
    return s;
}

// Unpacks the first regular file for which match returns true, given its entry number and path.
// wantedPath and wantedSize serve only a 7Z with encrypted headers, where libarchive shows no
// entry to match and the 7-Zip program has to be told what to look for.
TArchiveStatus TArchiveFile::Read(const std::function<bool(int32_t, const QString&)>& match,
                                  const QString& wantedPath, int64_t wantedSize, QByteArray& bytes,
                                  QString& error) {
    bytes.clear();
    error.clear();
    if (RarEncrypted())
        return ReadRar(match, bytes, error);
    TReader reader;
    if (const TArchiveStatus s = Open(reader, error); s != TArchiveStatus::Ok)
        return s;
    const int64_t budget = UnpackBudget();
    int64_t ahead = 0;
    for (int32_t index = 0; index < limits_.MaxEntries; ++index) {
        // A member the listing did not reach is not read either.
        if (index > 0 && Compressed(reader.a) && Unpacked(reader.a) + ahead > budget) {
            error = StatusText(TArchiveStatus::UnpackLimit);
            return TArchiveStatus::UnpackLimit;
        }
        archive_entry* entry = nullptr;
        const int r = Lib().archive_read_next_header(reader.a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            // No entry is known when its header fails, so it is passed as not encrypted and the
            // message alone decides.
            const TArchiveStatus s = FailureOf(reader.a, passwordSet_, false);
            // Headers encrypted: the 7-Zip program finds the member by its path.
            if (s == TArchiveStatus::EncryptionUnsupported && index == 0 && ToolDecrypts())
                return ReadThroughTool(wantedPath, wantedSize, bytes, error);
            error = StatusText(s);
            return s;
        }
        const int64_t declared =
            Lib().archive_entry_size_is_set(entry) ? Lib().archive_entry_size(entry) : -1;
        ahead = std::max<int64_t>(declared, 0);
        // An entry passed over here still counts in index and ahead, as it does in List.
        if (Lib().archive_entry_filetype(entry) != AE_IFREG || !match(index, EntryPath(entry)))
            continue;
        const bool encrypted = Lib().archive_entry_is_encrypted(entry) != 0;
        // The entry's own path is handed on, because match may have chosen it by number and
        // wantedPath may be empty. An encrypted ZIP entry skips this and the next test, since
        // libarchive decrypts it.
        if (encrypted && !CanDecrypt(reader.a) && ToolDecrypts())
            return ReadThroughTool(EntryPath(entry), declared, bytes, error);
        if (encrypted && !CanDecrypt(reader.a)) {
            error = StatusText(TArchiveStatus::EncryptionUnsupported);
            return TArchiveStatus::EncryptionUnsupported;
        }
        if (encrypted && !passwordSet_ && !AskPassword()) {
            error = StatusText(TArchiveStatus::PasswordNeeded);
            return TArchiveStatus::PasswordNeeded;
        }
        return ReadFound(reader, declared, encrypted, bytes, error);
    }
    error = StatusText(TArchiveStatus::NotFound);
    return TArchiveStatus::NotFound;
}

// The number and the path must both agree. If "a.png" is stored as entries 3 and 7, a member with
// Index 7 gets the second one, while the search by path alone would return the first.
TArchiveStatus TArchiveFile::ReadMember(const TArchiveMember& member, QByteArray& bytes,
                                        QString& error) {
    const TArchiveStatus s =
        Read([&](int32_t index,
                 const QString& path) { return index == member.Index && path == member.Path; },
             member.Path, member.Size, bytes, error);
    if (s != TArchiveStatus::NotFound)
        return s;
    // The archive changed since it was listed: the entry is looked for by its path.
    return ReadMemberByPath(member.Path, bytes, error);
}

// Takes the first entry with this path. The size is passed as -1 because the caller does not know
// it.
TArchiveStatus TArchiveFile::ReadMemberByPath(const QString& path, QByteArray& bytes,
                                              QString& error) {
    return Read([&](int32_t, const QString& p) { return p == path; }, path, -1, bytes, error);
}

// Ok gives an empty text, which is how ReadRar and the 7-Zip paths clear error on success. The
// switch has no default, so a compiler that warns about unhandled values can point out a status
// that was added without a text.
QString TArchiveFile::StatusText(TArchiveStatus status) {
    switch (status) {
    case TArchiveStatus::Ok:
        return {};
    case TArchiveStatus::NotArchive:
        return QStringLiteral("File format NOT supported.");
    case TArchiveStatus::PasswordNeeded:
        return QStringLiteral("The archive is encrypted and no password was given.");
    case TArchiveStatus::WrongPassword:
        return QStringLiteral("Invalid Password.");
    case TArchiveStatus::EncryptionUnsupported:
        return QStringLiteral("The archive is encrypted in a way that cannot be read.");
    case TArchiveStatus::TooManyEntries:
        return QStringLiteral("The archive holds too many members.");
    case TArchiveStatus::PathTooDeep:
        return QStringLiteral("The archive holds a member in too many levels of folders.");
    case TArchiveStatus::NameTooLong:
        return QStringLiteral("The archive's member names are too long.");
    case TArchiveStatus::HeaderTooLarge:
        return QStringLiteral("The archive's header is too large to be read.");
    case TArchiveStatus::UnpackLimit:
        return QStringLiteral("The archive unpacks to too much data before its next member: the "
                              "members after that point are not read.");
    case TArchiveStatus::MemberTooLarge:
        return QStringLiteral("The archive member is too large to be read.");
    case TArchiveStatus::Bomb:
        return QStringLiteral(
            "The archive member expands far beyond the archive's size and is not read.");
    case TArchiveStatus::MethodUnsupported:
        return QStringLiteral("The archive member is compressed in a way that cannot be read.");
    case TArchiveStatus::Damaged:
        return QStringLiteral("The archive is damaged or truncated.");
    case TArchiveStatus::NotFound:
        return QStringLiteral("The archive member was not found.");
    case TArchiveStatus::ReadError:
        return QStringLiteral("Failed to read the file.");
    }
    return {};
}

} // namespace orbipix::archive
