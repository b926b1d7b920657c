/*
 * Measures controls and moves them by their current geometry. Positions are relative to the
 * parent, so controls handed in together need the same parent for the results to line up. Margins
 * and gaps pass through ScaleByDPI, while positions, sizes and the shift of ShiftControlsLeft are
 * taken as real pixels. AlignControlsAfter reads widths as they are, so fit captions first and
 * align afterwards.
 */
#include "common/widgets/layouthelpers.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "common/dpiscale.h"

namespace orbipix {
namespace {

// The text is measured as one plain run, so an ampersand marking a shortcut key counts as a
// character.
int TextWidth(const QWidget* control, const QString& text) {
    return control->fontMetrics().horizontalAdvance(text);
}

} // namespace

int CaptionFitWidth(const QWidget* control) {
    if (!control)
        return 0;
    if (auto* b = qobject_cast<const QCheckBox*>(control))
        return TextWidth(b, b->text()) + ScaleByDPI(24);
    if (auto* b = qobject_cast<const QRadioButton*>(control))
        return TextWidth(b, b->text()) + ScaleByDPI(24);
    if (auto* b = qobject_cast<const QPushButton*>(control))
        return TextWidth(b, b->text()) + ScaleByDPI(20);
    if (auto* c = qobject_cast<const QComboBox*>(control)) {
        // Without items there is nothing to measure, and the margin alone would collapse the box,
        // so its width stays.
        if (c->count() == 0)
            return c->width();
        int widest = 0;
        for (int i = 0; i < c->count(); ++i)
            widest = std::max(widest, TextWidth(c, c->itemText(i)));
        return widest + ScaleByDPI(30);
    }
    if (auto* l = qobject_cast<const QLabel*>(control))
        return TextWidth(l, l->text());
    return control->width();
}

void AutoWidthCheckBoxes(std::initializer_list<QWidget*> controls) {
    for (QWidget* c : controls)
        if (c)
            c->resize(CaptionFitWidth(c), c->height());
}

void CenterControlsVertically(const QWidget* reference, QWidget* control,
                              std::initializer_list<QWidget*> companions) {
    if (!reference || !control)
        return;
    // A reference at y 10, 30 high, puts a 20 high control at 10 + 5 = 15. The companions below
    // read control's y after this move, so they share its top and are not centred by their own
    // heights.
    control->move(control->x(), reference->y() + (reference->height() - control->height()) / 2);
    for (QWidget* c : companions)
        if (c)
            c->move(c->x(), control->y());
}

void ShiftControlsLeft(int pixels, std::initializer_list<QWidget*> controls) {
    for (QWidget* c : controls)
        if (c)
            c->move(c->x() - pixels, c->y());
}

void AlignControlsAfter(const QWidget* reference, int gap0,
                        std::initializer_list<std::pair<QWidget*, int>> controlsAndGaps) {
    if (!reference)
        return;
    // At 96 DPI, a reference at x 10, 100 wide, with gap0 8 starts the row at 118; a 50 wide
    // control with gap 6 then puts the next one at 174.
    int x = reference->x() + reference->width() + ScaleByDPI(gap0);
    for (const auto& [control, gap] : controlsAndGaps) {
        if (!control)
            continue;
        control->move(x, control->y());
        x += control->width() + ScaleByDPI(gap);
    }
}

bool HasDroppedDownCombo(const QWidget* control) {
    if (!control)
        return false;
    const auto popupShown = [](const QComboBox* c) { return c->view() && c->view()->isVisible(); };
    // findChildren searches descendants but not the widget itself, hence this separate test.
    if (auto* c = qobject_cast<const QComboBox*>(control); c && popupShown(c))
        return true;
    for (const QComboBox* c : control->findChildren<QComboBox*>())
        if (popupShown(c))
            return true;
    return false;
}

void UseUIFontForEdits(QWidget* control, const QString& fontFamily) {
    if (!control || ScreenDPI() <= 96)
        return;
    // Starting from the widget's own font changes the family alone; size and weight stay.
    const auto apply = [&](QWidget* w) {
        QFont f = w->font();
        f.setFamily(fontFamily);
        w->setFont(f);
    };
    // The searches reach all depths, so the line edit inside an editable combo box is also caught
    // by the second loop. The control itself keeps its font.
    for (QComboBox* c : control->findChildren<QComboBox*>())
        apply(c);
    for (QLineEdit* e : control->findChildren<QLineEdit*>())
        apply(e);
}

} // namespace orbipix
