#include "viewer/gifhost.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "common/classes.h"
#include "common/workerkeeper.h"
#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifpainter.h"
#include "viewer/archive/memberpath.h"

namespace orbipix {

TGifPic::TGifPic(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GifPic"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keys it does not take go on to the viewer frame, as the image view's do.
    setFocusPolicy(Qt::StrongFocus);
    // The pointer's shape follows it over the click zones.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

TGifPic::~TGifPic() {
    ClearGifPicture();
    // A reader posts its result to this control: it must have ended before the control goes.
    ReapReaders(true);
}

namespace {

std::unique_ptr<TGIFImage> ReadGif(const QString& fileName) {
    auto picture = std::make_unique<TGIFImage>();
    try {
        // An archive member is read into memory: it has no file of its own.
        if (IsMemberPath(fileName)) {
            QByteArray bytes;
            if (ReadMemberPathBytes(fileName, bytes)) {
                TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
                picture->LoadFromStream(stream);
            }
        } else {
            picture->LoadFromFile(fileName);
        }
    } catch (const Exception&) {
        // What was read before the error still plays, as long as there is a frame.
    } catch (const std::exception&) {
        // As above: what was read still plays, and a file with no frame shows as unknown.
    }
    return picture;
}

} // namespace

void TGifPic::ReapReaders(bool all) {
    for (auto it = readers_.begin(); it != readers_.end();) {
        if (all || it->Done->load(std::memory_order_acquire)) {
            if (it->Thread.joinable())
                it->Thread.join();
            it = readers_.erase(it);
        } else {
            ++it;
        }
    }
}

void TGifPic::LoadGifFile(const QString& fileName) {
    ClearGifPicture();
    ReapReaders(false);
    loadingFile_ = fileName;
    const uint64_t generation = loadGeneration_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread reader([this, fileName, generation, done] {
        auto picture = std::make_shared<std::unique_ptr<TGIFImage>>();
        try {
            *picture = ReadGif(fileName);
        } catch (...) {
            // picture stays empty, which the caller shows as an unknown file.
        }
        // Queued to this control's thread; the destructor joins this thread first, so the
        // control is alive while the call is posted. Posted through the keeper's hand-back lock,
        // which orders the picture's hand-over where the race checker can see it.
        TWorkerKeeper::Post(this, [this, fileName, generation, picture] {
            if (generation != loadGeneration_ || loadingFile_ != fileName)
                return;
            loadingFile_.clear();
            std::unique_ptr<TGIFImage> owned = std::move(*picture);
            emit Loaded(owned && Play(std::move(owned), fileName));
        });
        done->store(true, std::memory_order_release);
    });
    readers_.push_back({std::move(reader), std::move(done)});
}

bool TGifPic::PlayGifFile(const QString& fileName) {
    return Play(ReadGif(fileName), fileName);
}

bool TGifPic::Play(std::unique_ptr<TGIFImage> picture, const QString& fileName) {
    ClearGifPicture();
    if (picture->Empty() || picture->Width() <= 0 || picture->Height() <= 0)
        return false;
    picture->SetDrawOptions(ViewerDrawFlags);
    picture_ = std::move(picture);
    gifFile_ = fileName;
    // What lies under the animation: the viewer's background, so that transparent pixels and
    // areas restored to the background show it.
    canvas_ = QImage(picture_->Width(), picture_->Height(), QImage::Format_ARGB32);
    canvas_.fill(background_);
    painter_ = std::make_unique<TGIFPainter>(*picture_, picture_->DrawOptions(), &canvas_,
                                             canvas_.rect(), this);
    // The first frame is there before the control is first painted: the painter's own first
    // step comes later, and until then the control would show only its background.
    picture_->Frame(0).DrawFrame(canvas_, canvas_.rect(), false, true);
    painter_->OnWait = OnPainterWait;
    painter_->OnFramePainted = [this](TGIFPainter& p) {
        update();
        emit FramePainted(p.ActiveFrame());
    };
    painter_->Start();
    update();
    return true;
}

bool TGifPic::Restart() {
    if (!picture_)
        return false;
    std::unique_ptr<TGIFImage> picture = std::move(picture_);
    const QString file = gifFile_;
    return Play(std::move(picture), file);
}

void TGifPic::ClearGifPicture() {
    // The painter goes first: its thread reads the picture until it has been joined.
    painter_.reset();
    picture_.reset();
    ++loadGeneration_;
    loadingFile_.clear();
    canvas_ = QImage();
    gifFile_.clear();
    update();
}

void TGifPic::SetFit(TGifFit fit) {
    if (fit_ == fit)
        return;
    fit_ = fit;
    update();
}

QRect TGifPic::PictureRect() const {
    if (canvas_.isNull())
        return {};
    const int w = canvas_.width(), h = canvas_.height();
    const bool larger = w > width() || h > height();
    if (fit_ == TGifFit::ActualSize || (fit_ == TGifFit::FitLarge && !larger) || width() <= 0 ||
        height() <= 0)
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);
    // The side that meets the control first sets the scale; the other follows it.
    const double scale = std::min(double(width()) / w, double(height()) / h);
    const int sw = std::max(1, int(std::lround(w * scale)));
    const int sh = std::max(1, int(std::lround(h * scale)));
    return QRect((width() - sw) / 2, (height() - sh) / 2, sw, sh);
}

void TGifPic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (canvas_.isNull())
        return;
    const QRect target = PictureRect();
    if (target.size() == canvas_.size()) {
        painter.drawImage(target.topLeft(), canvas_);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, canvas_);
}

} // namespace orbipix
