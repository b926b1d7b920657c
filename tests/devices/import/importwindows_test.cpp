/*
 * Drives the photo import windows as a user would, against files in a temporary folder, and checks
 * what lands on disk, in the settings and in the widgets. A test first writes its source files and
 * settings into ImportFixture, then calls Open(), which hands them to the window. The copy dialog
 * and the duplicate question block inside a button's click, so their answers are queued before
 * that click and run from timers. The last two tests use the template list and the file picker
 * directly, without the fixture.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/programsettings.h"
#include "devices/import/downloadbrowser.h"
#include "devices/import/downloadmemorycard.h"
#include "devices/import/duplicatenamewin.h"
#include "devices/import/filetemplatewin.h"
#include "support/messageboxdriver.h"
#include "support/waitfor.h"

namespace orbipix {
namespace {

// The blue pixel at the top left marks the content, so a test can tell a copied picture from any
// file of the right name. A failing ASSERT_TRUE leaves only this helper; the calling test goes on.
void WriteImage(const QString& path, int width, int height) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setPixelColor(0, 0, Qt::blue);
    ASSERT_TRUE(image.save(path, "PNG"));
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
}

// ReadWrite keeps the content, where WriteOnly would empty the file. Call it after the last write,
// which would otherwise move the time that the date folders come from.
void SetTime(const QString& path, const QDateTime& when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(when, QFileDevice::FileModificationTime);
}

// Runs action on the next modal window of type T once it shows.
template <typename T>
void OnNextModal(std::function<void(T&)> action) {
    // A modal window blocks its caller, but its nested loop still delivers timer ticks. Arm this
    // before the call that opens the window; it polls every 10 ms until a window of type T is up.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        // Stopped before action runs, because action may turn the event loop and another tick
        // would run it twice. The timer's own handler is still executing, hence deleteLater().
        timer->stop();
        timer->deleteLater();
        action(*window);
    });
    timer->start();
}

// Member order matters: card and dest are built from dir, and window comes last so that it is
// destroyed before the settings, memory and list its opener points to. Both paths end in a slash,
// so tests append file names directly.
struct ImportFixture {
    QTemporaryDir dir;
    QString card = dir.path() + QStringLiteral("/card/");
    QString dest = dir.path() + QStringLiteral("/Pictures/");
    TProgramSettings settings{TSettingsEnvironment{}};
    TImportMemory memory;
    QStringList opened;
    std::unique_ptr<TDownloadMemoryCard> window;

    ImportFixture() {
        QDir().mkpath(dest);
        settings.SetMCLoation2(dest);
        settings.SetMCDisk2(card);
    }
    void Open() {
        TImportOpener opener;
        opener.Settings = &settings;
        opener.Memory = &memory;
        opener.IsViewable = [](const QString& ext) { return ext == u".PNG"; };
        opener.OpenImported = [this](const QString& file) { opened << file; };
        // Reporting no volumes keeps the drives of the test machine out of DriveList and leaves
        // the folder from MCDisk2 as the source.
        opener.Volumes = [] { return std::vector<TImportVolume>(); };
        window = std::make_unique<TDownloadMemoryCard>(std::move(opener));
        window->show();
        QApplication::processEvents();
    }
};

// Presses "Start" once it is enabled, then "Close" once the run is over.
void RunCopyWindow(TDownloadDialog& dialog) {
    test::WaitFor([&] { return dialog.BntDownload->isEnabled(); });
    dialog.BntDownload->click();
    if (dialog.Completed())
        dialog.BntCancel->click();
}

// With #### filled from the original number, DSC_0002.png becomes IMG_0002.PNG under the
// upper-case rule, and its time of 10 May 2024 puts it in 2024/05/. The movie is treated alike but
// not opened, as IsViewable refuses .MOV; notes.txt is not listed, hence two rows.
TEST(ImportWindow, ImportsIntoDateFoldersWithNewNamesAndOpensTheFirstPicture) {
    ImportFixture f;
    const QDateTime shot(QDate(2024, 5, 10), QTime(14, 3, 7));
    WriteImage(f.card + QStringLiteral("DCIM/100CAM/DSC_0002.png"), 4, 3);
    WriteBytes(f.card + QStringLiteral("DCIM/100CAM/DSC_0003.mov"), "movie");
    WriteBytes(f.card + QStringLiteral("DCIM/100CAM/notes.txt"), "text");
    SetTime(f.card + QStringLiteral("DCIM/100CAM/DSC_0002.png"), shot);
    SetTime(f.card + QStringLiteral("DCIM/100CAM/DSC_0003.mov"), shot.addSecs(60));
    f.settings.SetMCRename(true);
    f.settings.SetMCTemplateX(QStringLiteral("IMG_####"));
    f.settings.SetMCSNStartsFrom(snFromOriginalName);
    f.settings.SetMCSubFolder(sfYearMonth);
    f.settings.SetMCExtCase(ecUpper);
    f.Open();
    EXPECT_EQ(f.window->DriveList->currentText(), f.card);
    EXPECT_TRUE(f.window->BntStart->isEnabled());
    EXPECT_EQ(f.window->ExampleFilename->text(),
              QStringLiteral("IMG_<original #>.JPG   (Example)"));

    int rows = -1;
    f.window->OnCopyWindow = [&rows](TDownloadDialog& dialog) {
        // The dialog is handed over before its loop runs, so the work is queued and starts once
        // that loop turns. With the dialog as context, the call is dropped if the dialog goes
        // first.
        QTimer::singleShot(0, &dialog, [&dialog, &rows] {
            test::WaitFor([&] { return dialog.BntDownload->isEnabled(); });
            rows = dialog.ListView->topLevelItemCount();
            EXPECT_EQ(dialog.ListView->topLevelItem(0)->text(1), QStringLiteral("IMG_0002.PNG"));
            EXPECT_EQ(dialog.ListView->topLevelItem(0)->text(4), QStringLiteral("new"));
            RunCopyWindow(dialog);
        });
    };
    f.window->BntStart->click();
    EXPECT_EQ(rows, 2);
    const QString folder = f.dest + QStringLiteral("2024/05/");
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("IMG_0002.PNG")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("IMG_0003.MOV")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("notes.TXT")));
    EXPECT_EQ(QImage(folder + QStringLiteral("IMG_0002.PNG")).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(f.opened, QStringList{folder + QStringLiteral("IMG_0002.PNG")});
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.settings.MCDisk2(), f.card);
}

// RD2 replaces the existing file, RD3 keeps it, and Escape abandons the run. RD3 and Escape leave
// the same bytes on disk; what tells them apart is whether the import window is still up.
TEST(ImportWindow, TheDuplicateQuestionDecidesAndCancelKeepsTheWindow) {
    struct Case {
        const char* choice; // radio button, or empty for Cancel
        const char* kept;
        bool completed;
    } cases[] = {{"RD2", "new!", true}, {"RD3", "old", true}, {"", "old", false}};
    for (const Case& c : cases) {
        ImportFixture f;
        WriteBytes(f.card + QStringLiteral("a.jpg"), "new!");
        // Four bytes against three: "3 Bytes" in FileSize2 therefore identifies the file already
        // in the destination.
        WriteBytes(f.dest + QStringLiteral("a.jpg"), "old");
        f.settings.SetMCSubFolder(sfNone);
        f.settings.SetMCShowNewFiles(false);
        f.Open();
        const QString choice = QString::fromLatin1(c.choice);
        f.window->OnCopyWindow = [choice](TDownloadDialog& dialog) {
            // Armed before Start is pressed, since the question opens inside that click and holds
            // it until answered.
            OnNextModal<TDuplicateNameWin>([choice](TDuplicateNameWin& ask) {
                EXPECT_EQ(ask.Filename1->text(), QStringLiteral("a.jpg"));
                EXPECT_EQ(ask.FileSize2->text(), QStringLiteral("3 Bytes"));
                if (choice.isEmpty()) {
                    QTest::keyClick(&ask, Qt::Key_Escape);
                    return;
                }
                ask.findChild<QRadioButton*>(choice)->setChecked(true);
                ask.BntOK->click();
            });
            QTimer::singleShot(0, &dialog, [&dialog, choice] {
                test::WaitFor([&] { return dialog.BntDownload->isEnabled(); });
                dialog.BntDownload->click();
                if (choice.isEmpty()) {
                    // The question was cancelled before the copy: nothing is copied and
                    // "Start" may be pressed again.
                    EXPECT_TRUE(dialog.BntDownload->isEnabled());
                    dialog.BntCancel->click();
                } else {
                    dialog.BntCancel->click();
                }
            });
        };
        f.window->BntStart->click();
        QFile kept(f.dest + QStringLiteral("a.jpg"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray(c.kept)) << c.choice;
        EXPECT_EQ(f.window->isVisible(), !c.completed) << c.choice;
    }
}

// The one entry is the placeholder, shown when there is neither a volume nor a remembered folder.
// SourcePaths() must stay empty, or its text would pass for a path.
TEST(ImportWindow, NoSourceMeansNothingToImport) {
    ImportFixture f;
    f.settings.SetMCDisk2(QString());
    f.Open();
    EXPECT_EQ(f.window->DriveList->count(), 1);
    EXPECT_EQ(f.window->DriveList->currentText(), QStringLiteral("( Not Found )"));
    EXPECT_FALSE(f.window->BntStart->isEnabled());
    EXPECT_TRUE(f.window->SourcePaths().isEmpty());
}

TEST(ImportWindow, SpecifiedSubFolderStaysBelowTheDestination) {
    ImportFixture f;
    WriteBytes(f.card + QStringLiteral("a.jpg"), "x");
    f.settings.SetMCSubFolder(sfSpecified);
    f.Open();
    // The dot-dot parts are dropped and the backslash counts as a separator, leaving escape/2024
    // under Pictures. The last check looks beside Pictures, where a single surviving dot-dot would
    // lead.
    f.window->SubFolder->setText(QStringLiteral("../../escape\\2024"));
    f.window->OnCopyWindow = [](TDownloadDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog] { RunCopyWindow(dialog); });
    };
    test::AnswerNextMessage(QStringLiteral("OK"));
    f.window->BntStart->click();
    EXPECT_TRUE(QFileInfo::exists(f.dest + QStringLiteral("escape/2024/a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(f.dir.path() + QStringLiteral("/escape")));
}

TEST(ImportWindow, ExampleFollowsTheSpecifiedNumber) {
    ImportFixture f;
    f.settings.SetMCRename(true);
    f.settings.SetMCTemplateX(QStringLiteral("IMG_####"));
    f.settings.SetMCSNStartsFrom(snFromSpecified);
    f.Open();
    EXPECT_TRUE(f.window->SNEdit->isVisible());
    f.window->SNEdit->setValue(25);
    // Four # signs pad 25 to 0025. The template $Y below has none, so the choice of a starting
    // number disappears.
    EXPECT_EQ(f.window->ExampleFilename->text(), QStringLiteral("IMG_0025.jpg   (Example)"));
    f.window->FilenameTemplateX->setEditText(QStringLiteral("$Y"));
    EXPECT_FALSE(f.window->SNStartsFrom->isVisible());
}

// InputBox hands out the queued answers in order and acts as cancelled when none is left. From A,
// B the trimmed $Y_#### is added last, moved up once to row 1, and survives the blank edit: A,
// $Y_####, B.
TEST(TemplateList, AddEditRemoveAndMove) {
    QStringList answers;
    TFileTemplateWin window(QStringLiteral("A\nB"), 1, nullptr);
    window.InputBox = [&answers](const QString&, const QString&, QString& text) {
        if (answers.isEmpty())
            return false;
        text = answers.takeFirst();
        return true;
    };
    answers << QStringLiteral("   ");
    window.BntAdd->click();
    EXPECT_EQ(window.TemplateList->count(), 2);
    EXPECT_FALSE(window.Changed());
    window.BntExDn->click(); // B is the last row already
    EXPECT_FALSE(window.Changed());
    answers << QStringLiteral("  $Y_####  ");
    window.BntAdd->click();
    window.BntExUp->click();
    answers << QString();
    window.BntEdit->click(); // a blank text keeps the row
    window.BntOK->click();
    EXPECT_TRUE(window.OkPressed());
    EXPECT_EQ(window.ListText(), QStringLiteral("A\n$Y_####\nB"));
    EXPECT_EQ(window.SelectedRow(), 1);

    TFileTemplateWin empty(QStringLiteral("A"), 0, nullptr);
    empty.BntRemove->click();
    empty.BntOK->click();
    EXPECT_TRUE(empty.Changed());
    EXPECT_EQ(empty.ListText(), QString());
}

TEST(FilePicker, CaptionsSelectionAndSwipe) {
    TProgramSettings settings{TSettingsEnvironment{}};
    TDownloadBrowser picker(&settings, nullptr);
    // The placeholder is the whole %1%, closing percent sign included: five pictures give "5
    // selected", not "5% selected".
    picker.CountText = QStringLiteral("%1% selected");
    const TDateTime date = DateTimeOf(QDate(2024, 5, 10), QTime(14, 3, 7));
    QImage thumb(40, 30, QImage::Format_RGB32);
    thumb.fill(Qt::green);
    for (int i = 0; i < 4; ++i)
        picker.AppendImage(thumb, QStringLiteral("DSC_20240510_140307_HDR_%1.JPG").arg(i), date);
    picker.AppendImage(thumb, QStringLiteral("a.JPG"), date);
    picker.SelectAll();
    picker.show();
    QApplication::processEvents();
    EXPECT_EQ(picker.Label2->text(), QStringLiteral("5 selected"));
    const QString caption = picker.MView1->item(0)->text();
    EXPECT_TRUE(caption.endsWith(QStringLiteral("...JPG"))) << caption.toStdString();
    // Long names are cut before the extension to fit 110 pixels; a.JPG fits and stays whole.
    EXPECT_LE(picker.MView1->fontMetrics().horizontalAdvance(caption), 110);
    EXPECT_EQ(picker.MView1->item(4)->text(), QStringLiteral("a.JPG"));
    picker.ChkDateTime->setChecked(true);
    EXPECT_EQ(picker.MView1->item(4)->text(), QStringLiteral("2024-05-10 14:03"));

    picker.BntNone->click();
    EXPECT_FALSE(picker.BntOK->isEnabled());

    // A horizontal swipe from the first thumbnail over the next ones selects them.
    static QPointingDevice* touch = QTest::createTouchDevice(); // the test run keeps it
    QWidget* viewport = picker.MView1->viewport();
    const QRect first = picker.MView1->visualItemRect(picker.MView1->item(0));
    const QRect third = picker.MView1->visualItemRect(picker.MView1->item(2));
    ASSERT_EQ(first.top(), third.top()) << "the grid must lay out three in a row";
    const int y = first.center().y();
    // Each temporary sequence sends its event when it is destroyed at the end of the statement, so
    // press, moves and release arrive separately.
    QTest::touchEvent(viewport, touch).press(0, QPoint(first.center().x(), y), viewport);
    for (int x = first.center().x() + 10; x <= third.center().x() + 40; x += 10)
        QTest::touchEvent(viewport, touch).move(0, QPoint(x, y), viewport);
    QTest::touchEvent(viewport, touch).release(0, QPoint(third.center().x() + 40, y), viewport);
    EXPECT_GE(picker.SelectedCount(), 2);
    EXPECT_FALSE(picker.MView1->item(4)->isSelected());
    EXPECT_TRUE(picker.BntOK->isEnabled());

    picker.BntOK->click();
    EXPECT_TRUE(picker.Result());
    EXPECT_FALSE(settings.MCShowFilename());
}

} // namespace
} // namespace orbipix
