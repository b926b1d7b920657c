// The large preview of the open dialog: the previewed picture at full size in a window sized to
// it and the screen, zoomed by keys, the wheel and quick clicks, closed by Esc, a right or middle
// click or a double click. The full-size picture is read on a worker; the small preview's picture
// shows meanwhile.
#pragma once

#include <memory>

#include <QElapsedTimer>
#include <QPoint>

#include "common/widgets/wideforms.h"

class QTimer;

namespace orbipix {

class TIEBitmap;
class TImagoView;

class TLargePreview : public TTntForm {
    Q_OBJECT
public:
    // file: the picture to read at full size; shown: what the small preview shows (copied).
    TLargePreview(QWidget* owner, const QString& file, TIEBitmap* shown);
    ~TLargePreview() override;

    TImagoView* ImagoView = nullptr;
    // The full-size picture has arrived (or could not be read).
    bool Loaded() const { return loaded_; }

    double FitZoom() const;
    double FitIfLargerZoom() const;
    void ZoomTo(double zoom);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitWindow(int width, int height);
    void ZoomChanged();
    void ToggleFit();
    // Zooms to fit and keeps the picture fitted while the window's size settles.
    void Fit();

    QString file_;
    std::shared_ptr<bool> alive_;
    bool loaded_ = false;
    bool activated_ = false;
    // The picture shows at its fitting zoom (not zoomed by the user since).
    bool fitted_ = false;
    QPoint pressAt_{-1, -1};
    QElapsedTimer pressTick_;
    QTimer* clickTimer_ = nullptr;
};

} // namespace orbipix
