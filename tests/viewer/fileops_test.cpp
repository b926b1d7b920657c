// Copy, move and rename of the shown file driven by the viewer's keys and the windows' keys:
// what lands on disk, which image is shown afterwards, its place in the list and the window's
// caption; name clashes, a destination on another file system that fills up, and names with
// blanks, leading dashes and bytes that are not UTF-8.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "common/widgets/messager.h"
#include "imaging/view/imagoview.h"
#include "platform/shell/shelloperations.h"
#include "support/filesizelimit.h"
#include "support/otherfilesystem.h"
#include "ui/controls/myprogressdialog.h"
#include "viewer/fileops/fileopwindows.h"
#include "viewer/imageviewer.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Acts on the next shown modal window of the class T (the windows nested in it included).
template <class T>
void OnModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// Answers the next message box with a key, recording its text.
void AnswerBox(int key, QString* text) {
    OnModal<TMyMessageForm>([key, text](TMyMessageForm* box) {
        if (text)
            *text = box->ClipboardText();
        QTest::keyClick(box, Qt::Key(key));
    });
}

class FileOps : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::SetUp());
        ASSERT_TRUE(test::WriteSolidBmp(Pic("a.bmp"), 60, 40, Qt::red));
        ASSERT_TRUE(test::WriteSolidBmp(Pic("b.bmp"), 60, 40, Qt::green));
        ASSERT_TRUE(test::WriteSolidBmp(Pic("c.bmp"), 60, 40, Qt::blue));
        TShellQuestions questions;
        questions.ConfirmReplace = [this](QWidget*, const QString&, const QString& target) {
            replaceAsked_.push_back(target);
            return replaceAnswer_;
        };
        oldQuestions_ = SetShellQuestions(questions);
    }
    void TearDown() override {
        TFImageViewer::FileOperationTestHook = {};
        ViewerFrameTest::TearDown();
        SetShellQuestions(oldQuestions_);
    }
    void Key(int key) { QTest::keyClick(viewer_->Imago(), Qt::Key(key)); }
    // Until the copy or move started by the last key has ended and been taken in.
    bool WaitForFileOperation() {
        return QTest::qWaitFor([this] { return !viewer_->IsFileOperationPending(); }, 60000);
    }
    QColor Shown() {
        return viewer_->Imago()->grab().toImage().pixelColor(viewer_->Imago()->width() / 2,
                                                             viewer_->Imago()->height() / 2);
    }
    QString Caption() const { return form_->windowTitle(); }
    // The shown entry is the list's entry at the current index, and the status line says so.
    void ExpectListFollows(const QString& path) {
        ASSERT_TRUE(Settle());
        EXPECT_EQ(viewer_->CurrentFile(), path);
        const int index = viewer_->FileList().IndexOf(path);
        ASSERT_GE(index, 0);
        EXPECT_EQ(viewer_->CurrentIndex(), index);
        EXPECT_EQ(viewer_->StatusTexts().FileId,
                  QStringLiteral("%1 / %2").arg(index + 1).arg(viewer_->FileList().Count()));
    }
    // Types a destination into the copy/move window and accepts it with Return.
    void ChooseFolder(const QString& folder) {
        OnModal<TCopyMoveFolder>([folder](TCopyMoveFolder* w) {
            w->FolderText->setFocus();
            w->FolderText->clear();
            QTest::keyClicks(w->FolderText, folder);
            QTest::keyClick(w->FolderText, Qt::Key_Return);
        });
    }

    std::vector<QString> replaceAsked_;
    TShellConflictAnswer replaceAnswer_ = scaCancel;
    TShellQuestions oldQuestions_;
};

TEST_F(FileOps, RenameTakesTheListAndCaptionAlong) {
    struct Case {
        const char* typed;
        bool showExtension;
        const char* expected;
    };
    // Blanks and a leading dash, a dot typed into the name, a change of letter case alone.
    const Case cases[] = {
        {"-my photo", false, "-my photo.bmp"},
        {"Draft.2", false, "Draft.2.bmp"},
        {"B.BMP", true, "B.BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(test::WriteSolidBmp(Pic("b.bmp"), 60, 40, Qt::green));
        Start(Pic("b.bmp"));
        form_->Settings()->SetShowExtensionInRename(c.showExtension);
        OnModal<TFilesRename>([&c](TFilesRename* w) {
            EXPECT_EQ(w->Label_oldName->text(), QStringLiteral("b.bmp"));
            EXPECT_EQ(w->newNameEdit->text(),
                      c.showExtension ? QStringLiteral("b.bmp") : QStringLiteral("b"));
            QTest::keyClicks(w->newNameEdit, QString::fromUtf8(c.typed));
            QTest::keyClick(w->newNameEdit, Qt::Key_Return);
        });
        Key(Qt::Key_F2);
        const QString renamed = Pic(c.expected);
        EXPECT_FALSE(IsExistingFile(Pic("b.bmp")));
        EXPECT_TRUE(IsExistingFile(renamed));
        ASSERT_NO_FATAL_FAILURE(ExpectListFollows(renamed));
        EXPECT_EQ(viewer_->FileList().Count(), 3);
        EXPECT_EQ(viewer_->CurrentImageInfo().FileName, renamed);
        EXPECT_EQ(Caption(),
                  QString::fromUtf8(c.expected) + QStringLiteral(" - Quarnlite Orbipix 3.5"));
        EXPECT_EQ(Shown(), QColor(Qt::green));
        // Stepping away and back finds the file under its new name.
        const bool first = viewer_->CurrentIndex() == 0;
        Key(first ? Qt::Key_Right : Qt::Key_Left);
        ASSERT_TRUE(Settle());
        Key(first ? Qt::Key_Left : Qt::Key_Right);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(viewer_->CurrentFile(), renamed);
        EXPECT_EQ(Shown(), QColor(Qt::green));
        ASSERT_TRUE(QFile::remove(renamed));
    }
}

TEST_F(FileOps, RenameOfANameThatIsNotUtf8) {
    const QByteArray raw = EncodeFileName(pics_) + "x\xe9 y.bmp";
    ASSERT_TRUE(test::WriteSolidBmpAtBytes(raw, 60, 40, Qt::yellow));
    const QString shown = DecodeFileName(raw);
    Start(shown);
    ASSERT_EQ(viewer_->CurrentFile(), shown);
    OnModal<TFilesRename>([](TFilesRename* w) {
        w->newNameEdit->clear();
        QTest::keyClicks(w->newNameEdit, QStringLiteral("plain"));
        QTest::keyClick(w->newNameEdit, Qt::Key_Return);
    });
    Key(Qt::Key_F2);
    struct stat st {};
    EXPECT_NE(::stat(raw.constData(), &st), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectListFollows(Pic("plain.bmp")));
    EXPECT_EQ(Shown(), QColor(Qt::yellow));
}

TEST_F(FileOps, RenameOntoAnotherFileIsRefusedAndEscKeepsTheName) {
    const QByteArray blue = FileBytes(Pic("c.bmp"));
    Start(Pic("b.bmp"));
    QString message;
    OnModal<TFilesRename>([&message](TFilesRename* w) {
        QTest::keyClicks(w->newNameEdit, QStringLiteral("c"));
        AnswerBox(Qt::Key_Return, &message);
        QTest::keyClick(w->newNameEdit, Qt::Key_Return);
    });
    Key(Qt::Key_F2);
    EXPECT_TRUE(message.contains(QStringLiteral("Failed to rename the file/folder.")));
    EXPECT_EQ(FileBytes(Pic("c.bmp")), blue);
    EXPECT_TRUE(IsExistingFile(Pic("b.bmp")));
    ASSERT_NO_FATAL_FAILURE(ExpectListFollows(Pic("b.bmp")));

    // The window stands 70 pixels below the picture's top, centred on it.
    const QRect view(viewer_->Imago()->mapToGlobal(QPoint(0, 0)), viewer_->Imago()->size());
    QRect placed;
    OnModal<TFilesRename>([&placed](TFilesRename* w) {
        placed = w->frameGeometry();
        QTest::keyClicks(w->newNameEdit, QStringLiteral("zzz"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    Key(Qt::Key_F2);
    EXPECT_EQ(placed.top(), view.top() + 70);
    EXPECT_NEAR(placed.center().x(), view.center().x(), 1);
    EXPECT_TRUE(IsExistingFile(Pic("b.bmp")));
    EXPECT_FALSE(IsExistingFile(Pic("zzz.bmp")));
}

TEST_F(FileOps, CopyThenMoveIntoANewFolderAsksAtTheClash) {
    Start(Pic("b.bmp"));
    // C: a relative destination is a folder under the shown one, made after a question.
    QString created;
    OnModal<TCopyMoveFolder>([&created](TCopyMoveFolder* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Copy \"b.bmp\" to Folder"));
        EXPECT_EQ(w->BntOK->text(), QStringLiteral("Copy (&C)"));
        QTest::keyClicks(w->FolderText, QStringLiteral("new -sub"));
        AnswerBox(Qt::Key_Return, &created);
        QTest::keyClick(w->FolderText, Qt::Key_Return);
    });
    Key(Qt::Key_C);
    ASSERT_TRUE(WaitForFileOperation());
    const QString sub = Pic("new -sub");
    EXPECT_TRUE(created.contains(QStringLiteral("Destination folder \"") + sub +
                                 QStringLiteral("\" does NOT exist.")));
    EXPECT_EQ(FileBytes(sub + QStringLiteral("/b.bmp")), FileBytes(Pic("b.bmp")));
    ASSERT_NO_FATAL_FAILURE(ExpectListFollows(Pic("b.bmp")));
    EXPECT_EQ(viewer_->FileList().Count(), 3);

    // M: the window offers the last destination; the copy already there is a clash. Cancel
    // keeps both files where they are.
    ASSERT_TRUE(test::WriteSolidBmp(sub + QStringLiteral("/b.bmp"), 10, 10, Qt::white));
    const QByteArray older = FileBytes(sub + QStringLiteral("/b.bmp"));
    const auto moveToHistory = [] {
        OnModal<TCopyMoveFolder>([](TCopyMoveFolder* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Move \"b.bmp\" to Folder"));
            EXPECT_EQ(w->BntOK->text(), QStringLiteral("Move (&M)"));
            EXPECT_TRUE(w->HisListView->hasFocus());
            // The mode's letter accepts while the history has the focus.
            QTest::keyClick(w->HisListView, Qt::Key_M);
        });
    };
    moveToHistory();
    Key(Qt::Key_M);
    ASSERT_TRUE(WaitForFileOperation());
    ASSERT_EQ(replaceAsked_.size(), 1u);
    EXPECT_EQ(replaceAsked_[0], sub + QStringLiteral("/b.bmp"));
    EXPECT_TRUE(IsExistingFile(Pic("b.bmp")));
    EXPECT_EQ(FileBytes(sub + QStringLiteral("/b.bmp")), older);
    ASSERT_NO_FATAL_FAILURE(ExpectListFollows(Pic("b.bmp")));

    // Replace: the file leaves, and the image that took its place is shown.
    replaceAnswer_ = scaReplace;
    const QByteArray moving = FileBytes(Pic("b.bmp"));
    moveToHistory();
    Key(Qt::Key_M);
    ASSERT_TRUE(WaitForFileOperation());
    EXPECT_FALSE(IsExistingFile(Pic("b.bmp")));
    EXPECT_EQ(FileBytes(sub + QStringLiteral("/b.bmp")), moving);
    ASSERT_NO_FATAL_FAILURE(ExpectListFollows(Pic("c.bmp")));
    EXPECT_EQ(viewer_->FileList().Count(), 2);
    EXPECT_EQ(Shown(), QColor(Qt::blue));
    EXPECT_EQ(form_->Settings()->CopyMove2HistoryStringText(), sub);
}

TEST_F(FileOps, AMoveToAFullFileSystemKeepsTheSource) {
    const test::TOtherFileSystem elsewhere(pics_);
    if (!elsewhere.Problem().isEmpty())
        GTEST_SKIP() << elsewhere.Problem().toStdString();
    const QDir other(elsewhere.Folder());
    const QString name = QStringLiteral("-far away.bmp");
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + name, 300, 200, Qt::magenta));
    const QByteArray bytes = FileBytes(pics_ + name);
    Start(pics_ + name);
    ChooseFolder(other.path());
    QString told;
    {
        // A disk that takes 16 KiB more, as `prlimit --fsize` makes it.
        test::TFileSizeLimit full(16384);
        AnswerBox(Qt::Key_Return, &told);
        Key(Qt::Key_M);
        ASSERT_TRUE(WaitForFileOperation());
    }
    EXPECT_TRUE(told.contains(QStringLiteral("Failed to move the file \"-far away.bmp\".")))
        << told.toStdString();
    EXPECT_EQ(FileBytes(pics_ + name), bytes);
    EXPECT_TRUE(QDir(other.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    ASSERT_NO_FATAL_FAILURE(ExpectListFollows(pics_ + name));
    EXPECT_EQ(Shown(), QColor(Qt::magenta));

    ChooseFolder(other.path());
    Key(Qt::Key_M);
    ASSERT_TRUE(WaitForFileOperation());
    EXPECT_FALSE(IsExistingFile(pics_ + name));
    EXPECT_EQ(FileBytes(other.path() + QLatin1Char('/') + name), bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectListFollows(Pic("a.bmp")));
}

// The copy runs on a worker behind its progress window while the window's thread goes on: Esc
// there stops it, a copy that fails is told, and closing the program while one runs stops it.
TEST_F(FileOps, ACopyRunsBehindItsProgressWindowWhichStopsItAndAFailureIsTold) {
    // Larger than the full disk below lets through.
    ASSERT_TRUE(test::WriteSolidBmp(Pic("b.bmp"), 300, 200, Qt::green));
    const QByteArray bytes = FileBytes(Pic("b.bmp"));
    for (const char* f : {"out", "full", "closed"})
        ASSERT_TRUE(QDir().mkpath(Path(f)));
    Start(Pic("b.bmp"));
    // The worker holds before the copy until let go or told to stop.
    std::mutex lock;
    std::condition_variable letGo;
    bool go = false;
    std::atomic<bool> held{false};
    TFImageViewer::FileOperationTestHook = [&](const std::function<bool()>& stopped) {
        held = true;
        std::unique_lock l(lock);
        while (!go && !stopped())
            letGo.wait_for(l, std::chrono::milliseconds(10));
    };
    ChooseFolder(Path("out"));
    Key(Qt::Key_C);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 20000));
    EXPECT_TRUE(viewer_->IsFileOperationPending());
    TMyProgressDialog* progress = viewer_->FileOperationProgress();
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(progress->Showing());
    EXPECT_EQ(progress->Window()->windowTitle(), QStringLiteral("Copying"));
    EXPECT_EQ(progress->Label()->text(), Path("out") + QLatin1Char('/'));
    EXPECT_FALSE(viewer_->isEnabled());
    QTest::keyClick(progress->Window(), Qt::Key_Escape);
    ASSERT_TRUE(WaitForFileOperation());
    EXPECT_FALSE(QFile::exists(Path("out/b.bmp")));
    EXPECT_TRUE(viewer_->isEnabled());

    {
        std::lock_guard l(lock);
        go = true;
    }
    ChooseFolder(Path("out"));
    Key(Qt::Key_C);
    ASSERT_TRUE(WaitForFileOperation());
    EXPECT_EQ(FileBytes(Path("out/b.bmp")), bytes);

    QString told;
    ChooseFolder(Path("full"));
    {
        test::TFileSizeLimit full(16384);
        AnswerBox(Qt::Key_Return, &told);
        Key(Qt::Key_C);
        ASSERT_TRUE(WaitForFileOperation());
    }
    EXPECT_TRUE(told.contains(QStringLiteral("Failed to copy the file \"b.bmp\".")))
        << told.toStdString();
    EXPECT_TRUE(QDir(Path("full"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());

    {
        std::lock_guard l(lock);
        go = false;
    }
    held = false;
    ChooseFolder(Path("closed"));
    Key(Qt::Key_C);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 20000));
    form_.reset();
    viewer_ = nullptr;
    EXPECT_TRUE(QDir(Path("closed"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

} // namespace
} // namespace orbipix
