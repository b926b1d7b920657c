// The copy-or-move and rename windows on their own: the rename rule for what the user typed,
// the destination history's cap and its one entry per folder, and the folder suggestions.
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "common/programsettings.h"
#include "common/widgets/messager.h"
#include "viewer/fileops/fileopwindows.h"

namespace orbipix {
namespace {

// Stands in for the viewer's own extension test. The comparison is case-sensitive, so the rename
// rule has to pass the extension in upper case with its dot; otherwise Photo.png would be refused.
bool Supported(const QString& upperExt) {
    return upperExt == QLatin1String(".JPG") || upperExt == QLatin1String(".PNG");
}

// With the extension hidden, whatever is typed is the body and the old extension is added, so
// Draft.2 becomes Draft.2.JPG. With it shown, a typed extension replaces the old one and a missing
// one is filled in. Changing .JPG to .png asks first, while .jpg differs only in case and does
// not. A refused name comes back empty with the reason in Error.
TEST(RenameRule, TypedNamesBecomeWholeNamesOrSayWhyNot) {
    struct {
        const char* Typed;
        bool ShowExtension;
        const char* NewName;
        const char* Error;
        bool Ask;
    } const cases[] = {
        {"Holiday", false, "Holiday.JPG", "", false},
        {"Draft.2", false, "Draft.2.JPG", "", false},
        {"  Trimmed  ", false, "Trimmed.JPG", "", false},
        {"Photo.png", true, "Photo.png", "", true},
        {"Photo.jpg", true, "Photo.jpg", "", false},
        {"Photo", true, "Photo.JPG", "", false},
        {".png", true, ".png", "", true},
        {"Photo.xyz", true, "",
         "Cannot proceed because the changed file extension is not supported!", false},
        {"   ", false, "", "New name cannot be empty!", false},
        {"sub/", true, "", "New name does not have a body part!", false},
    };
    for (const auto& c : cases) {
        const TRenameCheck check = CheckNewName(
            QStringLiteral("Photo.JPG"), QString::fromUtf8(c.Typed), c.ShowExtension, Supported);
        EXPECT_EQ(check.NewName, QString::fromUtf8(c.NewName)) << c.Typed;
        EXPECT_EQ(check.Error, QString::fromUtf8(c.Error)) << c.Typed;
        EXPECT_EQ(check.AskExtensionChange, c.Ask) << c.Typed;
    }
}

// Below the view, the window is centred on it and 70 pixels down, scaled by the DPI: x is 100 +
// (800 - 480) / 2 = 260, and y is 200 + 70 = 270 at 96 DPI or 200 + 140 = 340 at 192. For the view
// running off the monitor the result is held to 1920 - 480 = 1440 and 1080 - 140 = 940.
TEST(RenameWindow, StandsBelowThePicturesTopOrNearTheMonitorsTopInFullScreen) {
    const QRect monitor(0, 0, 1920, 1080);
    const QSize frame(480, 140);
    struct {
        TRenamePlacement::TKind Kind;
        QRect View;
        int Dpi;
        QPoint At;
    } const cases[] = {
        {TRenamePlacement::BelowView, QRect(100, 200, 800, 600), 96, QPoint(260, 270)},
        {TRenamePlacement::BelowView, QRect(100, 200, 800, 600), 192, QPoint(260, 340)},
        // A view running off the monitor still leaves the window whole on it.
        {TRenamePlacement::BelowView, QRect(1700, 1000, 800, 600), 96, QPoint(1440, 940)},
        {TRenamePlacement::NearMonitorTop, QRect(), 96, QPoint(720, 100)},
        {TRenamePlacement::CentreOnMonitor, QRect(), 96, QPoint(720, 470)},
    };
    for (const auto& c : cases) {
        TRenamePlacement place;
        place.Kind = c.Kind;
        place.View = c.View;
        place.Monitor = monitor;
        EXPECT_EQ(RenameWindowPosition(place, frame, c.Dpi), c.At) << int(c.Kind) << " " << c.Dpi;
    }
    // On a short monitor the full-screen window keeps 30 pixels below it.
    TRenamePlacement place;
    // The usual 100 pixels from the top would not fit: 250 - 140 - 30 leaves y at 80.
    place.Kind = TRenamePlacement::NearMonitorTop;
    place.Monitor = QRect(0, 0, 800, 250);
    EXPECT_EQ(RenameWindowPosition(place, frame, 96), QPoint(160, 80));
}

class CopyMoveWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Makes the folder on disk and returns its path without a trailing slash, the form the history
    // is compared in. It uses EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    QString Folder(const QString& name) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    QTemporaryDir dir_;
    // The windows receive a pointer to these settings; being locals of the tests, they are
    // destroyed before the fixture's members.
    TProgramSettings settings_{TSettingsEnvironment{}};
    // Answers No to every question, so no message box can open and block a test.
    TFileOpAsk noQuestions_ = [](const QString&, TMsgDlgType, TMsgDlgButtons) { return mrNo; };
};

TEST_F(CopyMoveWindow, TheHistoryKeepsOneEntryPerFolderNewestFirstAndAtMost31) {
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << Folder(QStringLiteral("f%1").arg(i));
    // Written straight into the settings, one folder per line, which puts 40 entries there, more
    // than the window itself would store.
    settings_.SetCopyMove2HistoryStringText(lines.join(QLatin1Char('\n')));
    TCopyMoveFolder window(nullptr, &settings_, noQuestions_);
    window.Prepare(QStringLiteral("a.jpg"), 0, dir_.path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // All 40 are still listed, so the cap applies when the window writes the history back, not
    // when it reads it.
    EXPECT_EQ(window.HisListView->count(), 40);
    // The fifth entry chosen again, written with a trailing slash: it moves to the top.
    window.FolderText->setText(lines[4] + QLatin1Char('/'));
    QTest::mouseClick(window.BntOK, Qt::LeftButton);
    // The trailing slash is gone from the result; without that, the same folder would count as a
    // second entry.
    EXPECT_EQ(window.ResultFolder(), lines[4]);
    const QStringList stored = settings_.CopyMove2HistoryStringText().split(QLatin1Char('\n'));
    // The chosen folder plus 30 others make 31, so nine of the 40 are dropped.
    ASSERT_EQ(stored.size(), 31);
    EXPECT_EQ(stored[0], lines[4]);
    EXPECT_EQ(stored[1], lines[0]);
    // Moved, not copied: its old fifth place must be gone.
    EXPECT_EQ(stored.count(lines[4]), 1);
}

TEST_F(CopyMoveWindow, TheDestinationSuggestsFolderNames) {
    Folder(QStringLiteral("nearby folder"));
    Folder(QStringLiteral("other"));
    TCopyMoveFolder window(nullptr, &settings_, noQuestions_);
    window.Prepare(QStringLiteral("a.jpg"), 1, dir_.path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCompleter* completer = window.FolderText->completer();
    ASSERT_NE(completer, nullptr);
    // Only "nearby folder" begins with these letters, so "other" must not be offered.
    const QString prefix = dir_.path() + QStringLiteral("/ne");
    window.FolderText->setFocus();
    QTest::keyClicks(window.FolderText, prefix);
    // The folder is read in the background; the suggestion follows once it is.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Asked again on each poll, because matches found before the folder has been read
            // would not include it.
            completer->complete();
            return completer->completionCount() == 1 &&
                   completer->currentCompletion() == dir_.filePath(QStringLiteral("nearby folder"));
        },
        10000))
        << completer->completionCount() << " " << completer->currentCompletion().toStdString();
    // Escape goes to the popup, which holds the suggestion, and must close it without accepting
    // anything.
    QTest::keyClick(completer->popup(), Qt::Key_Escape);
    EXPECT_EQ(window.FolderText->text(), prefix); // nothing appended unasked
}

} // namespace
} // namespace orbipix
