/*
 * Shows the picture around a point at the loupe's scale, inside a child widget of the view. Open
 * stores the settings and size, then Retarget works out the scale and, through Prepare, builds a
 * blended, colour-converted copy when scaling or transparency calls for one. Follow moves the
 * point and asks for a repaint; each paint runs Plan for the rectangles, SourcePart for the pixels
 * and Draw to put them down. The copy is shared state, kept with the values it was made from so
 * that it can be reused.
 */
#include "viewer/loupe/loupe.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include "common/dpiscale.h"
#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

namespace {

// An alpha picture larger than this is shown 1:1 unblended rather than copied.
constexpr int64_t kAlphaCopyMaxPixels = 16000000;

// Null means that no colour conversion is applied. The top-level window is asked because a child
// widget normally has no window handle of its own.
const TCMSTransform* DisplayTransform(const QWidget& widget) {
    if (!ColorManagementActive() || !UseDisplayProfile())
        return nullptr;
    const QWidget* top = widget.window();
    return top ? GetDisplayProfileForWindow(top->windowHandle()) : nullptr;
}

} // namespace

TLoupe::TLoupe(TImagoView& view) : QWidget(view.viewport()), view_(view) {
    setObjectName(QStringLiteral("Magnifier"));
    // Qt does not erase the widget before a paint, so Draw has to cover its whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The pointer's events belong to the view under the loupe.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // An explicit hide keeps Qt from showing this child together with its parent.
    hide();
}

// The picture is compared by address and never read through copySource_; the pixel version catches
// edits made in place. The background belongs to the key because it is blended into transparent
// pixels.
bool TLoupe::CopyIsCurrent() const {
    TIEBitmap* picture = view_.IEBitmap();
    return prepared_ && picture == copySource_ && view_.PixelVersion() == copyVersion_ &&
           copyScale_ == scale_ && copySmooth_ == settings_.Smooth &&
           copyBackground_ == view_.Background();
}

void TLoupe::NotePrepared(const TIEBitmap* picture) {
    copySource_ = picture;
    copyVersion_ = view_.PixelVersion();
    copyScale_ = scale_;
    copySmooth_ = settings_.Smooth;
    copyBackground_ = view_.Background();
    prepared_ = true;
}

void TLoupe::Invalidate() {
    prepared_ = false;
    copy_ = QImage();
}

// Settings come first because Retarget reads them, and the scale must be known before Follow plans
// the paint. Setting point_ ahead of Follow keeps the opening position from counting as a move.
// The shape comes last because its mask is cut to the final size.
void TLoupe::Open(QPoint point, const TLoupeSettings& settings) {
    settings_ = settings;
    side_ = LoupeSideFromSetting(settings.Size);
    const QSize port = view_.viewport()->size();
    if (side_ == 0) {
        setGeometry(QRect(QPoint(0, 0), port));
    } else {
        const int32_t s = ScaleByDPI(side_);
        resize(s, s);
    }
    Retarget();
    point_ = point;
    moves_ = 0;
    lastSource_ = QPoint(-1, -1);
    Follow(point);
    moves_ = 0;
    ApplyShape();
}

void TLoupe::Retarget() {
    TIEBitmap* picture = view_.IEBitmap();
    // The scale is renewed before CopyIsCurrent, which compares it with the copy's.
    scale_ = picture ? LoupeScale(picture->Width(), picture->Height(),
                                  LoupeFactorFromSetting(settings_.Zoom), view_.Zoom())
                     : 1;
    if (CopyIsCurrent())
        return;
    Invalidate();
    if (picture && (scale_ > 1 || picture->HasAlphaChannel()))
        Prepare(false);
}

void TLoupe::ApplyShape() {
    if (side_ == 0 || settings_.Shape == 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    const QRectF r(0, 0, width(), height());
    if (settings_.Shape == 1) {
        // This is a diameter; addRoundedRect takes radii, hence the halves below.
        const double corner = ScaleByDPI(18);
        path.addRoundedRect(r, corner / 2, corner / 2);
    } else {
        path.addEllipse(r);
    }
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TLoupe::Follow(QPoint point) {
    if (point != point_)
        ++moves_;
    point_ = point;
    if (side_ != 0)
        move(point.x() - int32_t(std::nearbyint(width() / 2.0)),
             point.y() - int32_t(std::nearbyint(height() / 2.0)));
    else if (size() != view_.viewport()->size())
        setGeometry(QRect(QPoint(0, 0), view_.viewport()->size()));
    // Planned after the move or resize, since Plan reads the widget's size. Recording the result
    // here gives callers an origin even before a paint has run.
    const TLoupePaint plan = Plan();
    lastSource_ = QPoint(plan.SX, plan.SY);
    lastDest_ = QPoint(plan.DX, plan.DY);
    update();
}

bool TLoupe::PointOnPicture(QPoint point) const {
    TIEBitmap* picture = view_.IEBitmap();
    if (!picture || view_.IsEmpty())
        return false;
    const int32_t x = view_.ScreenToBitmapX(point.x());
    const int32_t y = view_.ScreenToBitmapY(point.y());
    // The far edges count as inside: on a picture 800 wide, x = 800 passes and 801 does not.
    return x >= 0 && y >= 0 && x <= picture->Width() && y <= picture->Height();
}

void TLoupe::Prepare(bool force) {
    TIEBitmap* picture = view_.IEBitmap();
    if (!picture || picture->Width() <= 0 || picture->Height() <= 0)
        return;
    if (!force && CopyIsCurrent())
        return;
    Invalidate();
    // Widened before multiplying: 50000 x 50000 would overflow 32 bits.
    const int64_t pixels = int64_t(picture->Width()) * picture->Height();
    const bool alpha = picture->HasAlphaChannel();
    // 1:1 without transparency: the paints copy straight from the picture.
    if (scale_ <= 1 && (!alpha || pixels > kAlphaCopyMaxPixels)) {
        NotePrepared(picture);
        return;
    }
    // Override cursors stack, so the restore below must run once for this call; the catch-all
    // makes sure it is reached.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TIEBitmap scaled;
        if (scale_ > 1) {
            TIEBitmap alphaSource;
            TIEBitmap* source = picture;
            if (alpha) {
                // The resampler fills under transparent pixels: never in the shown picture.
                alphaSource.Assign(picture);
                source = &alphaSource;
            }
            if (scaled.Allocate(LoupeScaledSide(picture->Width(), scale_),
                                LoupeScaledSide(picture->Height(), scale_),
                                picture->PixelFormat())) {
                if (picture->PixelFormat() == ie8p)
                    picture->CopyPaletteTo(&scaled);
                ResampleBitmap(source, &scaled, settings_.Smooth ? rfFastLinear : rfNone);
            }
        } else {
            scaled.Assign(picture);
        }
        // Blending once here leaves the paints nothing to blend. It comes before the colour
        // conversion, so the blended background is converted along with the picture.
        if (scaled.HasAlphaChannel() && IEHasTransparency(scaled))
            IEFlattenAlphaOnColor(scaled, view_.Background(), 0);
        copy_ = IEBitmapToQImage(scaled);
        if (const TCMSTransform* t = DisplayTransform(*this); t && !copy_.isNull())
            ApplyCMSTransformToBitmap(copy_, t, false);
    } catch (...) {
        // Without a copy the loupe shows its background only.
        copy_ = QImage();
    }
    QApplication::restoreOverrideCursor();
    // A failed build is noted too, so Retarget does not repeat it until the key changes or the
    // copy is invalidated.
    NotePrepared(picture);
}

TLoupePaint TLoupe::Plan() const {
    TIEBitmap* picture = view_.IEBitmap();
    if (!picture)
        return {};
    TLoupePaintInput in;
    in.BX = view_.ScreenToBitmapX(point_.x());
    in.BY = view_.ScreenToBitmapY(point_.y());
    in.L = width();
    in.M = height();
    in.Width = picture->Width();
    in.Height = picture->Height();
    in.Scale = scale_;
    in.FullView = FullView();
    if (in.FullView) {
        const QSize port = view_.viewport()->size();
        // A pointer at 300 in a view 1200 wide gives 0.25, so the picture point stays a quarter of
        // the way across. An empty view falls back to the middle instead of dividing by zero.
        in.AX = port.width() > 0 ? double(point_.x()) / port.width() : 0.5;
        in.AY = port.height() > 0 ? double(point_.y()) / port.height() : 0.5;
    }
    return PlanLoupePaint(in);
}

QImage TLoupe::SourcePart(const TLoupePaint& plan) const {
    if (plan.CW <= 0 || plan.CH <= 0)
        return QImage();
    if (!copy_.isNull())
        return copy_;
    TIEBitmap* picture = view_.IEBitmap();
    // The plan counts in scaled pixels, so without a copy it would address the wrong place in the
    // picture.
    if (!picture || (scale_ > 1))
        return QImage();
    // At 1:1 the plan's numbers are picture pixels. The part starts at its own origin, so Draw
    // places it without a source rectangle.
    QImage part =
        IEBitmapToQImage(*picture, plan.SX, plan.SY, plan.SX + plan.CW, plan.SY + plan.CH);
    if (const TCMSTransform* t = DisplayTransform(*this); t && !part.isNull())
        ApplyCMSTransformToBitmap(part, t, true);
    return part;
}

void TLoupe::Render(QImage& target) {
    QPainter painter(&target);
    Draw(painter);
}

void TLoupe::Draw(QPainter& painter) {
    const TColor back = FullView() ? view_.Background() : settings_.Background;
    painter.fillRect(rect(), IEToQColor(back));
    const TLoupePaint plan = Plan();
    const QImage source = SourcePart(plan);
    if (!source.isNull()) {
        if (!copy_.isNull())
            painter.drawImage(QPoint(plan.DX, plan.DY), source,
                              QRect(plan.SX, plan.SY, plan.CW, plan.CH));
        else
            painter.drawImage(QPoint(plan.DX, plan.DY), source);
    }
    // Recorded again because the view or its size may have changed since Follow.
    lastSource_ = QPoint(plan.SX, plan.SY);
    lastDest_ = QPoint(plan.DX, plan.DY);
}

// Exceptions stop here because they must not pass through Qt's event dispatch.
void TLoupe::paintEvent(QPaintEvent*) {
    try {
        QPainter painter(this);
        Draw(painter);
    } catch (...) {
        // A paint that fails leaves the loupe's last picture; the next paint draws again.
    }
}

} // namespace orbipix
