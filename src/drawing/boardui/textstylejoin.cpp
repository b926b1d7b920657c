/*
 * Links the canvas's in-place text editor with the floating style window in both directions. The
 * adapter converts between font height and points, and between a style bit mask and a style set.
 * Three callbacks handed to the canvas load the window from the caret, show it, and save its last
 * colour and alignment when the edit ends. They keep pointers and references to the window, canvas
 * and settings, which must therefore outlive them.
 */
#include "drawing/boardui/textstylejoin.h"

#include <QToolButton>

#include "drawing/boardui/canvasedit.h"
#include "drawing/settings/textboardsettings.h"
#include "imaging/vector/draw/ievdrawprims.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

bool TCanvasTextStyle::IsEditingText() const {
    return CanvasIsTextEditing(canvas_);
}

TTextStyleCharInfo TCanvasTextStyle::CaretCharInfo() const {
    const TCanvasCharInfo in = CanvasCaretCharInfo(canvas_);
    TTextStyleCharInfo out;
    out.FontName = in.FontName;
    out.Size = in.Height != 0 ? FontHeightToPoints(in.Height) : 12;
    // Style s is bit 1 << s of the mask; ApplyCharInfo packs it the same way.
    for (TFontStyle s : kFontStyles)
        if ((in.Style & (1u << s)) != 0)
            out.Style.Include(s);
    out.Color = in.Color;
    out.Alignment = in.Alignment;
    return out;
}

void TCanvasTextStyle::ApplyCharInfo(const TTextStyleCharInfo& info, TTextStyleChange change) {
    TCanvasCharInfo out;
    out.FontName = info.FontName;
    out.Height = PointsToFontHeight(info.Size);
    for (TFontStyle s : kFontStyles)
        if (info.Style.Contains(s))
            out.Style = uint8_t(out.Style | (1u << s));
    out.Color = info.Color;
    out.Alignment = info.Alignment;
    CanvasApplyCharInfo(canvas_, out, int32_t(change));
}

void TCanvasTextStyle::FocusCanvas() {
    canvas_.setFocus();
}

void TCanvasTextStyle::StopEditing() {
    canvas_.StopEditing();
}

QRect TCanvasTextStyle::EditorScreenRect() const {
    return CanvasEditorScreenRect(canvas_);
}

int32_t TCanvasTextStyle::CanvasScreenBottom() const {
    return canvas_.viewport()->mapToGlobal(QPoint(0, canvas_.viewport()->height())).y();
}

void JoinTextStyleWindow(TTextOptionsWin& window, TCanvasTextStyle& editor, TImagoVect& canvas,
                         TTextBoardSettings& settings, QWidget* board,
                         std::function<bool()> editedIsTextBox) {
    window.EditedLayer = &editor;
    TTextOptionsWin* win = &window;
    auto activated = [win, &canvas, board, editedIsTextBox] {
        // The tag tells the closing callback which defaults to write; without a predicate the edit
        // counts as a callout's.
        win->Tag = editedIsTextBox && editedIsTextBox() ? 1 : 2;
        win->LoadFromCaret();
        // Changing the parent hides a widget, and the window flags would be lost if not passed
        // again, so this comes before show().
        if (board != nullptr && board->isVisible() && win->parentWidget() != board)
            win->setParent(board, win->windowFlags());
        win->show();
        canvas.setFocus();
    };
    auto deactivated = [win, &settings] {
        // The colour and alignment used last become the tool's defaults.
        const QToolButton* align[] = {win->LeftAlign(), win->CenterAlign(), win->RightAlign(),
                                      win->JustifyAlign()};
        // Stays -1 when no alignment button is down, and the stored alignment is then kept.
        int32_t down = -1;
        for (int32_t i = 0; i < 4; ++i)
            if (align[i]->isChecked())
                down = i;
        if (win->Tag == 2) {
            settings.TextColor2 = win->SelectedColor();
            if (down >= 0)
                settings.TextAlign2 = down;
        } else if (win->Tag == 1) {
            settings.TextColor = win->SelectedColor();
            if (down >= 0)
                settings.TextAlign3 = down;
        }
        win->hide();
    };
    auto key = [win] { win->LoadFromCaret(); };
    CanvasOnTextEditEvents(canvas, std::move(activated), std::move(deactivated), std::move(key));
}

} // namespace orbipix
