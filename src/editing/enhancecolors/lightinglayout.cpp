#include "editing/enhancecolors/lightinglayout.h"

#include <algorithm>

namespace orbipix {

namespace {

constexpr int32_t kLabelWidth = 75, kEditWidth = 55, kResetWidth = 22, kGap = 4;
constexpr int32_t kRowHeight = 24, kFirstRow = 6 + 3, kSecondRow = 33 + 3;
constexpr int32_t kModeSize = 25, kModePitch = 28, kZoomLabelWidth = 48;
constexpr int32_t kCompareLeft = 820, kCompareTop = 6;

} // namespace

TLightingLayout LightingLayout(int32_t panelWidth, QSize compare, QSize button, QSize keep) {
    TLightingLayout l;
    // At most 1124 wide the sliders are 50 shorter, the second column closes up by 50 (and so
    // ends 100 further left) and the right-hand group moves 100 left.
    const bool narrower = panelWidth <= 1124;
    const bool bottomRow = panelWidth < 1012;
    const int32_t sliderWidth = narrower ? 100 : 150;
    const int32_t columnWidth = kLabelWidth + sliderWidth + kEditWidth + kResetWidth + 3 * kGap;
    const int32_t columns[2] = {8, 8 + columnWidth + 18};
    const int32_t rows[2] = {kFirstRow, kSecondRow};
    for (size_t i = 0; i < 4; ++i) {
        const int32_t x = columns[i / 2], y = rows[i % 2];
        l.Label[i] = QRect(x, y, kLabelWidth, kRowHeight);
        l.Slider[i] = QRect(l.Label[i].right() + 1 + kGap, y, sliderWidth, kRowHeight);
        l.Edit[i] = QRect(l.Slider[i].right() + 1 + kGap, y, kEditWidth, kRowHeight);
        l.Reset[i] = QRect(l.Edit[i].right() + 1 + kGap, y, kResetWidth, kRowHeight);
    }
    // The view-mode buttons 10 right of the second column, 28 apart, the zoom text beside them
    // and Reset (80 wide) under them.
    const int32_t modesLeft = l.Reset[3].right() + 1 + 10;
    for (size_t i = 0; i < 3; ++i)
        l.Modes[i] = QRect(modesLeft + int32_t(i) * kModePitch, kCompareTop, kModeSize, kModeSize);
    l.ZoomLabel = QRect(l.Modes[2].right() + 1 + 6, kCompareTop, kZoomLabelWidth, kModeSize);
    l.BntReset = QRect(modesLeft, l.Modes[0].bottom() + 1 + 3, 80, kRowHeight);
    if (!bottomRow) {
        // The compare button at the right, OK and Cancel 5 under it (Cancel right-aligned with
        // it, OK 10 to its left), "Keep Settings" at its left edge, level with OK.
        l.PanelHeight = 64;
        // Wide enough for "Keep Settings", OK and Cancel in the row under it.
        const int32_t width =
            std::max(compare.width(), keep.width() + 10 + button.width() + 10 + button.width());
        l.Compare =
            QRect(kCompareLeft - (narrower ? 100 : 0), kCompareTop, width, compare.height());
        const int32_t y = l.Compare.bottom() + 1 + 5;
        l.Cancel = QRect(QPoint(l.Compare.right() + 1 - button.width(), y), button);
        l.OK = QRect(QPoint(l.Cancel.left() - 10 - button.width(), y), button);
    } else {
        // A row below: "Keep Settings" at 5, the compare button 10 right of it, OK and Cancel
        // at the right, Cancel where Reset begins.
        l.PanelHeight = 88;
        const int32_t y = kSecondRow + kRowHeight + 2;
        l.Keep = QRect(QPoint(5, y + (compare.height() - keep.height()) / 2), keep);
        l.Compare = QRect(QPoint(l.Keep.right() + 1 + 10, y), compare);
        l.Cancel = QRect(QPoint(l.BntReset.left(), y), button);
        l.OK = QRect(QPoint(l.Cancel.left() - 10 - button.width(), y), button);
        return l;
    }
    l.Keep =
        QRect(QPoint(l.Compare.left(), l.OK.top() + (button.height() - keep.height()) / 2), keep);
    return l;
}

} // namespace orbipix
