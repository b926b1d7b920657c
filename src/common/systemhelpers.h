// System helpers: which system the program believes it runs on, file times in local time, the
// special folders, starting helper programs, the processor count. Callable from any thread.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace orbipix {

// Set by the main window at start-up: on, file times are converted with the time-zone rules of
// the date they carry; off (as the program loads), with the offset from UTC as it is now.
extern bool TimeZoneRulesEnabled;

// A date-time as the program computes with it: days since 1899-12-30, the time of day as the
// fraction (local time unless said otherwise).
using TDateTime = double;
// A point in time as files carry it: 100-nanosecond intervals since 1601-01-01 UTC.
using TFileTime = int64_t;

TDateTime DateTimeOf(const QDate& date, const QTime& time);
TDateTime DateTimeOf(const QDateTime& wallClock);
// The wall-clock fields of a date-time, without a time zone; invalid for an unrepresentable one.
QDateTime WallClockOf(TDateTime dateTime);
TDateTime Now();

// ---- The system the program believes it runs on ----

enum TWindowsPlatform { wpOther, wpWin9x, wpNT };

struct TWindowsVersion {
    TWindowsPlatform Platform;
    int Major;
    int Minor;
};

// Always the newest system (the NT line, 10.0), so that the newest branch of every test applies.
TWindowsVersion GetWindowsVersion();
// 0 Windows 95, 1 Windows 98, 3 Windows ME, 4 NT 4 and older, 5 Windows 2000, 6 XP and Server
// 2003, 7 Vista and later, -1 anything else.
int WindowsVersionCodeOf(const TWindowsVersion& version);
int GetWindowsVersionCode();
bool IsXPOrLaterCode();
bool IsWin2000OrLaterCode();
bool IsVistaOrLaterCode();
bool IsXPOrLater();
bool IsVistaOrLater();
bool IsVistaOrWin7();
bool IsWin7();
bool IsWin7OrLater();
bool IsWin8OrLater();

// ---- File times ----

// A file time as local date-time; 1980-01-01 00:00 when it cannot be converted.
TDateTime FileTimeToLocalDateTime(TFileTime fileTime);
// The last-write time in local time; the current time when it cannot be read.
TDateTime GetFileModifiedTime(const QString& name);
// Sets the last-write time from a local date-time; errors are ignored.
void SetFileModifiedTime(const QString& name, TDateTime localDateTime);
// Set only the last-write time, through an open for writing that shares nothing: 0 or the
// errno value. SetFileAgeW takes a local DOS date-time.
int SetFileLastWriteTime(const QString& name, TFileTime fileTime);
int SetFileAgeW(const QString& name, int32_t dosDateTime);

// What tells whether a file changed. Stamp has whole seconds only, so a file rewritten within
// the same second with the same size keeps it: comparisons go through operator==, which also
// looks at the exact last-write time. The record lives in memory only.
struct TFileStamp {
    int64_t Stamp; // seconds since 1970-01-01 of the local last-write time
    int64_t Size;
    int64_t ModifiedNs = -1; // nanoseconds since 1970-01-01 UTC of the last write
    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};
// Every field is -1 when the file cannot be read.
void GetFileStamp(const QString& name, TFileStamp& stamp);

// ---- Special folders (empty on failure, no final "/") ----

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_MYPICTURES = 0x0027;

QString GetSpecialFolderPath(int csidl);
QString GetDesktopFolder();
QString GetDocumentsFolder();
// Both application-data folders are the user's configuration folder.
QString GetAppDataFolder();
QString GetLocalAppDataFolder();
// The temporary folder with a final "/", in the file system's encoding.
QByteArray GetTempFolderA();

// ---- Processes and machine ----

// Starts program with the given arguments, each passed as it is (no shell or command line is
// parsed); its standard streams are not connected. -1 when it cannot start; else 0, or, when
// wait is set, its exit code once it ended (-1 when it crashed).
int RunProgramAndWait(const QString& program, const QStringList& arguments, bool wait);
// The processor count clamped to 1..5.
int GetCappedProcessorCount();
// Returns value; raises EOSError with errno when it is 0.
int64_t CheckNonZero(int64_t value);

} // namespace orbipix
