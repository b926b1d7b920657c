/*
 * Encodes the picture on a worker whenever the window first shows or its format or quality
 * changes, then writes the encoded bytes to a file and hands that file to the mail program.
 * Workers never touch widgets: they get copies of what they need and post their results back to
 * the application's thread, where the window may already be gone. A serial number drops results
 * that a newer encoding has overtaken, and two flags block sending while an encoding or a
 * hand-over is under way. The settings are stored on the way out. Old attachments are cleared by
 * age, since the mail program may still be reading recent ones.
 */
#include "editing/email/emailwindow.h"

#include <atomic>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/programsettings.h"
#include "common/workerkeeper.h"

namespace orbipix {
namespace {

// The e-mail windows' workers. An encoding cannot be stopped and the mail program takes the time
// it wants, so a window that goes does not wait for them on its thread; the process keeps their
// threads (workerkeeper.h) and ends them. Results reach the windows through this object, which
// belongs to the application: once it is gone none is posted any more, and the hand-overs are
// told to give up. Started on the application's thread.
class TEmailWorkers : public QObject {
public:
    // Posts a call to the application's thread, unless the application has gone.
    using TPost = std::function<void(std::function<void()>)>;
    using TWork = std::function<void(const TPost& post, const std::function<bool()>& stopped)>;

    // The QPointer turns null when the application deletes the object, so a dangling pointer is
    // never returned.
    static TEmailWorkers* Instance() {
        static QPointer<TEmailWorkers> instance;
        if (!instance)
            instance = new TEmailWorkers(QCoreApplication::instance());
        return instance;
    }

    // Runs the work on a kept thread, or at once on the calling thread when none can be started.
    // In both cases posted calls are queued, so they run only after control is back in the event
    // loop.
    void Run(TWork work) {
        // The thread holds the shared state by its own pointer and not through this object, which
        // may be deleted while the work still runs.
        const std::shared_ptr<TShared> shared = shared_;
        const bool started = TWorkerKeeper::Start([shared, work] {
            const TPost post = [shared](std::function<void()> call) {
                // The lock spans the test and the posting, so the destructor cannot clear the
                // owner between the two.
                std::lock_guard lock(shared->Lock);
                if (shared->Owner)
                    QMetaObject::invokeMethod(shared->Owner, std::move(call), Qt::QueuedConnection);
            };
            work(post, [shared] { return shared->Stopping.load(); });
        });
        if (!started) {
            // No thread to be had: the work runs here.
            const TPost post = [this](std::function<void()> call) {
                QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
            };
            work(post, [] { return false; });
        }
    }

    // Waits for a posting in progress, then bars later ones. The flag is what a hand-over sees
    // through its stopped function.
    ~TEmailWorkers() override {
        std::lock_guard lock(shared_->Lock);
        shared_->Owner = nullptr;
        shared_->Stopping.store(true);
    }

private:
    explicit TEmailWorkers(QObject* parent) : QObject(parent) { shared_->Owner = this; }

    struct TShared {
        std::mutex Lock;
        QObject* Owner = nullptr; // guarded by Lock
        std::atomic<bool> Stopping{false};
    };
    std::shared_ptr<TShared> shared_ = std::make_shared<TShared>();
};

} // namespace

// Looks at plain and hidden files directly in the folder, not in subfolders, and counts only those
// really removed. An empty name must return early because QDir would take it as the working
// directory.
int RemoveOldEmailAttachments(const QString& folder) {
    if (folder.isEmpty())
        return 0;
    // A file exactly 3600 seconds old is still kept; it must be older to go.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-kEmailAttachmentKeepSeconds);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    int removed = 0;
    for (const QFileInfo& file : files)
        if (file.lastModified() < before && QFile::remove(file.absoluteFilePath()))
            ++removed;
    return removed;
}

void RemoveOldEmailAttachmentsLater(const QString& folder, QObject* context,
                                    std::function<void(int)> done) {
    // The context is looked at only in the posted call, on the application's thread, so a window
    // closed meanwhile just loses the answer.
    QPointer<QObject> alive(context);
    TEmailWorkers::Instance()->Run(
        [folder, alive, done = std::move(done)](const TEmailWorkers::TPost& post,
                                                const std::function<bool()>&) {
            const int removed = RemoveOldEmailAttachments(folder);
            if (done)
                post([alive, done, removed] {
                    if (alive)
                        done(removed);
                });
        });
}

// Builds the controls and sets the remembered choices before the change signals are connected.
// Nothing is encoded here; the first showing does that.
TEmailWindow::TEmailWindow(TEmailOpener opener, QWidget* owner)
    : QDialog(owner), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("EmailWindow"));
    setWindowTitle(QStringLiteral("Email"));
    // An opener that gives its own Send replaces the mail program entirely.
    if (!opener_.Send)
        opener_.Send = [](const TMailMessage& m, const std::function<bool()>& stopped) {
            return SendMail(m, QStringLiteral("xdg-email"), stopped);
        };
    auto* root = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Preview"), this);
    auto* gl = new QVBoxLayout(group);
    auto* scroll = new QScrollArea(group);
    scroll->setAlignment(Qt::AlignCenter);
    // The preview lies on the fields' colour: white, or dark in the dark theme.
    scroll->setBackgroundRole(QPalette::Base);
    preview_ = new QLabel(scroll);
    preview_->setBackgroundRole(QPalette::Base);
    preview_->setAutoFillBackground(true);
    preview_->setObjectName(QStringLiteral("ImagoView1"));
    scroll->setWidget(preview_);
    scroll->setWidgetResizable(false);
    gl->addWidget(scroll);
    root->addWidget(group, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("File Format:"), this));
    formatList_ = new QComboBox(this);
    formatList_->setObjectName(QStringLiteral("FormatList"));
    for (int i = 0; i < 6; ++i)
        formatList_->addItem(EmailFormatText(TEmailFormat(i)));
    row->addWidget(formatList_);
    label3_ = new QLabel(QStringLiteral("Quality:"), this);
    row->addWidget(label3_);
    qualityList_ = new QComboBox(this);
    qualityList_->setObjectName(QStringLiteral("QualityList"));
    for (int32_t q : EmailQualities())
        qualityList_->addItem(QString::number(q));
    row->addWidget(qualityList_);
    row->addWidget(new QLabel(QStringLiteral("Filename:"), this));
    filename_ = new QLineEdit(this);
    filename_->setObjectName(QStringLiteral("FilenameTxt"));
    row->addWidget(filename_, 1);
    filesize_ = new QLabel(this);
    filesize_->setObjectName(QStringLiteral("Filesize"));
    filesize_->setMinimumWidth(80);
    row->addWidget(filesize_);
    bntSend_ = new QPushButton(QStringLiteral("Send Email"), this);
    QFont bold = bntSend_->font();
    bold.setBold(true);
    bntSend_->setFont(bold);
    bntSend_->setDefault(true);
    bntCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    row->addWidget(bntSend_);
    row->addWidget(bntCancel_);
    root->addLayout(row);

    TProgramSettings* s = opener_.Settings;
    // Without settings the format is JPG (2); a stored number outside 0 to 5 becomes PNG (3).
    int32_t format = s ? s->EmailFormat() : 2;
    if (format < 0 || format > 5)
        format = 3;
    // The setting is an index into the quality list, not a quality: 7 stands for 90. An index
    // outside the list falls back to that one.
    int32_t quality = s ? s->JPEGEmailQuality() : kDefaultEmailQuality;
    if (quality < 0 || quality >= int32_t(EmailQualities().size()))
        quality = kDefaultEmailQuality;
    formatList_->setCurrentIndex(format);
    qualityList_->setCurrentIndex(quality);
    // Called by hand because the signal is not connected yet; it sets the file name and hides the
    // quality list where it does not apply.
    FormatChanged();
    connect(formatList_, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
    connect(qualityList_, &QComboBox::currentIndexChanged, this, [this] {
        if (shown_)
            Encode();
    });
    connect(bntSend_, &QPushButton::clicked, this, [this] { BntSendClick(); });
    connect(bntCancel_, &QPushButton::clicked, this, [this] { close(); });
    resize(740, 500);
}

TEmailWindow::~TEmailWindow() = default;

// Puts the offered name back with the new extension, so a name typed before is lost. The quality
// choice is visible only for JPEG.
void TEmailWindow::FormatChanged() {
    const auto format = TEmailFormat(formatList_->currentIndex());
    label3_->setVisible(format == TEmailFormat::Jpg);
    qualityList_->setVisible(format == TEmailFormat::Jpg);
    filename_->setText(EmailFileName(opener_.CurrentFile, format));
    if (shown_)
        Encode();
}

void TEmailWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Showing the window again must not encode a second time.
    if (!shown_) {
        shown_ = true;
        Encode();
    }
}

// Starts an encoding of the current choice and blocks sending until its result is in. A running
// one is not stopped, only overtaken by the higher serial number.
void TEmailWindow::Encode() {
    encoding_ = true;
    bntSend_->setEnabled(false);
    filesize_->setText(QStringLiteral("..."));
    const int32_t serial = ++serial_;
    // The worker gets copies of the picture and the numbers, as it may outlive the window.
    const QImage picture = opener_.Picture;
    const int32_t dpiX = opener_.DpiX, dpiY = opener_.DpiY;
    const auto format = TEmailFormat(formatList_->currentIndex());
    bool number = false;
    int32_t quality = qualityList_->currentText().toInt(&number);
    if (!number)
        quality = 90;
    QPointer<TEmailWindow> self(this);
    TEmailWorkers::Instance()->Run(
        [=](const TEmailWorkers::TPost& post, const std::function<bool()>&) {
            TEmailAttachment result = EncodeEmailAttachment(picture, dpiX, dpiY, format, quality);
            post([self, serial, result] {
                // With two quick changes the serials are 1 and 2: whichever worker ends first,
                // only the result of 2 passes, and only that one enables the button again.
                if (!self || serial != self->serial_)
                    return;
                self->encoding_ = false;
                self->bntSend_->setEnabled(true);
                // A failed encoding keeps the previous preview and size.
                if (result.Ok()) {
                    self->attachment_ = result.Bytes;
                    self->previewImage_ = result.Preview;
                    self->ShowPreview();
                }
                self->filesize_->setText(EmailSizeText(int64_t(self->attachment_.size())));
                emit self->Encoded();
            });
        });
}

void TEmailWindow::ShowPreview() {
    preview_->setPixmap(QPixmap::fromImage(previewImage_));
    preview_->adjustSize();
}

void TEmailWindow::Inform(const QString& text) {
    QMessageBox::information(this, windowTitle(), text);
}

// Checks the name, writes the attachment to the folder and starts the hand-over. Each failure
// before the window hides leaves it open, so the user can try again.
void TEmailWindow::BntSendClick() {
    if (encoding_ || sending_)
        return;
    const QString name = filename_->text().trimmed();
    // The name must stay a name in the folder: no folder parts, nothing that climbs out.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..")) {
        Inform(QStringLiteral("Filename is invalid"));
        filename_->setFocus();
        return;
    }
    const QString folder = opener_.EmailFolder;
    // mkdir makes only the last folder of the path; a missing parent ends in the message below.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
        Inform(QStringLiteral("Email Folder cannot be created."));
        return;
    }
    RemoveOldEmailAttachments(folder);
    const QString path = QDir(folder).filePath(name);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write does
    // not leave half an attachment under the name.
    QSaveFile file(path);
    if (attachment_.empty() || !file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(attachment_.data()), qint64(attachment_.size())) !=
            qint64(attachment_.size()) ||
        !file.commit()) {
        Inform(QStringLiteral("Failed to prepare the attachment."));
        return;
    }
    // The window disappears while the mail program works but must live on to receive the result;
    // closeEvent refuses to close it as long as sending_ is set.
    hide();
    sending_ = true;
    TMailMessage message;
    message.Attachments << QFileInfo(path).absoluteFilePath();
    const auto send = opener_.Send;
    QPointer<TEmailWindow> self(this);
    TEmailWorkers::Instance()->Run([self, send, message](const TEmailWorkers::TPost& post,
                                                         const std::function<bool()>& stopped) {
        // Blocks the worker until the mail program's starter answers, which is why it is not
        // called on the window's thread.
        const TMailResult result = send(message, stopped);
        post([self, result] {
            if (!self)
                return;
            // Must be cleared before the close below, which closeEvent would otherwise refuse.
            self->sending_ = false;
            QString text;
            if (!result.Ok) {
                text =
                    QStringLiteral("Error in sending images: %1 (#%2).")
                        .arg(result.Message.isEmpty() ? MailErrorText(result.Code) : result.Message)
                        .arg(result.Code);
                // The window itself is hidden, so the message gets its parent as owner.
                QMessageBox::critical(self->parentWidget(), self->windowTitle(), text);
            }
            // Closing a hidden dialog does not pass through done(), so the settings are stored
            // here.
            self->StoreSettings();
            emit self->Sent(result.Ok, text);
            self->close();
        });
    });
}

void TEmailWindow::closeEvent(QCloseEvent* event) {
    if (sending_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Every way out (Cancel, Esc, the close box, a send) remembers the format and the quality.
void TEmailWindow::done(int result) {
    StoreSettings();
    QDialog::done(result);
}

// Both values are list indexes, matching what the constructor reads back.
void TEmailWindow::StoreSettings() {
    if (opener_.Settings) {
        opener_.Settings->SetEmailFormat(formatList_->currentIndex());
        opener_.Settings->SetJPEGEmailQuality(qualityList_->currentIndex());
    }
}

} // namespace orbipix
