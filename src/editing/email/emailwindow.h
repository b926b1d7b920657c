// The E-mail window: the shown picture (or its selected part) encoded in a chosen format, the
// encoded result previewed with its size, written under an editable name into the "Email"
// folder of the settings and handed to the user's mail program as an attachment. Encoding and
// the hand-over run on a worker; the window answers meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QThread>

#include "editing/email/emailattachment.h"
#include "platform/desktop/mailclient.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orbipix {

class TProgramSettings;

struct TEmailOpener {
    TProgramSettings* Settings = nullptr;
    QImage Picture;
    int32_t DpiX = 96, DpiY = 96;
    QString CurrentFile;
    // The folder the attachment is written to (created when missing).
    QString EmailFolder;
    // Hands the message over (default: xdg-email), on a worker; stopped tells that the program
    // is ending and nobody waits for the answer.
    std::function<TMailResult(const TMailMessage&, const std::function<bool()>& stopped)> Send;
};

class TEmailWindow : public QDialog {
    Q_OBJECT
public:
    TEmailWindow(TEmailOpener opener, QWidget* owner);
    ~TEmailWindow() override;

    void BntSendClick();
    void done(int result) override;
    bool IsEncoding() const { return encoding_; }
    bool IsSending() const { return sending_; }
    const std::vector<uint8_t>& Attachment() const { return attachment_; }
    QImage PreviewImage() const { return previewImage_; }

    QComboBox* FormatList() const { return formatList_; }
    QComboBox* QualityList() const { return qualityList_; }
    QLineEdit* FilenameTxt() const { return filename_; }
    QLabel* Filesize() const { return filesize_; }
    QPushButton* BntSend() const { return bntSend_; }

signals:
    void Encoded();
    // After a hand-over: the message shown (empty on success).
    void Sent(bool ok, const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormatChanged();
    void Encode();
    void ShowPreview();
    void Inform(const QString& text);
    void StoreSettings();

    TEmailOpener opener_;
    std::vector<uint8_t> attachment_;
    QImage previewImage_;
    bool shown_ = false;
    bool encoding_ = false;
    bool sending_ = false;
    // The latest encoding: an older one's result is dropped.
    int32_t serial_ = 0;
    QLabel* preview_ = nullptr;
    QComboBox* formatList_ = nullptr;
    QLabel* label3_ = nullptr;
    QComboBox* qualityList_ = nullptr;
    QLineEdit* filename_ = nullptr;
    QLabel* filesize_ = nullptr;
    QPushButton* bntSend_ = nullptr;
    QPushButton* bntCancel_ = nullptr;
};

// Removes attachments left in the folder by earlier sends (the mail program reads them after
// xdg-email returns, so a file is kept until it is over an hour old); returns how many went.
int RemoveOldEmailAttachments(const QString& folder);
// The same on a worker (the folder may hold many files): `done`, when given, is called with the
// count on the thread of `context` unless that has gone by then.
void RemoveOldEmailAttachmentsLater(const QString& folder, QObject* context,
                                    std::function<void(int)> done = {});
// How long an attachment is kept for the mail program to read it.
inline constexpr int kEmailAttachmentKeepSeconds = 3600;

} // namespace orbipix
