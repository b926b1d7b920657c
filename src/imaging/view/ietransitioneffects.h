// The view's transition engine: plays a transition between the two frames the view prepared,
// stepping with the clock on a precise timer and showing each step in place of the view's own
// painting, which is held back until the end.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "imaging/view/imagoview.h"
#include "imaging/view/transitions/transitionframes.h"

namespace orbipix {

class TIETransitionEffects : public QObject, public TIETransitionEngine {
public:
    explicit TIETransitionEffects(TImagoView& view);
    ~TIETransitionEffects() override;

    bool Running() const override { return running_; }
    void PrepareBitmaps(int32_t width, int32_t height) override;
    QImage& CurrentFrame() override { return frames_.Current; }
    QImage& NextFrame() override { return frames_.Next; }
    void Start(int32_t effect, int32_t durationMs, TIEBitmap* source, int32_t option) override;
    void Stop() override;

    // The progress of the running transition, 0..1024.
    int32_t Progress() const { return progress_; }
    int32_t Type() const { return type_; }
    // Called with the milliseconds between two shown frames of a run (for frame-time logs).
    std::function<void(double)> OnFrameShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Tick();
    void DrawStep();

    TImagoView& view_;
    TIETransitionFrames frames_;
    QImage canvas_; // what the window shows while the transition runs
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastShown_ = -1;
    int32_t type_ = iettNone;
    int32_t duration_ = 1000;
    int32_t progress_ = 0;
    bool running_ = false;
    bool blended_ = false;
    bool firstTickDone_ = false;
    bool stepPending_ = false;
    double opacity_ = 1.0;
};

// Installs the factory that gives every view created from now on a transition engine.
void InstallTransitionEngine();

} // namespace orbipix
