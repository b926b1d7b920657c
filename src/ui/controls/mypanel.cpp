/*
 * Paints a caption panel whose frame depends on a style number, and reports the rectangle left
 * inside that frame. PaintFrame serves both uses: with a painter it draws and shrinks the
 * rectangle, with a null painter it only shrinks it, so painting and layout follow the same
 * branches. The setters store a value and ask for a repaint; the colour lives in the widget's
 * palette, not in a field.
 */
#include "ui/controls/mypanel.h"

#include <algorithm>

#include <QPainter>

#include "ui/controls/controlpaint.h"

namespace orbipix {
namespace {

// A line from a up to, not including, b, on a painter that may be absent (layout only).
void Line(QPainter* p, QPoint a, QPoint b, const QColor& c) {
    if (p)
        PolyLine(*p, {a, b}, c);
}

void Frame(QPainter* p, QRect& r, const QColor& a, const QColor& b, int32_t width) {
    if (p) {
        Frame3D(*p, r, a, b, width);
        return;
    }
    // Layout only: the rectangle loses one pixel on each side per step, so a 185 by 41 panel with
    // width 1 leaves 183 by 39. The loop stops early once the rectangle is empty.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i)
        r.adjust(1, 1, -1, -1);
}

} // namespace

TMyPanel::TMyPanel(QWidget* parent) : QWidget(parent) {
    resize(185, 41);
}

void TMyPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    setAccessibleName(caption);
    update();
}

QColor TMyPanel::Color() const {
    return palette().color(QPalette::Window);
}

void TMyPanel::SetColor(const QColor& colour) {
    // The whole palette is copied and one role changed, so the caption's text colour survives a
    // change of background.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    update();
}

void TMyPanel::SetAlignment(Qt::Alignment alignment) {
    // Only the horizontal bits are kept, because paintEvent adds its own vertical centring.
    alignment_ = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void TMyPanel::SetBevelOuter(TBevelCut cut) {
    bevelOuter_ = cut;
    update();
}

void TMyPanel::SetBevelInner(TBevelCut cut) {
    bevelInner_ = cut;
    update();
}

void TMyPanel::SetBevelWidth(int32_t width) {
    bevelWidth_ = std::max(1, width);
    update();
}

void TMyPanel::SetBorderWidth(int32_t width) {
    borderWidth_ = std::max(0, width);
    update();
}

void TMyPanel::SetStyle(int32_t style) {
    style_ = style;
    update();
}

void TMyPanel::SetTextMargin(int32_t margin) {
    textMargin_ = margin;
    update();
}

void TMyPanel::SetDark(bool dark) {
    dark_ = dark;
    update();
}

QRect TMyPanel::InnerRect() const {
    return PaintFrame(nullptr);
}

QRect TMyPanel::PaintFrame(QPainter* p) const {
    QRect r = rect();
    // These edges lie one past the last pixel, which suits the excluded end point of Line;
    // QRect::right() would be one less.
    const int left = r.left(), top = r.top(), right = r.left() + r.width();
    const int bottom = r.top() + r.height();
    switch (style_) {
    case 8:
        Line(p, {left, top}, {right, top}, dark_ ? QColor(185, 185, 185) : QColor(108, 108, 108));
        Line(p, {left, top + 1}, {right, top + 1},
             dark_ ? QColor(48, 48, 48) : QColor(240, 240, 240));
        Line(p, {left, bottom - 1}, {right, bottom - 1},
             dark_ ? QColor(48, 48, 48) : QColor(198, 200, 202));
        // Two lines at the top and one at the bottom are taken off, the sides stay: 41 pixels of
        // height leave 38.
        r.adjust(0, 2, 0, -1);
        break;
    case 15:
    case 18:
        Frame(p, r, QColor(128, 128, 128), QColor(128, 128, 128), bevelWidth_);
        break;
    case 16:
        Line(p, {left, top}, {right, top}, QColor(172, 168, 153));
        Line(p, {left, top + 1}, {right, top + 1}, QColor(248, 248, 248));
        Line(p, {left, bottom - 1}, {right, bottom - 1}, QColor(172, 168, 153));
        r.adjust(0, 2, 0, -1);
        break;
    case 19:
        if (bevelOuter_ != bvNone || bevelInner_ != bvNone)
            Frame(p, r, QColor(148, 148, 148), QColor(148, 148, 148), bevelWidth_);
        break;
    case 20:
        Frame(p, r, QColor(185, 185, 185), QColor(185, 185, 185), bevelWidth_);
        break;
    default: {
        auto bevel = [&](TBevelCut cut) {
            if (cut == bvNone)
                return;
            if (cut == bvLowered)
                Frame(p, r, clBtnShadow(), clBtnHighlight(), bevelWidth_);
            else
                Frame(p, r, clBtnHighlight(), clBtnShadow(), bevelWidth_);
        };
        // The order matters: each ring shrinks r before the next is drawn, so outer bevel, border
        // and inner bevel nest from the edge inwards. A border width of 0 takes no space.
        bevel(bevelOuter_);
        Frame(p, r, Color(), Color(), borderWidth_);
        bevel(bevelInner_);
        break;
    }
    }
    return r;
}

void TMyPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = PaintFrame(&painter);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter.fillRect(r, Color());
    painter.setFont(font());
    const int lineHeight = painter.fontMetrics().height();
    QRect text(r.left(), r.top() + (r.height() - lineHeight) / 2, r.width(), lineHeight);
    // The margin moves the left edge and keeps the right one, so a centred caption shifts by half
    // the margin. The cap lets the width shrink to 0 but not below.
    if (textMargin_ > 0)
        text.setLeft(std::min(text.left() + textMargin_, text.left() + text.width()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(text, int(alignment_) | Qt::AlignVCenter | Qt::TextExpandTabs, caption_);
}

} // namespace orbipix
