/*
 * Follows imported files through the whole copy path: choosing sources, sorting, giving serials,
 * comparing with the destination, copying, and deleting originals. The entry list is the shared
 * state, since each step reads or fills fields such as Date, Serial, Size and Status for the next
 * one. ComputeStatuses therefore runs before RunImportCopy, and DeleteImportedOriginals comes
 * last. Real files in temporary folders are used, except for a fake device that can deliver fewer
 * bytes than announced. RunFixture bundles the folders, hooks and counters that the copy tests
 * need.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/texthelpers.h"
#include "common/widefiles.h"
#include "devices/import/importcopy.h"

namespace orbipix {
namespace {

// Makes the parent folders as needed, and the file is flushed and closed when it goes out of
// scope. A failed open ends this helper but not the test that called it.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file and an empty one both give an empty array, so tests compare with content that is
// not empty.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the entries, so one comparison checks both which files are listed and how
// they are sorted.
QStringList Names(const TImportEntries& entries) {
    QStringList names;
    for (const auto& e : entries)
        names << QFileInfo(e->Source).fileName();
    return names;
}

// Leaves Size, Status and Serial untouched for the code under test to fill. SourceNoExt is the
// path without the extension, so IMG_0001.CR2 and IMG_0001.JPG in one folder share it.
std::unique_ptr<TMCOject> MakeEntry(const QString& source, TDateTime date) {
    auto entry = std::make_unique<TMCOject>();
    entry->Source = source;
    entry->SourceNoExt = ExtractPathW(source) + ExtractNameNoExtW(ExtractNameW(source));
    entry->Date = date;
    return entry;
}

// A list from words split at blanks.
QStringList L(const char* words) {
    return QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts);
}

// Days fall in May 2024, at noon unless an hour is given, which is why the tests expect folders
// such as 2024-05-10.
TDateTime Day(int day, int hour = 12) {
    return DateTimeOf(QDate(2024, 5, day), QTime(hour, 0, 0));
}

// Without a filter the built-in types apply, and .XMP is taken with them. A filter of blanks
// counts as no filter, but a lone ";" does not: .JPG is still taken and .XMP is not. With the last
// argument of BuildTypeLists false, .WEBP is left out.
TEST(ImportSources, FilterTextsAndWhatTheyTake) {
    struct Case {
        bool useFilter;
        const char* filter;
        const char* ext;
        bool modern;
        bool taken;
    } cases[] = {
        {true, "*.jpg+*.cr2", ".JPG", true, true},
        {true, "jpg, cr2", ".cr2", true, true},
        {true, "*.JPG;*.CR2", ".PNG", true, false},
        {true, "*.*", ".BACKUP", true, true},
        {false, "", ".BACKUP", true, false},
        {false, "", ".XMP", true, true},
        {false, "", ".TXT", true, false},
        {true, ";", ".XMP", true, false},
        {true, ";", ".JPG", true, true},
        {false, "", ".WEBP", false, false},
        {true, "   ", ".XMP", true, true},
        {true, "IMG*.jpg", ".IMG", true, true},
    };
    for (const Case& c : cases) {
        const TImportTypeLists lists =
            BuildTypeLists(c.useFilter, QString::fromUtf8(c.filter), c.modern);
        EXPECT_EQ(TakesExtension(lists, QString::fromUtf8(c.ext)), c.taken)
            << c.filter << " " << c.ext;
    }
    // Objects of a phone outside DCIM need a wanted extension.
    const TImportTypeLists none = BuildTypeLists(false, QString(), true);
    EXPECT_TRUE(TakesDeviceObject(none, QStringLiteral(".xmp"), true));
    EXPECT_FALSE(TakesDeviceObject(none, QStringLiteral(".xmp"), false));
    EXPECT_TRUE(TakesDeviceObject(none, QStringLiteral(".jpg"), false));
}

TEST(ImportSources, FolderListingTakesFoldersWithWantedFiles) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/DCIM/");
    Write(root + QStringLiteral("100CAM/IMG_0001.JPG"), "a");
    Write(root + QStringLiteral("100CAM/IMG_0001.XMP"), "b");
    Write(root + QStringLiteral("100CAM/notes.txt"), "c");
    // Without a guard, following the link would lead from 100CAM back to the root again and again.
    Write(root + QStringLiteral("101CAM/only.xmp"), "d");
    // A folder link back into the tree must not make the listing endless.
    QFile::link(root, root + QStringLiteral("100CAM/loop"));
    TImportEntries entries;
    const TImportTypeLists lists = BuildTypeLists(false, QString(), true);
    ASSERT_TRUE(ScanFolder(root, lists, false, entries));
    // The order in which a file system lists its files is not fixed, so the entries are sorted
    // before they are compared.
    SortEntriesByName(entries);
    // An .xmp file comes along where its folder also holds a wanted file, as in 100CAM. In 101CAM
    // it is alone, so nothing is taken from there.
    EXPECT_EQ(Names(entries), L("IMG_0001.JPG IMG_0001.XMP"));
    EXPECT_EQ(entries[0]->SourceNoExt, root + QStringLiteral("100CAM/IMG_0001"));
    // Stopping after the first file ends the listing there.
    entries.clear();
    // The callback is asked after an entry has been added, so the first file stays in the list
    // although the scan returns false.
    EXPECT_FALSE(ScanFolder(root, lists, false, entries, [] { return false; }));
    EXPECT_EQ(entries.size(), 1u);
}

// Digits compare by value and case is ignored, so 9 comes before 10 and img9.cr2 before IMG9.jpg.
// When sorting by date, the two files of Day(1) tie and stay in name order.
TEST(ImportSources, OrdersAreNumbersAwareThenByDate) {
    TImportEntries entries;
    entries.push_back(MakeEntry(QStringLiteral("img10.jpg"), Day(1)));
    entries.push_back(MakeEntry(QStringLiteral("IMG9.jpg"), Day(2)));
    entries.push_back(MakeEntry(QStringLiteral("img9.cr2"), Day(1)));
    SortEntriesByName(entries);
    EXPECT_EQ(Names(entries), L("img9.cr2 IMG9.jpg img10.jpg"));
    SortEntriesByDate(entries);
    EXPECT_EQ(Names(entries), L("img9.cr2 img10.jpg IMG9.jpg"));
}

// Both conditions must hold: STICK is removable but has no DCIM folder, and DISK has the folder
// but is not removable.
TEST(ImportSources, RemovableVolumesWithDcimAreOffered) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/card/DCIM"));
    QDir().mkpath(dir.path() + QStringLiteral("/stick"));
    QDir().mkpath(dir.path() + QStringLiteral("/disk/DCIM"));
    const std::vector<TImportVolume> volumes = {
        {QStringLiteral("CARD"), dir.path() + QStringLiteral("/card/"), true},
        {QStringLiteral("STICK"), dir.path() + QStringLiteral("/stick/"), true},
        {QStringLiteral("DISK"), dir.path() + QStringLiteral("/disk/"), false},
    };
    const auto sources = RemovableDcimSources(volumes);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].DisplayText,
              QStringLiteral("CARD - ") + dir.path() + QStringLiteral("/card/DCIM/"));
    EXPECT_EQ(sources[0].Path, dir.path() + QStringLiteral("/card/DCIM/"));
}

TEST(ImportCopy, CompanionDatesAndSerialsByMode) {
    QTemporaryDir dir;
    // These names matter to snHighestInFolder alone. 41 is the highest usable number, so counting
    // starts at 42, and the run of 22 digits, too long for a 64-bit integer, must be ignored and
    // not overflow.
    Write(dir.path() + QStringLiteral("/out/IMG_0041.JPG"), "x");
    Write(dir.path() + QStringLiteral("/out/X17.JPG"), "x");
    Write(dir.path() + QStringLiteral("/out/1234567890123456789012.JPG"), "x");
    TImportNaming naming;
    naming.DestFolder = dir.path() + QStringLiteral("/out/");
    naming.SubFolderScheme = sfNone;
    // Builds a fresh list for each mode, because dates and serials are written into the entries.
    auto make = [] {
        TImportEntries entries;
        entries.push_back(MakeEntry(QStringLiteral("/c/IMG_0001.CR2"), Day(10, 9)));
        entries.push_back(MakeEntry(QStringLiteral("/c/IMG_0001.JPG"), Day(10, 20)));
        entries.push_back(MakeEntry(QStringLiteral("/c/IMG_0002.JPG"), Day(10, 21)));
        entries.push_back(MakeEntry(QStringLiteral("/c/IMG_0007.JPG"), Day(11, 8)));
        return entries;
    };
    struct Case {
        int32_t mode;
        QStringList serials;
    } cases[] = {
        {snFromOne, L("1 1 2 3")},
        {snFromOneEachDay, L("1 1 2 1")},
        {snHighestInFolder, L("42 42 43 44")},
        {snFromSpecified, L("25 25 26 27")},
        {snFromOriginalName, L("0001 0001 0002 0007")},
    };
    for (const Case& c : cases) {
        TImportEntries entries = make();
        ApplyCompanionDates(entries);
        // The JPG was made at 20:00 and its CR2 at 9:00. Equal dates keep companions together in
        // whatever is derived from the date.
        EXPECT_EQ(entries[1]->Date, entries[0]->Date);
        naming.SerialMode = c.mode;
        naming.StartNumber = 25;
        TSerialCache cache;
        AssignSerials(entries, naming, cache);
        QStringList serials;
        for (const auto& e : entries)
            serials << e->Serial;
        EXPECT_EQ(serials, c.serials) << c.mode;
    }
}

// Statuses rest on name and size, not on content: a.jpg counts as imported although its bytes
// differ. A file of 5 bytes against one of 4 gives isDiffSize.
TEST(ImportCopy, StatusesAndSkippingWhatWasImported) {
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src/");
    const QString out = dir.path() + QStringLiteral("/out/");
    Write(src + QStringLiteral("a.jpg"), "12345");
    Write(src + QStringLiteral("b.jpg"), "12345");
    Write(src + QStringLiteral("c.jpg"), "12345");
    Write(src + QStringLiteral("d.jpg"), "12345");
    Write(out + QStringLiteral("a.jpg"), "54321");
    Write(out + QStringLiteral("b.jpg"), "1234");
    Write(out + QStringLiteral("c.jpg"), "1");
    Write(out + QStringLiteral("c_2.jpg"), "12345");
    TImportNaming naming;
    naming.DestFolder = out;
    naming.SubFolderScheme = sfNone;
    auto make = [&] {
        TImportEntries entries;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            entries.push_back(MakeEntry(src + QString::fromLatin1(name), Day(1)));
        return entries;
    };
    TImportEntries entries = make();
    ComputeStatuses(entries, naming, skFolder, false);
    std::vector<int32_t> statuses;
    for (const auto& e : entries)
        statuses.push_back(e->Status);
    EXPECT_EQ(statuses, (std::vector<int32_t>{isAlreadyImported, isDiffSize, isDiffSize, isNew}));
    // MakeEntry sets neither field, so both values show that ComputeStatuses fills them in.
    EXPECT_EQ(entries[0]->Size, 5);
    EXPECT_EQ(entries[0]->DateText, QByteArray("2024-05-01 12:00:00"));
    entries = make();
    ComputeStatuses(entries, naming, skFolder, true);
    // The last argument drops what was imported before. Besides a.jpg this removes c.jpg, because
    // the numbered copy c_2.jpg has its size of 5 bytes, even though c.jpg itself got isDiffSize
    // above.
    EXPECT_EQ(Names(entries), L("b.jpg d.jpg"));
}

// Holds one import run in a temporary folder that vanishes with the fixture. dir has to stay
// declared before src and out, since members are initialised in that order and both paths are
// built from it. The destination is not created here, so a test can put something else in its
// place.
struct RunFixture {
    QTemporaryDir dir;
    QString src = dir.path() + QStringLiteral("/src/");
    QString out = dir.path() + QStringLiteral("/out/");
    TImportNaming naming;
    TImportEntries entries;
    TImportCounters counters;
    TCopyRunHooks hooks;
    int asked = 0;

    RunFixture() {
        naming.DestFolder = out;
        naming.SubFolderScheme = sfDate;
        hooks.IsViewable = [](const QString& ext) { return ext == u".JPG"; };
    }
    // The file time is set to 2020 while the entry's date is in 2024. A test can then tell a
    // preserved time from the moment of copying, and see that folder names come from the entry.
    // The file is opened again because setFileTime needs an open file.
    void Add(const char* name, const QByteArray& bytes) {
        Write(src + QString::fromLatin1(name), bytes);
        QFile file(src + QString::fromLatin1(name));
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)),
                             QFileDevice::FileModificationTime);
        entries.push_back(MakeEntry(src + QString::fromLatin1(name), Day(10)));
    }
    void Answer(int32_t answer) {
        // The hook captures this, so the fixture must not be moved or copied once an answer has
        // been set.
        hooks.AskDuplicate = [this, answer](const TMCOject&, const QString&) {
            ++asked;
            return answer;
        };
    }
    // Statuses are computed first because the copy works from them. Tests that change files
    // between the two steps call both functions themselves.
    TCopyRunResult Run() {
        ComputeStatuses(entries, naming, skFolder, false);
        return RunImportCopy(entries, naming, skFolder, counters, hooks);
    }
};

TEST(ImportCopy, CopiesIntoDateFoldersAndNumbersDuplicates) {
    RunFixture f;
    f.Add("clip.mov", "movie");
    f.Add("a.jpg", "new a");
    const QString folder = f.out + QStringLiteral("2024-05-10/");
    Write(folder + QStringLiteral("a.jpg"), "old a");
    Write(folder + QStringLiteral("a_2.jpg"), "old a2");
    f.Answer(daNumber);
    EXPECT_EQ(f.Run(), crDone);
    EXPECT_EQ(Read(folder + QStringLiteral("clip.mov")), QByteArray("movie"));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("clip.mov")).lastModified(),
              QFileInfo(f.src + QStringLiteral("clip.mov")).lastModified());
    // a.jpg and a_2.jpg are taken, so the next free number is 3 and neither older file is touched.
    EXPECT_EQ(Read(folder + QStringLiteral("a_3.jpg")), QByteArray("new a"));
    EXPECT_EQ(Read(folder + QStringLiteral("a.jpg")), QByteArray("old a"));
    EXPECT_EQ(f.counters.Imported, 2);
    // clip.mov comes first in the list, but IsViewable refuses it, so the first file reported is
    // the picture.
    EXPECT_EQ(f.counters.FirstImportedFile, folder + QStringLiteral("a_3.jpg"));
    EXPECT_EQ(f.asked, 1);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST(ImportCopy, ReplaceSkipAndCancel) {
    struct Case {
        int32_t answer;
        TCopyRunResult result;
        const char* kept;
        int32_t status;
    } cases[] = {
        {daReplace, crDone, "new!", isReplaced},
        {daSkip, crDone, "old", isSkipped},
        {daCancel, crCancelled, "old", isNew},
    };
    for (const Case& c : cases) {
        RunFixture f;
        f.naming.SubFolderScheme = sfNone;
        f.Add("a.jpg", "new!");
        Write(f.out + QStringLiteral("a.jpg"), "old");
        f.Answer(c.answer);
        EXPECT_EQ(f.Run(), c.result);
        EXPECT_EQ(Read(f.out + QStringLiteral("a.jpg")), QByteArray(c.kept));
        // A cancelled run leaves the status as ComputeStatuses set it. "new!" has 4 bytes and
        // "old" has 3, so that is isDiffSize, and isNew in the table just marks this case.
        EXPECT_EQ(f.entries[0]->Status, c.status == isNew ? isDiffSize : c.status);
    }
}

TEST(ImportCopy, AFailedCopyLeavesTheReplacedFileWhole) {
    RunFixture f;
    f.naming.SubFolderScheme = sfNone;
    f.Add("a.jpg", "new");
    Write(f.out + QStringLiteral("a.jpg"), "old");
    f.Answer(daReplace);
    ComputeStatuses(f.entries, f.naming, skFolder, false);
    // The source vanishes between the listing and the copy.
    QFile::remove(f.src + QStringLiteral("a.jpg"));
    // One failed file does not stop the run, so the result is still crDone and the failure shows
    // in the status and the counter. The old file can survive only if it is not touched before the
    // new bytes have been read.
    EXPECT_EQ(RunImportCopy(f.entries, f.naming, skFolder, f.counters, f.hooks), crDone);
    EXPECT_EQ(f.entries[0]->Status, isFailed);
    EXPECT_EQ(f.counters.Failed, 1);
    EXPECT_EQ(Read(f.out + QStringLiteral("a.jpg")), QByteArray("old"));
}

TEST(ImportCopy, AFolderThatCannotBeMadeEndsTheRun) {
    RunFixture f;
    // Cutting the trailing slash makes a file named "out", and no folder can be created beneath
    // it.
    Write(f.out.chopped(1), "a file where the folder should be");
    f.Add("a.jpg", "x");
    QString failed;
    ComputeStatuses(f.entries, f.naming, skFolder, false);
    EXPECT_EQ(RunImportCopy(f.entries, f.naming, skFolder, f.counters, f.hooks, &failed),
              crFolderFailed);
    EXPECT_EQ(failed, f.out + QStringLiteral("2024-05-10/"));
}

TEST(ImportCopy, OriginalsAreDeletedOnlyWhenTheCopyHasTheirBytes) {
    RunFixture f;
    f.naming.SubFolderScheme = sfNone;
    f.Add("copied.jpg", "copied");
    f.Add("same-size.jpg", "AAAA");
    f.Add("left.jpg", "left");
    // A different picture of the same name and size already sits in the destination.
    Write(f.out + QStringLiteral("same-size.jpg"), "BBBB");
    f.Answer(daSkip);
    ASSERT_EQ(f.Run(), crDone);
    // The run has copied left.jpg, so its status is set back to make it look like a file that was
    // not imported. Matching bytes in the destination alone must not get an original deleted.
    f.entries[2]->Status = isNew;
    std::vector<int> removed;
    const int32_t deleted =
        DeleteImportedOriginals(f.entries, skFolder, nullptr, [&](int i) { removed.push_back(i); });
    EXPECT_EQ(deleted, 1);
    // The callback receives the position of the entry in the list, here 0 for copied.jpg, and the
    // entry is then taken out of the list.
    EXPECT_EQ(removed, std::vector<int>{0});
    EXPECT_FALSE(QFileInfo::exists(f.src + QStringLiteral("copied.jpg")));
    EXPECT_TRUE(QFileInfo::exists(f.src + QStringLiteral("same-size.jpg")));
    EXPECT_TRUE(QFileInfo::exists(f.src + QStringLiteral("left.jpg")));
    EXPECT_EQ(Names(f.entries), L("same-size.jpg left.jpg"));
}

// A device that hands out fixed bytes, possibly fewer than it announced.
class FakeDevice : public TImportDevice {
public:
    QByteArray Bytes;
    bool Opened = false;
    QStringList Deleted;
    bool OpenContent() override { return Opened = true; }
    void CloseContent() override { Opened = false; }
    // Reports success once its own bytes are written and ignores the announced size. A short
    // delivery therefore has to be noticed by the caller.
    bool CopyObjectToFile(const QString&, QIODevice& out, int64_t,
                          const std::function<void(int)>&) override {
        return out.write(Bytes) == Bytes.size();
    }
    bool DeleteObject(const QString& id) override {
        Deleted << id;
        return true;
    }
    QByteArray ReadObject(const QString&, bool, int64_t) override { return {}; }
};

TEST(ImportCopy, DeviceCopiesMustBeWhole) {
    struct Case {
        QByteArray bytes;
        int64_t size;
        int32_t status;
    } cases[] = {
        {"12345678", 8, isImported},
        {"1234567", 8, isFailed}, // 87 % of the announced size is no copy
        {"", 0, isFailed},
        {"123", 0, isImported},
    };
    for (const Case& c : cases) {
        RunFixture f;
        FakeDevice device;
        device.Bytes = c.bytes;
        f.hooks.Device = &device;
        auto entry = MakeEntry(QStringLiteral("IMG_1.JPG"), Day(10));
        entry->Size = c.size;
        entry->ObjectID = QStringLiteral("obj1");
        f.entries.push_back(std::move(entry));
        ComputeStatuses(f.entries, f.naming, skPortableDevice, false);
        EXPECT_EQ(RunImportCopy(f.entries, f.naming, skPortableDevice, f.counters, f.hooks),
                  crDone);
        EXPECT_EQ(f.entries[0]->Status, c.status) << c.bytes.constData();
        const QString target = f.out + QStringLiteral("2024-05-10/IMG_1.JPG");
        EXPECT_EQ(QFileInfo::exists(target), c.status == isImported);
        // The run has to close the device content again, after a failed copy as well as after a
        // good one.
        EXPECT_FALSE(device.Opened);
        if (c.status == isImported && c.size > 0) {
            EXPECT_EQ(DeleteImportedOriginals(f.entries, skPortableDevice, &device), 1);
            EXPECT_EQ(device.Deleted, QStringList{QStringLiteral("obj1")});
        }
    }
}

} // namespace
} // namespace orbipix
