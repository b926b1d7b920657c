// The e-mail attachment and window: each format encoded and read back, the xdg-email call built
// with its arguments (the hand-over recorded by a stand-in), names and folders refused clearly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "editing/editingtest.h"
#include "editing/email/emailattachment.h"
#include "editing/email/emailwindow.h"
#include "platform/desktop/mailclient.h"

namespace orbipix {
namespace {

// The red rises from left to right and the green from top to bottom over a fixed blue of 60, so a
// pixel tells its place and a mirrored or turned result shows. At 64 by 48, pixel (60, 2) has red
// 60 * 255 / 64 = 239 and green 10, and pixel (2, 45) has red 7 and green 239. The thresholds of
// 180 below leave lossy formats room.
QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 60));
    return image;
}

TEST(EmailAttachment, EachFormatEncodesAndReadsBackThePicture) {
    const QImage picture = Picture(64, 48);
    struct {
        TEmailFormat Format;
        const char* Magic;
    } const cases[] = {{TEmailFormat::Bmp, "BM"},       {TEmailFormat::Gif, "GIF8"},
                       {TEmailFormat::Jpg, "\xFF\xD8"}, {TEmailFormat::Png, "\x89PNG"},
                       {TEmailFormat::Tif, "II*"},      {TEmailFormat::Pdf, "%PDF"}};
    // Each format's leading bytes are checked apart from its preview, so a picture encoded in the
    // wrong format fails even if it reads back well.
    for (const auto& c : cases) {
        const TEmailAttachment a = EncodeEmailAttachment(picture, 150, 150, c.Format, 90);
        ASSERT_TRUE(a.Ok()) << EmailFormatText(c.Format).toStdString() << a.Error.toStdString();
        // Eight bytes cover the longest signature in the table; the min keeps the read inside a
        // shorter result.
        const QByteArray head(reinterpret_cast<const char*>(a.Bytes.data()),
                              int(std::min<size_t>(a.Bytes.size(), 8)));
        EXPECT_TRUE(head.startsWith(c.Magic)) << EmailFormatText(c.Format).toStdString();
        // A wrong size stops the test here, since the pixel reads below need coordinates inside
        // the preview.
        ASSERT_EQ(a.Preview.size(), QSize(64, 48)) << EmailFormatText(c.Format).toStdString();
        // Top right is red, bottom left green, whatever the format's losses.
        EXPECT_GT(qRed(a.Preview.pixel(60, 2)), 180);
        EXPECT_GT(qGreen(a.Preview.pixel(2, 45)), 180);
    }
    // The PDF's page is the picture's print size: 64 / 150 x 72 = 31 points wide.
    const TEmailAttachment pdf = EncodeEmailAttachment(picture, 150, 150, TEmailFormat::Pdf, 30);
    const QByteArray text(reinterpret_cast<const char*>(pdf.Bytes.data()), int(pdf.Bytes.size()));
    // The height follows the same way: 48 / 150 x 72 = 23.04, so 23 points. The pattern allows any
    // spacing a PDF writer may put between the numbers.
    EXPECT_TRUE(QString::fromLatin1(text).contains(
        QRegularExpression(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+31\\s+23\\s*\\]"))));
    // A null picture comes back as a failed attachment, not as an empty file.
    EXPECT_FALSE(EncodeEmailAttachment(QImage(), 96, 96, TEmailFormat::Png, 90).Ok());
}

TEST(EmailAttachment, SizesAndNames) {
    // Sizes round up to whole kilobytes, so a single byte already shows as 1KB while exactly 1024
    // stays at 1KB. 1264640 is 1235 * 1024 and shows the thousands separator.
    EXPECT_EQ(EmailSizeText(1), QStringLiteral("1KB"));
    EXPECT_EQ(EmailSizeText(1024), QStringLiteral("1KB"));
    EXPECT_EQ(EmailSizeText(1264640), QStringLiteral("1,235KB"));
    EXPECT_EQ(EmailFileName(QStringLiteral("/p/Beach.tif"), TEmailFormat::Png),
              QStringLiteral("Beach.png"));
    // Without a current file there is no base name, and the extension alone is left.
    EXPECT_EQ(EmailFileName(QString(), TEmailFormat::Jpg), QStringLiteral(".jpg"));
}

TEST(MailClient, RecipientsAttachmentsAndTextsAreSeparateArguments) {
    TMailMessage m;
    m.Subject = QStringLiteral("Hi; $(touch x)");
    m.Recipients = {QStringLiteral("a@x.org"), QStringLiteral("cc: b@x.org"),
                    QStringLiteral("BCC:c@x.org"), QStringLiteral("ccd@x.org")};
    m.Attachments = {QStringLiteral("/tmp/-a b.png")};
    QString error;
    EXPECT_EQ(MailArguments(m, &error),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--cc"),
                           QStringLiteral("b@x.org"), QStringLiteral("--bcc"),
                           QStringLiteral("c@x.org"), QStringLiteral("--subject"), m.Subject,
                           QStringLiteral("--attach"), QStringLiteral("/tmp/-a b.png"),
                           QStringLiteral("a@x.org"), QStringLiteral("ccd@x.org")}));
    // A recipient that starts with dashes would be read by the mail program as an option, so the
    // whole call is refused: no arguments, and an error text.
    m.Recipients = {QStringLiteral("--help")};
    EXPECT_TRUE(MailArguments(m, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // The bad recipient is taken out first, so that the relative attachment path is the only
    // reason left for a refusal.
    m.Recipients.clear();
    m.Attachments = {QStringLiteral("relative.png")};
    EXPECT_TRUE(MailArguments(m, &error).isEmpty());
}

// Runs each window test against a private temporary folder that holds the stub program, its
// records and the attachments. The settings are lent to the window as a plain pointer, so a window
// must go before the fixture does.
class EmailWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldPath_ = qgetenv("PATH");
        stubs_ = dir_.filePath(QStringLiteral("bin"));
        QDir().mkpath(stubs_);
        // PATH is replaced, not extended, so a mail program installed on the machine cannot be
        // started by a test. It belongs to the whole process, which is why TearDown puts it back.
        qputenv("PATH", stubs_.toUtf8());
    }
    void TearDown() override { qputenv("PATH", oldPath_); }

    // A stand-in xdg-email: records its arguments, one a line, and what the attachment holds.
    void AddMailStub(int exitCode) {
        QFile f(QDir(stubs_).filePath(QStringLiteral("xdg-email")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray record = dir_.filePath(QStringLiteral("calls.txt")).toUtf8();
        // The first loop writes one argument a line; the second looks for --attach and counts the
        // bytes of the path after it while the call is running. wc needs its full path because
        // PATH holds nothing but the stub folder.
        f.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record +
            "'; done\nwhile [ $# -gt 0 ]; do [ \"$1\" = --attach ] && /usr/bin/wc -c < \"$2\" > '" +
            record + ".size'; shift; done\nexit " + QByteArray::number(exitCode) + "\n");
        // The script has to be written out and closed before it is run: Linux refuses to execute a
        // file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // No record file means the stub was never run, which reads as an empty list.
    QStringList Calls() {
        QFile f(dir_.filePath(QStringLiteral("calls.txt")));
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    }

    std::unique_ptr<TEmailWindow> Open(const QString& currentFile) {
        TEmailOpener opener;
        opener.Settings = settings_.get();
        opener.Picture = Picture(120, 80);
        opener.CurrentFile = currentFile;
        opener.EmailFolder = dir_.filePath(QStringLiteral("Email"));
        auto window = std::make_unique<TEmailWindow>(std::move(opener), nullptr);
        // The spy is set up before show() so that the first encoding cannot finish unseen. Callers
        // get a window whose attachment is ready.
        QSignalSpy encoded(window.get(), &TEmailWindow::Encoded);
        window->show();
        EXPECT_TRUE(encoded.wait(20000));
        return window;
    }

    QTemporaryDir dir_;
    QString stubs_;
    QByteArray oldPath_;
    std::unique_ptr<TProgramSettings> settings_ = test::DefaultSettings();
};

TEST_F(EmailWindowTest, SendHandsTheEncodedFileToTheMailProgram) {
    AddMailStub(0);
    // The stored 9 and 12 show as PNG and 90. After the send the settings hold 2 for JPG and 7 for
    // the quality, which still stands at 90.
    settings_->SetEmailFormat(9);
    settings_->SetJPEGEmailQuality(12);
    auto window = Open(QStringLiteral("/pics/Beach party.tif"));
    EXPECT_EQ(window->FormatList()->currentText(), QStringLiteral("PNG"));
    EXPECT_EQ(window->QualityList()->currentText(), QStringLiteral("90"));
    EXPECT_FALSE(window->QualityList()->isVisible());
    EXPECT_EQ(window->FilenameTxt()->text(), QStringLiteral("Beach party.png"));

    // A change of format encodes again in the background, so the new size may be read only after
    // this second signal.
    QSignalSpy encoded(window.get(), &TEmailWindow::Encoded);
    window->FormatList()->setCurrentText(QStringLiteral("JPG"));
    ASSERT_TRUE(encoded.wait(20000));
    EXPECT_TRUE(window->QualityList()->isVisible());
    EXPECT_EQ(window->FilenameTxt()->text(), QStringLiteral("Beach party.jpg"));
    const size_t bytes = window->Attachment().size();
    EXPECT_EQ(window->Filesize()->text(), EmailSizeText(int64_t(bytes)));

    QSignalSpy sent(window.get(), &TEmailWindow::Sent);
    QTest::mouseClick(window->BntSend(), Qt::LeftButton);
    ASSERT_TRUE(sent.wait(20000));
    EXPECT_TRUE(sent.at(0).at(0).toBool());
    const QString attached = dir_.filePath(QStringLiteral("Email/Beach party.jpg"));
    // No recipient or subject was given, so only the attachment follows --utf8, its blank kept
    // within one argument.
    EXPECT_EQ(Calls(),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--attach"), attached}));
    QFile size(dir_.filePath(QStringLiteral("calls.txt.size")));
    ASSERT_TRUE(size.open(QIODevice::ReadOnly));
    // The mail program must find the very bytes the window showed; wc may pad its number with
    // blanks.
    EXPECT_EQ(size.readAll().trimmed().toULongLong(), bytes);
    EXPECT_EQ(settings_->EmailFormat(), 2);
    EXPECT_EQ(settings_->JPEGEmailQuality(), 7);
}

TEST_F(EmailWindowTest, BadNamesAndAFailedHandOverAreSaid) {
    AddMailStub(3);
    auto window = Open(QStringLiteral("/pics/a.png"));
    struct {
        const char* Name;
        const char* Message;
    } const cases[] = {{"   ", "Filename is invalid"},
                       {"../../escape.png", "Filename is invalid"},
                       {"..", "Filename is invalid"}};
    for (const auto& c : cases) {
        window->FilenameTxt()->setText(QString::fromUtf8(c.Name));
        QString shown;
        // BntSendClick blocks inside the message box, so the answer is queued beforehand and runs
        // in the box's own event loop.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        window->BntSendClick();
        EXPECT_EQ(shown, QString::fromUtf8(c.Message)) << c.Name;
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_TRUE(Calls().isEmpty());

    window->FilenameTxt()->setText(QStringLiteral("a.png"));
    QSignalSpy sent(window.get(), &TEmailWindow::Sent);
    // This box comes only after the mail program has failed, at a moment not known here, so a
    // repeating timer looks for it every 20 ms.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    closer.start(20);
    window->BntSendClick();
    ASSERT_TRUE(sent.wait(20000));
    EXPECT_FALSE(sent.at(0).at(0).toBool());
    // The number in the message is the stub's exit code, 3.
    EXPECT_EQ(sent.at(0).at(1).toString(),
              QStringLiteral("Error in sending images: No mail program is set up (#3)."));
}

TEST_F(EmailWindowTest, EscapeClosesWithoutSendingAndKeepsTheChoice) {
    AddMailStub(0);
    auto window = Open(QStringLiteral("/pics/a.png"));
    window->FormatList()->setCurrentText(QStringLiteral("BMP"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // Escape still stores the chosen format, 0 for BMP, though nothing is sent.
    EXPECT_EQ(settings_->EmailFormat(), 0);
    EXPECT_TRUE(Calls().isEmpty());
}

// The hand-over waits on a worker that the window does not own: a window that goes while the
// mail program has not answered goes at once, and the late answer reaches nobody.
TEST_F(EmailWindowTest, AWindowGoesWithoutWaitingForItsHandOver) {
    std::mutex lock;
    std::condition_variable letGo;
    bool go = false;
    std::atomic<bool> handingOver{false};
    std::atomic<bool> answered{false};
    TEmailOpener opener;
    opener.Settings = settings_.get();
    opener.Picture = Picture(120, 80);
    opener.CurrentFile = QStringLiteral("/pics/a.png");
    opener.EmailFolder = dir_.filePath(QStringLiteral("Email"));
    // Takes the place of the mail program and holds the worker until the test sets go or the
    // window's side asks it to stop. Nothing notifies letGo for a stop, so the wait wakes every 10
    // ms to ask stopped().
    opener.Send = [&](const TMailMessage& message, const std::function<bool()>& stopped) {
        EXPECT_EQ(message.Attachments.size(), 1);
        handingOver = true;
        std::unique_lock l(lock);
        while (!go && !stopped())
            letGo.wait_for(l, std::chrono::milliseconds(10));
        answered = true;
        return TMailResult{true, 0, {}};
    };
    auto window = std::make_unique<TEmailWindow>(std::move(opener), nullptr);
    QSignalSpy encoded(window.get(), &TEmailWindow::Encoded);
    window->show();
    ASSERT_TRUE(encoded.wait(20000));
    bool sent = false;
    QObject::connect(window.get(), &TEmailWindow::Sent, [&sent] { sent = true; });
    window->BntSendClick();
    // The window may go only once the worker is inside Send; earlier, the test would not cover a
    // hand-over under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return handingOver.load(); }, 20000));
    EXPECT_TRUE(window->IsSending());
    window.reset();
    // go is still false here, so reset() has returned without waiting for the answer.
    EXPECT_FALSE(answered);
    {
        std::lock_guard l(lock);
        go = true;
    }
    letGo.notify_all();
    // The worker uses lock, letGo and go by reference, so they must last until it has left its
    // loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, 20000));
    // Events already queued are delivered now, so a late Sent would be noticed before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sent);
}

// Attachments the mail program has had an hour to read go; younger ones, and other folders'
// files, stay.
TEST(EmailAttachments, OldOnesAreRemovedOnAWorker) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Email"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    const auto write = [&](const QString& name, int ageSeconds) {
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("picture");
        // Written out first: the write would give the file the time of now again.
        ASSERT_TRUE(f.flush());
        // The file's time is moved back by ageSeconds, which makes it look old without any
        // waiting.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                  QFileDevice::FileModificationTime));
    };
    write(QStringLiteral("sent yesterday.jpg"), 86400);
    // Two minutes past the limit, and hidden, so the removal must also look at names that start
    // with a dot.
    write(QStringLiteral(".hidden old.png"), kEmailAttachmentKeepSeconds + 120);
    write(QStringLiteral("just sent.jpg"), 60);
    write(QStringLiteral("inner/old too.jpg"), 86400);
    QObject context;
    // Zero is a valid count, so -1 stands for a callback that has not come yet.
    int removed = -1;
    RemoveOldEmailAttachmentsLater(folder, &context, [&](int count) { removed = count; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed >= 0; }, 20000));
    EXPECT_EQ(removed, 2);
    // Hidden files are listed too, or a leftover ".hidden old.png" would go unnoticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("just sent.jpg")});
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/inner/old too.jpg")));
    // A folder that is not there is no error.
    removed = -1;
    RemoveOldEmailAttachmentsLater(dir.filePath(QStringLiteral("none")), &context,
                                   [&](int count) { removed = count; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed >= 0; }, 20000));
    EXPECT_EQ(removed, 0);
}

} // namespace
} // namespace orbipix
