/*
 * Exercises the wide-character file routines against a real file system: path text first, then
 * creating, searching, copying, renaming and deleting, then share modes, DOS times and names that
 * are not valid UTF-8. Tests built on the fixture each get a fresh temporary folder that is
 * removed with the fixture object. The small helpers prepare and inspect files through Qt and
 * POSIX calls instead of the routines being tested, so the two sides check each other. Failures
 * show in return values and in some cases in errno, which has to be read before another call can
 * change it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "common/tntfilestream.h"
#include "common/widefiles.h"

namespace orbipix {
namespace {

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The file is closed and its data flushed when f goes out of scope, so the caller can use it at
// once. A failed ASSERT leaves only this helper; the calling test carries on.
void WriteFile(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened yields a marker text instead of empty bytes, so a comparison tells
// a missing file from an empty one.
QByteArray ReadFile(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void SetMode(const QString& name, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), mode), 0);
}

TEST(WideFilesPathText, SplitsOnlyAtSlashes) {
    struct Case {
        QString (*fn)(const QString&);
        const char* in;
        const char* out;
    };
    // The routines listed here share one signature, so a single loop can run them; those with
    // other parameters are checked one by one after it. The rows also fix the edge cases: the root
    // keeps its slash where another folder loses it, a leading dot starts a name and not an
    // extension, and empty text stays empty instead of becoming the root or the current folder.
    const Case cases[] = {
        {ExtractPathW, "/a/b.c", "/a/"},
        {ExtractPathW, "b.c", ""},
        {ExtractPathW, "/", "/"},
        {ExtractDirW, "/a/b.c", "/a"},
        {ExtractDirW, "/b.c", "/"},
        {ExtractDirW, "/a/b/", "/a/b"},
        {ExtractNameW, "/a/b.c", "b.c"},
        {ExtractNameW, "/x/a\\b:c", "a\\b:c"}, // backslash and colon belong to names
        {ExtractExtW, "/a.d/b", ""},
        {ExtractExtW, "/a/b.tar.gz", ".gz"},
        {ExtractNameNoExtW, "/x/.hidden", ".hidden"},
        {ExtractNameNoExtW, "/x/a.b.c", "a.b"},
        {ExtractDriveW, "/a/b", ""},
        {ExcludeTrailingBackslashW, "/a/", "/a"},
        {AddTrailingBackslash, "", ""},
        {AddTrailingBackslash, "/a", "/a/"},
        {AddTrailingBackslash, "/a/", "/a/"},
        {RemoveTrailingBackslash, "/", "/"},
        {RemoveTrailingBackslash, "/a/", "/a"},
        {LongExpandFileName, "/a/./b/../c/", "/a/c/"},
        {LongExpandFileName, "/../x", "/x"},
        {LongExpandFileName, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(S(c.in)), S(c.out)) << c.in;
    EXPECT_EQ(ChangeExtW(S("/a/b.jpg"), S(".png")), S("/a/b.png"));
    EXPECT_EQ(ChangeExtW(S("/a.d/b"), S(".png")), S("/a.d/b.png"));
    EXPECT_EQ(LongExpandFileName(S("rel/x")), QDir::currentPath() + S("/rel/x"));
    // Positions count from 1. In "/a/b.c" the slashes are at 1 and 3 and the dot at 5, so the last
    // delimiter is 5.
    EXPECT_EQ(LastDelimiterW(S("/."), S("/a/b.c")), 5);
    // This index counts from 1 too: position 1 is the leading slash, and position 3 lies past the
    // two characters and gives false instead of reading out of range.
    EXPECT_TRUE(IsBackslashAtW(S("/a"), 1));
    EXPECT_FALSE(IsBackslashAtW(S("/a"), 3));
}

TEST(WideFilesPathText, LongPathRoutinesHandBackTheirInput) {
    // The flag is global, so its value is kept and put back at the end. The checks between are
    // EXPECTs, which do not leave the test early and so cannot skip the restoring.
    const bool saved = LongPathsEnabled;
    LongPathsEnabled = true;
    // One name of 300 two-byte characters, 301 characters with the slash. It need not exist on
    // disk, since the routines are expected to return the text as it came, even with long paths
    // enabled.
    const QString deep = S("/") + QString(300, QChar(0x00E9));
    for (auto fn : {AddLongPathPrefix, RemoveLongPathPrefix, ExpandShortPath, ShortenLongPath,
                    ExpandShortPathSafe, ShortenLongPathSafe, GetShortPathW})
        EXPECT_EQ(fn(deep), deep);
    EXPECT_EQ(RemoveLongPathPrefix(S("\\\\?\\C:\\x")), S("\\\\?\\C:\\x"));
    LongPathsEnabled = saved;
}

class WideFilesTest : public ::testing::Test {
protected:
    QString Path(const QString& rel) const { return dir_.path() + S("/") + rel; }
    QTemporaryDir dir_;
};

// Long non-ASCII names in a deep tree: created, found, renamed and deleted.
TEST_F(WideFilesTest, DeepNonAsciiTreeRoundTrip) {
    QString folder = dir_.path();
    // Each level adds 51 characters, so six levels add 306 and pass 260 whatever the temporary
    // folder is called. A single level stays well under 255 bytes in UTF-8, the usual limit for
    // one name.
    for (int level = 0; level < 6; ++level)
        folder += S("/Ordner-äöü-日本語-Ελληνικά-") + QString::number(level) +
                  S("-ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ");
    ASSERT_GT(folder.size(), 260);
    ASSERT_TRUE(LongForceDirectoriesRetry(folder + S("/")));
    EXPECT_TRUE(IsExistingFolder(folder));
    EXPECT_TRUE(LongForceDirectories(folder)); // already there

    // The 100 omegas take two bytes each, so with the ending the name has 210 bytes and still fits
    // the usual limit of 255 for one name.
    const QString name = folder + S("/") + QString(100, QChar(0x03A9)) + S(" Photo.jpg");
    TTntFileStream::CreateRetryWrite(name)->WriteBuffer("abc", 3);
    // The buffer has no terminating zero, so the comparison below passes the length explicitly.
    char back[3] = {};
    TTntFileStream::CreateRetryRead(name)->ReadBuffer(back, 3);
    EXPECT_EQ(QByteArray(back, 3), QByteArray("abc"));
    EXPECT_TRUE(IsExistingFile(name));
    EXPECT_EQ(GetFileSize64(name), 3);
    EXPECT_EQ(LongFileGetAttr(name), faArchive);

    TSearchRecW rec;
    // The mask is in capitals and the file ends in .jpg, so this match depends on wildcards
    // ignoring case. The file is the only entry that fits, hence the next search call must report
    // the end.
    ASSERT_EQ(LongFindFirst(folder + S("/*.JPG"), faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, ExtractNameW(name));
    EXPECT_EQ(rec.Size, 3);
    EXPECT_NE(LongFindNext(rec), 0);
    LongFindClose(rec);

    const QString renamed = folder + S("/Überschrift ") + QString(80, QChar(0x05D0)) + S(".jpg");
    ASSERT_TRUE(LongRenameFile(name, renamed));
    EXPECT_FALSE(IsExistingFile(name));
    EXPECT_EQ(ReadFile(renamed), QByteArray("abc"));
    ASSERT_TRUE(LongDeleteFile(renamed));
    EXPECT_FALSE(IsExistingFile(renamed));
    // An empty path raises an exception, whereas a folder that already exists counts as success.
    EXPECT_THROW(LongForceDirectories(QString()), ETntGeneralError);
}

TEST_F(WideFilesTest, RenameNeverReplacesAndCopyReplacesOnlyWhenAsked) {
    WriteFile(Path(S("a")), "new");
    WriteFile(Path(S("b")), "old");
    EXPECT_FALSE(LongRenameFile(Path(S("a")), Path(S("b"))));
    EXPECT_EQ(ReadFile(Path(S("b"))), QByteArray("old"));

    // With true as the last argument an existing target makes the copy fail; with false it is
    // replaced.
    EXPECT_FALSE(LongCopyFile(Path(S("a")), Path(S("b")), true));
    EXPECT_EQ(ReadFile(Path(S("b"))), QByteArray("old"));
    // The source gets a mode of its own so that the check below can show that a copy hands its
    // permissions to a target that already existed.
    SetMode(Path(S("a")), 0640);
    ASSERT_TRUE(LongCopyFile(Path(S("a")), Path(S("b")), false));
    EXPECT_EQ(ReadFile(Path(S("b"))), QByteArray("new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path(S("b"))).constData(), &st), 0);
    // The mask drops the file type bits that stat returns in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_TRUE(LongCopyFile(Path(S("a")), Path(S("c")), true));
    EXPECT_EQ(LongFileAge(Path(S("a"))), LongFileAge(Path(S("c"))));

    SetMode(Path(S("b")), 0444); // a write-protected target stays as it is
    EXPECT_FALSE(LongCopyFile(Path(S("c")), Path(S("b")), false));
    // Only a, b and c may remain. A partial or temporary file left by one of the refused copies
    // would raise the count, even under a hidden name.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Attributes are derived from what the system knows of an entry: a regular file has faArchive, a
// leading dot adds faHidden, and a folder or a pipe has its own flag without faArchive. A missing
// entry gives -1, which is distinct from any of these.
TEST_F(WideFilesTest, AttributesMapToModeNameAndKind) {
    WriteFile(Path(S("f")), "x");
    WriteFile(Path(S(".hidden")), "x");
    ASSERT_TRUE(LongCreateDir(Path(S("d"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path(S("pipe"))).constData(), 0644), 0);

    EXPECT_EQ(LongFileGetAttr(Path(S("f"))), faArchive);
    EXPECT_EQ(LongFileGetAttr(Path(S(".hidden"))), faArchive | faHidden);
    EXPECT_EQ(LongFileGetAttr(Path(S("d"))), faDirectory);
    EXPECT_EQ(LongFileGetAttr(Path(S("pipe"))), faSysFile);
    EXPECT_EQ(LongFileGetAttr(Path(S("missing"))), -1);
    EXPECT_FALSE(IsExistingFile(Path(S("d"))));
    EXPECT_FALSE(IsExistingFolder(QString()));
    EXPECT_EQ(LongFileAge(Path(S("d"))), -1);

    // Only faReadOnly is set, yet faArchive is still reported afterwards, because it follows from
    // the entry being a regular file.
    ASSERT_TRUE(LongFileSetAttr(Path(S("f")), faReadOnly));
    EXPECT_EQ(LongFileGetAttr(Path(S("f"))), faArchive | faReadOnly);
    // A read-only file is refused for writing and plain deletion, whoever runs the program.
    EXPECT_EQ(LongFileCreate(Path(S("f"))), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(LongFileOpen(Path(S("f")), fmOpenReadWrite), -1);
    EXPECT_FALSE(LongDeleteFile(Path(S("f"))));
    EXPECT_EQ(ReadFile(Path(S("f"))), QByteArray("x"));
    // The forced deletion succeeds on the same read-only file that the plain one has just refused.
    ForceDeleteFile(Path(S("f")));
    EXPECT_FALSE(IsExistingFile(Path(S("f"))));

    // A pipe or a folder is refused at once instead of blocking the open.
    EXPECT_EQ(LongFileOpen(Path(S("pipe")), fmOpenRead), -1);
    EXPECT_EQ(LongFileOpen(Path(S("d")), fmOpenRead), -1);
    EXPECT_EQ(LongFileOpen(Path(S("missing")), fmOpenRead), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(WideFilesTest, ShareModesConflictLikeLocks) {
    WriteFile(Path(S("f")), "content");
    const QString f = Path(S("f"));
    // Two readers can be open together, one forbidding writers and one forbidding nothing. Both
    // stay open through the checks below, so that opening for writing and creating anew are
    // refused while they last.
    const int reader1 = LongFileOpen(f, fmOpenRead | fmShareDenyWrite);
    const int reader2 = LongFileOpen(f, fmOpenRead | fmShareDenyNone);
    ASSERT_GE(reader1, 0);
    ASSERT_GE(reader2, 0);
    EXPECT_EQ(LongFileOpen(f, fmOpenReadWrite), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(LongFileCreate(f), -1);
    EXPECT_EQ(ReadFile(f), QByteArray("content")); // a busy file is not emptied
    ::close(reader1);
    ::close(reader2);

    // No share flag is given here, and such an open is exclusive: even a reader that denies
    // nothing is turned away until the writer closes.
    const int writer = LongFileOpen(f, fmOpenWrite);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(LongFileOpen(f, fmOpenRead | fmShareDenyNone), -1);
    ::close(writer);

    // Another program's record lock on the file makes it busy as well.
    const int other = ::open(QFile::encodeName(f).constData(), O_RDWR);
    // Start and length stay zero, which together with SEEK_SET locks the file from its first byte
    // to its end, however far it grows.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An open file description lock belongs to this descriptor's open file and not to the process,
    // so it conflicts with other opens in the same process. A classic F_SETLK lock would not, and
    // the test could not play the other program.
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    EXPECT_EQ(LongFileOpen(f, fmOpenRead | fmShareDenyWrite), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(other);
    const int again = LongFileOpen(f, fmOpenRead | fmShareDenyWrite);
    EXPECT_GE(again, 0);
    ::close(again);
    EXPECT_EQ(LongFileOpen(f, 0x0003), -1); // no such access
}

TEST_F(WideFilesTest, SearchSkipsWhatTheCallerDidNotAskFor) {
    WriteFile(Path(S("a.jpg")), "1");
    WriteFile(Path(S(".b.jpg")), "2");
    WriteFile(Path(S("C.JPG")), "3");
    ASSERT_TRUE(LongCreateDir(Path(S("sub.jpg"))));

    // Collects the names found for a mask. The names are sorted because a folder is listed in no
    // fixed order; the sort goes by character code, so a dot comes first, then capitals, then
    // small letters.
    auto names = [&](const QString& mask, int32_t attr) {
        QStringList found;
        TSearchRecW rec;
        for (int r = LongFindFirst(Path(mask), attr, rec); r == 0; r = LongFindNext(rec))
            found << rec.Name;
        LongFindClose(rec);
        LongFindClose(rec); // closing twice is harmless
        found.sort();
        return found;
    };
    // Plain files are found without being asked for, while hidden files and folders appear only
    // when their flag is given. The next two searches add those flags, and "." and ".." count as
    // folders, not as hidden names.
    EXPECT_EQ(names(S("*.jpg"), faArchive), (QStringList{S("C.JPG"), S("a.jpg")}));
    EXPECT_EQ(names(S("*.jpg"), faArchive | faHidden | faDirectory),
              (QStringList{S(".b.jpg"), S("C.JPG"), S("a.jpg"), S("sub.jpg")}));
    EXPECT_EQ(names(S("*"), faDirectory),
              (QStringList{S("."), S(".."), S("C.JPG"), S("a.jpg"), S("sub.jpg")}));
    EXPECT_EQ(names(S("c.jpg"), faAnyFile), QStringList()); // exact names keep their case
    // The question mark stands for exactly one character, so .b.jpg and sub.jpg do not fit.
    EXPECT_EQ(names(S("?.jpg"), faAnyFile), (QStringList{S("C.JPG"), S("a.jpg")}));

    TSearchRecW rec;
    // When the folder itself is missing the error code is returned directly and no handle is left
    // to close.
    EXPECT_EQ(LongFindFirst(Path(S("nothing/*")), faAnyFile, rec), ENOENT);
    EXPECT_EQ(rec.FindHandle, nullptr);
}

TEST_F(WideFilesTest, FolderHelpers) {
    ASSERT_TRUE(LongCreateDir(Path(S("base"))));
    // The dots are resolved as text: neither x nor x/y exists. In the next line the second path is
    // absolute, so the base is ignored.
    EXPECT_EQ(ExpandPathRelativeTo(Path(S("base")), S("../x/./y")), Path(S("x/y")));
    EXPECT_EQ(ExpandPathRelativeTo(Path(S("none")), S("/abs/../z")), S("/z"));
    EXPECT_TRUE(SameFolderPath(Path(S("base")), Path(S("base/"))));
    EXPECT_FALSE(SameFolderPath(Path(S("base")), Path(S("BASE"))));
    // Blank text names no folder, so it is not the same folder even as itself.
    EXPECT_FALSE(SameFolderPath(S(" "), S(" ")));
    EXPECT_FALSE(LongCreateDir(Path(S("base"))));
    EXPECT_TRUE(ModuleFileNameW(nullptr).endsWith(S("/test_common")));
}

TEST(WideFilesDosTime, PacksAndUnpacks) {
    // DOS times store seconds in steps of two, so 59 comes back as 58. The year is a seven-bit
    // offset from 1980, which limits it to 1980 through 2107; the years on either side give -1.
    const int32_t dos = EncodeDosDateTime(2024, 2, 29, 23, 59, 59);
    int64_t seconds = 0;
    ASSERT_TRUE(DecodeDosDateTime(dos, seconds));
    EXPECT_EQ(seconds,
              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(EncodeDosDateTime(1979, 12, 31, 0, 0, 0), -1);
    EXPECT_EQ(EncodeDosDateTime(2108, 1, 1, 0, 0, 0), -1);
    // Whatever the encoder returns for 30 February, decoding must report failure and not roll over
    // into March.
    EXPECT_FALSE(DecodeDosDateTime(EncodeDosDateTime(2024, 2, 30, 0, 0, 0), seconds));
}

// Decoding a name to text and encoding it again must give the same bytes, valid UTF-8 or not.
// Invalid bytes may therefore not become U+FFFD, which would make different names equal. When
// adding rows, note that a hex escape in C++ swallows every hex digit after it.
TEST(FileNameBytes, EveryNameKeepsItsBytesAndValidUtf8ReadsAsText) {
    const struct {
        const char* name;
        QByteArray bytes;
        bool plainText; // decodes to the same text as UTF-8
    } cases[] = {
        {"ascii", QByteArray("photo.jpg"), true},
        {"utf-8", QByteArray("caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg"), true},
        {"latin-1 byte", QByteArray("caf\xe9.jpg"), false},
        {"lone continuation", QByteArray("\x80\xbf.png"), false},
        {"truncated sequence at the end", QByteArray("a\xe2\x82"), false},
        {"overlong slash", QByteArray("\xc0\xaf.bmp"), false},
        {"encoded surrogate", QByteArray("\xed\xa0\x80.bmp"), false},
        {"above the last code point", QByteArray("\xf4\x90\x80\x80"), false},
        {"every high byte",
         [] {
             // In ascending order the continuation bytes 0x80 to 0xBF all come before the first
             // lead byte, so no valid sequence forms by chance.
             QByteArray b;
             for (int i = 0x80; i < 0x100; ++i)
                 b += char(i);
             return b;
         }(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = DecodeFileName(c.bytes);
        EXPECT_EQ(EncodeFileName(text), c.bytes);
        if (c.plainText)
            EXPECT_EQ(text, QString::fromUtf8(c.bytes));
        else
            EXPECT_FALSE(text.contains(QChar(0xFFFD)));
    }
    // Text meant for display may lose information: the stray byte turns into U+FFFD while the
    // valid four-byte character beside it is kept.
    EXPECT_EQ(FileNameForDisplay(DecodeFileName(QByteArray("caf\xe9 \xf0\x9f\x93\xb7"))),
              QString::fromUtf8("caf\xef\xbf\xbd \xf0\x9f\x93\xb7"));
    // A real pair of surrogates is one character, not two escaped bytes.
    EXPECT_EQ(EncodeFileName(QString::fromUtf8("\xf0\x9f\x93\xb7")),
              QByteArray("\xf0\x9f\x93\xb7"));
}

TEST(FileNameBytes, AFileWhoseNameIsNotUtf8IsFoundAndRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The path is built as bytes and opened with the system call, because the lone byte 0xE9 is
    // not valid UTF-8 and ordinary text could not carry it.
    const QByteArray path = QFile::encodeName(dir.path()) + "/caf\xe9.jpg";
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    const QString name = DecodeFileName(path);
    EXPECT_TRUE(IsExistingFile(name));
    EXPECT_EQ(GetFileSize64(name), 3);
    TTntFileStream stream(name, fmOpenRead);
    char buffer[3] = {};
    EXPECT_EQ(stream.Read(buffer, 3), 3);
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("abc"));
}

} // namespace
} // namespace orbipix
