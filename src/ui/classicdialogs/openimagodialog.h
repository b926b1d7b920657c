// The classic image open dialog: the file chooser with a preview beside it that shows the
// selected picture reduced to the preview's size, with three lines about it (size and depth, the
// file's date, its size and frame count), and a button that switches the preview on and off for
// this and every later dialog. The picture is read and reduced on a worker.
#pragma once

#include <cstdint>
#include <memory>

#include <QFileDialog>
#include <QString>

class QLabel;
class QToolButton;

namespace orbipix {

class TIEBitmap;
class TImagoView;
class TLargePreview;

// What the worker makes of a file for the preview.
struct TOpenPreview {
    std::shared_ptr<TIEBitmap> Picture; // null when the file cannot be shown
    QString Line1, Line2, Line3;
};

// Reads a picture and reduces it with the program's resampler to fit width x height (never
// enlarged); the three information lines come with it.
TOpenPreview MakeOpenPreview(const QString& path, int32_t width, int32_t height);

// Whether the program's file windows (Open, Save As) take the classic dialogs instead of the
// system's; off unless switched on.
bool UseClassicFileDialogs();
void SetUseClassicFileDialogs(bool on);

// "yyyy-mm-dd hh:nn:ss" of a time, and a file size with a blank before its unit.
QString PreviewFileSize(int64_t bytes);

class TOpenImagoDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TOpenImagoDialog(QWidget* owner = nullptr);
    ~TOpenImagoDialog() override;

    // Whether previews are wanted; one setting for all open dialogs, kept from the last one.
    static bool PreviewOn();
    static void SetPreviewOn(bool on);

    // Off in the save dialog, which shows no preview.
    bool PreviewEnabled = true;

    QToolButton* PreviewButton = nullptr;
    QWidget* PicturePanel = nullptr;
    TImagoView* ImagoView = nullptr;
    QLabel* PicLabel1 = nullptr;
    QLabel* PicLabel2 = nullptr;
    QLabel* PicLabel3 = nullptr;

    // The file shown (empty when nothing is), and whether a preview is being made.
    QString LastPreviewFile() const { return lastPreviewFile_; }
    bool PreviewBusy() const { return busy_; }
    // The previewed file at full size in the large preview window (a double click on the
    // preview opens it).
    void ShowLargePreview();
    TLargePreview* LargePreview() const { return largePreview_; }
    // The picture as shown (null when nothing is shown).
    TIEBitmap* PreviewPicture() const { return shown_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The folder shown and the first name typed in the name box (empty without a name).
    QString TypedPath() const;
    void SelectionChanged(const QString& path);
    void Shown(uint64_t serial, const QString& path, TOpenPreview preview);
    void ClearPreview();

    QString lastPreviewFile_;
    uint64_t serial_ = 0;
    bool busy_ = false;
    std::shared_ptr<TIEBitmap> shown_;
    // Set to false when the dialog goes, so that a late worker result is dropped.
    std::shared_ptr<bool> alive_;
    TLargePreview* largePreview_ = nullptr;
};

} // namespace orbipix
