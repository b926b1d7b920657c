/*
 * Exercises the helpers that answer for the operating system: version codes, file times and
 * stamps, running programs, and machine and folder queries. The file tests work in temporary
 * directories, setting a time through one helper or system call and reading it back through
 * another. FileTimes runs twice, with the global time zone switch on and off, and puts that switch
 * back afterwards. Failures are expected as return values (-1 or an errno code) in most helpers,
 * and as an exception in CheckNonZero.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "common/systemhelpers.h"
#include "common/widefiles.h"

namespace orbipix {
namespace {

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

TEST(WindowsVersion, CodesAndTheNewestSystem) {
    struct Case {
        TWindowsVersion version;
        int code;
    };
    // An unlisted minor version gives -1 on the old line (4.5) and on NT 5.x (5.3), while NT 6.0
    // and 10.0 share code 7.
    const Case cases[] = {
        {{wpWin9x, 4, 0}, 0}, {{wpWin9x, 4, 10}, 1}, {{wpWin9x, 4, 90}, 3}, {{wpWin9x, 4, 5}, -1},
        {{wpNT, 3, 51}, 4},   {{wpNT, 5, 0}, 5},     {{wpNT, 5, 1}, 6},     {{wpNT, 5, 2}, 6},
        {{wpNT, 5, 3}, -1},   {{wpNT, 6, 0}, 7},     {{wpNT, 10, 0}, 7},    {{wpOther, 10, 0}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsVersionCodeOf(c.version), c.code)
            << c.version.Platform << " " << c.version.Major << "." << c.version.Minor;
    // The running system reports the newest code, so the "or later" questions all hold, while
    // those that ask for exactly Windows 7 or Vista do not.
    EXPECT_EQ(GetWindowsVersionCode(), 7);
    EXPECT_TRUE(IsWin7OrLater() && IsWin8OrLater() && IsVistaOrLater() && IsXPOrLater());
    EXPECT_TRUE(IsVistaOrLaterCode() && IsXPOrLaterCode() && IsWin2000OrLaterCode());
    EXPECT_FALSE(IsWin7() || IsVistaOrWin7());
}

class FileTimes : public ::testing::TestWithParam<bool> {
protected:
    // TimeZoneRulesEnabled is global to the program, so its value is saved before the parameter
    // replaces it; without the restore in TearDown the last setting would leak into later tests.
    void SetUp() override {
        saved_ = TimeZoneRulesEnabled;
        TimeZoneRulesEnabled = GetParam();
        name_ = dir_.path() + S("/Bild ä.jpg");
        QFile f(name_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
    }
    void TearDown() override { TimeZoneRulesEnabled = saved_; }
    QTemporaryDir dir_;
    QString name_;
    bool saved_ = false;
};

// With the rules the time comes back to the millisecond; with today's offset through a DOS
// date-time, to the even second below.
TEST_P(FileTimes, SetAndReadBack) {
    const TDateTime summer = DateTimeOf(QDate(2021, 7, 15), QTime(13, 45, 31));
    SetFileModifiedTime(name_, summer);
    const TDateTime expected =
        GetParam() ? summer : DateTimeOf(QDate(2021, 7, 15), QTime(13, 45, 30));
    // The times are counted in days, so 1e-8 allows about 0.9 ms.
    EXPECT_NEAR(GetFileModifiedTime(name_), expected, 1e-8);

    TFileStamp stamp{};
    GetFileStamp(name_, stamp);
    EXPECT_EQ(stamp.Size, 5);
    // The stamp is the local wall clock counted as if it were UTC, so the expected number does not
    // depend on the zone of the machine running the test.
    EXPECT_EQ(stamp.Stamp,
              QDateTime(QDate(2021, 7, 15), QTime(13, 45, GetParam() ? 31 : 30), Qt::UTC)
                  .toSecsSinceEpoch());

    // A missing file gives -1 in the stamp, but its modified time falls back to the present,
    // checked here to within five seconds.
    GetFileStamp(name_ + S(".missing"), stamp);
    EXPECT_EQ(stamp.Stamp, -1);
    EXPECT_EQ(stamp.Size, -1);
    EXPECT_NEAR(GetFileModifiedTime(name_ + S(".missing")), Now(), 1.0 / 86400 * 5);
}

INSTANTIATE_TEST_SUITE_P(TimeZoneRules, FileTimes, ::testing::Bool());

// Two writes within one second, the size unchanged: the whole-second stamp cannot tell them
// apart, the record as a whole must.
TEST(FileStamps, ARewriteWithinTheSameSecondIsSeen) {
    QTemporaryDir dir;
    const QString name = dir.path() + S("/same size.jpg");
    const QByteArray path = QFile::encodeName(name);
    struct TCase {
        const char* name;
        long firstNs, secondNs;
        bool same;
    };
    const TCase cases[] = {
        {"100 ms apart", 100000000, 200000000, false},
        {"1 ns apart", 400000000, 400000001, false},
        {"untouched", 250000000, 250000000, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The time is set only after close, because a buffered write flushed later would move it
        // again. Both texts passed in have five bytes, so the size gives nothing away.
        const auto writeAt = [&](const char* bytes, long ns) {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
            const timespec times[2] = {{1700000000, ns}, {1700000000, ns}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        };
        writeAt("first", c.firstNs);
        TFileStamp before{};
        GetFileStamp(name, before);
        writeAt("other", c.secondNs);
        TFileStamp after{};
        GetFileStamp(name, after);
        EXPECT_EQ(before.Size, 5);
        // Whole seconds and nanoseconds go into one 64-bit number: 1700000000 s and 100000000 ns
        // make 1700000000100000000.
        EXPECT_EQ(before.ModifiedNs, 1700000000 * int64_t(1000000000) + c.firstNs);
        EXPECT_EQ(before.Size, after.Size);
        EXPECT_EQ(before.Stamp, after.Stamp);
        EXPECT_EQ(before == after, c.same);
    }
    TFileStamp missing{};
    GetFileStamp(name + S(".missing"), missing);
    EXPECT_EQ(missing, (TFileStamp{-1, -1, -1}));
}

TEST(FileTimesErrors, WriteTimeNeedsAWritableFile) {
    QTemporaryDir dir;
    const QString name = dir.path() + S("/ro");
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ::chmod(QFile::encodeName(name).constData(), 0444);
    EXPECT_EQ(SetFileLastWriteTime(name, 0), EACCES);
    EXPECT_EQ(SetFileAgeW(dir.path() + S("/missing"), EncodeDosDateTime(2020, 1, 1, 0, 0, 0)),
              ENOENT);
    EXPECT_EQ(SetFileAgeW(name, 0), EINVAL); // month 0
    // Below zero the whole part counts days back from 30 December 1899, but the fraction still
    // runs forward within the day: -1.25 is the 29th plus a quarter day, 6:00.
    EXPECT_NEAR(DateTimeOf(QDate(1899, 12, 29), QTime(6, 0)), -1.25, 1e-12);
    EXPECT_EQ(WallClockOf(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC));
}

// Arguments reach the program exactly as given: no shell or command line parses them.
TEST(RunProgramAndWait, PassesAnArgumentVector) {
    QTemporaryDir dir;
    const QString out = dir.path() + S("/out.txt");
    // If anything parsed this text, the touch inside it would create the file "pwned", whose
    // absence is checked below. In the shell call "sh" fills $0, so the text arrives as $1 and the
    // output path as $2.
    const QString tricky = S("a b;\"c\" $(touch ") + dir.path() + S("/pwned) `x` 'é'");
    EXPECT_EQ(RunProgramAndWait(S("/bin/sh"),
                                {S("-c"), S("printf %s \"$1\" > \"$2\""), S("sh"), tricky, out},
                                true),
              0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), tricky);
    EXPECT_FALSE(IsExistingFile(dir.path() + S("/pwned")));

    // Only a normal exit hands back its own code; death by a signal and a program that cannot be
    // started both give -1. Without waiting, a started program gives 0.
    EXPECT_EQ(RunProgramAndWait(S("/bin/sh"), {S("-c"), S("exit 3")}, true), 3);
    EXPECT_EQ(RunProgramAndWait(S("/bin/sh"), {S("-c"), S("kill -9 $$")}, true), -1);
    EXPECT_EQ(RunProgramAndWait(dir.path() + S("/no-such-program"), {}, true), -1);
    EXPECT_EQ(RunProgramAndWait(S("/bin/true"), {}, false), 0);
}

TEST(MachineAndFolders, Basics) {
    const int workers = GetCappedProcessorCount();
    EXPECT_GE(workers, 1);
    EXPECT_LE(workers, 5);
    EXPECT_EQ(CheckNonZero(5), 5);
    errno = ENOENT;
    EXPECT_THROW(CheckNonZero(0), EOSError);
    EXPECT_EQ(GetSpecialFolderPath(0x7777), QString());
    EXPECT_EQ(GetAppDataFolder(), GetLocalAppDataFolder());
    EXPECT_FALSE(GetAppDataFolder().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(GetTempFolderA().endsWith('/'));
}

} // namespace
} // namespace orbipix
