// Routines that line controls up and fit them to their captions, with sizes given for 96 DPI.
#pragma once

#include <initializer_list>
#include <utility>

#include <QString>

class QWidget;

namespace orbipix {

// The width that fits the control's text in its own font: check boxes and radio buttons the
// caption + s(24), push buttons + s(20), combo boxes with items the widest item + s(30), labels
// the caption; any other control its current width.
int CaptionFitWidth(const QWidget* control);
// Each given control (null ones skipped) gets its CaptionFitWidth.
void AutoWidthCheckBoxes(std::initializer_list<QWidget*> controls);
// control.top := reference.top + (reference.height - control.height) div 2; the companions
// take control's top.
void CenterControlsVertically(const QWidget* reference, QWidget* control,
                              std::initializer_list<QWidget*> companions = {});
// Moves every given control left by pixels (unscaled).
void ShiftControlsLeft(int pixels, std::initializer_list<QWidget*> controls);
// Lays the controls out left to right after reference: the first starts s(gap0) right of it,
// each further one s(gap) after the one before; a null control is skipped with its gap.
void AlignControlsAfter(const QWidget* reference, int gap0,
                        std::initializer_list<std::pair<QWidget*, int>> controlsAndGaps);
// True when the control or one below it is a combo box whose list is dropped down.
bool HasDroppedDownCombo(const QWidget* control);
// Above 96 DPI, every combo box and line edit below control gets the font family.
void UseUIFontForEdits(QWidget* control, const QString& fontFamily);

} // namespace orbipix
