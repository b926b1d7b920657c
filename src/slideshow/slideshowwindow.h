// The slide show: a borderless full-screen window over the main window's monitor that shows the
// viewer's pictures one after the other, by its timer or by keys and mouse, in list or shuffled
// order, with transition effects from the user's list, a text overlay and music.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "common/graphicstypes.h"
#include "slideshow/slideprepare.h"
#include "slideshow/slidesource.h"

namespace orbipix {

class TImagoView;
class TKeepAwake;
class TMusicPlayer;
class TMusicBackend;
class TProgramSettings;

struct TSlideShowOptions {
    int32_t SlideDelay = 0; // ms between slides; 0: manual stepping
    bool RandomOrder = false;
    bool PlayEffects = true;
    bool LoopShow = false;
    TColor Color = 0; // the slides' background
    std::vector<int32_t> Effects{1};
    int32_t TransitionalTime = 0; // -2..2
    bool AutoPlay = true;         // manual steps are immediate (else a moment later, with effect)
    bool Smooth = true;
    TResampleFilter Filter = rfFastLinear; // the viewer's, for slides made smaller or larger
    bool Stretch = true;                   // small pictures are enlarged to the screen too
    bool CropToFit = false;                // with Stretch: the picture is cut to the screen's shape
    bool ShowNumber = false;
    bool ShowDate = false;
    QStringList Music; // the songs, in the order they play
    // Where the show stores its overlay's settings when it is made (none: not stored).
    TProgramSettings* Settings = nullptr;
};

// The options as the settings give them; `songs` are the music list's paths.
TSlideShowOptions SlideShowOptionsFromSettings(const TProgramSettings& settings,
                                               const QStringList& songs);

class TFSlideShow : public QWidget {
    Q_OBJECT
public:
    // musicBackend: null for Qt Multimedia's player; the window takes it.
    TFSlideShow(TSlideSource& source, TSlideShowOptions options, QWidget* parent = nullptr,
                TMusicBackend* musicBackend = nullptr);
    ~TFSlideShow() override;

    // Covers `screenOf`'s monitor, shows the first slide and starts the timers and the music.
    void Start(QWidget* screenOf = nullptr);

    TImagoView* View() const { return view_; }
    TMusicPlayer* Music() const { return music_.get(); }
    bool IsPaused() const { return paused_; }
    int32_t SlideDelay() const { return options_.SlideDelay; }
    // The overlay of the slide shown now ("" for none).
    const QString& OverlayText() const { return overlayText_; }
    // The transition type of the last slide change (0 for none).
    int32_t LastTransition() const { return lastTransition_; }
    // The program's message box; tests replace it.
    std::function<void(QWidget* owner, const QString& text)> ShowMessage;
    // Milliseconds between the shown frames of transitions, for frame-time logs.
    std::function<void(double)> OnFrameShown;

    void GoNext();
    void GoPrevious();
    void TogglePause();
    // Slides handed over to the view so far; a slide asked for is still being made while
    // SlidePending.
    int SlidesShown() const { return slidesShown_; }
    // Slides made from a copy of the source's picture, one that came without its slide.
    int SlidesFromCopies() const { return slidesFromCopies_; }
    bool SlidePending() const { return awaitingSource_ || preparer_.Busy(); }
    // The file the show last asked the source to load ahead (-1: none).
    int PreloadAsked() const { return preloadAsked_; }
    // The panel that says the show is paused, with its Play and Stop buttons.
    QWidget* PausePanel() const { return pauseMessage_; }
    // The cursor timer's tick (every second): the pointer hides after three quiet ticks.
    void CursorTick();
    bool IsCursorShown() const { return cursorShown_; }
    QTimer& CursorTimer() { return cursorTimer_; }
    const QTimer& SlideTimer() const { return slideTimer_; }
    // The bus whose inhibit service keeps the screen awake (the session bus unless set before
    // Start: tests).
    void SetKeepAwakeBus(const QDBusConnection& bus) { keepAwakeBus_ = bus; }
    TKeepAwake* KeepAwake() const { return keepAwake_.get(); }

signals:
    void Finished();
    // A slide was handed to the view (its transition, when it has one, has begun).
    void SlideShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Go(bool back);
    void TimerStep(bool fromTimer);
    bool NextStep();
    bool PreviousStep();
    // Asks for the slide of the picture the source shows (or is loading): it is made on a
    // worker and shown when it comes back; a newer request drops an older one.
    void ShowSlide(bool withEffect);
    void SourceReady();
    void PrepareShownPicture();
    // The slide's request for the show's options and screen, without its picture.
    TSlideRequest SlideRequestNow() const;
    // Gives the source a maker of slides like `request` when it has none of them.
    void OfferSlideMaker(const TSlideRequest& request);
    void ShowPrepared(QImage picture);
    // The file the next forward step will show, so that its decode can start; -1 when unknown.
    int NextIndex();
    void Resume();
    // Draws the text in red in the slide's middle, or at its bottom.
    static void DrawProblem(QImage& slide, const QString& text, int32_t dpi, bool bottom);
    void Message(const QString& text);
    void ShowCursor(bool shown);
    void ResetCursorCounters();
    void MouseMoved(QPoint globalPos);
    void Shuffle(std::vector<int>& order, int count);
    void End();

    TSlideSource& source_;
    TSlideShowOptions options_;
    TImagoView* view_ = nullptr;
    std::unique_ptr<TMusicPlayer> music_;
    QTimer slideTimer_;
    QTimer cursorTimer_;
    std::optional<QDBusConnection> keepAwakeBus_;
    std::unique_ptr<TKeepAwake> keepAwake_;
    bool cursorShown_ = false;
    bool messageShown_ = false;
    int quietTicks_ = 3, moves_ = 0;
    QPoint lastMouse_{-1, -1};
    bool autoAdvance_ = false;
    bool backward_ = false;
    bool closing_ = false;
    bool stepping_ = false;
    bool paused_ = false;
    std::vector<int> effectOrder_, fileOrder_;
    int effectPosition_ = 0, filePosition_ = -1;
    QElapsedTimer lastBackAttempt_;
    QString overlayText_;
    int32_t lastTransition_ = 0;
    // The order of the next round of a looping shuffled show, drawn ahead for the pre-load.
    std::vector<int> nextOrder_;
    QWidget* pauseMessage_ = nullptr;
    // The slide on its way: the source's picture is loading, or the worker makes it.
    bool awaitingSource_ = false;
    bool pendingEffect_ = false;
    QString pendingProblem_, pendingOverlay_;
    int slidesShown_ = 0;
    int slidesFromCopies_ = 0;
    int preloadAsked_ = -1;
    bool deactivated_ = false;
    TSlidePreparer preparer_{this};
    // The slides the source makes on its workers are made for this request, with this tag.
    TSlideRequest makerRequest_;
    int makerTag_ = 0;
};

} // namespace orbipix
