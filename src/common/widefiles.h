// The file layer that every file the program touches by name goes through: path texts, file
// operations and the directory search on wide (QString) names.
//
// Paths are POSIX: "/" is the only separator (":" and "\" are ordinary name characters), there
// are no drive letters, and names are compared exactly (they are case-sensitive). The long-path
// prefix and short-name routines therefore hand their input back unchanged.
//
// Attributes as the program sees them: a file is read-only when none of its write permission
// bits is set, hidden when its name begins with ".", and "system" when it is neither a regular
// file nor a folder (a device, pipe or socket), which the program never opens.
//
// Sharing: an open with a share mode that shares nothing takes an exclusive lock on the file, any
// other open a shared one, so that our own processes and threads see each other's files as busy;
// a conflicting record lock held by another program makes the file busy as well. Busy opens fail
// with errno EWOULDBLOCK. All routines may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

namespace orbipix {

// Set by the main window at start-up; paths need no prefix here, so nothing depends on it.
extern bool LongPathsEnabled;

// Attribute bits.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faVolumeID = 0x08;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;
constexpr int32_t faNormal = 0x80;
constexpr int32_t faAnyFile = 0x3F;

// Open modes: the low two bits give the access, bits 4 to 7 the sharing; fmCreate creates.
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// ---- File names on disk ----

// The bytes of a name on disk and its text. Names that are not valid UTF-8 keep every byte: each
// byte that is not part of a valid sequence becomes the lone code unit 0xDC00 + byte, which valid
// UTF-8 never produces, so decoding and encoding give back the same bytes.
QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);
// The name as people read it: each kept byte shows as the replacement character.
QString FileNameForDisplay(const QString& name);

// ---- Long-path and path texts (none raises) ----

QString AddLongPathPrefix(const QString& path);
QString RemoveLongPathPrefix(const QString& path);
QString ExpandShortPath(const QString& path);
QString ShortenLongPath(const QString& path);
QString ExpandShortPathSafe(const QString& path);
QString ShortenLongPathSafe(const QString& path);
QString GetShortPathW(const QString& path);
// The absolute, lexically normalised path ("." and ".." resolved); a final "/" stays.
QString LongExpandFileName(const QString& name);

// Text up to and including the last "/"; empty when there is none.
QString ExtractPathW(const QString& path);
// ExtractPathW without its final "/", except for the root "/" itself.
QString ExtractDirW(const QString& path);
QString ExtractNameW(const QString& path);
// From the last "." of the name to the end, dot included; empty when the name has no dot.
QString ExtractExtW(const QString& path);
QString ChangeExtW(const QString& path, const QString& ext);
// Always empty: there are no drives.
QString ExtractDriveW(const QString& path);
// The name without its extension; a name whose only dot is its first character stays whole.
QString ExtractNameNoExtW(const QString& path);
// 1-based index of the last character of text that is in delims; 0 when none.
int LastDelimiterW(const QString& delims, const QString& text);
bool IsDelimiterAtW(const QString& delims, const QString& text, int index);
// Whether the 1-based index holds the path separator.
bool IsBackslashAtW(const QString& text, int index);
QString ExcludeTrailingBackslashW(const QString& path);
// path + "/" unless it is empty or ends in "/".
QString AddTrailingBackslash(const QString& path);
// path without one final "/", except for the root "/".
QString RemoveTrailingBackslash(const QString& path);
// Full path of rel as seen from base (when base is an existing folder, else from the current one).
QString ExpandPathRelativeTo(const QString& base, const QString& rel);
// Whether two folder names denote the same folder text (exactly, with a final "/" added).
bool SameFolderPath(const QString& a, const QString& b);

// ---- File operations (handles are file descriptors; failures leave errno set) ----

// Creates or empties a file for reading and writing, sharing nothing; -1 on failure (a read-only
// file is refused with EACCES).
int LongFileCreate(const QString& name);
// Opens an existing regular file with the access and sharing of mode; -1 on failure.
int LongFileOpen(const QString& name, uint16_t mode);
// Attribute bits, or -1 when the name does not exist.
int32_t LongFileGetAttr(const QString& name);
// Sets or clears the read-only attribute as attr says (the other bits cannot change here).
bool LongFileSetAttr(const QString& name, int32_t attr);
bool LongFileExists(const QString& name);
bool LongDirectoryExists(const QString& name);
// An existing name that is not a folder.
bool IsExistingFile(const QString& name);
bool IsExistingFolder(const QString& name);
// DOS date-time of the last write in local time; -1 when missing, a folder or out of range.
int32_t LongFileAge(const QString& name);
int64_t GetFileSize64(const QString& name);
// Renames or moves a file or folder; fails when newName exists (nothing is replaced).
bool LongRenameFile(const QString& oldName, const QString& newName);
// Deletes a file; like the read-only attribute elsewhere, a read-only file is refused.
bool LongDeleteFile(const QString& name);
// Copies a file with its permissions and time; an existing target is replaced as a whole or,
// with failIfExists, left alone and the copy fails.
bool LongCopyFile(const QString& source, const QString& target, bool failIfExists);
// Clears the read-only attribute of an existing file and deletes it; errors ignored.
void ForceDeleteFile(const QString& name);
bool LongCreateDir(const QString& name);
// Creates a folder and its missing parents; raises ETntGeneralError for an empty name.
bool LongForceDirectories(const QString& dir);
bool LongForceDirectoriesRetry(const QString& dir);
QString LongGetCurrentDir();
bool LongSetCurrentDir(const QString& dir);
// Path of a loaded module (a handle from dlopen), of the program itself for nullptr; raises
// EOSError when it cannot be found.
QString ModuleFileNameW(void* module);

// For writing a file in place of another: the final target of a symbolic link (so a link stays a
// link), else the name itself.
QString ResolveForReplace(const QString& name);
// Creates an empty file with an unguessable hidden name in folder (a text ending in "/", or empty
// for the current folder), open for reading and writing by its owner only; the descriptor and its
// name, or -1.
int CreateExclusiveTempFile(const QString& folder, QString& name);

// Takes the sharing lock of an open descriptor: 0, or EWOULDBLOCK when a conflicting open of
// ours or a conflicting record lock of another program holds the file.
int LockFileForSharing(int handle, bool exclusive);

// ---- DOS date-times ----

// Packs a broken-down time; -1 outside 1980..2107.
int32_t EncodeDosDateTime(int year, int month, int day, int hour, int minute, int second);
// Seconds since 1970 (of the clock the DOS value was packed in); false for an invalid value.
bool DecodeDosDateTime(int32_t dosDateTime, int64_t& seconds);

// ---- Directory search ----

struct TFindState;

// One found entry; the search handle closes with the record.
struct TSearchRecW {
    TSearchRecW();
    ~TSearchRecW();
    TSearchRecW(const TSearchRecW&) = delete;
    TSearchRecW& operator=(const TSearchRecW&) = delete;

    int32_t Time = 0; // DOS date-time of the last write, in UTC
    int64_t Size = 0;
    int32_t Attr = 0;
    QString Name;
    int32_t ExcludeAttr = 0;
    std::unique_ptr<TFindState> FindHandle; // null when closed
};

// Starts a search for pattern ("folder/mask", the mask with "*" and "?", matched regardless of
// case; a mask without them matches the exact name). Entries with a hidden, system or folder
// attribute that attr does not ask for are skipped. 0, or an errno value (ENOENT when nothing
// matches).
int LongFindFirst(const QString& pattern, int32_t attr, TSearchRecW& rec);
// The next match: 0, or an errno value (ENOENT at the end).
int LongFindNext(TSearchRecW& rec);
// Closes the search; may be called again.
void LongFindClose(TSearchRecW& rec);

} // namespace orbipix
