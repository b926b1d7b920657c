#include "viewer/gifhost.h"

#include <QPainter>

#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifpainter.h"

namespace orbipix {

TGifPic::TGifPic(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GifPic"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keys it does not take go on to the viewer frame, as the image view's do.
    setFocusPolicy(Qt::StrongFocus);
}

TGifPic::~TGifPic() {
    ClearGifPicture();
}

bool TGifPic::PlayGifFile(const QString& fileName) {
    auto picture = std::make_unique<TGIFImage>();
    try {
        picture->LoadFromFile(fileName);
    } catch (const Exception&) {
        // What was read before the error still plays, as long as there is a frame.
    }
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

void TGifPic::ClearGifPicture() {
    // The painter goes first: its thread reads the picture until it has been joined.
    painter_.reset();
    picture_.reset();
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
