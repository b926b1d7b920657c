/*
 * Converts file times between the file system, 100-nanosecond ticks, DOS date-times and day-count
 * date-times, and answers questions about the Windows version, special folders, programs and
 * processors. The conversions pass through a local wall clock held in a QDateTime marked as UTC,
 * so that no clock change disturbs the arithmetic. TimeZoneRulesEnabled is shared state that
 * decides which offset they use, so reading and writing a file's time should happen under the same
 * setting. The version tests all rest on the one answer of GetWindowsVersion.
 */
#include "common/systemhelpers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "common/exceptions.h"
#include "common/widefiles.h"

namespace orbipix {

// When false, today's offset is applied to other dates too. In a zone at +1 in winter and +2 in
// summer, a January time of 10:00 UTC read in July shows as 12:00; with true it shows as 11:00.
bool TimeZoneRulesEnabled = false;

namespace {

constexpr int64_t kJulianDayOfZero = 2415019; // 1899-12-30
constexpr int64_t kUnixDay = 25569;           // 1970-01-01 as a date-time
constexpr int64_t kMsPerDay = 86400000;
// The Unix epoch in 100-nanosecond ticks since 1601-01-01, the zero of a Windows file time.
constexpr TFileTime kUnixEpochFileTime = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000;

int64_t CurrentUtcOffset() {
    return QDateTime::currentDateTime().offsetFromUtc();
}

// The local wall clock of a UTC instant, by the rules of its date or by today's offset.
QDateTime LocalWallClock(int64_t utcMs) {
    if (TimeZoneRulesEnabled) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime);
        // Keeps the local date and time but marks them as UTC, so later steps do not shift them
        // again.
        return QDateTime(local.date(), local.time(), Qt::UTC);
    }
    return QDateTime::fromMSecsSinceEpoch(utcMs + CurrentUtcOffset() * 1000, Qt::UTC);
}

// The UTC instant of a local wall clock, the reverse of LocalWallClock.
int64_t UtcMsOfWallClock(const QDateTime& wall) {
    if (TimeZoneRulesEnabled)
        return QDateTime(wall.date(), wall.time(), Qt::LocalTime).toMSecsSinceEpoch();
    return QDateTime(wall.date(), wall.time(), Qt::UTC).toMSecsSinceEpoch() -
           CurrentUtcOffset() * 1000;
}

TFileTime FileTimeOfTimespec(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * kTicksPerSecond + t.tv_nsec / 100 + kUnixEpochFileTime;
}

// Rounds down where plain division rounds toward zero: FloorDiv(-1, 10000) is -1, not 0. Times
// before 1970 need this. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

TDateTime DateTimeOf(const QDate& date, const QTime& time) {
    const double days = static_cast<double>(date.toJulianDay() - kJulianDayOfZero);
    const double fraction = static_cast<double>(time.msecsSinceStartOfDay()) / kMsPerDay;
    // Before the zero day the time of day still counts away from it.
    return days >= 0 ? days + fraction : days - fraction;
}

TDateTime DateTimeOf(const QDateTime& wallClock) {
    return DateTimeOf(wallClock.date(), wallClock.time());
}

QDateTime WallClockOf(TDateTime dateTime) {
    // Rejects NaN, infinities and far-off dates before the cast to an integer. Callers have to
    // test isValid.
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6)
        return QDateTime();
    // Reverses DateTimeOf, where the fraction counts away from zero: -1.25 is day -1 at 06:00,
    // that is 1899-12-29 06:00.
    int64_t days = static_cast<int64_t>(std::trunc(dateTime));
    int64_t ms = std::llround(std::fabs(dateTime - static_cast<double>(days)) * kMsPerDay);
    // Rounding can reach a full 24 hours, which QTime cannot hold; it becomes midnight of the next
    // day.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++days;
    }
    return QDateTime(QDate::fromJulianDay(days + kJulianDayOfZero),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

TDateTime Now() {
    return DateTimeOf(QDateTime::currentDateTime());
}

// ---- The system ----

TWindowsVersion GetWindowsVersion() {
    // A fixed answer, so WindowsVersionCodeOf gives 7 and the tests for exactly Vista or Windows 7
    // are false.
    return {wpNT, 10, 0};
}

// The codes rise from Windows 95 (0) to Vista and later (7), and -1 stands for a version not
// listed, such as NT 5.3. Comparing codes with > therefore counts an unknown version as old.
int WindowsVersionCodeOf(const TWindowsVersion& v) {
    if (v.Platform == wpWin9x) {
        if (v.Major == 4 && v.Minor == 0)
            return 0;
        if (v.Major == 4 && v.Minor == 10)
            return 1;
        if (v.Major == 4 && v.Minor == 90)
            return 3;
        return -1;
    }
    if (v.Platform == wpNT) {
        if (v.Major <= 4)
            return 4;
        if (v.Major == 5 && v.Minor == 0)
            return 5;
        if (v.Major == 5 && (v.Minor == 1 || v.Minor == 2))
            return 6;
        if (v.Major > 5)
            return 7;
    }
    return -1;
}

int GetWindowsVersionCode() {
    return WindowsVersionCodeOf(GetWindowsVersion());
}
bool IsXPOrLaterCode() {
    return GetWindowsVersionCode() > 5;
}
bool IsWin2000OrLaterCode() {
    const int code = GetWindowsVersionCode();
    // Here an unknown version counts as new enough, unlike in the two neighbouring tests.
    return code < 0 || code > 4;
}
bool IsVistaOrLaterCode() {
    return GetWindowsVersionCode() > 6;
}

namespace {
bool IsNTAtLeast(int major, int minor) {
    const TWindowsVersion v = GetWindowsVersion();
    // The minor number matters only when the major ones are equal: 10.0 passes a test for 6.1.
    return v.Platform == wpNT && (v.Major > major || (v.Major == major && v.Minor >= minor));
}
bool IsNTExactly(int major, int minor) {
    const TWindowsVersion v = GetWindowsVersion();
    return v.Platform == wpNT && v.Major == major && v.Minor == minor;
}
} // namespace

bool IsXPOrLater() {
    return IsNTAtLeast(5, 1);
}
bool IsVistaOrLater() {
    return IsNTAtLeast(6, 0);
}
bool IsVistaOrWin7() {
    return IsNTExactly(6, 0) || IsNTExactly(6, 1);
}
bool IsWin7() {
    return IsNTExactly(6, 1);
}
bool IsWin7OrLater() {
    return IsNTAtLeast(6, 1);
}
bool IsWin8OrLater() {
    return IsNTAtLeast(6, 2);
}

// ---- File times ----

TDateTime FileTimeToLocalDateTime(TFileTime fileTime) {
    // 10000 ticks make one millisecond.
    const QDateTime wall = LocalWallClock(FloorDiv(fileTime - kUnixEpochFileTime, 10000));
    if (!wall.isValid())
        return DateTimeOf(QDate(1980, 1, 1), QTime(0, 0));
    return DateTimeOf(wall);
}

TDateTime GetFileModifiedTime(const QString& name) {
    if (TimeZoneRulesEnabled) {
        struct stat st {};
        const QByteArray path = EncodeFileName(name);
        // A file that cannot be examined gives the current time, which the caller cannot tell from
        // a real one.
        if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
            return Now();
        return FileTimeToLocalDateTime(FileTimeOfTimespec(st.st_mtim));
    }
    int64_t wallSeconds = 0;
    const int32_t age = LongFileAge(name);
    if (age == -1 || !DecodeDosDateTime(age, wallSeconds))
        return Now();
    // The seconds count from 1970 on the wall clock: 43200 gives 25569.5, noon of 1970-01-01.
    return kUnixDay + static_cast<double>(wallSeconds) / 86400.0;
}

void SetFileModifiedTime(const QString& name, TDateTime localDateTime) {
    const QDateTime wall = WallClockOf(localDateTime);
    if (!wall.isValid())
        return;
    if (TimeZoneRulesEnabled) {
        SetFileLastWriteTime(name, UtcMsOfWallClock(wall) * 10000 + kUnixEpochFileTime);
        return;
    }
    const QDate d = wall.date();
    const QTime t = wall.time();
    // The DOS form has steps of two seconds, so this path is coarser than the one above.
    SetFileAgeW(name,
                EncodeDosDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()));
}

int SetFileLastWriteTime(const QString& name, TFileTime fileTime) {
    const int fd = LongFileOpen(name, fmOpenWrite);
    if (fd < 0)
        return errno;
    const int64_t ticks = fileTime - kUnixEpochFileTime;
    struct timespec times[2] = {};
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(FloorDiv(ticks, kTicksPerSecond));
    // futimens wants nanoseconds from 0 to 999999999, hence the rounding down: -1 tick becomes
    // second -1 plus 999999900 ns.
    times[1].tv_nsec =
        static_cast<long>((ticks - FloorDiv(ticks, kTicksPerSecond) * kTicksPerSecond) * 100);
    // errno is taken before close, which could overwrite it.
    const int result = ::futimens(fd, times) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

int SetFileAgeW(const QString& name, int32_t dosDateTime) {
    int64_t wallSeconds = 0;
    if (!DecodeDosDateTime(dosDateTime, wallSeconds))
        return EINVAL;
    // A DOS date-time is local; it is taken back to UTC with today's offset.
    const int64_t utc = wallSeconds - CurrentUtcOffset();
    return SetFileLastWriteTime(name, utc * kTicksPerSecond + kUnixEpochFileTime);
}

void GetFileStamp(const QString& name, TFileStamp& stamp) {
    // All three fields stay -1 when the file cannot be examined.
    stamp = {-1, -1, -1};
    struct stat st {};
    const QByteArray path = EncodeFileName(name);
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return;
    const TDateTime local = FileTimeToLocalDateTime(FileTimeOfTimespec(st.st_mtim));
    // Counts seconds on the local wall clock, so it moves with the offset in use; ModifiedNs below
    // is plain UTC and does not.
    stamp.Stamp = std::llround((local - kUnixDay) * 86400.0);
    stamp.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    stamp.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// ---- Special folders ----

QString GetSpecialFolderPath(int csidl) {
    QStandardPaths::StandardLocation location;
    switch (csidl) {
    case CSIDL_PERSONAL:
        location = QStandardPaths::DocumentsLocation;
        break;
    case CSIDL_DESKTOPDIRECTORY:
        location = QStandardPaths::DesktopLocation;
        break;
    // Roaming and local data share one folder here, and ResolveFolders in the settings code allows
    // for that.
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        location = QStandardPaths::GenericConfigLocation;
        break;
    case CSIDL_MYPICTURES:
        location = QStandardPaths::PicturesLocation;
        break;
    default:
        return QString();
    }
    return RemoveTrailingBackslash(QStandardPaths::writableLocation(location));
}

QString GetDesktopFolder() {
    return GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
}
QString GetDocumentsFolder() {
    return GetSpecialFolderPath(CSIDL_PERSONAL);
}
QString GetAppDataFolder() {
    return GetSpecialFolderPath(CSIDL_APPDATA);
}
QString GetLocalAppDataFolder() {
    return GetSpecialFolderPath(CSIDL_LOCAL_APPDATA);
}

QByteArray GetTempFolderA() {
    return QFile::encodeName(AddTrailingBackslash(QDir::tempPath()));
}

// ---- Processes and machine ----

int RunProgramAndWait(const QString& program, const QStringList& arguments, bool wait) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A detached program outlives this QProcess object, whose destructor would kill a running
    // child. The 0 then means started, not succeeded.
    if (!wait)
        return process.startDetached() ? 0 : -1;
    process.start();
    if (!process.waitForStarted(-1))
        return -1;
    process.waitForFinished(-1);
    // A crash gives -1, the same as a program that could not be started.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int GetCappedProcessorCount() {
    // A machine with 16 threads counts as 5.
    return std::clamp(QThread::idealThreadCount(), 1, 5);
}

int64_t CheckNonZero(int64_t value) {
    // The error is built from errno, so call this directly after the system call being checked,
    // before anything else can change errno.
    if (value == 0)
        throw EOSError(errno);
    return value;
}

} // namespace orbipix
