// Archives read through libarchive: ZIP (and its comic-book form), RAR, 7Z and TAR. Members are
// listed from their headers and one member at a time is read into memory; nothing is ever written
// to the disk, so a member whose name climbs out of the archive ("../", absolute, a link) is
// harmless and only its name is shown. Hostile archives end in a clear message: members larger
// than the limit, members that expand far beyond the archive's own size (bombs) and archives of
// too many members are refused before their data is read.
//
// Passwords go to libarchive (archive_read_add_passphrase), to the 7-Zip program over its
// standard input (sevenziptool.h) or to the RAR decryption here (rar5crypt.h, rar3crypt.h); they
// are held in memory while an archive is open, never logged or written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace orbipix::archive {

struct TArchiveLimits {
    // A member larger than this is not read.
    int64_t MaxMemberBytes = int64_t{1} << 30;
    // Archives of more entries than this are refused when listed.
    int32_t MaxEntries = 65536;
    // A member that expands to more than this many times the archive's size, and more than
    // RatioFloorBytes, is a bomb.
    int64_t MaxExpansionRatio = 256;
    int64_t RatioFloorBytes = int64_t{64} << 20;
    // A stored path of more components or characters than these is refused when listed, and so
    // are names that together hold more characters than MaxNameChars: the listing's folder tree
    // and its order cost in proportion to the names.
    int32_t MaxPathDepth = 256;
    int32_t MaxPathChars = 4096;
    int64_t MaxNameChars = int64_t{32} << 20;
    // A compressed TAR is unpacked to pass over a member's data: the listing (and the search for
    // a member) stops before it would unpack more than this, or than MaxUnpackRatio times the
    // archive's size when that is more.
    int64_t MaxUnpackBytes = int64_t{512} << 20;
    int64_t MaxUnpackRatio = 64;
    // An encrypted 7Z is listed and read by the 7-Zip program (see sevenziptool.h): a run that
    // takes longer than this is stopped.
    int64_t MaxToolSeconds = 300;
};

struct TArchiveMember {
    // The path as stored in the archive, '/' separated. Never used as a path on this system.
    QString Path;
    // The uncompressed size from the header; -1 when the header does not tell.
    int64_t Size = -1;
    // The entry's number in the archive's order of headers.
    int32_t Index = 0;
    bool Encrypted = false;
    // The stored path is absolute or climbs with "..": shown by its file name only.
    bool Climbs = false;
};

enum class TArchiveStatus {
    Ok,
    NotArchive,            // no format could read it
    PasswordNeeded,        // encrypted and no password given (or the callback gave none)
    WrongPassword,         // the password given does not open it
    EncryptionUnsupported, // encrypted in a way nothing here decrypts (older RAR ciphers, 7Z
                           // without 7zz)
    TooManyEntries,        // more than MaxEntries
    PathTooDeep,           // a stored path of more than MaxPathDepth components
    NameTooLong,           // a stored path longer than MaxPathChars, or names beyond MaxNameChars
    HeaderTooLarge,        // a 7Z header that unpacks beyond the bomb limits
    UnpackLimit,           // the member lies beyond what may be unpacked to reach it
    MemberTooLarge,        // over MaxMemberBytes
    Bomb,                  // expands beyond MaxExpansionRatio
    MethodUnsupported,     // a member compressed by a method the library lacks
    Damaged,               // truncated or corrupt
    NotFound,              // no such member
    ReadError,             // the file itself cannot be read
};

struct TArchiveListInfo {
    // The archive ended early: the members before the damage are listed.
    bool Truncated = false;
    // The listing stopped before the archive's end (Damaged when Truncated, UnpackLimit when the
    // next member lies beyond what may be unpacked to reach it); Ok when it reached the end.
    TArchiveStatus Stop{};
};

// Asked for a password when an encrypted archive needs one; returns none to give up (the user
// cancelled). Called at most once per open archive and purpose; the archive keeps the answer.
using TPasswordSource = std::function<std::optional<QByteArray>()>;

// One archive file (or bytes in memory, for the fuzz target and tests). Not thread-safe: one per
// thread; each read opens the file afresh.
class TArchiveFile {
public:
    explicit TArchiveFile(const QString& path, TArchiveLimits limits = {});
    // The bytes must outlive the object.
    TArchiveFile(const void* data, size_t size, TArchiveLimits limits = {});
    ~TArchiveFile();
    TArchiveFile(const TArchiveFile&) = delete;
    TArchiveFile& operator=(const TArchiveFile&) = delete;

    // A password known beforehand (the one the listing was given).
    void SetPassword(const QByteArray& password);
    const QByteArray& Password() const { return password_; }
    // Asked when a password is needed and none is set. ZIP data are decrypted by libarchive, 7Z
    // archives on the disk by the 7-Zip program when it is installed, RAR 5 and RAR 2.9/3.x
    // archives here; what none of them decrypts (the older RAR ciphers) is refused without
    // asking.
    void SetPasswordSource(TPasswordSource source) { passwordSource_ = std::move(source); }
    // The password source was asked and gave nothing.
    bool PasswordCancelled() const { return cancelled_; }
    // Told after each entry a listing reads how many bytes of the archive it has read so far and
    // the archive's size (-1 when unknown); false stops the listing (ReadError, nothing listed).
    using TListProgress = std::function<bool(int64_t read, int64_t size)>;
    void SetListProgress(TListProgress progress) { listProgress_ = std::move(progress); }

    // Lists every regular file entry, in header order. An archive damaged after its first
    // members lists those (info->Truncated set); so does one whose next member lies beyond the
    // unpack limit (info->Stop says so), and one where nothing was listed yet is refused.
    TArchiveStatus List(std::vector<TArchiveMember>& members, QString& error,
                        TArchiveListInfo* info = nullptr);
    // Reads one member (found by entry number, its path checked) into memory.
    TArchiveStatus ReadMember(const TArchiveMember& member, QByteArray& bytes, QString& error);
    // The same by path alone (the first entry of that path).
    TArchiveStatus ReadMemberByPath(const QString& path, QByteArray& bytes, QString& error);

    // The text the user is shown for a status.
    static QString StatusText(TArchiveStatus status);

private:
    struct TReader;
    TArchiveStatus Open(TReader& reader, QString& error);
    // The 7Z header's bounds, checked once per archive (see sevenzipheader.h).
    TArchiveStatus CheckHeader();
    TArchiveStatus ReadFound(TReader& reader, int64_t declared, bool encrypted, QByteArray& bytes,
                             QString& error);
    TArchiveStatus Read(const std::function<bool(int32_t, const QString&)>& match,
                        const QString& wantedPath, int64_t wantedSize, QByteArray& bytes,
                        QString& error);
    // Encrypted 7Z through the 7-Zip program: whether it can, the listing of an archive whose
    // headers are encrypted, and the read of one member.
    bool ToolDecrypts() const;
    TArchiveStatus ListThroughTool(std::vector<TArchiveMember>& members, QString& error);
    TArchiveStatus ReadThroughTool(const QString& path, int64_t declared, QByteArray& bytes,
                                   QString& error);
    // Encrypted RAR 5 and RAR 2.9/3.x, rebuilt without encryption (see rar5crypt.h and
    // rar3crypt.h) and read by libarchive: which of the two the archive is, whether it is
    // encrypted, its listing, and the read of the member `match` picks.
    enum class TRarKind { None, Rar3, Rar5 };
    TRarKind RarKind() const;
    bool RarEncrypted();
    TArchiveStatus ListRar(std::vector<TArchiveMember>& members, QString& error,
                           TArchiveListInfo* info);
    TArchiveStatus ReadRar(const std::function<bool(int32_t, const QString&)>& match,
                           QByteArray& bytes, QString& error);
    // What a member may grow to before it is refused (as too large or as a bomb).
    int64_t MemberCap() const;
    bool AskPassword();
    int64_t SourceSize() const;
    // The bytes a compressed archive may be unpacked to on the way to a member.
    int64_t UnpackBudget() const;
    // The last bytes of the archive, where a ZIP keeps its end record.
    QByteArray Tail() const;

    QString path_;
    const void* data_ = nullptr;
    size_t size_ = 0;
    TArchiveLimits limits_;
    QByteArray password_;
    bool passwordSet_ = false;
    bool asked_ = false;
    bool cancelled_ = false;
    bool headerChecked_ = false;
    // While set, the archive read is this rebuilt one instead of the source.
    const QByteArray* rebuilt_ = nullptr;
    TPasswordSource passwordSource_;
    TListProgress listProgress_;
};

// The entry count a ZIP's end record declares, from the archive's last bytes; -1 when they
// hold no end record.
int64_t ZipDeclaredEntries(const QByteArray& tail);

// The unsigned number of `bytes` bytes stored low byte first at p.
uint64_t LittleEndian(const uint8_t* p, int bytes);

// Whether the stored path is absolute or climbs out with "..".
bool PathClimbs(const QString& storedPath);

} // namespace orbipix::archive
