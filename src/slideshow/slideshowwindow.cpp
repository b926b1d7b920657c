#include "slideshow/slideshowwindow.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "imaging/view/ietransitioneffects.h"
#include "imaging/view/ieview.h"
#include "imaging/view/imagoview.h"
#include "platform/music/musicplayer.h"
#include "slideshow/keepawake.h"
#include "slideshow/slideeffects.h"
#include "slideshow/slideoverlay.h"

namespace orbipix {

namespace {

// A panel that answers a click on itself (not on its buttons).
class TClickPanel : public QWidget {
public:
    TClickPanel(QWidget* parent, std::function<void()> clicked)
        : QWidget(parent), clicked_(std::move(clicked)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && clicked_)
            clicked_();
        event->accept();
    }

private:
    std::function<void()> clicked_;
};

} // namespace

TSlideShowOptions SlideShowOptionsFromSettings(const TProgramSettings& s,
                                               const QStringList& songs) {
    TSlideShowOptions o;
    o.SlideDelay = s.SS_AutoPlay() ? std::max(s.SS_DelayTime(), 0) * 1000 : 0;
    o.RandomOrder = s.SS_RandomPlay();
    o.PlayEffects = s.SS_UseEffects();
    o.LoopShow = s.SS_UseRepeat();
    o.Color = s.SS_BColor();
    o.Effects = ParseEffectList(s.SS_EffectList());
    o.TransitionalTime = s.SS_TransitionalTime();
    o.AutoPlay = s.SS_AutoPlay();
    o.Smooth = s.SS_Smooth();
    o.Stretch = s.SS_Stretch();
    o.CropToFit = s.SS_CropToFit();
    o.ShowNumber = s.SS_UseSN();
    o.ShowDate = s.SS_UseText();
    if (s.SS_UseMP3()) {
        // Fewer than two songs or no single song chosen: all of them (1: shuffled); otherwise
        // only the chosen one.
        const int32_t chosen = s.SS_Mp3FileNO();
        QStringList list;
        if (songs.size() < 2 || chosen < 2) {
            list = songs;
            if (chosen == 1)
                std::shuffle(list.begin(), list.end(), std::mt19937(std::random_device{}()));
        } else if (chosen - 2 < songs.size()) {
            list = {songs[chosen - 2]};
        }
        for (const QString& path : list)
            if (!path.isEmpty() && QFileInfo::exists(path))
                o.Music.append(path);
    }
    return o;
}

TFSlideShow::TFSlideShow(TSlideSource& source, TSlideShowOptions options, QWidget* parent,
                         TMusicBackend* musicBackend)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), source_(source),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("FSlideShow"));
    setWindowTitle(QStringLiteral("SlideShow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    ShowMessage = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("SlideShow"), text);
    };

    // Every view created from here on plays transitions.
    if (!IETransitionFactory)
        InstallTransitionEngine();
    view_ = new TImagoView(this);
    view_->setObjectName(QStringLiteral("Imago2"));
    view_->SetBorderStyle(bsNone);
    view_->SetBackground(options_.Color);
    view_->SetCenter(true);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->viewport()->setFocusPolicy(Qt::NoFocus);
    view_->viewport()->installEventFilter(this);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ShowCursor(false);
    // Moves count only while the pointer is tracked without a button held.
    setMouseTracking(true);
    view_->viewport()->setMouseTracking(true);
    cursorTimer_.setInterval(1000);
    connect(&cursorTimer_, &QTimer::timeout, this, [this] { CursorTick(); });

    if (options_.Settings)
        StoreOverlaySettings(*options_.Settings);
    // Effect numbers outside 1..156 were dropped; none left: no effects for this show.
    if (options_.Effects.empty())
        options_.PlayEffects = false;
    // A delay of 2 s or more gets 200 ms more, so that the transition does not eat the slide.
    if (options_.SlideDelay >= 2000)
        options_.SlideDelay += 200;
    autoAdvance_ = options_.SlideDelay > 0;

    slideTimer_.setSingleShot(true);
    connect(&slideTimer_, &QTimer::timeout, this, [this] { TimerStep(true); });
    source_.PictureReady = [this] { SourceReady(); };

    // Says that the show is paused; Play goes on, Stop ends the show.
    pauseMessage_ = new TClickPanel(this, [this] {
        if (paused_)
            Resume();
    });
    pauseMessage_->setObjectName(QStringLiteral("PauseMessage"));
    pauseMessage_->setAutoFillBackground(true);
    QPalette white = pauseMessage_->palette();
    white.setColor(QPalette::Window, Qt::white);
    pauseMessage_->setPalette(white);
    auto* row = new QHBoxLayout(pauseMessage_);
    row->setContentsMargins(ScaleByDPI(8), ScaleByDPI(6), ScaleByDPI(8), ScaleByDPI(6));
    row->setSpacing(ScaleByDPI(8));
    auto button = [&](const char* name, const char* hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(pauseMessage_);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(QLatin1String(hint));
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(ScaleByDPI(32), ScaleByDPI(32)));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    connect(button("BntPlay", "Play", QStyle::SP_MediaPlay), &QToolButton::clicked, this,
            [this] { TogglePause(); });
    connect(button("BntStop", "Stop", QStyle::SP_MediaStop), &QToolButton::clicked, this,
            [this] { End(); });
    pauseMessage_->adjustSize();
    pauseMessage_->hide();
    if (!options_.Music.isEmpty()) {
        music_ = std::make_unique<TMusicPlayer>(nullptr, musicBackend);
        music_->SetPlaylist(options_.Music);
        music_->SetRepeat(true);
    } else {
        delete musicBackend;
    }
}

TFSlideShow::~TFSlideShow() {
    source_.PictureReady = nullptr;
    source_.SetSlideMaker({}, 0);
    preparer_.Cancel();
    slideTimer_.stop();
    if (music_)
        music_->Stop();
}

void TFSlideShow::Start(QWidget* screenOf) {
    Shuffle(effectOrder_, int(options_.Effects.size()));
    Shuffle(fileOrder_, source_.FileCount());
    effectPosition_ = 0;
    filePosition_ = -1;
    if (options_.RandomOrder) {
        // The show starts with the picture the viewer shows.
        const auto it = std::find(fileOrder_.begin(), fileOrder_.end(), source_.CurrentIndex());
        if (it != fileOrder_.end())
            std::iter_swap(fileOrder_.begin(), it);
        filePosition_ = 0;
    }
    QScreen* screen =
        screenOf && screenOf->screen() ? screenOf->screen() : QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->geometry());
    showFullScreen();
    view_->setGeometry(rect());
    // Near the screen's bottom, in the middle of the primary screen's width.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const int width = primary ? primary->geometry().width() : this->width();
    pauseMessage_->move(int(std::nearbyint((width - pauseMessage_->width()) / 2.0)),
                        (screen ? screen->geometry().height() : height()) - ScaleByDPI(80));
    activateWindow();
    setFocus();
    // The picture up now came without its slide: loaded again, its worker makes the slide, so
    // that the picture is not copied here.
    OfferSlideMaker(SlideRequestNow());
    source_.ReloadForSlide();
    // The slide timer starts once the first slide is up.
    ShowSlide(true);
    cursorTimer_.start();
    keepAwake_ = std::make_unique<TKeepAwake>(keepAwakeBus_ ? *keepAwakeBus_
                                                            : QDBusConnection::sessionBus());
    keepAwake_->Inhibit(QCoreApplication::applicationName(), QStringLiteral("Slide show"));
    if (music_)
        music_->Play(0);
}

void TFSlideShow::ShowCursor(bool shown) {
    cursorShown_ = shown;
    const Qt::CursorShape shape = shown ? Qt::ArrowCursor : Qt::BlankCursor;
    setCursor(shape);
    view_->viewport()->setCursor(shape);
}

void TFSlideShow::ResetCursorCounters() {
    quietTicks_ = 0;
    moves_ = 0;
}

void TFSlideShow::CursorTick() {
    if (messageShown_ || paused_)
        return;
    if (++quietTicks_ >= 3) {
        ShowCursor(false);
        ResetCursorCounters();
    }
}

// A few moves bring the pointer back; one jolt of the desk does not.
void TFSlideShow::MouseMoved(QPoint globalPos) {
    if (globalPos == lastMouse_)
        return;
    lastMouse_ = globalPos;
    if (++moves_ > 4) {
        ResetCursorCounters();
        ShowCursor(true);
    }
}

void TFSlideShow::Shuffle(std::vector<int>& order, int count) {
    order.resize(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
}

void TFSlideShow::DrawProblem(QImage& slide, const QString& text, int32_t dpi, bool bottom) {
    QPainter painter(&slide);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(std::max(12, 14 * dpi / 96));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::red);
    const QRect box = slide.rect().adjusted(20, 10, -20, -10);
    painter.drawText(
        box, (bottom ? Qt::AlignBottom : Qt::AlignVCenter) | Qt::AlignHCenter | Qt::TextWordWrap,
        text);
}

void TFSlideShow::ShowSlide(bool withEffect) {
    pendingEffect_ = withEffect;
    preparer_.Cancel();
    awaitingSource_ = source_.IsLoading();
    if (!awaitingSource_)
        PrepareShownPicture();
}

void TFSlideShow::SourceReady() {
    if (!awaitingSource_ || closing_ || source_.IsLoading())
        return;
    awaitingSource_ = false;
    PrepareShownPicture();
}

void TFSlideShow::PrepareShownPicture() {
    view_->setGeometry(rect());
    // What the slide says is taken now, with the picture it belongs to.
    pendingProblem_ = source_.Problem();
    TOverlayFields fields;
    fields.ShowNumber = options_.ShowNumber;
    fields.ShowDate = options_.ShowDate;
    if (options_.RandomOrder) {
        fields.Number = filePosition_ + 1;
        fields.Total = int32_t(fileOrder_.size());
    } else {
        fields.Number = source_.CurrentIndex() + 1;
        fields.Total = source_.FileCount();
    }
    if (fields.ShowDate)
        fields.Taken = source_.DateTaken();
    pendingOverlay_ = (fields.ShowNumber || fields.ShowDate) ? BuildOverlayText(fields) : QString();
    if (pendingOverlay_.trimmed().isEmpty())
        pendingOverlay_.clear();
    // The slide is made at screen size on a worker, so that the overlay is laid out in screen
    // pixels and showing it costs this thread nothing: by the worker that loaded the picture
    // when it could, else by ours from a copy of the picture.
    TSlideRequest request = SlideRequestNow();
    OfferSlideMaker(request);
    if (QImage ready = source_.ReadySlide(makerTag_); !ready.isNull())
        return ShowPrepared(std::move(ready));
    request.Picture = source_.Picture();
    ++slidesFromCopies_;
    if (!preparer_.Start(request, [this](QImage slide) { ShowPrepared(std::move(slide)); }))
        ShowPrepared(PrepareSlide(request)); // no thread to be had: made here
}

TSlideRequest TFSlideShow::SlideRequestNow() const {
    TSlideRequest request;
    request.Area = view_->viewport()->size();
    request.Stretch = options_.Stretch;
    request.CropToFit = options_.CropToFit;
    request.Smooth = options_.Smooth;
    request.Filter = options_.Filter;
    request.Color = options_.Color;
    return request;
}

void TFSlideShow::OfferSlideMaker(const TSlideRequest& request) {
    const TSlideRequest& m = makerRequest_;
    if (makerTag_ != 0 && m.Area == request.Area && m.Stretch == request.Stretch &&
        m.CropToFit == request.CropToFit && m.Smooth == request.Smooth &&
        m.Filter == request.Filter && m.Color == request.Color)
        return;
    makerRequest_ = request;
    makerRequest_.Picture = QImage();
    // Unique in the process, so that a slide made for an earlier show is not taken for one.
    static int lastTag = 0;
    makerTag_ = ++lastTag;
    source_.SetSlideMaker(
        [request = makerRequest_](const QImage& picture) {
            TSlideRequest made = request;
            made.Picture = picture;
            return PrepareSlide(made);
        },
        makerTag_);
}

void TFSlideShow::ShowPrepared(QImage picture) {
    if (closing_)
        return;
    const bool effect = pendingEffect_ && options_.PlayEffects && !options_.Effects.empty();
    // What the view shows now becomes the transition's start frame.
    if (effect)
        view_->PrepareTransition();
    view_->setGeometry(rect());
    const QSize area = view_->viewport()->size();
    // A file that gives no picture is a slide that says why, not a blank one; a cut one shows
    // what could be read, with the words below it.
    if (!pendingProblem_.isEmpty() && !area.isEmpty()) {
        const bool part = !picture.isNull();
        if (!part) {
            picture = QImage(area, QImage::Format_RGB888);
            picture.fill(IEToQColor(options_.Color));
        }
        DrawProblem(picture, pendingProblem_, int32_t(logicalDpiY()), part);
    }
    overlayText_ = pendingOverlay_;
    if (!picture.isNull())
        DrawOverlay(picture, overlayText_, int32_t(logicalDpiY()));
    if (picture.isNull())
        view_->ClearImage();
    else
        view_->Assign(picture);
    view_->SetZoom(100);
    view_->Update();
    lastTransition_ = 0;
    if (effect) {
        const int32_t n = options_.Effects[size_t(effectOrder_[size_t(effectPosition_)])];
        effectPosition_ = (effectPosition_ + 1) % int(effectOrder_.size());
        lastTransition_ = EffectNumberToTransitionType(n);
        if (auto* engine = dynamic_cast<TIETransitionEffects*>(view_->TransitionEngine()))
            engine->OnFrameShown = OnFrameShown;
        view_->RunTransition(lastTransition_, EffectDurationMs(n, options_.TransitionalTime));
    }
    // The delay counts from the moment the slide is up.
    if (autoAdvance_ && !paused_)
        slideTimer_.start(options_.SlideDelay);
    ++slidesShown_;
    preloadAsked_ = NextIndex();
    if (preloadAsked_ >= 0)
        source_.Preload(preloadAsked_);
    emit SlideShown();
}

int TFSlideShow::NextIndex() {
    const int count = source_.FileCount();
    if (count < 2)
        return -1;
    if (!options_.RandomOrder) {
        const int current = source_.CurrentIndex();
        if (current + 1 < count)
            return current + 1;
        return options_.LoopShow && !source_.IsArchiveMode() ? 0 : -1;
    }
    if (int(fileOrder_.size()) != count)
        return -1;
    if (filePosition_ + 1 < int(fileOrder_.size()))
        return fileOrder_[size_t(std::max(filePosition_ + 1, 0))];
    if (!options_.LoopShow || source_.IsArchiveMode())
        return -1;
    // The next round's order is drawn now, so that its first file can be decoded ahead.
    if (int(nextOrder_.size()) != count)
        Shuffle(nextOrder_, count);
    return nextOrder_.front();
}

void TFSlideShow::TimerStep(bool fromTimer) {
    if (closing_ || stepping_)
        return;
    if (view_->IsTransitionRunning()) {
        // Skipped: the next tick comes a full delay later.
        if (fromTimer && autoAdvance_ && !paused_)
            slideTimer_.start(options_.SlideDelay);
        return;
    }
    stepping_ = true;
    slideTimer_.stop();
    if (backward_) {
        PreviousStep();
    } else if (!NextStep()) {
        stepping_ = false;
        End();
        return;
    }
    ShowSlide(fromTimer);
    backward_ = false;
    stepping_ = false;
}

bool TFSlideShow::NextStep() {
    if (source_.StepPage(true))
        return true;
    const bool archive = source_.IsArchiveMode();
    if (!options_.RandomOrder) {
        if (options_.LoopShow || source_.HasNextEntry() ||
            (archive && source_.HasArchiveFolder(true))) {
            source_.ShowNextImage();
            return true;
        }
        Message(QStringLiteral("End of the slide show."));
        return false;
    }
    if (int(fileOrder_.size()) != source_.FileCount()) {
        Shuffle(fileOrder_, source_.FileCount());
        filePosition_ = -1;
    }
    if (!options_.LoopShow && filePosition_ >= int(fileOrder_.size()) - 1) {
        // The archive's next folder is shown in its own shuffled order.
        if (archive && source_.ArchiveAutoJump() && source_.GoToArchiveFolder(true, false)) {
            Shuffle(fileOrder_, source_.FileCount());
            filePosition_ = -1;
        } else {
            Message(QStringLiteral("End of the slide show."));
            return false;
        }
    }
    if (++filePosition_ >= int(fileOrder_.size())) {
        if (archive && options_.LoopShow && source_.ArchiveAutoJump())
            source_.GoToArchiveFolder(true, true);
        // A new order for the next round: the one drawn ahead when it still fits.
        if (int(nextOrder_.size()) == source_.FileCount())
            fileOrder_.swap(nextOrder_);
        else
            Shuffle(fileOrder_, source_.FileCount());
        nextOrder_.clear();
        filePosition_ = 0;
        if (fileOrder_.empty()) {
            Message(QStringLiteral("End of the slide show."));
            return false;
        }
    }
    if (!source_.ShowImageAtIndex(fileOrder_[size_t(filePosition_)])) {
        Message(QStringLiteral("No Image Found."));
        return false;
    }
    return true;
}

bool TFSlideShow::PreviousStep() {
    if (source_.StepPage(false))
        return true;
    const bool archive = source_.IsArchiveMode();
    if (!options_.RandomOrder) {
        if (options_.LoopShow || source_.HasPreviousEntry() ||
            (archive && source_.HasArchiveFolder(false))) {
            // Alt held: a file of several pages opens at its first page.
            source_.ShowPreviousImage(
                QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
            return true;
        }
        // Said once, not again while the key repeats within a second.
        if (!lastBackAttempt_.isValid() || lastBackAttempt_.elapsed() > 1000)
            Message(QStringLiteral("Beginning of the slide show."));
        lastBackAttempt_.start();
        return false;
    }
    filePosition_ = std::max(filePosition_, 0) - 1;
    if (int(fileOrder_.size()) != source_.FileCount()) {
        Shuffle(fileOrder_, source_.FileCount());
        filePosition_ = int(fileOrder_.size()) - 1;
    }
    if (filePosition_ < 0 && archive && source_.ArchiveAutoJump() &&
        source_.GoToArchiveFolder(false, false)) {
        Shuffle(fileOrder_, source_.FileCount());
        filePosition_ = int(fileOrder_.size()) - 1;
    }
    if (filePosition_ < 0) {
        filePosition_ = 0;
        return false;
    }
    if (!source_.ShowImageAtIndex(fileOrder_[size_t(filePosition_)])) {
        Message(QStringLiteral("No Image Found."));
        return false;
    }
    return true;
}

void TFSlideShow::Message(const QString& text) {
    messageShown_ = true;
    ShowCursor(true);
    if (ShowMessage)
        ShowMessage(this, text);
    messageShown_ = false;
    if (!closing_)
        ShowCursor(false);
}

void TFSlideShow::GoNext() {
    Go(false);
}

void TFSlideShow::GoPrevious() {
    Go(true);
}

// A manual step: at once without an effect when the show plays by itself, else a moment later
// from the timer, with the effect.
void TFSlideShow::Go(bool back) {
    backward_ = back;
    if (options_.AutoPlay) {
        view_->AbortTransition();
        TimerStep(false);
    } else {
        slideTimer_.start(100);
    }
}

void TFSlideShow::TogglePause() {
    if (!autoAdvance_) {
        GoNext();
        return;
    }
    if (paused_) {
        Resume();
        return;
    }
    paused_ = true;
    ResetCursorCounters();
    slideTimer_.stop();
    pauseMessage_->show();
    pauseMessage_->raise();
    if (music_)
        music_->Pause();
    ShowCursor(true);
}

void TFSlideShow::Resume() {
    paused_ = false;
    ResetCursorCounters();
    slideTimer_.start(100);
    pauseMessage_->hide();
    if (music_)
        music_->Play();
    ShowCursor(false);
}

void TFSlideShow::End() {
    if (closing_)
        return;
    closing_ = true;
    close();
}

void TFSlideShow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        End();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_Back:
        GoPrevious();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_Forward:
        GoNext();
        break;
    case Qt::Key_Space:
        TogglePause();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TFSlideShow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        TogglePause();
    else if (event->button() == Qt::BackButton)
        GoPrevious();
    else if (event->button() == Qt::ForwardButton)
        GoNext();
}

void TFSlideShow::mouseMoveEvent(QMouseEvent* event) {
    MouseMoved(event->globalPosition().toPoint());
}

void TFSlideShow::wheelEvent(QWheelEvent* event) {
    if (event->angleDelta().y() > 0)
        GoPrevious();
    else if (event->angleDelta().y() < 0)
        GoNext();
    event->accept();
}

bool TFSlideShow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton)
            End();
        else
            mousePressEvent(mouse);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            End();
        return true;
    case QEvent::MouseButtonDblClick:
        if (autoAdvance_)
            End();
        return true;
    case QEvent::Wheel:
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    case QEvent::MouseMove:
        MouseMoved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return false;
    default:
        return false;
    }
}

void TFSlideShow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || closing_)
        return;
    if (!isActiveWindow()) {
        deactivated_ = true;
        return;
    }
    // Active again (a message box closed, the user came back): the slide comes back with its
    // effect, the delay starts over and the song plays from its start.
    if (!std::exchange(deactivated_, false) || messageShown_ || stepping_ || slidesShown_ == 0)
        return;
    slideTimer_.stop(); // started again once the slide is up
    ShowSlide(true);
    if (music_ && !paused_ && music_->CurrentIndex() >= 0)
        music_->Play(music_->CurrentIndex());
}

void TFSlideShow::closeEvent(QCloseEvent* event) {
    closing_ = true;
    preparer_.Cancel();
    awaitingSource_ = false;
    slideTimer_.stop();
    cursorTimer_.stop();
    if (keepAwake_)
        keepAwake_->Release();
    view_->AbortTransition();
    if (music_)
        music_->Stop();
    ShowCursor(true);
    event->accept();
    emit Finished();
}

} // namespace orbipix
