#include "ui/controls/scaledcontrols.h"

#include <algorithm>
#include <map>

#include <QApplication>
#include <QProxyStyle>
#include <QSize>
#include <QSlider>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

#include "common/dpiscale.h"
#include "ui/controls/pngimagelists.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

constexpr const char* kThumbLength = "orbipixThumbLength";
// A tool button's item margins (height, width) as a QSize(width, height).
constexpr const char* kItemMargins = "orbipixItemMargins";

// Answers the sizes asked for: a slider's thumb of the style's own thickness (the style asks for
// it without naming the slider), a tool button's size by its margins; everything else as the
// application's style would.
class TScaledControlStyle : public QProxyStyle {
public:
    explicit TScaledControlStyle(int32_t thumb)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), thumb_(thumb) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (thumb_ > 0 && (metric == PM_SliderControlThickness || metric == PM_SliderThickness))
            return thumb_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        if (type == CT_ToolButton && widget) {
            const QVariant margins = widget->property(kItemMargins);
            if (margins.isValid()) {
                // The picture (and caption) with the margins on each side and a pixel of frame.
                const QSize m = margins.toSize();
                return contents + QSize(2 * m.width() + 2, 2 * m.height() + 2);
            }
        }
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    }

private:
    int32_t thumb_;
};

// One style per thumb thickness (0 for the toolbar buttons), living as long as the program.
QStyle* ScaledStyle(int32_t thumb = 0) {
    static std::map<int32_t, TScaledControlStyle*> styles;
    TScaledControlStyle*& style = styles[thumb];
    if (!style) {
        style = new TScaledControlStyle(thumb);
        style->setParent(qApp);
    }
    return style;
}

std::optional<TItemMargins> DesignMargins(int32_t kind) {
    // The kind's design margins are those its table turns into scaled ones.
    for (const TItemMargins design :
         {TItemMargins{1, 3}, TItemMargins{1, 2}, TItemMargins{0, 2}, TItemMargins{1, 1}})
        if (ScaledToolbarItemMargins(kind, design))
            return design;
    return std::nullopt;
}

} // namespace

void ScaleTrackBarThumbs(QWidget* control) {
    if (!control || ScreenDPI() <= 96)
        return;
    try {
        QList<QSlider*> sliders = control->findChildren<QSlider*>();
        if (auto* self = qobject_cast<QSlider*>(control))
            sliders.prepend(self);
        for (QSlider* slider : sliders) {
            if (qobject_cast<TTolvexTrackBar*>(slider))
                continue;
            const int32_t thumb = ScaleByDPI(18);
            slider->setProperty(kThumbLength, thumb);
            slider->setStyle(ScaledStyle(thumb));
            slider->updateGeometry();
        }
    } catch (...) {
        // The sliders keep their standard thumbs, which still work.
    }
}

int32_t TrackBarThumbLength(const QWidget* slider) {
    return slider ? slider->property(kThumbLength).toInt() : 0;
}

void ScaleToolbarItemMargins(QToolBar* toolbar, int32_t kind) {
    if (!toolbar)
        return;
    try {
        const std::optional<TItemMargins> design = DesignMargins(kind);
        for (QToolButton* button : toolbar->findChildren<QToolButton*>()) {
            // The toolbar's extension arrow is no item.
            if (button->objectName() == QLatin1String("qt_toolbar_ext_button"))
                continue;
            const QVariant had = button->property(kItemMargins);
            const TItemMargins current =
                had.isValid() ? TItemMargins{had.toSize().height(), had.toSize().width()}
                              : design.value_or(TItemMargins{1, 1});
            const std::optional<TItemMargins> scaled = ScaledToolbarItemMargins(kind, current);
            if (!scaled)
                continue;
            button->setProperty(kItemMargins, QSize(scaled->W, scaled->H));
            if (button->style() != ScaledStyle())
                button->setStyle(ScaledStyle());
            button->updateGeometry();
        }
    } catch (...) {
        // The buttons keep their standard margins, which still work.
    }
}

int32_t MainToolbarMarginStyle(int32_t dpiLevel) {
    static const int32_t styles[] = {0, 3, 1, 6, 7, 7};
    return styles[std::clamp(dpiLevel, 0, 5)];
}

} // namespace orbipix
