// The small modal window in which the user adds, inserts or edits one colour preset of the
// drawing board's preset lists: one to three colour boxes and a width box laid out for the list
// code, a live picture of the preset, OK and Cancel. The list panel puts the result into its list.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QDialog>
#include <QImage>
#include <QString>

#include "common/graphicstypes.h"

class QLabel;
class QPushButton;

namespace orbipix {

class TMySpinEdit;

enum TPresetEditMode : int32_t { pemAdd = 1, pemInsert = 2, pemEdit = 3 };

// The editor's colours C1, C2, C3 and width w.
struct TPresetEditorValues {
    TColor C1 = clWhite;
    TColor C2 = clWhite;
    TColor C3 = clWhite;
    int32_t Width = 0;
    bool operator==(const TPresetEditorValues&) const = default;
};

// What an edited line starts the boxes with: 6 characters its colour (C2 and C3 white); 19 its
// three colours and width; 13 its first colour and width, with its second colour in C2 for the
// filled shapes (C3 black) and in C3 for the others (C2 black).
TPresetEditorValues PresetEditorValuesOfLine(const QString& line, int32_t listCode);
// The line the editor makes of its values (width clamped to 0..10).
QString PresetEditorLine(int32_t listCode, const TPresetEditorValues& values);
// The preset's picture as the editor and the list show it, over the given background.
void DrawPresetEditorPicture(int32_t listCode, const TPresetEditorValues& values, QImage& bitmap,
                             int32_t size, TColor background, int32_t penFactor);

class TPresetEditor : public QDialog {
    Q_OBJECT
public:
    // Asks for a colour, starting from the current one; none when the user cancels.
    using TColorPicker = std::function<std::optional<TColor>(QWidget* owner, TColor current)>;

    // mode: pemEdit for a preset the list has selected, else pemAdd or pemInsert. picker:
    // QColorDialog when empty.
    TPresetEditor(QWidget* board, int32_t listCode, TPresetEditMode mode,
                  const TPresetEditorValues& start, int32_t penFactor, TColorPicker picker = {});

    TPresetEditorValues Values() const;
    // OK was pressed.
    bool Confirmed() const { return confirmed_; }
    // The preview as last painted.
    const QImage& Preview() const { return preview_; }

    QPushButton* Color1C1() const { return c1_; }
    QPushButton* Color1C2() const { return c2_; }
    QPushButton* Color1C3() const { return c3_; }
    TMySpinEdit* Color1Weight() const { return weight_; }
    QLabel* Color1PaintBox() const { return paintBox_; }
    QPushButton* BntColor1OK() const { return ok_; }
    QPushButton* BntColor1Cancel() const { return cancel_; }

private:
    void PickInto(QPushButton* box, TColor& colour);
    void Color1PaintBoxPaint();
    static void ShowSwatch(QPushButton* box, TColor colour);

    int32_t listCode_;
    int32_t penFactor_;
    TColorPicker picker_;
    TColor colours_[3];
    QPushButton* c1_;
    QPushButton* c2_;
    QPushButton* c3_;
    TMySpinEdit* weight_;
    QLabel* paintBox_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QImage preview_;
    bool confirmed_ = false;
};

// The whole round as the list panel runs it: the dialog over the board with its captions ("Add",
// "Insert", or "Edit" with "Update"), and on OK the new values. None on Cancel or Escape.
std::optional<TPresetEditorValues> RunPresetEditor(QWidget* board, int32_t listCode,
                                                   TPresetEditMode mode,
                                                   const TPresetEditorValues& start,
                                                   int32_t penFactor,
                                                   TPresetEditor::TColorPicker picker = {});

} // namespace orbipix
