/*
 * Wraps plain text with QTextLayout, once to measure it and once to paint it. WrappedTextHeight
 * and paintEvent prepare the text and break the lines through the same two helpers, so equal text,
 * font and width give equal lines; a change to one path alone would cut off text or leave a gap.
 */
#include "common/widgets/longtextlabel.h"

#include <cmath>

#include <QPainter>
#include <QTextLayout>

namespace orbipix {
namespace {

QTextLayout* LayOut(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up. The width must be set before
    // the height is read, because it decides what the line holds.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return &layout;
}

// Line breaks of the text as the layout understands them.
QString WithLineSeparators(QString text) {
    // The pair goes first; otherwise "a\r\nb" would get two separators and an empty line between.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

} // namespace

int WrappedTextHeight(const QString& text, const QFont& font, int width) {
    QTextLayout layout(WithLineSeparators(text), font);
    // Rounding up keeps a fraction of a pixel from cutting the last line.
    return static_cast<int>(std::ceil(LayOut(layout, width)->boundingRect().height()));
}

TTntLongTextLabel::TTntLongTextLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text) {}

void TTntLongTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The palette follows the enabled state, so a disabled label paints in the disabled text
    // colour.
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout(WithLineSeparators(text_), font());
    LayOut(layout, width())->draw(&painter, QPointF(0, 0));
}

} // namespace orbipix
