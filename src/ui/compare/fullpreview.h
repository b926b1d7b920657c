// The full-screen before-and-after comparison: a borderless window over a whole monitor with
// the "Before" and "After" pictures side by side, the two file sizes, zoom buttons and a button
// that shows the "After" picture on the left while held. Both views follow each other; closing
// hands the zoom and the centre back to the opener. Also the two small controls it and the
// save-options window use: a panel a long touch does not turn into a right click, and a track
// bar whose thumb jumps to a click in its channel.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QFrame>
#include <QSlider>

class QLabel;
class QPushButton;
class QToolButton;

namespace orbipix {

class TIEBitmap;
class TImagoView;

// The zoom a key asks of the before-and-after pictures (A actual size, B or Space the fitting
// zoom, + and - a step, Ctrl+0 100 %, 1 to 9 that many hundred per cent, 0 fit), or -1 for a key
// that does not zoom. fitZoom is the fitting zoom, at most 100.
double PreviewKeyZoom(int key, Qt::KeyboardModifiers modifiers, double fitZoom, double currentZoom);

// A panel on which holding a finger or the pen down brings up no context menu, so that a held
// button inside it keeps working.
class TNoPressHoldPanel : public QFrame {
    Q_OBJECT
public:
    explicit TNoPressHoldPanel(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// A track bar on which a click in the channel moves the thumb straight under the pointer, and
// the same press drags it on.
class TImagoTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TImagoTrackBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TMyFullPreview : public QDialog {
    Q_OBJECT
public:
    explicit TMyFullPreview(QWidget* owner = nullptr);
    ~TMyFullPreview() override;

    // Given by the opener before showing: the pictures (the opener's, not copied; they must
    // outlive the window), the picture point under the middle of the opener's left view, its zoom
    // (made at least 100), the captions and the two file sizes as
    // the opener writes them.
    void SetPictures(TIEBitmap* before, TIEBitmap* after);
    int32_t CenterX = 0;
    int32_t CenterY = 0;
    double StartZoom = 100;
    QString OldFileSize = QStringLiteral("---");
    QString NewFileSize = QStringLiteral("---");
    QString BeforeCaption = QStringLiteral("Before");
    QString AfterCaption = QStringLiteral("After");
    // The monitor to cover; -1 (or one that is not there) for the owner's.
    int MonitorIndex = -1;

    // Handed back on closing: the picture point under the middle of the left view and the zoom
    // (at least 100).
    int32_t ResultCenterX = 0;
    int32_t ResultCenterY = 0;
    double ResultZoom = 100;

    QLabel* oldFileSizeText = nullptr;
    QLabel* NewFileSizeText = nullptr;
    QPushButton* BntClose = nullptr;
    TNoPressHoldPanel* ControlPanel = nullptr;
    QToolButton* BntOriginalSize = nullptr;
    QToolButton* BestFit = nullptr;
    QToolButton* BntOverPreview = nullptr;
    QToolButton* BntZoomIn = nullptr;
    QToolButton* BntZoomOut = nullptr;
    QLabel* LabelLeft = nullptr;
    QLabel* LabelRight = nullptr;
    QLabel* ZoomLabel = nullptr;
    TImagoView* Imago1 = nullptr;
    TImagoView* Imago2 = nullptr;
    TImagoView* Imago3 = nullptr;

    // The zoom at which the picture fits the left view, at most 5000 (100 when it fits).
    double FitZoom() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void Activate();
    void LayOut();
    void Follow(TImagoView* from);
    void ZoomLeft(double zoom);
    bool ViewKey(int key, Qt::KeyboardModifiers modifiers);
    void HoldCompare(bool held);

    QWidget* panel1_ = nullptr;
    QWidget* panel3_ = nullptr;
    QLabel* label3_ = nullptr;
    QLabel* label24_ = nullptr;
    bool activated_ = false;
    bool following_ = false;
};

} // namespace orbipix
