// The sharpen and blur window's full-screen preview: the whole picture filtered once (on a
// worker, with progress), shown reduced to the screen or at a zoom on a borderless window over
// the window's monitor, with a small panel carrying the amount (and, for the unsharp mask, the
// radius), a compare button, zoom buttons and Close. Changing the amount there filters the whole
// picture again. User-interface thread only; the filtering itself is the window's.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orbipix {

class TIEBitmap;
class TImagoView;

class TFullScreenPreview : public QDialog {
    Q_OBJECT
public:
    // `original` and `originalReduced` stay with the caller and outlive the window.
    TFullScreenPreview(TIEBitmap* original, TIEBitmap* originalReduced, QWidget* owner);
    ~TFullScreenPreview() override;

    // A new whole result (full size and reduced to the screen), shown at the current zoom.
    void ShowResult(TIEBitmap* full, TIEBitmap* reduced);
    // The bar while the picture is being filtered (hidden at -1).
    void ShowProgress(int32_t percent);
    // Zoom 0: fitted (the reduced pictures); else the full-size picture at that zoom.
    void ZoomTo(double percent);
    void Fit();
    // Opens at a zoom of at least 100 % with a point of the picture in the middle.
    void OpenAt(double percent, QPoint centre);
    double FullZoom() const; // 0 while fitted
    // A press on the picture shows the unfiltered pixels (sharpen / blur only).
    bool CompareOnPress = true;
    bool ShowingOriginal() const { return showingOriginal_; }

    // The window lends its amount row (and, for the unsharp mask, its radius row) to the panel:
    // one set of controls, so the values, the number edits' keys and the X buttons are the
    // window's own. `Place` is a control's place in the window's settings panel, measured from
    // the panel's top and with the compare button's left at 7. The rows are given back
    // (unparented, hidden) by ReleaseRows; the caller puts them back into its layout.
    struct THostedControl {
        QWidget* Widget;
        QRect Place;
    };
    void HostRows(std::vector<THostedControl> rows, bool radiusRow);
    std::vector<QWidget*> ReleaseRows();
    // The compare button takes the size of the window's own.
    void SetCompareSize(QSize size);

    TImagoView* View() const { return view_; }
    QLabel* ZoomLabel() const { return zoomLabel_; }
    QPushButton* CompareButton() const { return compare_; }
    QPushButton* CloseButton() const { return close_; }
    QWidget* Panel() const { return panel_; }
    QProgressBar* Bar() const { return bar_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show(bool original);
    void ZoomIn();
    void ZoomOut();
    void UpdateZoomText();
    void PlacePanel();
    void Pinch(double factor, QPoint centre, bool begin);
    void UpdateCursor();

    TIEBitmap* original_;
    TIEBitmap* originalReduced_;
    TIEBitmap* full_ = nullptr;
    TIEBitmap* reduced_ = nullptr;
    bool fitted_ = true;
    bool showingOriginal_ = false;
    TImagoView* view_;
    QWidget* panel_;
    std::vector<THostedControl> hosted_;
    bool radiusRow_ = false;
    QSize compareSize_;
    // The picture is being filtered: the bar stays up until the result is in.
    bool busy_ = false;
    QPushButton* compare_;
    QPushButton* zoomIn_;
    QPushButton* zoomOut_;
    QLabel* zoomLabel_;
    QPushButton* close_;
    QProgressBar* bar_;
    // A double click or double tap closes the window after a short wait.
    QTimer* closeTimer_;
    double pinchBase_ = 100;
    QPointF pinchPoint_;
};

} // namespace orbipix
