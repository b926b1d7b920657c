/*
 * Paints tabs with gradients and pads their captions for high DPI. TPageControl installs a
 * TFlatTabBar, which keeps Qt's look until SetFlat(true); from then on paintEvent passes each tab
 * to DrawPageControlTab, with the page control as the source of captions. Padding is a separate
 * step that rewrites the tab texts themselves.
 */
#include "ui/controls/pagecontroltabs.h"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>

#include "common/dpiscale.h"
#include "ui/controls/skin.h"

namespace orbipix {

void DrawPageControlTab(QPainter& painter, const QTabWidget* pages, int tabIndex, const QRect& rect,
                        bool active, bool useActivePageText, int textOffset) {
    if (!pages)
        return;
    const bool gray = CurrentSkin().Kind == csGray;
    painter.save();
    QRect fill = rect;
    QColor from, to;
    if (active) {
        from = QColor(230, 234, 236);
        to = gray ? QColor(250, 250, 250) : QColor(245, 245, 245);
    } else {
        // The inactive tab's gradient reaches 2 pixels below it, under the page's edge.
        fill.setBottom(fill.bottom() + 2);
        from = gray ? QColor(240, 240, 240) : QColor(230, 230, 230);
        to = gray ? QColor(190, 190, 190) : QColor(180, 180, 180);
    }
    QLinearGradient gradient(fill.topLeft(), fill.bottomLeft());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(fill, gradient);
    // With no current page the current index is -1, and the tab's own caption is used.
    QString caption = useActivePageText && pages->currentIndex() >= 0
                          ? pages->tabText(pages->currentIndex())
                          : pages->tabText(tabIndex);
    if (!caption.trimmed().isEmpty()) {
        const QFontMetrics metrics = painter.fontMetrics();
        const int h = metrics.boundingRect(QStringLiteral("H")).height();
        const int left = rect.left() + (active ? 8 : 4) + textOffset;
        const int top = rect.top() + (rect.height() - h) / 2 + (active ? 0 : 2);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        // QRect::right() is the last pixel inside, hence the 1: an active tab 60 wide at 0,
        // without offset, leaves 59 - 8 + 1 = 52 for the text. A tab too narrow for any text gets
        // 0.
        painter.drawText(QRect(left, top, std::max(0, rect.right() - left + 1), h),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    }
    painter.restore();
}

QString PaddedPageCaption(const QString& caption, int dpi, bool compact, bool force) {
    if (force)
        return u' ' + caption + u' ';
    if (dpi < 144)
        return caption;
    if (dpi < 192 || compact)
        return caption + u' ';
    return u' ' + caption + u' ';
}

void PadPageControlCaptions(QTabWidget* pages, bool compact, bool force) {
    if (!pages)
        return;
    // Spaces are added to the captions as they stand, so a second call pads them again; run it
    // once after the captions are set.
    for (int i = 0; i < pages->count(); ++i)
        pages->setTabText(i, PaddedPageCaption(pages->tabText(i), ScreenDPI(), compact, force));
}

TFlatTabBar::TFlatTabBar(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("FlatTabBar"));
}

void TFlatTabBar::SetFlat(bool flat) {
    if (flat == flat_)
        return;
    flat_ = flat;
    update();
}

void TFlatTabBar::paintEvent(QPaintEvent* event) {
    // QTabWidget makes its bar a child of its own, so the parent supplies the captions; a bar used
    // elsewhere keeps Qt's painting.
    const auto* pages = qobject_cast<const QTabWidget*>(parentWidget());
    if (!flat_ || !pages) {
        QTabBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    for (int i = 0; i < count(); ++i)
        DrawPageControlTab(painter, pages, i, tabRect(i), i == currentIndex(), false, 0);
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent), bar_(new TFlatTabBar(this)) {
    // Qt wants the bar set before the first page is added, so it is done here.
    setTabBar(bar_);
}

} // namespace orbipix
