/*
 * Exercises the life of the settings file on a real temporary folder tree: choosing folders,
 * loading, repairing, saving and removing. Where a test loads or saves through the store, it
 * resolves the folders first, since both take their paths from there. Loading fills the store's
 * settings object and lists, and saving writes that object back. Sleeping is replaced by a hook
 * that records the wait and returns at once, so lock waits cost no time and can be steered. Repair
 * and window placement are also tested directly on a settings object.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/settingsfile.h"
#include "common/tntfilestream.h"
#include "platform/locking/locking.h"
#include "support/filesizelimit.h"

namespace orbipix {
namespace {

const TSettingsEnvironment kReferenceScreen{1024, 96, 17};

// A file that cannot be opened yields empty bytes, so a missing file looks the same as an empty
// one.
QByteArray ReadAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT needs a void function, and on failure it leaves only this helper, not the test that
// called it.
void WriteAll(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives the bytes that saving otherwise default settings produces, so a test can plant a file or
// compare one. The thumbnail size is the mark that tells planted files apart.
QByteArray SettingsBytes(int32_t thumbnailSize) {
    TProgramSettings s(kReferenceScreen);
    s.SetThumbnailSize(thumbnailSize);
    TMemoryStream stream;
    SaveSettingsToStream(s, stream);
    return QByteArray(reinterpret_cast<const char*>(stream.Memory()),
                      static_cast<qsizetype>(stream.Bytes().size()));
}

// What a newer version might write: a property this one does not know.
QByteArray NewerVersionBytes() {
    QByteArray bytes = SettingsBytes(9);
    // The last two bytes are the zeros that close the object. They are cut off so that the unknown
    // property lands inside the property list, and are put back after it.
    bytes.chop(2);
    return bytes + QByteArray("\x0cNewerSetting\x09\x00\x00", 16);
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // Ends with a slash because tests append file names to it directly. The two special
        // folders do not, and UserFolder adds the separator.
        program_ = root_.filePath(QStringLiteral("program")) + QLatin1Char('/');
        QDir().mkpath(program_);
        roaming_ = root_.filePath(QStringLiteral("roaming"));
        local_ = root_.filePath(QStringLiteral("local"));
        QDir().mkpath(roaming_);
        QDir().mkpath(local_);
        store_.Environment = kReferenceScreen;
        store_.MakeLock = MakeNamedLock;
        // The lock test builds its own lock with this same folder, which is how both sides meet on
        // one lock.
        store_.LockFolder = root_.path();
        // The wait is noted before the hook runs, so a hook can count the current one in sleeps_.
        store_.Sleep = [this](int ms) {
            sleeps_.push_back(ms);
            if (onSleep_)
                onSleep_();
        };
    }

    QString UserFolder(const QString& base) const {
        return base + QStringLiteral("/Quarnlite/QNOX/");
    }

    QTemporaryDir root_;
    QString program_, roaming_, local_;
    TSettingsStore store_;
    std::vector<int> sleeps_;
    std::function<void()> onSleep_;
};

TEST_F(SettingsFileTest, FoldersFollowTheMarkerAndTheSpecialFolders) {
    // Two equal special folders give no second settings folder; the next call passes different
    // ones and gets both.
    ResolveFolders(store_, program_, {roaming_, roaming_});
    EXPECT_EQ(store_.ProgramFolder, program_);
    EXPECT_EQ(store_.SettingsFolder, UserFolder(roaming_));
    EXPECT_TRUE(QFileInfo(UserFolder(roaming_)).isDir());
    EXPECT_TRUE(store_.SecondSettingsFolder.isEmpty());

    ResolveFolders(store_, program_, {roaming_, local_});
    EXPECT_EQ(store_.SecondSettingsFolder, UserFolder(local_));

    // With a missing base folder the settings fall back to the program folder.
    ResolveFolders(store_, program_, {root_.filePath(QStringLiteral("missing")), QString()});
    EXPECT_EQ(store_.SettingsFolder, program_);

    // The marker counts by its presence alone, as it is empty here. It overrides usable special
    // folders. A fresh one is passed so that the last check can show that nothing was created
    // under it.
    WriteAll(program_ + QStringLiteral("Portable.db"), "");
    const QString fresh = root_.filePath(QStringLiteral("fresh"));
    QDir().mkpath(fresh);
    ResolveFolders(store_, program_, {fresh, local_});
    EXPECT_EQ(store_.SettingsFolder, program_);
    EXPECT_TRUE(store_.SecondSettingsFolder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(UserFolder(fresh)));
}

TEST_F(SettingsFileTest, TheFirstReadableFileWins) {
    ResolveFolders(store_, program_, {roaming_, local_});
    // Three sizes mark the three places. The local folder's 7 is read first, then the roaming 8,
    // then the program folder's 6; each removal below uncovers the next.
    WriteAll(UserFolder(local_) + SettingsFileName(), SettingsBytes(7));
    WriteAll(UserFolder(roaming_) + SettingsFileName(), SettingsBytes(8));
    WriteAll(program_ + SettingsFileName(), SettingsBytes(6));
    {
        // Another instance reading the same file at the same moment does not stop this one.
        TTntFileStream otherReader(UserFolder(local_) + SettingsFileName(),
                                   fmOpenRead | fmShareDenyWrite);
        LoadSettings(store_);
    }
    EXPECT_EQ(store_.Settings->ThumbnailSize(), 7);

    QFile::remove(UserFolder(local_) + SettingsFileName());
    LoadSettings(store_);
    EXPECT_EQ(store_.Settings->ThumbnailSize(), 8);

    QFile::remove(UserFolder(roaming_) + SettingsFileName());
    LoadSettings(store_);
    EXPECT_EQ(store_.Settings->ThumbnailSize(), 6);

    QFile::remove(program_ + SettingsFileName());
    LoadSettings(store_);
    // With no file left the result is the defaults after repair, so the expected object has to go
    // through the same repair.
    EXPECT_EQ(*store_.Settings, [] {
        TProgramSettings defaults(kReferenceScreen);
        RepairLoadedSettings(defaults);
        return defaults;
    }());
}

TEST_F(SettingsFileTest, PortableUseReadsAndWritesOnlyTheProgramFolder) {
    WriteAll(program_ + QStringLiteral("Portable.db"), "");
    WriteAll(program_ + SettingsFileName(), SettingsBytes(5));
    ResolveFolders(store_, program_, {roaming_, local_});
    LoadSettings(store_);
    EXPECT_EQ(store_.Settings->ThumbnailSize(), 5);
    store_.Settings->SetThumbnailSize(4);
    SaveSettings(store_, nullptr);
    const auto saved = ReadSettingsFile(program_ + SettingsFileName(), kReferenceScreen);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->ThumbnailSize(), 4);
    // isEmpty also counts subfolders, so not even the user folders may be created.
    EXPECT_TRUE(QDir(roaming_).isEmpty());
    EXPECT_TRUE(QDir(local_).isEmpty());
}

TEST_F(SettingsFileTest, ARejectedFileIsKeptBeforeTheSaveReplacesIt) {
    ResolveFolders(store_, program_, {roaming_, roaming_});
    const QString file = UserFolder(roaming_) + SettingsFileName();
    WriteAll(file, NewerVersionBytes());
    LoadSettings(store_);
    // The size is the default 2, not the file's 9: one unknown property rejects the whole file,
    // even though the 9 stood before it.
    EXPECT_EQ(store_.Settings->ThumbnailSize(), 2);
    // The copy is already there after the load, so the save below can overwrite the original
    // without losing it.
    EXPECT_EQ(ReadAll(file + QStringLiteral(".bak")), NewerVersionBytes());

    SaveSettings(store_, nullptr);
    EXPECT_NE(ReadAll(file), NewerVersionBytes());
    EXPECT_NE(ReadSettingsFile(file, kReferenceScreen), nullptr);
    EXPECT_EQ(ReadAll(file + QStringLiteral(".bak")), NewerVersionBytes());

    QString error;
    // Cutting the data at 100 bytes gives a read error, while the complete file gets as far as the
    // unknown property and is rejected by its name.
    WriteAll(file, NewerVersionBytes().left(100));
    EXPECT_EQ(ReadSettingsFile(file, kReferenceScreen, &error), nullptr);
    EXPECT_EQ(error, QStringLiteral("Stream read error"));
    WriteAll(file, NewerVersionBytes());
    EXPECT_EQ(ReadSettingsFile(file, kReferenceScreen, &error), nullptr);
    EXPECT_EQ(error, QStringLiteral(
                         "Error reading TProgramSettings.NewerSetting: Property NewerSetting does "
                         "not exist"));
}

// Each case starts from fresh defaults, changes some values or none, repairs once and checks. The
// order of the repairs matters where one value is derived from another.
TEST(RepairLoadedSettings, ForcesAndClampsValues) {
    struct Case {
        const char* name;
        std::function<void(TProgramSettings&)> set;
        std::function<void(const TProgramSettings&)> check;
    };
    const Case cases[] = {
        {"zoom bounds are forced", [](auto& s) { s.SetZoomMin(1), s.SetZoomMax(9); },
         [](auto& s) {
             EXPECT_EQ(s.ZoomMin(), 6);
             EXPECT_EQ(s.ZoomMax(), 4);
         }},
        {"archive list shown", [](auto& s) { s.SetShowZipList(false); },
         [](auto& s) { EXPECT_TRUE(s.ShowZipList()); }},
        {"brightness 50", [](auto& s) { s.SetRawBrightness(50); },
         [](auto& s) { EXPECT_EQ(s.RawBrightness(), 850); }},
        {"brightness 100", [](auto& s) { s.SetRawBrightness(100); },
         [](auto& s) { EXPECT_EQ(s.RawBrightness(), 100); }},
        {"RAW gamma, red, blue",
         [](auto& s) { s.SetRawGamma(10001), s.SetRawRed(99), s.SetRawBlue(-5); },
         [](auto& s) {
             EXPECT_EQ(s.RawGamma(), 600);
             EXPECT_EQ(s.RawRed(), 1000);
             EXPECT_EQ(s.RawBlue(), 1000);
         }},
        {"filter 2 from filter 1",
         [](auto& s) { s.SetViewerZoomFilter(1), s.SetViewer2ZoomFilter(-1); },
         [](auto& s) { EXPECT_EQ(s.Viewer2ZoomFilter(), 2); }},
        {"filter 1 clamped first",
         [](auto& s) { s.SetViewerZoomFilter(5), s.SetViewer2ZoomFilter(-1); },
         [](auto& s) {
             // The first filter is settled before the second is derived: 5 is out of range and
             // becomes 0, and the second's -1 then becomes 0 + 1 = 1. Derived from the raw 5 it
             // would be 6.
             EXPECT_EQ(s.ViewerZoomFilter(), 0);
             EXPECT_EQ(s.Viewer2ZoomFilter(), 1);
         }},
        {"filter 2 and 3 ranges",
         [](auto& s) { s.SetViewer2ZoomFilter(4), s.SetViewer3ZoomFilter(5); },
         [](auto& s) {
             EXPECT_EQ(s.Viewer2ZoomFilter(), 1);
             EXPECT_EQ(s.Viewer3ZoomFilter(), 0);
         }},
        {"click functions",
         [](auto& s) {
             s.SetMouseClickFunction(7), s.SetLeftRightForNextPrev(true),
                 s.SetMouseClick2Function(-1);
         },
         [](auto& s) {
             // With LeftRightForNextPrev set, the invalid 7 becomes 1, and the second function's
             // -1 then becomes one more, 1 + 1 = 2.
             EXPECT_EQ(s.MouseClickFunction(), 1);
             EXPECT_EQ(s.MouseClick2Function(), 2);
         }},
        {"fresh click functions", [](auto&) {},
         [](auto& s) {
             EXPECT_EQ(s.MouseClickFunction(), 0);
             EXPECT_EQ(s.MouseClick2Function(), 1);
         }},
        {"magnifier", [](auto& s) { s.SetMagnifierShape(3), s.SetMagnifierPMLimit(16); },
         [](auto& s) {
             // 16 becomes 5 although 15 is still accepted, as the next case shows, so a value past
             // the limit is reset instead of being cut to it.
             EXPECT_EQ(s.MagnifierShape(), 0);
             EXPECT_EQ(s.MagnifierPMLimit(), 5);
         }},
        {"kept in range",
         [](auto& s) {
             // -2 is a valid transition time, so a check that catches all negative values would be
             // wrong here.
             s.SetMagnifierPMLimit(15), s.SetSS_TransitionalTime(-2), s.SetBestFitWhenOpen(3),
                 s.SetCanonRawViewSize(2);
         },
         [](auto& s) {
             EXPECT_EQ(s.MagnifierPMLimit(), 15);
             EXPECT_EQ(s.SS_TransitionalTime(), -2);
             EXPECT_EQ(s.BestFitWhenOpen(), 3);
             EXPECT_EQ(s.CanonRawViewSize(), 2);
         }},
        {"out of range",
         [](auto& s) {
             s.SetSS_TransitionalTime(3), s.SetBestFitWhenOpen(4), s.SetCanonRawViewSize(-1);
         },
         [](auto& s) {
             EXPECT_EQ(s.SS_TransitionalTime(), 0);
             EXPECT_EQ(s.BestFitWhenOpen(), 1);
             EXPECT_EQ(s.CanonRawViewSize(), 0);
         }},
        {"paper sizes", [](auto&) {},
         [](auto& s) {
             // The list is filled in when nothing has set one; the next case shows that a list of
             // the user's own stays untouched.
             EXPECT_EQ(s.PaperSizeList(), GetDefaultPaperSizes());
             EXPECT_TRUE(s.PaperSizeList().startsWith("1:1 ratio\r\n3:2 ratio\r\n"));
             EXPECT_TRUE(s.PaperSizeList().endsWith("60x40 cm\r\n75x50 cm\r\n"));
             EXPECT_EQ(s.PaperSizeList().count("\r\n"), 26);
         }},
        {"own paper sizes kept", [](auto& s) { s.SetPaperSizeList("2x2 inch\r\n"); },
         [](auto& s) { EXPECT_EQ(s.PaperSizeList(), QByteArray("2x2 inch\r\n")); }},
        {"narrow texts move into empty wide twins",
         [](auto& s) {
             // Text is moved, not copied: each narrow property ends up empty. The byte e9 has to
             // be decoded through a code page to arrive as é.
             s.SetExProgramsStringText("a\xe9"), s.SetSlideShowMP3StringText("m"),
                 s.SetCopyMoveHistoryStringText("c"), s.SetMCDisk("d"), s.SetMCLoation("l");
         },
         [](auto& s) {
             EXPECT_EQ(s.ExPrograms2StringText(), QString::fromUtf8("aé"));
             EXPECT_EQ(s.SlideShow2MP3StringText(), QStringLiteral("m"));
             EXPECT_EQ(s.CopyMove2HistoryStringText(), QStringLiteral("c"));
             EXPECT_EQ(s.MCDisk2(), QStringLiteral("d"));
             EXPECT_EQ(s.MCLoation2(), QStringLiteral("l"));
             EXPECT_TRUE(s.ExProgramsStringText().isEmpty() && s.MCDisk().isEmpty() &&
                         s.MCLoation().isEmpty() && s.CopyMoveHistoryStringText().isEmpty() &&
                         s.SlideShowMP3StringText().isEmpty());
         }},
        {"wide twins are not replaced",
         [](auto& s) { s.SetMCDisk("old"), s.SetMCDisk2(QStringLiteral("new")); },
         [](auto& s) {
             // A wide text that is already there wins, and the old narrow one stays as it was.
             EXPECT_EQ(s.MCDisk2(), QStringLiteral("new"));
             EXPECT_EQ(s.MCDisk(), "old");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProgramSettings s(kReferenceScreen);
        c.set(s);
        RepairLoadedSettings(s);
        c.check(s);
    }
    EXPECT_EQ(GetDefaultPixelSizes().count("\r\n"), 13);
    EXPECT_TRUE(GetDefaultPixelSizes().startsWith("400 x 300\r\n"));
}

TEST_F(SettingsFileTest, LoadBuildsTheListsFromExistingFiles) {
    ResolveFolders(store_, program_, {roaming_, roaming_});
    const QString editor = program_ + QStringLiteral("editor");
    // An empty file that is not executable is enough to keep its line in the list.
    WriteAll(editor, "");
    TProgramSettings s(kReferenceScreen);
    // The editors are stored as narrow text and the music as wide text, so both ways into the
    // lists are covered.
    s.SetExProgramsStringText(
        QFile::encodeName(QStringLiteral("Ed:Program_LocationIs:") + editor +
                          QStringLiteral("\r\nGone:Program_LocationIs:/no\r\n")));
    s.SetSlideShow2MP3StringText(QStringLiteral("Song:Program_LocationIs:") + editor);
    WriteSettingsFile(s, store_.SettingsFolder + SettingsFileName());
    LoadSettings(store_);
    ASSERT_EQ(store_.ExternalEditorList.size(), 1u);
    EXPECT_EQ(store_.ExternalEditorList[0].Name, QStringLiteral("Ed"));
    EXPECT_EQ(store_.ExternalEditorList[0].ProgramPath, editor);
    ASSERT_EQ(store_.MusicList.size(), 1u);
    EXPECT_EQ(store_.MusicList[0].Path, editor);
    // The text keeps the dropped line until the settings window rewrites it.
    EXPECT_TRUE(store_.Settings->ExPrograms2StringText().contains(QStringLiteral("Gone")));
}

TEST_F(SettingsFileTest, WritingReplacesTheFileWholeOrNotAtAll) {
    const QString folder = root_.filePath(QStringLiteral("out")) + QLatin1Char('/');
    QDir().mkpath(folder);
    const QString file = folder + SettingsFileName();
    WriteAll(file, "old");
    // Write permission on the old file must not matter: on POSIX systems, replacing a name in a
    // folder needs rights to the folder, not to the file.
    QFile::setPermissions(file, QFile::ReadOwner);
    TProgramSettings s(kReferenceScreen);
    EXPECT_TRUE(WriteSettingsFile(s, file));
    EXPECT_EQ(ReadAll(file), SettingsBytes(2));
    // QDir::Hidden brings in dot files as well, so a temporary file left behind would show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{SettingsFileName()});

    // A failure leaves what was there: here the name is taken by a folder.
    const QString blocked = folder + QStringLiteral("blocked");
    // The inner folder keeps the blocked one from being empty, so a rename cannot simply take its
    // place.
    QDir().mkpath(blocked + QStringLiteral("/inner"));
    EXPECT_FALSE(WriteSettingsFile(s, blocked));
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inner")).isDir());
    EXPECT_FALSE(WriteSettingsFile(s, folder + QStringLiteral("missing/") + SettingsFileName()));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{SettingsFileName()});
}

// On a disk that fills up during the save, the save reports failure and the old file stays whole:
// no room at all, or room for only part of the new file.
TEST_F(SettingsFileTest, ASaveOnAFullDiskKeepsTheOldFile) {
    const QString folder = root_.filePath(QStringLiteral("full")) + QLatin1Char('/');
    QDir().mkpath(folder);
    const QString file = folder + SettingsFileName();
    const QByteArray old = QByteArray(4690, 'o');
    TProgramSettings s(kReferenceScreen);
    for (const rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
        SCOPED_TRACE(room);
        // Written before the limit starts, as its 4690 bytes would not fit under 4096.
        WriteAll(file, old);
        bool saved = true;
        {
            // The limit ends with this block, so the checks and the next round's WriteAll run
            // without it.
            const test::TFileSizeLimit full(room);
            saved = WriteSettingsFile(s, file);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadAll(file), old);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{SettingsFileName()});
    }
}

TEST_F(SettingsFileTest, SavesWaitForTheLockAndThenSaveAnyway) {
    ResolveFolders(store_, program_, {roaming_, roaming_});
    LoadSettings(store_);
    const QString file = store_.SettingsFolder + SettingsFileName();

    // Stands for another instance. The name must match the one the save uses, or the save would
    // never wait.
    TNamedLock other(QStringLiteral("QNOrbipix_Lock1Viewer"), store_.LockFolder);
    ASSERT_TRUE(other.TryAcquire());
    onSleep_ = [&] {
        // The third wait frees the lock and the next attempt gets it, so exactly three waits of
        // 1000 ms are expected.
        if (sleeps_.size() == 3)
            other.Release();
    };
    SaveSettings(store_, nullptr);
    EXPECT_EQ(sleeps_, std::vector<int>(3, 1000));
    EXPECT_TRUE(QFileInfo::exists(file));
    // The save gave the lock back.
    EXPECT_TRUE(other.TryAcquire());

    QFile::remove(file);
    sleeps_.clear();
    onSleep_ = nullptr;
    SaveSettings(store_, nullptr);
    // After ten waits of 1000 ms the save stops waiting and writes without the lock, so a stuck
    // instance cannot cost the user the settings.
    EXPECT_EQ(sleeps_, std::vector<int>(10, 1000));
    EXPECT_TRUE(QFileInfo::exists(file));
}

class TFakeViewer : public TViewerSettingsSource {
public:
    QString Folder;
    double Magnification = 2.25;
    double Zoom = 250.5;
    std::function<void()> OnHistory;
    QString CurrentFolder() const override { return Folder; }
    int32_t MagnifierSize() const override { return 3; }
    double MagnifierMagnification() const override { return Magnification; }
    double ZoomPercent() const override { return Zoom; }
    // Calling an empty std::function throws, so a test has to set OnHistory before it saves with
    // this viewer.
    void SaveArchiveHistory() override { OnHistory(); }
};

TEST_F(SettingsFileTest, SaveTakesTheViewersStateAndWritesItsHistoryLast) {
    ResolveFolders(store_, program_, {roaming_, local_});
    LoadSettings(store_);
    store_.Settings->SetStartUpFolder("old");
    TFakeViewer viewer;
    viewer.Folder = program_ + QStringLiteral("pictures");
    QDir().mkpath(viewer.Folder);
    bool filesWritten = false;
    // Runs inside the save. Both files must already exist at this moment, which shows that the
    // archive history comes after them.
    viewer.OnHistory = [&] {
        filesWritten = QFileInfo::exists(store_.SettingsFolder + SettingsFileName()) &&
                       QFileInfo::exists(store_.SecondSettingsFolder + SettingsFileName());
    };
    SaveSettings(store_, &viewer);
    EXPECT_TRUE(filesWritten);
    // The same reference is read again after the second save, so saving has to change this object
    // and not replace it.
    const TProgramSettings& s = *store_.Settings;
    // The folder gains a trailing slash on its way into the settings, and the old narrow text is
    // cleared.
    EXPECT_EQ(s.StartUpFolderW(), viewer.Folder + QLatin1Char('/'));
    EXPECT_TRUE(s.StartUpFolder().isEmpty());
    EXPECT_EQ(s.MagnifierSize(), 3);
    // Stored in tenths without the fraction: 2.25 x 10 = 22.5 gives 22, just as a zoom of 250.5
    // gives 250.
    EXPECT_EQ(s.MagnifierZoom(), 22);
    EXPECT_EQ(s.LastZoomValue(), 250);
    const auto saved =
        ReadSettingsFile(store_.SecondSettingsFolder + SettingsFileName(), kReferenceScreen);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->LastZoomValue(), 250);

    // None of the three can be used: a zoom this small, a folder that does not exist and a NaN.
    // The previous values have to survive.
    viewer.Zoom = 4.9;
    viewer.Folder = program_ + QStringLiteral("gone");
    viewer.Magnification = std::numeric_limits<double>::quiet_NaN();
    SaveSettingsNow(store_, &viewer);
    EXPECT_EQ(s.LastZoomValue(), 250);
    EXPECT_EQ(s.MagnifierZoom(), 22);
    EXPECT_EQ(s.StartUpFolderW(), program_ + QStringLiteral("pictures/"));
}

TEST(StoreWindowPlacement, KeepsOnlyAPlausiblePlace) {
    TProgramSettings s(kReferenceScreen);
    TMainWindowPlacement p;
    p.Maximized = true;
    p.VirtualDesktop = QRect(0, 0, 3840, 1080);
    // NormalRect is not set yet, so the maximised state is stored without a position and the width
    // stays 0.
    StoreWindowPlacement(s, p);
    EXPECT_TRUE(s.Maximized());
    EXPECT_EQ(s.lastWidth(), 0);

    p.NormalRect = QRect(-50, 10, 800, 600);
    p.ZipPanelInUse = true;
    p.ZipPanelWidth = 12;
    p.ZipSplitterVisible = true;
    p.ZipSplitterWidth = 5;
    p.FolderTreePanelHeight = 180;
    StoreWindowPlacement(s, p);
    EXPECT_EQ(s.ZipWidth(), 10);
    EXPECT_EQ(s.ZipHeight(), 180);
    EXPECT_EQ(QRect(s.lastX(), s.lastY(), s.lastWidth(), s.lastHeight()), *p.NormalRect);
    EXPECT_EQ(s.lastScreenWidth(), 3840);
    EXPECT_EQ(s.lastScreenHeight(), 1080);

    // -101 lies too far left and a width of 100 is too narrow, while -50 was accepted above. The
    // earlier place must remain, so the checks look for -50 and 800.
    for (const QRect& implausible : {QRect(-101, 0, 800, 600), QRect(0, 0, 100, 600)}) {
        p.NormalRect = implausible;
        StoreWindowPlacement(s, p);
        EXPECT_EQ(s.lastX(), -50);
        EXPECT_EQ(s.lastWidth(), 800);
    }
}

TEST_F(SettingsFileTest, RemovingSettingsDeletesOnlyTheFiles) {
    const QString folder = UserFolder(roaming_);
    WriteAll(folder + SettingsFileName(), "x");
    WriteAll(folder + QStringLiteral("QNOXSettings2.db"), "x");
    WriteAll(folder + QStringLiteral("Email/attachment.jpg"), "x");
    // The local folder holds no settings here, so removing has to cope with a missing user folder.
    RemoveSettingsFiles({roaming_, local_});
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Email/attachment.jpg")));
}

} // namespace
} // namespace orbipix
