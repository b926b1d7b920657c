// The settings window in the running program: opened by key and command, every page stored and
// written, Cancel leaving the file alone, and the view following at once.
#include <condition_variable>
#include <mutex>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include "app/settingssetup.h"
#include "app/settingswindow/associations.h"
#include "app/settingswindow/exprogramname.h"
#include "app/settingswindow/filechoice.h"
#include "app/settingswindow/optionsform.h"
#include "imaging/view/imagoview.h"
#include "platform/music/musicplayer.h"
#include "support/waitfor.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix::test {
namespace {

// The desktop's associations as the window reaches them: each question can be held until the
// test lets it go, as a busy desktop's tool holds it for seconds. Asked on the window's thread,
// it fails the test instead of waiting.
class FakeAssociations : public TFileAssociations {
public:
    bool IsFileAssociated(const QString& ext) override {
        // The lock guards the set, the count and the gate together. The wait below gives the mutex
        // up while it sleeps, so Release, SetAssociated and Asked can still be called from the
        // test's thread.
        std::unique_lock lock(mutex_);
        // The answer is taken before the wait, so a held question keeps the answer of the moment
        // it was asked, even if SetAssociated changes the set before Release.
        const bool answer = associated_.contains(ext);
        // Counted before the wait too: a test can poll Asked() to learn that a question has
        // arrived and is being held.
        ++asked_;
        // On the window's thread a wait could not end, since that is the thread the test calls
        // Release from. The check records a failure there and the answer comes back at once.
        if (OffTheWindowsThread())
            gate_.wait(lock, [this] { return open_; });
        return answer;
    }
    void AssociateFileExtension(const QString& ext, const QString&, int icon) override {
        OffTheWindowsThread();
        std::lock_guard lock(mutex_);
        // The icon number goes into the log with the extension, so a test checks both in one
        // string, such as "associate png 7".
        log << QStringLiteral("associate %1 %2").arg(ext).arg(icon);
    }
    void RestoreFileAssociation(const QString& ext) override {
        OffTheWindowsThread();
        std::lock_guard lock(mutex_);
        log << QStringLiteral("restore ") + ext;
    }
    void NotifyAssociationChange() override {
        std::lock_guard lock(mutex_);
        log << QStringLiteral("notify");
    }
    void Hold() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // The flag is set under the lock and the waiters are woken after it is dropped, so a woken
    // thread does not run straight into a mutex still held here. The gate stays open for later
    // questions until Hold is called again.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        gate_.notify_all();
    }
    // Replaces the whole set and does not add to it. Only questions asked afterwards see the new
    // one.
    void SetAssociated(QStringList extensions) {
        std::lock_guard lock(mutex_);
        associated_ = std::move(extensions);
    }
    int Asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // Read once the window's work has ended.
    QStringList log;

private:
    // Reports through EXPECT and also returns the result, so a call on the wrong thread marks the
    // test as failed while the caller can still go on without blocking.
    static bool OffTheWindowsThread() {
        const bool off = QThread::currentThread() != qApp->thread();
        EXPECT_TRUE(off) << "the desktop's tool runs on the window's thread";
        return off;
    }
    std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = true;
    // Only "gif" is associated at the start, so a first reading has to tick the GIF box and leave
    // the PNG box empty.
    QStringList associated_{QStringLiteral("gif")};
    int asked_ = 0;
};

// A file that is missing or cannot be opened gives an empty array, which lets a polling caller
// count line ends in it before the file is there.
QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Acts on the next modal window other than the settings window once it shows.
void OnNextModal(std::function<void(QWidget*)> act) {
    // A modal dialog blocks the code that opens it in its own event loop, so the reaction has to
    // be armed before the click that opens the dialog; the timer then fires inside that loop. It
    // has no parent and keeps polling until a fitting window shows.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // The settings window is modal itself and lies under the dialogs it opens, so it is passed
        // over and the poll goes on.
        if (!modal || qobject_cast<TFOptions*>(modal) || !modal->isVisible())
            return;
        // Stopped before acting, because act may run an event loop of its own, in which a live
        // timer would fire a second time. The deletion is deferred since this lambda belongs to
        // the timer and is still running.
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

void ClickButton(QWidget* window, const QString& caption) {
    // The mnemonic mark is stripped from a copy of the text, so "&OK" matches the caption "OK" and
    // the button keeps its own text. The loop is left right after the click, as that may close the
    // window and take its buttons along.
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->text().remove(QLatin1Char('&')) == caption) {
            b->click();
            return;
        }
    ADD_FAILURE() << "no button " << caption.toStdString();
}

// Answers the name dialog with a display name and parameters.
void AnswerNameDialog(const QString& name, const QString& parameters) {
    // The texts are captured by value because the lambda runs after this function has returned.
    // The assertion inside leaves only the lambda, but still marks the test as failed if another
    // window came up.
    OnNextModal([name, parameters](QWidget* w) {
        auto* dialog = qobject_cast<TExProgramName*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->EditDisplayName->setText(name);
        dialog->ParametersEdit->setText(parameters);
        dialog->Button1->click();
    });
}

// Runs the real frame with its three ways to the desktop replaced: the associations, the file
// chooser and the colour chooser. A test sets chosen_ or colour_ before the click that would open
// the chooser, and arms OnNextModal for dialogs that do open.
class SettingsWindowTest : public ViewerFrameTest {
protected:
    void SetUp() override {
        ViewerFrameTest::SetUp();
        // The replacements are in place before a test calls Start, so the window meets them from
        // its first opening. The factory hands out the same shared fake each time, which lets the
        // test hold, change and inspect what the window uses.
        SetAssociationsFactory([this](TMForm&) { return associations_; });
        SetFileChooser([this](QWidget*, const TFileChoice& c) {
            choices_ << c.Title;
            return chosen_;
        });
        TColorPanel::SetColorChooser([this](const QColor&, QWidget*) { return colour_; });
    }
    void TearDown() override {
        // The replacements are set outside the fixture and capture it, so they have to be cleared
        // before it goes; otherwise a later call would reach a destroyed object.
        SetAssociationsFactory({});
        SetFileChooser({});
        TColorPanel::SetColorChooser({});
        ViewerFrameTest::TearDown();
    }
    // Looked up by object name on each call and not kept, so the result is null before the first
    // opening and again after the window is deleted. A window that was only closed or cancelled is
    // still found.
    TFOptions* Window() const { return form_->findChild<TFOptions*>(QStringLiteral("FOptions")); }
    QString SettingsFile() const {
        return Path("config") + QStringLiteral("/Quarnlite/QNOX/") + SettingsFileName();
    }
    template <typename T>
    T* C(const char* name) const {
        // Needs an existing window: a test asserts Window() or opens it through ShowSettings
        // before it asks for controls.
        return Window()->Control<T>(name);
    }
    void Click(const char* name) const {
        QWidget* w = C<QWidget>(name);
        ASSERT_NE(w, nullptr) << name;
        // Sends mouse events to the widget itself, so it also works for controls that are not
        // buttons. The point lies 5 pixels from the left edge at half height and so does not
        // depend on how wide the layout made the control.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2));
    }
    // The click runs the whole OK handling before it returns, including a message box it may open.
    // An answer to such a box must therefore be armed with OnNextModal beforehand.
    void OK() const { C<QPushButton>("BntOK")->click(); }
    // The association reads and writes have ended.
    bool AssociationsSettled() const {
        // Also works after OK or Cancel, because closing only hides the window and its association
        // work can still be asked about. Tests call this before they read the fake's log, which
        // the worker writes.
        return WaitFor([this] { return !Window()->AssociationsBusy(); });
    }
    // Writes an executable script that records each argument on a line of its own.
    QString WriteStub(const char* name) {
        const QString path = Path(name);
        const QString record = Path(name) + QStringLiteral(".args");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The record's path is in single quotes, so a script name with a space such as "second
        // prog.sh" works. Arguments "-x" and "a b" give two lines, "-x" and "a b", which shows
        // whether an argument arrived whole. Each run overwrites the record of the one before.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() +
                "'\n");
        // Closing flushes the script to disk, so a program start finds it complete. The owner's
        // execute bit comes next, as the add button refuses a file without it.
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
        return path;
    }

    std::shared_ptr<FakeAssociations> associations_ = std::make_shared<FakeAssociations>();
    QStringList chosen_;
    QStringList choices_;
    QColor colour_ = Qt::red;
};

TEST_F(SettingsWindowTest, OpensByItsKeyAndByTheCommandsOnTheirPages) {
    ASSERT_TRUE(WriteSolidBmp(Pic("a.bmp"), 40, 30, Qt::blue));
    Start(Pic("a.bmp"));
    EXPECT_TRUE(form_->Commands().IsAvailable(TViewerCommand::Settings));
    // The key is sent to the picture view, where the focus lies in normal use, so this also checks
    // that the view lets the frame's command have it.
    QTest::keyClick(viewer_->Imago(), Qt::Key_F12);
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("Settings"));
    EXPECT_TRUE(Window()->isModal());
    EXPECT_EQ(Window()->Pages()->count(), 10);
    EXPECT_EQ(Window()->Pages()->currentIndex(), 0);
    // Leaves a page other than the first behind, so that the next opening can show whether the
    // page was kept or reset.
    Window()->Pages()->setCurrentIndex(TFOptions::PageRaw);
    QTest::keyClick(Window(), Qt::Key_Escape);
    EXPECT_FALSE(Window()->isVisible());
    // The settings command keeps the page shown last; the external-programs one opens its page.
    ASSERT_TRUE(form_->Commands().Run(TViewerCommand::Settings));
    EXPECT_EQ(Window()->Pages()->currentIndex(), int(TFOptions::PageRaw));
    C<QPushButton>("BntCancel")->click();
    ASSERT_TRUE(form_->Commands().Run(TViewerCommand::ExternalProgramSettings));
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->Pages()->currentIndex(), int(TFOptions::PageExternalPrograms));
    EXPECT_FALSE(C<QPushButton>("BntReset")->isEnabled());
    Window()->close();
    EXPECT_FALSE(Window()->isVisible());
    // The tag tells how the window ended: 0 here after a close without OK, 1 once OK has stored
    // the settings.
    EXPECT_EQ(Window()->Tag(), 0);
}

// The captions name this desktop's trash and taskbar.
TEST_F(SettingsWindowTest, CaptionsUseTheDesktopsWords) {
    ASSERT_TRUE(WriteSolidBmp(Pic("a.bmp"), 40, 30, Qt::blue));
    Start(Pic("a.bmp"));
    QTest::keyClick(viewer_->Imago(), Qt::Key_F12);
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(C<QCheckBox>("ChkShowWinTaskBar")->text(),
              QStringLiteral("Always show desktop taskbar in Full Screen"));
    QStringList deletion;
    auto* list = C<QComboBox>("SingleFileDeletionList");
    for (int i = 0; i < list->count(); ++i)
        deletion << list->itemText(i);
    // Compared as one list, so a missing, added or reordered entry fails as well as a wrong word.
    EXPECT_EQ(deletion, (QStringList{QStringLiteral("Trash, Confirmation"),
                                     QStringLiteral("Trash, No Confirmation"),
                                     QStringLiteral("No Trash, Confirmation"),
                                     QStringLiteral("No Trash, No Confirmation")}));
    // Covers buttons, check boxes and labels on all pages, shown or not. Other widgets keep an
    // empty text and pass; the entries of the deletion list were compared above.
    for (QWidget* w : Window()->findChildren<QWidget*>()) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        EXPECT_FALSE(text.contains(QStringLiteral("Windows")) ||
                     text.contains(QStringLiteral("Recycle")))
            << text.toStdString();
    }
    Window()->close();
}

TEST_F(SettingsWindowTest, EveryPageIsStoredByOkAndWrittenWhileCancelChangesNothing) {
    ASSERT_TRUE(WriteSolidBmp(Pic("a.bmp"), 40, 30, Qt::blue));
    // The files only have to exist to be added to the list, so four bytes are enough. A fourth
    // path used below, "gone.wav", is deliberately not written.
    for (const char* n : {"b tune.wav", "A tune.wav", "c tune.wav"})
        ASSERT_TRUE(WriteBytes(Path(n), QByteArray("RIFF")));
    const QString stub = WriteStub("stub.sh");
    Start(Pic("a.bmp"));
    // Taken before the window opens and read after OK, so the checks below rely on OK storing into
    // this same object and not putting a new one in its place.
    TProgramSettings& s = *form_->Settings();
    ShowSettings(*form_, TFOptions::PageViewer);
    // Page by page, one setting each.
    Click("NormalScreenBKColor");
    Window()->Pages()->setCurrentIndex(TFOptions::PageZoom);
    C<QComboBox>("Zoom2FilterList")->setCurrentIndex(3);
    Window()->Pages()->setCurrentIndex(TFOptions::PageMagnifier);
    C<QComboBox>("MagnifierShapeComboBox")->setCurrentIndex(2);
    Window()->Pages()->setCurrentIndex(TFOptions::PageArchives);
    // A click toggles, so the later check for false relies on the box starting out ticked. The
    // same holds for ChkUseCMS below.
    C<QCheckBox>("ChkAutoJump")->click();
    Window()->Pages()->setCurrentIndex(TFOptions::PageRaw);
    // The page shows a tenth of the stored value: 55 here is checked as 550 after OK.
    C<QSpinBox>("RawBrightness")->setValue(55);
    Window()->Pages()->setCurrentIndex(TFOptions::PageCms);
    C<QCheckBox>("ChkUseCMS")->click();
    EXPECT_FALSE(C<QWidget>("ChkUseDisPlayICC")->isVisible());
    Window()->Pages()->setCurrentIndex(TFOptions::PageAssociations);
    // The boxes are filled and enabled only once the worker's answers are in; clicks before that
    // would have no effect.
    ASSERT_TRUE(AssociationsSettled());
    EXPECT_TRUE(C<QCheckBox>("chkGIFRegister")->isChecked());
    // PNG is ticked first, yet the log below has the restore of "gif" first: the order of writing
    // does not follow the order of clicks. Only the two changed extensions are written, followed
    // by a single notification.
    C<QCheckBox>("chkPNGRegister")->click();
    C<QCheckBox>("chkGIFRegister")->click();
    Window()->Pages()->setCurrentIndex(TFOptions::PageExternalPrograms);
    chosen_ = {stub};
    // Armed before the add button is clicked, since that click does not return until the name
    // dialog is closed. The empty parameters are stored as "(filename)", as the program line
    // checked below shows.
    AnswerNameDialog(QStringLiteral("Stub"), QString());
    Click("BntExAdd");
    Window()->Pages()->setCurrentIndex(TFOptions::PageMusic);
    // Chosen in the order b, c, A, and one that does not exist. The list leaves out the missing
    // one and sorts the rest to A, b, c, with the last row selected.
    chosen_ = {Path("b tune.wav"), Path("c tune.wav"), Path("A tune.wav"), Path("gone.wav")};
    Click("BntMp3Add");
    auto* music = C<QTreeWidget>("ListViewMp3");
    ASSERT_EQ(music->topLevelItemCount(), 3) << "a file that is not there is not added";
    EXPECT_EQ(music->topLevelItem(0)->text(0), QStringLiteral("A tune.wav"));
    EXPECT_TRUE(music->topLevelItem(2)->isSelected());
    // A JPEG quality below 10 keeps the window open on its page.
    Window()->Pages()->setCurrentIndex(TFOptions::PageJpeg);
    C<QSpinBox>("BrightEdit")->setValue(9);
    // Moves away from the JPEG page on purpose, so the later page check proves that the refusal
    // brought the window back to it.
    Window()->Pages()->setCurrentIndex(TFOptions::PageViewer);
    QString refused;
    // Capturing by reference is fine here because the OK click below does not return before the
    // box has been answered, so refused is still alive when the lambda fills it.
    OnNextModal([&](QWidget* box) {
        for (QLabel* l : box->findChildren<QLabel*>())
            refused += l->text();
        ClickButton(box, QStringLiteral("OK"));
    });
    OK();
    EXPECT_TRUE(refused.contains(QStringLiteral("JPEG quality can not be less than 10.")))
        << refused.toStdString();
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->Pages()->currentIndex(), int(TFOptions::PageJpeg));
    C<QSpinBox>("BrightEdit")->setValue(75);
    OK();
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_EQ(Window()->Tag(), 1);
    // The window hides before the association writes are done. The log may be read only after this
    // wait.
    ASSERT_TRUE(AssociationsSettled());

    EXPECT_EQ(s.NormalBKColor(), clRed);
    EXPECT_EQ(s.Viewer2ZoomFilter(), 3);
    EXPECT_EQ(s.MagnifierShape(), 2);
    EXPECT_FALSE(s.ZipAutoJump());
    EXPECT_EQ(s.JPEGQuality(), 75);
    EXPECT_EQ(s.RawBrightness(), 550);
    EXPECT_FALSE(s.UseCMS2());
    EXPECT_EQ(associations_->log,
              (QStringList{QStringLiteral("restore gif"), QStringLiteral("associate png 7"),
                           QStringLiteral("notify")}));
    const QString program = QStringLiteral("Stub:Program_LocationIs:") + stub +
                            QStringLiteral(":Program_ParametersIs:(filename)\r\n");
    EXPECT_EQ(s.ExPrograms2StringText(), program);
    EXPECT_EQ(
        s.SlideShow2MP3StringText(),
        QStringLiteral("A tune.wav:Program_LocationIs:%1\r\nb tune.wav:Program_LocationIs:%2\r\n"
                       "c tune.wav:Program_LocationIs:%3\r\n")
            .arg(Path("A tune.wav"), Path("b tune.wav"), Path("c tune.wav")));
    // The parsed list the program works with has followed the text form, not just the stored
    // string.
    ASSERT_EQ(form_->SettingsStore().MusicList.size(), 3u);

    // The file holds it all, read back as a restart would.
    auto loaded = LoadSettingsFile(SettingsFile(), form_->SettingsStore().Environment);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->NormalBKColor(), clRed);
    EXPECT_EQ(loaded->Viewer2ZoomFilter(), 3);
    EXPECT_EQ(loaded->MagnifierShape(), 2);
    EXPECT_FALSE(loaded->ZipAutoJump());
    EXPECT_EQ(loaded->JPEGQuality(), 75);
    EXPECT_EQ(loaded->RawBrightness(), 550);
    EXPECT_FALSE(loaded->UseCMS2());
    EXPECT_EQ(loaded->ExPrograms2StringText(), program);
    EXPECT_EQ(loaded->SlideShow2MP3StringText(), s.SlideShow2MP3StringText());

    // Cancel after changes on every page: neither the settings nor the file change.
    const QByteArray bytes = FileBytes(SettingsFile());
    // A copy, where s is a reference: it keeps the values from before the second opening, so the
    // comparison after Cancel means something.
    const TProgramSettings before = s;
    ShowSettings(*form_, TFOptions::PageViewer);
    EXPECT_EQ(C<TColorPanel>("NormalScreenBKColor")->Color(), QColor(Qt::red));
    colour_ = Qt::green;
    Click("NormalScreenBKColor");
    C<QComboBox>("Zoom2FilterList")->setCurrentIndex(0);
    C<QCheckBox>("ChkAutoJump")->click();
    C<QSpinBox>("BrightEdit")->setValue(20);
    C<QCheckBox>("ChkUseCMS")->click();
    Window()->Pages()->setCurrentIndex(TFOptions::PageMusic);
    Click("BntMp3Clear");
    Window()->Pages()->setCurrentIndex(TFOptions::PageViewer);
    // Reset acts on the controls of the current page. Cancel right after it has to drop those
    // defaults together with the other changes.
    C<QPushButton>("BntReset")->click();
    C<QPushButton>("BntCancel")->click();
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(s == before);
    EXPECT_EQ(FileBytes(SettingsFile()), bytes);
    ASSERT_TRUE(AssociationsSettled());
    // Still the three entries written by the first OK, so the cancelled round wrote no association
    // and sent no notification.
    EXPECT_EQ(associations_->log.size(), 3);
}

TEST_F(SettingsWindowTest, OpensAtOnceAndTheAssociationsFillTheirPageWhenTheAnswersAreIn) {
    ASSERT_TRUE(WriteSolidBmp(Pic("a.bmp"), 40, 30, Qt::blue));
    Start(Pic("a.bmp"));
    // Closed before the window opens, so the very first question is held and the unfilled state of
    // the page can be seen.
    associations_->Hold();
    QTest::keyClick(viewer_->Imago(), Qt::Key_F12);
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->isVisible());
    Window()->Pages()->setCurrentIndex(TFOptions::PageAssociations);
    ASSERT_TRUE(WaitFor([this] { return associations_->Asked() > 0; }));
    QWidget* page = Window()->Pages()->currentWidget();
    EXPECT_FALSE(page->isEnabled()) << "the boxes wait for the answers";
    // The fake does have "gif" associated, so an empty box shows that no answer has reached the
    // page yet.
    EXPECT_FALSE(C<QCheckBox>("chkGIFRegister")->isChecked());
    // The window answers its keys meanwhile.
    QTest::keyClick(Window()->Pages(), Qt::Key_Tab, Qt::ControlModifier);
    // Ctrl+Tab went one page on from the associations, so the window handled a key while the
    // worker was still being held.
    EXPECT_EQ(Window()->Pages()->currentIndex(), int(TFOptions::PageExternalPrograms));
    Window()->Pages()->setCurrentIndex(TFOptions::PageAssociations);
    associations_->Release();
    ASSERT_TRUE(AssociationsSettled());
    EXPECT_TRUE(page->isEnabled());
    EXPECT_TRUE(C<QCheckBox>("chkGIFRegister")->isChecked());
    EXPECT_FALSE(C<QCheckBox>("chkPNGRegister")->isChecked());

    // Shown again before the answers came: the newer reading fills the page, and OK writes
    // against it on the worker.
    C<QPushButton>("BntCancel")->click();
    // From here one reading is held while a second is requested. The first took its answer from
    // the old set before it waited, so the GIF box would be ticked if that outdated answer reached
    // the page.
    associations_->Hold();
    ShowSettings(*form_, TFOptions::PageAssociations);
    // The count runs on from the first reading and is not reset, so the limit is 22 and not 0. It
    // depends on how many extensions one reading asks about and has to change along with them.
    ASSERT_TRUE(WaitFor([this] { return associations_->Asked() > 22; }));
    QTest::keyClick(Window(), Qt::Key_Escape);
    EXPECT_FALSE(Window()->isVisible());
    associations_->SetAssociated({QStringLiteral("png"), QStringLiteral("tif")});
    ShowSettings(*form_, TFOptions::PageAssociations);
    associations_->Release();
    ASSERT_TRUE(AssociationsSettled());
    EXPECT_FALSE(C<QCheckBox>("chkGIFRegister")->isChecked());
    EXPECT_TRUE(C<QCheckBox>("chkPNGRegister")->isChecked());
    EXPECT_TRUE(C<QCheckBox>("chkTIFRegister")->isChecked());
    // Now GIF goes on and PNG goes off. TIF is not touched but stands for two extensions: "tif" is
    // associated already and is not written again, while "tiff" is.
    C<QCheckBox>("chkGIFRegister")->click();
    C<QCheckBox>("chkPNGRegister")->click();
    OK();
    EXPECT_FALSE(Window()->isVisible());
    ASSERT_TRUE(AssociationsSettled());
    // "tiff" was not associated, so the TIF box differs from it too.
    EXPECT_EQ(associations_->log,
              (QStringList{QStringLiteral("restore png"), QStringLiteral("associate gif 3"),
                           QStringLiteral("associate tiff 10"), QStringLiteral("notify")}));
}

TEST_F(SettingsWindowTest, GoingWhileTheAssociationsAreReadNeitherCrashesNorHangs) {
    ASSERT_TRUE(WriteSolidBmp(Pic("a.bmp"), 40, 30, Qt::blue));
    Start(Pic("a.bmp"));
    associations_->Hold();
    ShowSettings(*form_, TFOptions::PageAssociations);
    ASSERT_TRUE(WaitFor([this] { return associations_->Asked() > 0; }));
    // The desktop answers only once the window is on its way out (its pages go before the
    // worker made after them).
    QObject::connect(Window()->Pages(), &QObject::destroyed, [this] { associations_->Release(); });
    // The delete runs on the test's own thread, so Release cannot be called after it if the
    // destructor waits for the worker. The destroyed signal connected above opens the gate from
    // inside the delete.
    delete Window();
    EXPECT_EQ(Window(), nullptr);
    // No answer reaches the window that went.
    QCoreApplication::processEvents();
    EXPECT_GE(associations_->Asked(), 1);
}

TEST_F(SettingsWindowTest, TheViewFollowsBackgroundFilterAndHiddenFilesAtOnce) {
    // A wide, busy picture shrunk to the view: the filter shows in its pixels, the background
    // above and below it. Shrunk, because above 100 % the view draws every smoothing filter
    // as the same fast linear one.
    QImage picture(4000, 300, QImage::Format_RGB32);
    // Neighbouring pixels differ strongly in every channel, so filters that weigh neighbours
    // differently give different results. The mask keeps each channel within 0 to 255.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y,
                             qRgb((x * x + 7 * y) & 255, (13 * x + y * y) & 255, (x ^ y) & 255));
    // PNG is lossless, so the view gets exactly these pixels without smoothing by a compressor.
    ASSERT_TRUE(picture.save(Pic("a.png")));
    ASSERT_TRUE(WriteSolidBmp(Pic("b.bmp"), 8, 6, Qt::white));
    ASSERT_TRUE(WriteSolidBmp(Pic(".hidden.bmp"), 8, 6, Qt::white));
    Start(Pic("a.png"), [](TProgramSettings& s) {
        s.SetBestFitWhenOpen(2);
        s.SetNoZoom2FileterWhen(false);
    });
    // The two pictures and the hidden one: hidden files are listed at first, and the click on
    // ChkShowHiddenFiles below turns that off.
    EXPECT_EQ(viewer_->FileList().Count(), 3);
    // Lets pending events run first, then paints the viewport into an image. Taking the viewport
    // leaves the frame and scroll bars out, so both grabs can be compared point by point.
    const auto grab = [this] {
        QCoreApplication::processEvents();
        return viewer_->Imago()->viewport()->grab().toImage();
    };
    const QImage before = grab();
    // Background, as the picture is over 13 times as wide as it is high: shrunk to a width of 800
    // it would be only 60 high, leaving bands above and below.
    const QPoint corner(1, 1);
    ASSERT_EQ(QColor(before.pixel(corner)), QColor(Qt::black))
        << "the picture does not fill the view";
    ASSERT_LT(viewer_->Imago()->Zoom(), 100.0) << "the picture is not shrunk to the view";

    ShowSettings(*form_, TFOptions::PageViewer);
    Click("NormalScreenBKColor");
    C<QCheckBox>("ChkShowHiddenFiles")->click();
    Window()->Pages()->setCurrentIndex(TFOptions::PageZoom);
    C<QComboBox>("Zoom2FilterList")->setCurrentIndex(3);
    OK();
    ASSERT_TRUE(Settle());
    // Entry 3 of the list is the bilinear filter, and the view has it without a new picture being
    // opened.
    EXPECT_EQ(viewer_->Imago()->ZoomFilter(), rfBilinear);
    // The repaint may come some time after the settings are stored, so the corner is grabbed again
    // and again for up to 5 seconds.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QColor(grab().pixel(corner)) == QColor(Qt::red); }, 5000));
    EXPECT_EQ(viewer_->FileList().Count(), 2) << "the hidden file left the list";
    // Same picture, other filter: other pixels inside the picture.
    const QImage after = grab();
    const QPoint centre(after.width() / 2, after.height() / 2);
    int differing = 0;
    // Compares 81 pixels on a row through the middle of the picture, where the background plays no
    // part. A single difference is enough, since some pixels may round to the same colour under
    // both filters.
    for (int dx = -40; dx <= 40; ++dx)
        differing += after.pixel(centre + QPoint(dx, 0)) != before.pixel(centre + QPoint(dx, 0));
    EXPECT_GT(differing, 0);

    // Colour management off clears the rescaled pictures of the old handling.
    ShowSettings(*form_, TFOptions::PageCms);
    C<QCheckBox>("ChkUseCMS")->click();
    OK();
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(form_->Settings()->UseCMS2());
}

TEST_F(SettingsWindowTest, ExternalProgramsAreEditedReorderedRemovedAndStartedWithOneArgumentEach) {
    // Spaces and both kinds of quotes in one name: a command line put together as text and split
    // again, or passed to a shell, would break it apart.
    const char* imageName = "it's a \"quoted\" name.bmp";
    ASSERT_TRUE(WriteSolidBmp(Pic(imageName), 20, 20, Qt::blue));
    const QString first = WriteStub("first.sh");
    const QString second = WriteStub("second prog.sh");
    const QString third = WriteStub("third.sh");
    ASSERT_TRUE(WriteBytes(Path("not a program"), QByteArray("x")));
    Start(Pic(imageName));
    ShowSettings(*form_, TFOptions::PageExternalPrograms);
    auto* list = C<QTreeWidget>("ListView");
    EXPECT_FALSE(C<QPushButton>("BntExEdit")->isEnabled());
    // A file without the executable bit is not taken.
    chosen_ = {Path("not a program")};
    // No answer is armed for a name dialog here, since the file has to be turned away before one
    // would open.
    Click("BntExAdd");
    EXPECT_EQ(list->topLevelItemCount(), 0);
    for (const QString& p : {first, second, third}) {
        chosen_ = {p};
        // The display names come out as "first", "second prog" and "third". Parameters made of
        // blanks only count as empty and become "(filename)".
        AnswerNameDialog(QFileInfo(p).completeBaseName(), QStringLiteral("  "));
        Click("BntExAdd");
    }
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("(filename)")) << "empty parameters";
    EXPECT_TRUE(list->topLevelItem(2)->isSelected());
    // Removing asks; No keeps the row, Yes removes it and selects the new last row.
    OnNextModal([](QWidget* box) { ClickButton(box, QStringLiteral("No")); });
    // The key takes the same path as the remove button, question included; the button itself is
    // used for the second try.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->topLevelItemCount(), 3);
    OnNextModal([](QWidget* box) { ClickButton(box, QStringLiteral("Yes")); });
    Click("BntExDel");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_TRUE(list->topLevelItem(1)->isSelected());
    // Editing the selected row (F2), then moving it up.
    AnswerNameDialog(QStringLiteral("Second edited"),
                     QStringLiteral("-x \"(filename)\" (filebodyWithoutExt)"));
    QTest::keyClick(list, Qt::Key_F2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("Second edited"));
    // The selected row is the last one and cannot go further down. After the move up it is the
    // first, and the up button is disabled instead.
    EXPECT_FALSE(C<QPushButton>("BntExDn")->isEnabled());
    Click("BntExUp");
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Second edited"));
    EXPECT_TRUE(list->topLevelItem(0)->isSelected());
    EXPECT_FALSE(C<QPushButton>("BntExUp")->isEnabled());
    OK();
    const TExProgramList& programs = form_->SettingsStore().ExternalEditorList;
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].Name, QStringLiteral("Second edited"));
    EXPECT_EQ(programs[0].ProgramPath, second);
    EXPECT_EQ(programs[1].Name, QStringLiteral("first"));

    // E starts the top program on the shown file: each argument whole, no shell between.
    QTest::keyClick(viewer_->Imago(), Qt::Key_E);
    const QString record = second + QStringLiteral(".args");
    // The shell creates the record before the first argument is written, so its existence alone is
    // not enough. Three line ends mean that all three arguments are in.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(record) && FileBytes(record).count('\n') >= 3; }, 10000));
    // The quotes around "(filename)" in the parameters only group and are not passed on. The name
    // without its extension arrives as one argument even though its placeholder was not quoted.
    EXPECT_EQ(QString::fromUtf8(FileBytes(record)),
              QStringLiteral("-x\n") + Pic(imageName) +
                  QStringLiteral("\nit's a \"quoted\" name\n"));
}

TEST_F(SettingsWindowTest, MusicRowsGoWithoutAQuestionAndThePageFitsTheScreen) {
    ASSERT_TRUE(WriteSolidBmp(Pic("a.bmp"), 20, 20, Qt::blue));
    for (const char* n : {"x.wav", "y.wav"})
        ASSERT_TRUE(WriteBytes(Path(n), QByteArray("RIFF")));
    Start(Pic("a.bmp"));
    ShowSettings(*form_, TFOptions::PageMusic);
    auto* music = C<QTreeWidget>("ListViewMp3");
    // Chosen as y, x but sorted to x, y with y selected as the last row. The up button therefore
    // puts y first, and the playlist below has to follow that order of rows.
    chosen_ = {Path("y.wav"), Path("x.wav")};
    Click("BntMp3Add");
    ASSERT_EQ(music->topLevelItemCount(), 2);
    Click("BntMp3Up");
    EXPECT_EQ(music->topLevelItem(0)->text(0), QStringLiteral("y.wav"));
    Click("BntMp3Play");
    EXPECT_EQ(Window()->MusicPlayer()->State(), TMusicPlayer::TState::Playing);
    EXPECT_EQ(Window()->MusicPlayer()->Playlist(), (QStringList{Path("y.wav"), Path("x.wav")}));
    // No answer is armed, so a question would block the test at this click. The tune playing goes
    // on although its row has left the list.
    Click("BntMp3Remove");
    EXPECT_EQ(music->topLevelItemCount(), 1);
    EXPECT_EQ(Window()->MusicPlayer()->State(), TMusicPlayer::TState::Playing);
    // Cancel has to stop the trial playback as well as drop the rows, because the player belongs
    // to the window, which is only hidden.
    C<QPushButton>("BntCancel")->click();
    EXPECT_EQ(Window()->MusicPlayer()->State(), TMusicPlayer::TState::Stopped);
    EXPECT_TRUE(form_->SettingsStore().MusicList.empty());

    // Every control of every page can be scrolled to inside the window, which fits the screen.
    ShowSettings(*form_, TFOptions::PageViewer);
    const QRect screen = Window()->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(Window()->frameGeometry()))
        << Window()->frameGeometry().width() << "x" << Window()->frameGeometry().height();
    // With the variable unset the string is empty and no pictures are saved; with it set, each
    // page is also written there as a PNG.
    const QString shots = qEnvironmentVariable("ORBIPIX_SHOTS_DIR");
    for (int page = 0; page < Window()->Pages()->count(); ++page) {
        Window()->Pages()->setCurrentIndex(page);
        auto* scroll = qobject_cast<QScrollArea*>(Window()->Pages()->currentWidget());
        ASSERT_NE(scroll, nullptr);
        // Lets the layout of the page just shown settle, as positions measured before that could
        // be out of date.
        QCoreApplication::processEvents();
        if (!shots.isEmpty())
            Window()->grab().save(shots + QStringLiteral("/settings-page%1.png").arg(page));
        for (QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
            // Asks for visibility relative to the page, so controls the page itself hides are
            // skipped, and so are plain labels and containers.
            if (!w->isVisibleTo(scroll->widget()) ||
                !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                  qobject_cast<QSpinBox*>(w) || qobject_cast<QTreeWidget*>(w)))
                continue;
            scroll->ensureWidgetVisible(w, 0, 0);
            QCoreApplication::processEvents();
            // The control's rectangle in viewport coordinates after scrolling. Overlapping the
            // viewport is enough, since a large list may not fit into it whole.
            const QRect inView(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(scroll->viewport()->rect().intersects(inView))
                << page << " " << w->objectName().toStdString();
        }
    }
    Window()->close();
}

} // namespace
} // namespace orbipix::test

namespace orbipix::test {
namespace {

// The settings keep one program a line with these separators: a name or parameters holding
// one would split or shift the entries when read back, so the dialog refuses them.
TEST(ExProgramName, RefusesTextsThatWouldBreakTheListLines) {
    // With the name "Ed:Program_LocationIs:/bin/sh" the stored line would read back as a program
    // "Ed" whose path begins with /bin/sh. A line break would end the entry early and turn the
    // rest into a line of its own.
    const struct {
        const char* name;
        const char* parameters;
        bool accepted;
    } cases[] = {
        {"Editor", "-q (filename)", true},
        {"", "(filename)", false},
        {"Ed:Program_LocationIs:/bin/sh", "(filename)", false},
        {"Editor", "x:Program_ParametersIs:y", false},
        {"Two\nlines", "(filename)", false},
        {"Editor", "a\r\nb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TExProgramName dialog(nullptr);
        dialog.EditDisplayName->setText(QString::fromUtf8(c.name));
        dialog.ParametersEdit->setText(QString::fromUtf8(c.parameters));
        bool told = false;
        // Armed for refused cases only. OnNextModal waits until some modal window shows, so one
        // left over from the accepted case would act on the next case's dialog.
        if (!c.accepted)
            OnNextModal([&](QWidget* box) {
                told = true;
                ClickButton(box, QStringLiteral("OK"));
            });
        // Queued because exec blocks. The click is due at once while OnNextModal polls after 20
        // ms, so the message box is normally up by the first poll and is found instead of the name
        // dialog, which is modal too.
        QTimer::singleShot(0, &dialog, [&] { dialog.Button1->click(); });
        // Ends a dialog that a refusal has left open, so exec returns and the result is not
        // Accepted. Both timers are bound to the dialog and lapse with it if it closes sooner.
        QTimer::singleShot(3000, &dialog, [&] { dialog.reject(); });
        const int result = dialog.exec();
        EXPECT_EQ(result == QDialog::Accepted, c.accepted);
        EXPECT_EQ(told, !c.accepted);
    }
}

} // namespace
} // namespace orbipix::test
