/*
 * Paints two kinds of picture button and keeps the state that painting needs. Setters store a
 * value and ask for a repaint; a new picture also updates the geometry, because sizeHint() counts
 * its size. The speed button draws its face, then the caption, then the picture, whose place comes
 * from the caption rectangle just recorded, so that order matters. The push button draws its face
 * and then lays out picture and caption together. Both draw a changed copy of the picture while
 * disabled, and both remember where things were last drawn so that callers can ask.
 */
#include "ui/controls/pngbuttons.h"

#include <cmath>

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "ui/controls/controlpaint.h"

namespace orbipix {
namespace {

// Glyph left of the caption, the pair centred: returns the picture's and the caption's
// top-left corners inside r.
void LayoutGlyphLeft(const QRect& r, const QSize& glyph, const QSize& text, int spacing,
                     QPoint* glyphAt, QPoint* textAt) {
    // The spacing is spent only when there are both a picture and a caption to separate.
    const int gap = (glyph.isEmpty() || text.isEmpty()) ? 0 : spacing;
    const int total = glyph.width() + gap + text.width();
    // In an r 100 pixels wide, a 16 pixel glyph, a spacing of 4 and a 40 pixel caption make 60, so
    // the glyph starts at 20 and the caption at 40. A pair wider than r starts left of it; nothing
    // is cut here.
    const int left = r.left() + (r.width() - total) / 2;
    *glyphAt = QPoint(left, r.top() + (r.height() - glyph.height()) / 2);
    *textAt = QPoint(left + glyph.width() + gap, r.top() + (r.height() - text.height()) / 2);
}

// A null image stays null, which is what the painting code tests for to leave the picture out.
QImage Argb(const QImage& image) {
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QImage DisabledPicture(const QImage& picture, TPngOptions options) {
    // This format is not premultiplied, so the alpha can be halved below without touching the
    // colour channels. Writing through scanLine() detaches the copy, so the caller's picture keeps
    // its pixels.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            QRgb p = row[x];
            if (options & pngGrayscaleOnDisabled) {
                // Red, green and blue weigh 30, 59 and 11 per cent: pure red gives 255 * 30 / 100
                // = 76 in all three channels.
                const int g = (qRed(p) * 30 + qGreen(p) * 59 + qBlue(p) * 11) / 100;
                p = qRgba(g, g, g, qAlpha(p));
            }
            // Works on the pixel as the grey step left it, so both options can apply together. An
            // opaque alpha of 255 becomes 127.
            if (options & pngBlendOnDisabled)
                p = qRgba(qRed(p), qGreen(p), qBlue(p), qAlpha(p) / 2);
            row[x] = p;
        }
    }
    return out;
}

TPngSpeedButton::TPngSpeedButton(QWidget* parent) : QAbstractButton(parent) {
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    resize(23, 22);
}

void TPngSpeedButton::SetPngImage(const QImage& image) {
    png_ = Argb(image);
    updateGeometry();
    update();
}

void TPngSpeedButton::SetPngOptions(TPngOptions options) {
    pngOptions_ = options;
    update();
}

void TPngSpeedButton::SetMySkin(bool value) {
    mySkin_ = value;
    update();
}

void TPngSpeedButton::SetNativeSkin(bool value) {
    nativeSkin_ = value;
    update();
}

void TPngSpeedButton::SetDarkSkin(int32_t value) {
    darkSkin_ = value;
    update();
}

void TPngSpeedButton::SetGroupIndex(int32_t index) {
    groupIndex_ = index;
    // Qt's checkable flag follows the group index, but whether the button is latched is kept in
    // down_ and not in Qt's checked flag.
    setCheckable(index > 0);
    update();
}

// Latches or releases the button. This is not Qt's isDown(), which tells that the button is being
// held at the moment.
void TPngSpeedButton::SetDown(bool down) {
    if (down_ == down)
        return;
    down_ = down;
    // Going down releases the siblings with the same index. Their SetDown(false) fails this test,
    // so the calls go one level deep and stop. Only direct children of the same parent are
    // searched, so a button inside another container is not released.
    if (down_ && groupIndex_ > 0 && parentWidget())
        for (auto* other :
             parentWidget()->findChildren<TPngSpeedButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (other != this && other->groupIndex_ == groupIndex_)
                other->SetDown(false);
    update();
}

void TPngSpeedButton::SetSpacing(int32_t spacing) {
    spacing_ = spacing;
    update();
}

// Qt calls this on a click. Outside a group a click latches nothing. In a group, a button that is
// down goes up only with allowAllUp_; otherwise SetDown(true) finds nothing to change and it stays
// down.
void TPngSpeedButton::nextCheckState() {
    if (groupIndex_ <= 0)
        return;
    if (down_ && allowAllUp_)
        SetDown(false);
    else
        SetDown(true);
}

// The hover look comes back with the next enter event.
void TPngSpeedButton::DropHot() {
    if (hot_) {
        hot_ = false;
        update();
    }
}

int32_t TPngSpeedButton::GlyphShare() const {
    // A picture 16 pixels wide gives 12.8, rounded to 13.
    return png_.isNull() ? 0 : static_cast<int32_t>(std::nearbyint(png_.width() * 0.8));
}

QSize TPngSpeedButton::sizeHint() const {
    const QFontMetrics fm(font());
    // With a 16 pixel picture, a spacing of 4 and a 40 pixel caption the width is 16 + 44 + 8 =
    // 68. The least size, 23 by 22, is also the one the constructor sets.
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + spacing_;
    return QSize(std::max(23, png_.width() + textWidth + 8),
                 std::max({22, png_.height() + 6, fm.height() + 6}));
}

// The order of the tests is the precedence: a disabled button latched in a group gives 1, and a
// latched one being held gives 2. down_ counts only with a group index above 0.
int32_t TPngSpeedButton::ButtonState() const {
    if (!isEnabled())
        return 1;
    if (isDown())
        return 2;
    if (down_ && groupIndex_ > 0)
        return 3;
    return 0;
}

void TPngSpeedButton::PaintCaption(QPainter& painter, bool pushed, bool onLightFace) {
    // Cleared first, so a button without a caption does not report the rectangle of an earlier
    // paint.
    lastCaption_ = QRect();
    if (text().isEmpty())
        return;
    const QFontMetrics fm(font());
    const QSize textSize(fm.horizontalAdvance(text()), fm.height());
    QPoint glyphAt, textAt;
    LayoutGlyphLeft(rect(), png_.size(), textSize, spacing_, &glyphAt, &textAt);
    // The picture is later placed GlyphShare() left of the caption, so the caption moves right by
    // half of that. For a caption laid out at 40 and a 16 pixel picture this gives 40 + 6 = 46,
    // and the picture goes to 46 - 13 = 33.
    textAt += QPoint(GlyphShare() / 2, 0);
    if (pushed)
        textAt += QPoint(1, 1);
    lastCaption_ = QRect(textAt, textSize);
    painter.setFont(font());
    // The faces are light in every theme: a caption on one stays dark.
    QColor colour = onLightFace ? QColor(Qt::black) : palette().color(QPalette::ButtonText);
    if (!isEnabled())
        colour = onLightFace ? QColor(96, 96, 96)
                             : palette().color(QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(colour);
    painter.drawText(lastCaption_, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, text());
}

void TPngSpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int state = ButtonState();
    const bool pushed = state == 2 || state == 3;
    const bool hot = hot_ && isEnabled();
    const QRect r = rect();
    const bool skinOn = darkSkin_ > 0;
    // mySkin_ wins when nativeSkin_ is set too. Without a group this look paints a face only while
    // pushed or hovered.
    if (mySkin_) {
        if (groupIndex_ == 0) {
            // One pixel smaller on each side, which leaves the border to the frame drawn
            // afterwards.
            const QRect inner = r.adjusted(1, 1, -1, -1);
            if (pushed) {
                FillVerticalGradient(p, inner, MixColors(clBtnFace(), clBtnShadow(), 60, 40),
                                     MixColors(clBtnHighlight(), clBtnFace(), 60, 40));
                if (skinOn) {
                    DrawCornerCutFrame(p, r, QColor(145, 145, 145), QColor(145, 145, 145));
                } else {
                    DrawCornerCutFrame(p, r, QColor(157, 155, 142), clBtnFace());
                    PolyLine(p,
                             {{r.left() + 2, r.top() + 1}, {r.left() + r.width() - 2, r.top() + 1}},
                             MixColors(clBtnFace(), clBtnShadow(), 45, 55));
                }
            } else if (hot) {
                FillVerticalGradient(p, inner, clBtnHighlight(), clBtnFace());
                if (skinOn)
                    DrawCornerCutFrame(p, r, QColor(145, 145, 145), QColor(145, 145, 145));
                else
                    DrawCornerCutFrame(p, r, QColor(168, 168, 168), clBtnFace());
            }
        } else {
            // A button with a group index gets a face in each state, also when up or disabled.
            p.fillRect(r, pushed ? QColor(209, 232, 255)
                                 : MixColors(clBtnHighlight(), clBtnFace(), skinOn ? 10 : 50,
                                             skinOn ? 90 : 50));
            QColor outline;
            if (state == 1)
                outline = QColor(160, 160, 160);
            else if (pushed)
                outline = skinOn ? QColor(64, 64, 64) : QColor(96, 96, 96);
            else
                outline = skinOn ? QColor(84, 84, 84) : clGray();
            // QRect::right() is left + width - 1, so these edges are computed as one past the last
            // pixel: a width of 23 from 0 gives 23, and the outline runs along column 22.
            const int right = r.left() + r.width(), bottom = r.top() + r.height();
            PolyLine(p,
                     {{r.left(), r.top()},
                      {right - 1, r.top()},
                      {right - 1, bottom - 1},
                      {r.left(), bottom - 1},
                      {r.left(), r.top()}},
                     outline);
            if (pushed) {
                // One pixel inside the outline, darker top and left edges with lighter right and
                // bottom ones make the face look sunken.
                const int left = r.left() + 1, top = r.top() + 1, rr = right - 1, bb = bottom - 1;
                PolyLine(p, {{left, top}, {rr - 1, top}}, QColor(145, 176, 189));
                PolyLine(p, {{left, bb - 2}, {left, top}}, QColor(145, 176, 189));
                PolyLine(p, {{rr - 1, bb - 2}, {rr - 1, top}}, QColor(234, 245, 255));
                PolyLine(p, {{left + 1, bb - 1}, {rr, bb - 1}}, QColor(234, 245, 255));
            }
        }
    } else if (nativeSkin_) {
        if (darkSkin_ > 0) {
            // Disabled beats pushed, and pushed beats hot.
            const TFaceState face = state == 1 ? fsDisabled
                                    : pushed   ? fsPressed
                                    : hot      ? fsHot
                                               : fsNormal;
            DrawFlatFace(p, r, FlatFaceColors(face, darkSkin_, QColor(144, 144, 144)));
        } else {
            QStyleOptionButton opt;
            opt.initFrom(this);
            opt.state |= pushed ? QStyle::State_Sunken : QStyle::State_Raised;
            if (hot)
                opt.state |= QStyle::State_MouseOver;
            style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, this);
        }
    } else {
        // The plain speed button: flat until hovered or pushed.
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.features = QStyleOptionButton::Flat;
        opt.state |= pushed ? QStyle::State_Sunken : QStyle::State_Raised;
        if (pushed || hot)
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p, this);
    }
    // Has to match the branches above that paint a light face. If one of them changes and this
    // does not, the caption may take the palette's text colour, which can be light too in a dark
    // theme.
    const bool lightFace = (mySkin_ && (groupIndex_ != 0 || pushed || hot)) ||
                           (!mySkin_ && nativeSkin_ && darkSkin_ > 0);
    PaintCaption(p, pushed, lightFace);

    lastPicture_ = QRect();
    if (png_.isNull())
        return;
    QPoint at;
    if (!text().isEmpty()) {
        // A caption that starts at or beyond the left edge leaves no room, so the picture is
        // dropped and lastPicture_ stays empty.
        if (lastCaption_.left() <= 0)
            return;
        // The left edge already holds the caption's pushed shift, so only the vertical one is
        // added here.
        at = QPoint(lastCaption_.left() - GlyphShare(),
                    (height() - png_.height()) / 2 + (pushed ? 1 : 0));
    } else {
        at = QPoint((width() - png_.width()) / 2, (height() - png_.height()) / 2);
        // Without a caption the picture moves only while the button is held; latched in a group
        // (state 3) it stays centred.
        if (state == 2)
            at += QPoint(1, 1);
    }
    lastPicture_ = QRect(at, png_.size());
    p.drawImage(at, isEnabled() ? png_ : DisabledPicture(png_, pngOptions_));
}

void TPngSpeedButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hot_ = true;
    update();
}

void TPngSpeedButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hot_ = false;
    update();
}

TPngBitBtn::TPngBitBtn(QWidget* parent) : QPushButton(parent) {
    resize(75, 25);
}

void TPngBitBtn::SetPngImage(const QImage& image) {
    png_ = Argb(image);
    updateGeometry();
    update();
}

void TPngBitBtn::SetPngOptions(TPngOptions options) {
    pngOptions_ = options;
    update();
}

void TPngBitBtn::SetDarkSkin(int32_t value) {
    darkSkin_ = value;
    update();
}

void TPngBitBtn::SetSpacing(int32_t spacing) {
    spacing_ = spacing;
    update();
}

QSize TPngBitBtn::sizeHint() const {
    const QFontMetrics fm(font());
    // A 16 pixel picture, a spacing of 4 and a 40 pixel caption need 16 + 44 + 16 = 76, just over
    // the least width of 75.
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + spacing_;
    return QSize(std::max(75, png_.width() + textWidth + 16),
                 std::max({25, png_.height() + 6, fm.height() + 8}));
}

void TPngBitBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const bool pressed = isDown();
    const QRect r = rect();
    if (darkSkin_ <= 0) {
        p.fillRect(r, palette().color(QPalette::Button));
        // The style gets a copy without text and icon, since the caption and picture are drawn
        // below by this method.
        QStyleOptionButton face = opt;
        face.text.clear();
        face.icon = QIcon();
        if (hot_)
            face.state |= QStyle::State_MouseOver;
        style()->drawControl(QStyle::CE_PushButtonBevel, &face, &p, this);
    } else {
        // The first match wins, so a default button shows its default face only while it is
        // enabled, not pressed and not hovered.
        TFaceState state = fsNormal;
        if (!isEnabled())
            state = fsDisabled;
        else if (pressed)
            state = fsPressed;
        else if (hot_)
            state = fsHot;
        else if (opt.features & QStyleOptionButton::DefaultButton)
            state = fsDefault;
        DrawFlatFace(p, r, FlatFaceColors(state, darkSkin_, QColor(144, 144, 144)));
    }
    const QFontMetrics fm(font());
    const QSize textSize =
        text().isEmpty() ? QSize() : QSize(fm.horizontalAdvance(text()), fm.height());
    QPoint glyphAt, textAt;
    LayoutGlyphLeft(r, png_.size(), textSize, spacing_, &glyphAt, &textAt);
    // Picture and caption move together, so the gap between them stays the same.
    if (pressed) {
        glyphAt += QPoint(1, 1);
        textAt += QPoint(1, 1);
    }
    lastPicture_ = QRect();
    if (!png_.isNull()) {
        lastPicture_ = QRect(glyphAt, png_.size());
        p.drawImage(glyphAt, isEnabled() ? png_ : DisabledPicture(png_, pngOptions_));
    }
    lastCaption_ = QRect();
    if (!text().isEmpty()) {
        QColor colour;
        if (isEnabled())
            // The flat faces are light in every theme: their captions stay dark.
            colour = darkSkin_ > 0 ? QColor(Qt::black) : palette().color(QPalette::ButtonText);
        else
            colour = darkSkin_ > 0 ? QColor(96, 96, 96) : clBtnShadow();
        // Runs from the caption's corner to the button's bottom right corner, so LastCaptionRect()
        // gives the room for the text here and not its measured size.
        lastCaption_ = QRect(textAt, QPoint(r.right(), r.bottom()));
        p.setFont(font());
        p.setPen(colour);
        p.drawText(lastCaption_,
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic,
                   text());
    }
}

void TPngBitBtn::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    // Repaints only when the hover state really changes.
    if (!hot_) {
        hot_ = true;
        update();
    }
}

void TPngBitBtn::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    if (hot_) {
        hot_ = false;
        update();
    }
}

} // namespace orbipix
