/*
 * Turns QString names into the bytes the kernel takes and back, and builds on that the path
 * arithmetic, opens with sharing locks, copy, rename, delete and directory search. Handles opened
 * by name come from one routine that vets the file, locks it and only then empties it. Copies are
 * written to a hidden temporary file in the target's folder and renamed into place, so the target
 * is never seen half written. A search keeps its open directory in the caller's record:
 * LongFindFirst fills it, LongFindNext advances it, and LongFindClose or the record's destructor
 * ends it.
 */
#include "common/widefiles.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "common/exceptions.h"

namespace orbipix {

bool LongPathsEnabled = false;

namespace {

// Bytes below 0x80 are valid UTF-8 by themselves, so only 0x80 to 0xFF are ever escaped and the
// escapes lie in 0xDC80 to 0xDCFF; byte 0xE9 becomes 0xDCE9.
constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at i, 0 when the byte there starts none.
int Utf8SequenceLength(const unsigned char* p, qsizetype i, qsizetype n) {
    const unsigned char b = p[i];
    if (b < 0x80)
        return 1;
    int len = 0;
    // Bounds for the second byte. Some lead bytes narrow them to shut out overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII characters, so they fall through to
    // the final branch.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F; // no encoded surrogates: they would clash with the escapes
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of the name is rejected before
    // any byte past the end is read.
    if (i + len > n || p[i + 1] < lo || p[i + 1] > hi)
        return 0;
    for (int k = 2; k < len; ++k)
        if (p[i + k] < 0x80 || p[i + k] > 0xBF)
            return 0;
    return len;
}

} // namespace

// Valid stretches are converted in one go; an invalid byte first flushes the stretch before it and
// then adds its escape. The bytes 61 FF 62 give "a", 0xDCFF, "b".
QString DecodeFileName(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    QString out;
    qsizetype runStart = 0;
    while (i < n) {
        const int len = Utf8SequenceLength(p, i, n);
        if (len > 0) {
            i += len;
            continue;
        }
        out += QString::fromUtf8(bytes.constData() + runStart, i - runStart);
        out += QChar(char16_t(kEscapeBase + p[i]));
        runStart = ++i;
    }
    // An escape sets runStart to at least 1, so 0 here means that nothing was escaped and out is
    // still empty.
    if (runStart == 0)
        return QString::fromUtf8(bytes);
    out += QString::fromUtf8(bytes.constData() + runStart, n - runStart);
    return out;
}

// One code unit replaces one code unit, so positions in the result match those in name. The result
// cannot be encoded back to the original bytes; it must not be used to open a file.
QString FileNameForDisplay(const QString& name) {
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF &&
            !(i > 0 && QChar::isHighSurrogate(out.at(i - 1).unicode())))
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

// Inverse of DecodeFileName: text between escapes goes through toUtf8, and each escape becomes its
// single byte again, 0xDCFF giving 0xFF.
QByteArray EncodeFileName(const QString& name) {
    const qsizetype n = name.size();
    QByteArray out;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name.at(i).unicode();
        if (c < kEscapeBase + 0x80 || c > kEscapeBase + 0xFF)
            continue;
        // A low surrogate that ends a valid pair is a character, not an escaped byte.
        if (i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode()))
            continue;
        out += QStringView(name).mid(runStart, i - runStart).toUtf8();
        out += char(c - kEscapeBase);
        runStart = i + 1;
    }
    if (runStart == 0)
        return name.toUtf8();
    out += QStringView(name).mid(runStart).toUtf8();
    return out;
}

namespace {

const QChar kSeparator = QLatin1Char('/');

QByteArray Encode(const QString& name) {
    return EncodeFileName(name);
}

// Follows symbolic links, so a link whose target is missing counts as a missing name.
bool StatName(const QString& name, struct stat& st) {
    const QByteArray path = Encode(name);
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0;
}

bool IsReadOnlyMode(mode_t mode) {
    return (mode & 0222) == 0;
}

bool IsHiddenName(const QString& name) {
    return name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// Exactly one of the folder, archive and system bits is set, then read-only and hidden are added:
// a regular ".profile" with mode 0444 gives 0x20 + 0x01 + 0x02 = 0x23. The name must come without
// its folder, or the hidden test looks at the wrong character.
int32_t AttrOf(const struct stat& st, const QString& name) {
    int32_t attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else if (S_ISREG(st.st_mode))
        attr |= faArchive;
    else
        attr |= faSysFile;
    if (IsReadOnlyMode(st.st_mode))
        attr |= faReadOnly;
    if (IsHiddenName(name))
        attr |= faHidden;
    return attr;
}

// Breaks the seconds down without any time zone; a caller that wants local time adds the offset
// beforehand. A year the DOS format cannot hold gives -1.
int32_t DosDateTimeOf(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (::gmtime_r(&t, &parts) == nullptr)
        return -1;
    return EncodeDosDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                             parts.tm_min, parts.tm_sec);
}

// The offset of local time from UTC as it is now, applied to every date alike.
int64_t CurrentUtcOffset() {
    return QDateTime::currentDateTime().offsetFromUtc();
}

// "." and ".." resolved without touching the file system; the root's ".." is the root.
QString NormalisePath(const QString& absolute) {
    QStringList parts;
    for (const QString& part : absolute.split(kSeparator, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    // Empty parts were skipped, so repeated slashes collapse, and a path with no parts left comes
    // out as "/". For example "/a//b/../c" gives "/a/c".
    return kSeparator + parts.join(kSeparator);
}

// Common to LongFileCreate and LongFileOpen. On success the caller owns the descriptor, and the
// lock lasts until that open file is closed; on failure the result is -1 with errno set.
int OpenRegular(const QString& name, int access, bool create, bool exclusive) {
    const QByteArray path = Encode(name);
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    // Refuse folders, pipes and devices before opening: opening them can block or act.
    struct stat st {};
    // Remembered because a file that this call creates may get a mode without write bits from the
    // umask, and that must not count as opening a read-only file.
    const bool existed = ::stat(path.constData(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging if the name has become a pipe since the check above;
    // it is cleared again once the file is known to be regular and locked.
    const int flags = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = ::open(path.constData(), flags, 0666);
    if (fd < 0)
        return -1;
    // The error is passed by value before close runs, since close may change errno.
    auto fail = [fd](int error) {
        ::close(fd);
        errno = error;
        return -1;
    };
    // The name may have come to mean another file between stat and open, so the checks are
    // repeated on the descriptor itself.
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // A privileged process can open a file for writing in spite of its mode, so the read-only rule
    // is enforced here as well.
    if (access != O_RDONLY && existed && IsReadOnlyMode(st.st_mode))
        return fail(EACCES);
    if (const int error = LockFileForSharing(fd, exclusive))
        return fail(error);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Emptied only once the lock is ours, so a busy file keeps its content.
    if (create && ::ftruncate(fd, 0) != 0)
        return fail(errno);
    return fd;
}

bool MatchesMask(const QString& mask, const QString& name) {
    const bool wildcard = mask.contains(QLatin1Char('*')) || mask.contains(QLatin1Char('?'));
    if (!wildcard)
        return mask == name;
    // "*.*" is treated as "*", so it also takes names without a dot.
    const QString m = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask.toCaseFolded();
    const QString n = name.toCaseFolded();
    qsizetype mi = 0, ni = 0, star = -1, resume = 0;
    while (ni < n.size()) {
        if (mi < m.size() && (m[mi] == QLatin1Char('?') || m[mi] == n[ni])) {
            ++mi;
            ++ni;
        } else if (mi < m.size() && m[mi] == QLatin1Char('*')) {
            star = mi++;
            resume = ni;
        } else if (star >= 0) {
            // After a mismatch the last star swallows one more character and matching restarts
            // just behind it. With mask "*b" and name "abb", the star first takes "a", "b" matches
            // too early, then the star takes "ab" and the final "b" completes the match.
            mi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask may stand for nothing, so "abc*" matches "abc".
    while (mi < m.size() && m[mi] == QLatin1Char('*'))
        ++mi;
    return mi == m.size();
}

} // namespace

// ---- Long-path and path texts ----

QString AddLongPathPrefix(const QString& path) {
    return path;
}
QString RemoveLongPathPrefix(const QString& path) {
    return path;
}
QString ExpandShortPath(const QString& path) {
    return path;
}
QString ShortenLongPath(const QString& path) {
    return path;
}
QString ExpandShortPathSafe(const QString& path) {
    return path;
}
QString ShortenLongPathSafe(const QString& path) {
    return path;
}
QString GetShortPathW(const QString& path) {
    return path;
}

QString LongExpandFileName(const QString& name) {
    if (name.isEmpty())
        return QString();
    QString full =
        NormalisePath(name.startsWith(kSeparator) ? name : QDir::currentPath() + kSeparator + name);
    // NormalisePath drops a final slash, so it is put back, except for the root, which is already
    // a slash. With "/home" as the current folder, "docs/" gives "/home/docs/".
    if (name.endsWith(kSeparator) && full != kSeparator)
        full += kSeparator;
    return full;
}

// The 1-based index of the last slash is also the length of the text up to and including it:
// "/a/b.txt" gives 3, hence "/a/". Without a slash the index is 0 and the result empty.
QString ExtractPathW(const QString& path) {
    return path.left(LastDelimiterW(QStringLiteral("/"), path));
}

QString ExtractDirW(const QString& path) {
    QString dir = ExtractPathW(path);
    if (dir.size() > 1)
        dir.chop(1);
    return dir;
}

// The same index, taken as a 0-based position, points just behind the last slash; without a slash
// it is 0 and the whole text is the name.
QString ExtractNameW(const QString& path) {
    return path.mid(LastDelimiterW(QStringLiteral("/"), path));
}

// The slash is searched for along with the dot, so a dot in a folder name is not taken for an
// extension: "a.d/file" has none. Unlike ExtractNameNoExtW, a leading dot counts here, so
// ".profile" is all extension.
QString ExtractExtW(const QString& path) {
    const int dot = LastDelimiterW(QStringLiteral("./"), path);
    if (dot > 0 && path[dot - 1] == QLatin1Char('.'))
        return path.mid(dot - 1);
    return QString();
}

// ext must bring its own dot: "a/b.txt" with ".bak" keeps 7 - 4 = 3 characters and gives
// "a/b.bak". A path without an extension just gets ext appended.
QString ChangeExtW(const QString& path, const QString& ext) {
    return path.left(path.size() - ExtractExtW(path).size()) + ext;
}

QString ExtractDriveW(const QString&) {
    return QString();
}

QString ExtractNameNoExtW(const QString& path) {
    const QString name = ExtractNameW(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

int LastDelimiterW(const QString& delims, const QString& text) {
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (delims.contains(text[i]))
            return static_cast<int>(i + 1);
    return 0;
}

bool IsDelimiterAtW(const QString& delims, const QString& text, int index) {
    return index >= 1 && index <= text.size() && delims.contains(text[index - 1]);
}

bool IsBackslashAtW(const QString& text, int index) {
    return index >= 1 && index <= text.size() && text[index - 1] == kSeparator;
}

// Turns the root "/" into an empty text, which LongForceDirectories relies on to end its
// recursion; RemoveTrailingBackslash keeps the root.
QString ExcludeTrailingBackslashW(const QString& path) {
    return path.endsWith(kSeparator) ? path.left(path.size() - 1) : path;
}

QString AddTrailingBackslash(const QString& path) {
    return path.isEmpty() || path.endsWith(kSeparator) ? path : path + kSeparator;
}

QString RemoveTrailingBackslash(const QString& path) {
    return path.size() > 1 && path.endsWith(kSeparator) ? path.left(path.size() - 1) : path;
}

QString ExpandPathRelativeTo(const QString& base, const QString& rel) {
    // Resolved as text against base rather than by changing the process's current folder,
    // which other threads share.
    if (rel.isEmpty() || rel.startsWith(kSeparator) || !IsExistingFolder(base))
        return LongExpandFileName(rel);
    // The slash after base keeps its last folder from running into rel. Base "/home/docs" and rel
    // "../x" join to "/home/docs/../x", which gives "/home/x".
    return LongExpandFileName(AddTrailingBackslash(LongExpandFileName(base)) + rel);
}

// Blank names match nothing, not even each other. The texts are not normalised, so "/a/../b" and
// "/b" count as different.
bool SameFolderPath(const QString& a, const QString& b) {
    if (a.trimmed().isEmpty() || b.trimmed().isEmpty())
        return false;
    return AddTrailingBackslash(ExpandShortPathSafe(a)) ==
           AddTrailingBackslash(ExpandShortPathSafe(b));
}

// ---- File operations ----

int LockFileForSharing(int handle, bool exclusive) {
    // Zeroed fields matter: a length of 0 covers the file to its end, and the kernel requires
    // l_pid to be 0 for this command. The call only asks about a conflicting record lock and
    // places none.
    struct flock probe {};
    // A read probe meets only write locks, while a write probe meets read locks too, in line with
    // the shared or exclusive lock taken below.
    probe.l_type = exclusive ? F_WRLCK : F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(handle, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        return EWOULDBLOCK;
    // A file system without these locks leaves the file unlocked rather than unopenable.
    if (::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return EWOULDBLOCK;
    return 0;
}

int LongFileCreate(const QString& name) {
    return OpenRegular(name, O_RDWR, true, true);
}

int LongFileOpen(const QString& name, uint16_t mode) {
    static const int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const int access = mode & 3;
    const int sharing = (mode >> 4) & 0xF;
    // Only bits 0, 1 and 4 to 7 may be set. fmCreate is refused here, because its low two bits
    // give access 3.
    if (access > 2 || sharing > 4 || (mode & ~0xF3) != 0) {
        errno = EINVAL;
        return -1;
    }
    // Share values 0 and 1 take the exclusive lock, 2 to 4 the shared one. A mode without share
    // bits, such as plain fmOpenRead, is therefore exclusive.
    return OpenRegular(name, kAccess[access], false, sharing <= 1);
}

int32_t LongFileGetAttr(const QString& name) {
    struct stat st {};
    if (!StatName(name, st))
        return -1;
    // A final slash is removed first, since ExtractNameW would otherwise return an empty name and
    // a folder like "a/.cache/" would not show as hidden.
    return AttrOf(st, ExtractNameW(RemoveTrailingBackslash(name)));
}

bool LongFileSetAttr(const QString& name, int32_t attr) {
    struct stat st {};
    if (!StatName(name, st))
        return false;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only removes all write bits. Clearing it gives back only the owner's, and only
    // when none is set: 0444 becomes 0644, while 0464 stays as it is.
    if (attr & faReadOnly)
        mode &= ~0222;
    else if (IsReadOnlyMode(mode))
        mode |= S_IWUSR;
    // Skips chmod when nothing changes, so the call then succeeds even on a file whose mode this
    // user may not change.
    return mode == (st.st_mode & 07777) || ::chmod(Encode(name).constData(), mode) == 0;
}

bool LongFileExists(const QString& name) {
    struct stat st {};
    return StatName(name, st) && !S_ISDIR(st.st_mode);
}

bool LongDirectoryExists(const QString& name) {
    struct stat st {};
    return StatName(name, st) && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const QString& name) {
    return LongFileExists(name);
}

bool IsExistingFolder(const QString& name) {
    return !name.isEmpty() && LongDirectoryExists(name);
}

int32_t LongFileAge(const QString& name) {
    struct stat st {};
    if (!StatName(name, st) || S_ISDIR(st.st_mode))
        return -1;
    // Shifting the seconds by the offset makes the UTC breakdown show local time: 12:00 UTC at
    // +7200 seconds packs as 14:00. Search records hold UTC instead, so the two values are not
    // comparable.
    return DosDateTimeOf(st.st_mtim.tv_sec + CurrentUtcOffset());
}

int64_t GetFileSize64(const QString& name) {
    struct stat st {};
    if (!StatName(name, st))
        return -1;
    return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

bool LongRenameFile(const QString& oldName, const QString& newName) {
    const QByteArray from = Encode(oldName), to = Encode(newName);
    if (from.isEmpty() || to.isEmpty())
        return false;
    // The existence check and the rename are one step in the kernel, so a file appearing at
    // newName in the meantime is not overwritten.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    struct stat st {};
    if (errno == EINVAL || errno == ENOSYS) {
        // The file system cannot rename without replacing: test first.
        if (::lstat(to.constData(), &st) == 0)
            return false;
        return ::rename(from.constData(), to.constData()) == 0;
    }
    // Only a regular file is carried over to another file system; folders and symbolic links fail
    // there, as does every error other than EXDEV.
    if (errno != EXDEV || ::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Another file system: copy, then remove the original; a copy that cannot take its place
    // is removed again.
    if (!LongCopyFile(oldName, newName, true))
        return false;
    if (::unlink(from.constData()) != 0) {
        ::unlink(to.constData());
        return false;
    }
    return true;
}

bool LongDeleteFile(const QString& name) {
    const QByteArray path = Encode(name);
    struct stat st {};
    // lstat looks at a symbolic link itself, so the link is what gets judged and removed, not the
    // file it points to.
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0)
        return false;
    // unlink depends on the permissions of the folder, not of the file, so without this test a
    // read-only file would be deleted.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)))
        return false;
    return ::unlink(path.constData()) == 0;
}

bool LongCopyFile(const QString& source, const QString& target, bool failIfExists) {
    const int in = LongFileOpen(source, fmOpenRead | fmShareDenyWrite);
    if (in < 0)
        return false;
    struct stat st {};
    // With a symbolic link as target, the file behind it is replaced and the link stays. The
    // temporary file must go into that file's folder, because rename works only within one file
    // system.
    const QString destination = ResolveForReplace(target);
    struct stat old {};
    const bool exists = StatName(destination, old);
    if ((exists && failIfExists) || (exists && !S_ISREG(old.st_mode)) ||
        (exists && IsReadOnlyMode(old.st_mode)) || ::fstat(in, &st) != 0) {
        ::close(in);
        return false;
    }
    QString tempName;
    const int out = CreateExclusiveTempFile(ExtractPathW(destination), tempName);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write may take only part of the data, so the loop goes on from done. A result of 0
            // counts as failure, otherwise the loop might never end.
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ::close(in);
    if (out < 0)
        return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // The times are set after the last write, which would otherwise change them again. fsync comes
    // before the rename, so the target's name is not given to data that has yet to reach the disk.
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0 &&
         ::fsync(out) == 0;
    // close stands on the left so that it runs even after a failure, and its own error fails the
    // copy.
    ok = ::close(out) == 0 && ok;
    const QByteArray temp = Encode(tempName), to = Encode(destination);
    if (ok) {
        ok = failIfExists ? ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, to.constData(),
                                        RENAME_NOREPLACE) == 0
                          : ::rename(temp.constData(), to.constData()) == 0;
        // link also refuses an existing name, so it keeps the failIfExists promise where the file
        // system lacks RENAME_NOREPLACE.
        if (!ok && failIfExists && (errno == EINVAL || errno == ENOSYS))
            ok = ::link(temp.constData(), to.constData()) == 0 && ::unlink(temp.constData()) == 0;
    }
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

void ForceDeleteFile(const QString& name) {
    if (!IsExistingFile(name))
        return;
    // faArchive lacks the read-only bit, so this gives the owner write permission; LongDeleteFile
    // would refuse the file otherwise.
    LongFileSetAttr(name, faArchive);
    LongDeleteFile(name);
}

bool LongCreateDir(const QString& name) {
    const QByteArray path = Encode(name);
    return !path.isEmpty() && ::mkdir(path.constData(), 0777) == 0;
}

bool LongForceDirectories(const QString& dir) {
    if (dir.isEmpty())
        throw ETntGeneralError(QStringLiteral("Unable to create directory"));
    const QString folder = ExcludeTrailingBackslashW(dir);
    // The root is the only folder whose text ends up empty here.
    if (folder.isEmpty() || IsExistingFolder(folder))
        return true;
    const QString parent = ExtractPathW(folder);
    // The parent keeps its final slash, which the next call strips: "/a/b" leads to "/a/", then
    // "/", then the empty text that ends the recursion. For a folder text that still ends in a
    // slash, as from "a//", the parent equals the folder, and the comparison prevents endless
    // recursion.
    if (!parent.isEmpty() && parent != folder && !LongForceDirectories(parent))
        return false;
    // Another process creating the same folder at the same moment is success too.
    return LongCreateDir(folder) || (errno == EEXIST && IsExistingFolder(folder));
}

bool LongForceDirectoriesRetry(const QString& dir) {
    return LongForceDirectories(dir);
}

QString LongGetCurrentDir() {
    return QDir::currentPath();
}

bool LongSetCurrentDir(const QString& dir) {
    const QByteArray path = Encode(dir);
    return !path.isEmpty() && ::chdir(path.constData()) == 0;
}

QString ModuleFileNameW(void* module) {
    if (module != nullptr) {
        struct link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
            throw EOSError(ENOENT);
        // The link map holds an empty name for the main program; that case goes on to
        // /proc/self/exe just like a null module.
        if (map->l_name != nullptr && map->l_name[0] != '\0')
            return DecodeFileName(QByteArray(map->l_name));
    }
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink neither terminates the text nor reports that it was cut, so a completely filled
    // buffer is treated as too long.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        throw EOSError(n < 0 ? errno : ENAMETOOLONG);
    return DecodeFileName(QByteArray(buffer.data(), n));
}

QString ResolveForReplace(const QString& name) {
    const QByteArray path = Encode(name);
    struct stat st {};
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return name;
    // With a null buffer realpath allocates the result, which is released below. When the link
    // cannot be resolved, the caller gets the name unchanged.
    char* real = ::realpath(path.constData(), nullptr);
    if (real == nullptr)
        return name;
    const QString resolved = DecodeFileName(QByteArray(real));
    ::free(real);
    return resolved;
}

int CreateExclusiveTempFile(const QString& folder, QString& name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = folder + QStringLiteral(".orbipix-");
        for (int i = 0; i < 12; ++i)
            candidate += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(36)]);
        candidate += QStringLiteral(".tmp");
        // O_EXCL makes the test for an existing name and the creation one step, and refuses a
        // symbolic link placed there. Mode 0600 keeps the content private until LongCopyFile
        // applies the source's permissions.
        const int fd = ::open(Encode(candidate).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        // Only a name already taken is worth another try; any other error would repeat with a new
        // name.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// ---- DOS date-times ----

int32_t EncodeDosDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980 || year > 2107)
        return -1;
    // From the top: 7 bits of year, 4 month, 5 day, 5 hour, 6 minute, 5 of seconds halved.
    // 2024-03-05 14:30:09 gives 0x586573C4 and reads back as 14:30:08. Years from 2044 on set the
    // top bit, so valid values can be negative: test for -1, not for less than 0.
    const uint32_t packed =
        (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
        (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
        (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
    return static_cast<int32_t>(packed);
}

bool DecodeDosDateTime(int32_t dosDateTime, int64_t& seconds) {
    const uint32_t v = static_cast<uint32_t>(dosDateTime);
    const QDate date(static_cast<int>(v >> 25) + 1980, (v >> 21) & 0xF, (v >> 16) & 0x1F);
    const int hour = (v >> 11) & 0x1F, minute = (v >> 5) & 0x3F, second = (v & 0x1F) * 2;
    // The bit fields can hold impossible values such as month 0 or second 62. The error value -1
    // is refused here too, because its month reads as 15. seconds is left unchanged on failure.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return false;
    seconds = QDateTime(date, QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
    return true;
}

// ---- Directory search ----

struct TFindState {
    DIR* dir = nullptr;
    QString mask;
    ~TFindState() {
        if (dir != nullptr)
            ::closedir(dir);
    }
};

// Defined after TFindState because the unique_ptr in the record needs the complete type to destroy
// it.
TSearchRecW::TSearchRecW() = default;
TSearchRecW::~TSearchRecW() = default;

namespace {

int FindMatch(TSearchRecW& rec) {
    TFindState& state = *rec.FindHandle;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared in each round because the calls below may have set it.
        errno = 0;
        const struct dirent* entry = ::readdir(state.dir);
        if (entry == nullptr)
            return errno != 0 ? errno : ENOENT;
        const QString name = DecodeFileName(QByteArray(entry->d_name));
        if (!MatchesMask(state.mask, name))
            continue;
        struct stat st {};
        const int dirFd = ::dirfd(state.dir);
        // Attributes are those of a link's target; a dangling link is described by itself and so
        // counts as a system file. An entry that has vanished since readdir fails both calls and
        // is skipped.
        if (::fstatat(dirFd, entry->d_name, &st, 0) != 0 &&
            ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const int32_t attr = AttrOf(st, name);
        if ((attr & rec.ExcludeAttr) != 0)
            continue;
        rec.Time = DosDateTimeOf(st.st_mtim.tv_sec);
        rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
        rec.Attr = attr;
        rec.Name = name;
        return 0;
    }
}

} // namespace

int LongFindFirst(const QString& pattern, int32_t attr, TSearchRecW& rec) {
    LongFindClose(rec);
    // Read-only and archive never exclude an entry. An attr of 0 gives 0x1E, leaving only visible
    // regular files, while faDirectory gives 0x0E and so finds folders in addition to files, not
    // instead of them.
    rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    const QString folder = ExtractPathW(pattern);
    const QString mask = ExtractNameW(pattern);
    if (mask.isEmpty())
        return ENOENT;
    DIR* dir = ::opendir(folder.isEmpty() ? "." : Encode(folder).constData());
    if (dir == nullptr)
        return errno;
    rec.FindHandle = std::make_unique<TFindState>();
    rec.FindHandle->dir = dir;
    rec.FindHandle->mask = mask;
    const int result = FindMatch(rec);
    // A failed first search leaves the record closed, so a following LongFindNext returns EBADF.
    // When LongFindNext itself reaches the end, the directory stays open until LongFindClose or
    // the record's destruction.
    if (result != 0)
        LongFindClose(rec);
    return result;
}

int LongFindNext(TSearchRecW& rec) {
    if (rec.FindHandle == nullptr)
        return EBADF;
    return FindMatch(rec);
}

void LongFindClose(TSearchRecW& rec) {
    rec.FindHandle.reset();
}

} // namespace orbipix
