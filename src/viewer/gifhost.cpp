#include "viewer/gifhost.h"

#include <QPainter>

#include "common/classes.h"
#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifpainter.h"
#include "viewer/archive/memberpath.h"

namespace orbipix {

TGifPic::TGifPic(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GifPic"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keys it does not take go on to the viewer frame, as the image view's do.
    setFocusPolicy(Qt::StrongFocus);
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
        }
        // Queued to this control's thread; the destructor joins this thread first, so the
        // control is alive while the call is posted.
        QMetaObject::invokeMethod(
            this,
            [this, fileName, generation, picture] {
                if (generation != loadGeneration_ || loadingFile_ != fileName)
                    return;
                loadingFile_.clear();
                std::unique_ptr<TGIFImage> owned = std::move(*picture);
                emit Loaded(owned && Play(std::move(owned), fileName));
            },
            Qt::QueuedConnection);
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

void TGifPic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (!canvas_.isNull())
        painter.drawImage(
            QPoint((width() - canvas_.width()) / 2, (height() - canvas_.height()) / 2), canvas_);
}

} // namespace orbipix
