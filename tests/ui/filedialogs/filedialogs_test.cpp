/*
 * Checks the file dialogs in two stages: first the plain functions that compute positions, masks
 * and filters, then whole dialog runs in a temporary folder. Executing a dialog blocks until it
 * closes, so each run first arms a driver that waits for the next dialog, lets a callback inspect
 * or change it, and then answers it. What the callback saw is kept in local variables and compared
 * once the call has returned. Place and size outlive a dialog, in the settings object and in a
 * size file, so some tests run a second dialog to see them come back.
 */
#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include "common/programsettings.h"
#include "support/filedialogdriver.h"
#include "ui/filedialogs/filedialoghelpers.h"
#include "ui/filedialogs/filedialogs.h"
#include "ui/filedialogs/tntdialogs.h"

namespace orbipix {
namespace {

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not the
// test that called it.
void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// The request holds an offset and the size of the monitor it was measured on. On a monitor of
// another size the offset is scaled: 100 * 3840 / 1920 = 200 and 50 * 2160 / 1080 = 100. The
// monitor's own origin is added afterwards, so an offset of 100 on a monitor starting at 1920
// gives 2020.
TEST(FileDialogPlacement, PositionOnMonitor) {
    const QSize dialog(400, 300);
    struct Case {
        const char* name;
        TFileDialogPlacement request;
        bool keepDefault;
        QRect monitor;
        QPoint expected;
    };
    // The dialog is 400 by 300. Centred on 1920 by 1080 it lands at (1920 - 400) / 2 = 760 and
    // (1080 - 300) / 2 = 390. A request of 900, 700 on a 1000 by 800 monitor would run over the
    // edge and is pulled back to 599, 496.
    const Case cases[] = {
        {"same monitor size", {100, 50, 1920, 1080}, false, {0, 0, 1920, 1080}, {100, 50}},
        {"scaled to a larger monitor",
         {100, 50, 1920, 1080},
         false,
         {0, 0, 3840, 2160},
         {200, 100}},
        {"kept 1 right and 4 bottom inside",
         {900, 700, 1000, 800},
         false,
         {0, 0, 1000, 800},
         {1000 - 400 - 1, 800 - 300 - 4}},
        {"keep default place centres", {100, 50, 1920, 1080}, true, {0, 0, 1920, 1080}, {760, 390}},
        {"no request centres", {}, false, {0, 0, 1920, 1080}, {760, 390}},
        {"second monitor", {100, 50, 1920, 1080}, false, {1920, 0, 1920, 1080}, {2020, 50}},
    };
    for (const Case& c : cases) {
        const auto at =
            ComputeFileDialogPosition(c.request, c.keepDefault, c.monitor, c.monitor, dialog);
        // Has to stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(at.has_value()) << c.name;
        EXPECT_EQ(*at, c.expected) << c.name;
    }
    // A monitor 100 wide can't hold a dialog 400 wide; the answer is then no position at all, not
    // a clipped one.
    EXPECT_FALSE(ComputeFileDialogPosition({}, false, {0, 0, 100, 800}, {0, 0, 100, 800}, dialog));
}

// What is remembered is the offset together with the size of the monitor, not that of the dialog:
// 400 by 300 goes in and 1000 by 800 comes out. That monitor size is what later allows the offset
// to be scaled.
TEST(FileDialogPlacement, RememberedOffsetStaysOnMonitor) {
    const QRect monitor(0, 0, 1000, 800);
    EXPECT_EQ(ComputeFileDialogPlacement({50, 60, 400, 300}, monitor),
              (TFileDialogPlacement{50, 60, 1000, 800}));
    // The offset is held at least 100 short of the far edges: 990 becomes 1000 - 100 = 900, and
    // 790 becomes 800 - 100 = 700.
    EXPECT_EQ(ComputeFileDialogPlacement({990, 790, 400, 300}, monitor),
              (TFileDialogPlacement{900, 700, 1000, 800}));
    EXPECT_EQ(ComputeFileDialogPlacement({-30, -5, 400, 300}, monitor),
              (TFileDialogPlacement{0, 0, 1000, 800}));

    // A dialog never shown leaves the caller's values alone.
    TFileOpenDialog dialog;
    // Four different values, so an overwritten or swapped one would show.
    int32_t x = 7, y = 8, w = 9, h = 10;
    dialog.StorePlacement(x, y, w, h);
    EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(7, 8, 9, 10));
    // An offset of 1920 on a monitor 1920 wide already lies off it, and the dialog keeps an empty
    // request.
    dialog.RestorePlacement(1920, 0, 1920, 1080);
    EXPECT_EQ(dialog.RequestedPlacement(), TFileDialogPlacement{});
}

TEST(FileDialogTexts, MasksOptionsAndFilters) {
    EXPECT_EQ(FirstExtensionOfMask(QStringLiteral("*.jpg;*.jpeg;*.jfif")), QStringLiteral(".jpg"));
    EXPECT_EQ(FirstExtensionOfMask(QStringLiteral("*.png")), QStringLiteral(".png"));
    EXPECT_EQ(FirstExtensionOfMask(QStringLiteral("*")), QString());
    // The overwrite prompt contributes no bit to the flags, while the two options below each add
    // their own, giving 0x10000200 together.
    EXPECT_EQ(FileDialogOptionFlags({fdoOverWritePrompt}), 0u);
    EXPECT_EQ(FileDialogOptionFlags({fdoAllowMultiSelect, fdoForceShowHidden}),
              0x200u | 0x10000000u);
    // The mask list is appended in parentheses with its semicolons turned into spaces, the form in
    // which Qt reads name filters. The display name is kept whole, even though it already has a
    // mask in it.
    EXPECT_EQ(FileTypeNameFilter({QStringLiteral("JPEG (*.jpg)"), "*.jpg;*.jpeg"}),
              QStringLiteral("JPEG (*.jpg) (*.jpg *.jpeg)"));

    // The text is read as pairs of name and mask separated by bars. Five pieces make two pairs,
    // and the trailing name without a mask is dropped.
    const TFileTypeItems parsed =
        ParseDialogFilter(QStringLiteral("Programs|*.sh;*.py|All files|*|Broken"));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].DisplayName, QStringLiteral("All files"));
    EXPECT_EQ(parsed[0].FileMask, QByteArray("*.sh;*.py"));
    EXPECT_EQ(TrimInitialDir(QStringLiteral("/photos/")), QStringLiteral("/photos"));
    // The root is only a slash, and trimming it would leave no folder.
    EXPECT_EQ(TrimInitialDir(QStringLiteral("/")), QStringLiteral("/"));
    // Length alone doesn't decide: "ab.jpg" is longer than the accepted "/ab" but is still
    // refused.
    for (const char* bad : {"", "  ", "a", "ab.jpg"})
        EXPECT_FALSE(IsAcceptableDialogName(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(IsAcceptableDialogName(QStringLiteral("/ab")));
}

TEST(ImageFileTypes, ComeFromTheRegistry) {
    const TFileTypeItems all = ImageFileTypes(ifmImagesAndArchives);
    // Guards the front() and back() calls below, which need a list that isn't empty.
    ASSERT_GT(all.size(), 3u);
    EXPECT_EQ(all.front().DisplayName, QStringLiteral("Images and Archives"));
    for (const char* mask : {"*.zip", "*.jpg", "*.png", "*.tif", "*.bmp"})
        EXPECT_TRUE(all.front().FileMask.contains(mask)) << mask;
    EXPECT_FALSE(all.front().FileMask.contains("*.pdf")) << "write-only formats are not offered";
    EXPECT_EQ(all.back().FileMask, ArchiveFileMask());
    bool jpegRow = false;
    // Compares the whole mask, so the row must hold exactly these four extensions in this order.
    for (const TFileTypeItem& t : all)
        jpegRow |= t.FileMask == "*.jpg;*.jpeg;*.jpe;*.jfif";
    EXPECT_TRUE(jpegRow);

    const TFileTypeItems images = ImageFileTypes(ifmImagesOnly);
    EXPECT_EQ(images.front().DisplayName, QStringLiteral("All Formats"));
    EXPECT_FALSE(images.front().FileMask.contains("*.zip"));
    // Neither the archives nor the camera RAW row.
    EXPECT_EQ(images.size(), all.size() - 2);
    // Leaving out the camera RAW row isn't enough; its masks must also be gone from the combined
    // first row.
    EXPECT_FALSE(images.front().FileMask.contains("*.nef"));
    EXPECT_TRUE(all.front().FileMask.contains("*.nef"));

    TFileOpenDialog dialog;
    SetCustomFileFilters(dialog, true,
                         {{QStringLiteral("Programs"), QStringLiteral("*.sh")},
                          {QStringLiteral(" "), QStringLiteral("*.x")},
                          {QStringLiteral("Music"), QStringLiteral("*.mp3")}},
                         QString());
    // Three custom filters go in and two come out, because the one whose name is blank is skipped.
    EXPECT_EQ(dialog.FileTypes().size(), 2u);
    EXPECT_TRUE(dialog.Options().Contains(fdoAllowMultiSelect));
}

// Every test gets its own folder with the same three files, and the folder is removed along with
// the fixture object.
class FileDialogRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path();
        for (const char* n : {"a.jpg", "b.png", "holiday.jpg"})
            Touch(folder_ + QLatin1Char('/') + QString::fromLatin1(n));
    }
    QTemporaryDir dir_;
    QString folder_;
};

TEST_F(FileDialogRun, OpenChoosesAFileInTheStartFolderAndRemembersThePlace) {
    TSettingsEnvironment env;
    TProgramSettings settings(env);
    TFileOpenDialog dialog;
    SetImageFileFilters(dialog, false, ifmImagesAndArchives, QStringLiteral("Open"));
    dialog.SetDefaultFolder(folder_);
    QString startFolder, title;
    QStringList filters;
    // Armed before the dialog is executed, since that call doesn't return until the dialog has
    // closed. Title, folder and filters are copied out here because the QFileDialog is looked at
    // only while it is open.
    test::DriveNextFileDialog(QStringLiteral("b.png"), [&](QFileDialog* d) {
        startFolder = d->directory().absolutePath();
        title = d->windowTitle();
        filters = d->nameFilters();
        return true;
    });
    ASSERT_TRUE(ExecuteVistaFileDialog(dialog, nullptr, false, &settings));
    EXPECT_EQ(dialog.FileName(), folder_ + QStringLiteral("/b.png"));
    EXPECT_EQ(startFolder, QDir(folder_).absolutePath());
    EXPECT_EQ(title, QStringLiteral("Open"));
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.front().startsWith(QStringLiteral("Images and Archives (")));
    const QRect monitor = QGuiApplication::primaryScreen()->geometry();
    // The settings receive the size of the monitor, not of the dialog. As the second run uses the
    // same monitor, its offset of 40, 30 is applied unscaled.
    EXPECT_EQ(settings.NewFileDialogW(), monitor.width());
    EXPECT_EQ(settings.NewFileDialogH(), monitor.height());

    // The next run opens where the settings say.
    settings.SetNewFileDialogX(40);
    settings.SetNewFileDialogY(30);
    TFileOpenDialog again;
    again.SetDefaultFolder(folder_);
    QPoint shownAt;
    // With no file name to choose, the run ends without a choice, which is why the call below must
    // return false.
    test::DriveNextFileDialog(QString(), [&](QFileDialog* d) {
        shownAt = d->frameGeometry().topLeft();
        return true;
    });
    EXPECT_FALSE(ExecuteVistaFileDialog(again, nullptr, false, &settings));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The remembered offset counts from the corner of the free area, so a panel at the top or left
    // of the screen shifts the expected point. The frame's corner is compared, not that of the
    // contents.
    EXPECT_EQ(shownAt, work.topLeft() + QPoint(40, 30));
}

TEST_F(FileDialogRun, SaveTypeChangeOverwriteAndPresetName) {
    TCustomFileSaveDialog dialog;
    dialog.AddFileType(QStringLiteral("JPEG"), "*.jpg;*.jpeg");
    dialog.AddFileType(QStringLiteral("PNG"), "*.png");
    SetVistaSaveDialogFileName(dialog, folder_ + QStringLiteral("/holiday.jpg"));
    // A full path is split for the dialog: the name field gets the bare name, while
    // GetLongFileName still gives the whole path.
    EXPECT_EQ(dialog.FileName(), QStringLiteral("holiday.jpg"));
    EXPECT_EQ(dialog.GetLongFileName(), folder_ + QStringLiteral("/holiday.jpg"));

    int overwriteAsked = 0;
    dialog.OnOverwrite = [&](TCustomFileDialog*, TFileDialogOverwriteResponse& r) {
        ++overwriteAsked;
        // Refuses the first time and accepts the second, so the test covers both ways on from an
        // existing file.
        r = overwriteAsked == 1 ? forRefuse : forAccept;
    };
    QString nameAfterTypeChange;
    int round = 0;
    test::DriveNextFileDialog(QStringLiteral("b.png"), [&](QFileDialog* d) {
        // The type is switched in the first round only, so a repeated call of the callback
        // wouldn't overwrite the name recorded there.
        if (round++ == 0) {
            d->selectNameFilter(d->nameFilters().at(1));
            // Selecting a filter from code doesn't send the signal that a user's choice sends, so
            // the test sends it for the dialog to react to.
            emit d->filterSelected(d->nameFilters().at(1));
            nameAfterTypeChange = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        }
        return true;
    });
    // The first OK on the existing b.png is refused by OnOverwrite: the dialog stays, and a
    // second driver presses OK again.
    QTimer::singleShot(0, [] { test::DriveNextFileDialog(QStringLiteral("b.png")); });
    ASSERT_TRUE(dialog.ExecuteOpen(nullptr));
    EXPECT_EQ(nameAfterTypeChange, QStringLiteral("holiday.png"));
    EXPECT_EQ(dialog.DefaultExtension(), QStringLiteral(".png"));
    EXPECT_EQ(overwriteAsked, 2);
    EXPECT_EQ(dialog.FileName(), folder_ + QStringLiteral("/b.png"));
    EXPECT_EQ(dialog.GetLongFileName(), folder_ + QStringLiteral("/b.png"));
    // File types are counted from 1, so PNG is 2 here, although it is at(1) in the list of name
    // filters.
    EXPECT_EQ(dialog.FileTypeIndex(), 2u);
}

TEST_F(FileDialogRun, WideOpenDialogReturnsTheChosenFile) {
    TTntOpenDialog dialog;
    dialog.Filter = QStringLiteral("Images|*.jpg;*.png|All|*");
    dialog.SetInitialDir(folder_ + QLatin1Char('/'));
    dialog.Title = QStringLiteral("Choose");
    test::DriveNextFileDialog(QStringLiteral("a.jpg"));
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, folder_ + QStringLiteral("/a.jpg"));
    EXPECT_EQ(dialog.Files(), QStringList{folder_ + QStringLiteral("/a.jpg")});
}

// The dialog opens at a size where a row of its list reads whole, and at the size the user gave
// it since, in this run and the next (which reads the size back from its file).
TEST_F(FileDialogRun, OpensWhereARowReadsWholeAndKeepsTheSizeTheUserGivesIt) {
    // The store lies in a subfolder of the folder being shown, so the list also has a row for that
    // folder.
    const QString store = folder_ + QStringLiteral("/sizes/FileDialog.ini");
    ASSERT_TRUE(QDir().mkpath(folder_ + QStringLiteral("/sizes")));
    SetFileDialogSizeFile(store);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    QSize opened;
    // Starts false, so a callback that never got as far as measuring fails the test.
    bool rowsWhole = false;
    TFileOpenDialog first;
    first.SetDefaultFolder(folder_);
    test::DriveNextFileDialog(QString(), [&](QFileDialog* d) {
        auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!tree || !tree->model())
            return false;
        const QModelIndex root = tree->rootIndex();
        // Returning false asks the driver to come back later. The folder is read in the
        // background, and measuring too early would find few rows or none.
        if (tree->model()->rowCount(root) < 3)
            return false; // the list is still being read
        // Lets pending layout work finish, so that the sizes read below are the final ones.
        QCoreApplication::processEvents();
        opened = d->size();
        rowsWhole = true;
        const QFontMetrics metrics = tree->fontMetrics();
        for (int row = 0; row < tree->model()->rowCount(root); ++row)
            for (int column = 0; column < 4; ++column) {
                const QString text = tree->model()->index(row, column, root).data().toString();
                const int room = tree->header()->sectionSize(column);
                // A row reads whole when each text is no wider than its column; every cell that
                // fails is reported with the room it had.
                if (metrics.horizontalAdvance(text) > room) {
                    ADD_FAILURE() << text.toStdString() << " in " << room;
                    rowsWhole = false;
                }
            }
        // The user makes it smaller.
        d->resize(opened - QSize(60, 40));
        return true;
    });
    EXPECT_FALSE(ExecuteVistaFileDialog(first, nullptr, false, nullptr));
    EXPECT_TRUE(rowsWhole);
    // The expected least width is 900, or nine tenths of the free area on a small screen: 800 wide
    // gives 720.
    EXPECT_GE(opened.width(), std::min(900, int(work.width() * 0.9)));
    // expandedTo takes the larger value in each direction, so the result equals the free area only
    // if the dialog exceeds it in neither width nor height.
    EXPECT_TRUE(work.size().expandedTo(opened) == work.size()) << "inside the screen's free area";

    // Opens a fresh dialog, notes its size and closes it without a choice; only the size matters,
    // so the result of the call is not used.
    const auto nextSize = [&] {
        QSize size;
        TFileOpenDialog next;
        next.SetDefaultFolder(folder_);
        test::DriveNextFileDialog(QString(), [&](QFileDialog* d) {
            size = d->size();
            return true;
        });
        ExecuteVistaFileDialog(next, nullptr, false, nullptr);
        return size;
    };
    EXPECT_EQ(nextSize(), opened - QSize(60, 40));
    // A new run reads it from the file.
    SetFileDialogSizeFile(store);
    EXPECT_EQ(nextSize(), opened - QSize(60, 40));
    // The size file is a setting shared by all dialogs, so it is turned away from this folder
    // before the folder is deleted.
    SetFileDialogSizeFile(QString());
}

} // namespace
} // namespace orbipix
