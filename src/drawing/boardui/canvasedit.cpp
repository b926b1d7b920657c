/*
 * Passes the board's text editing requests to the canvas's text editing object and translates
 * between the board's plain structures and the editor's own. The functions keep no state: each
 * goes through canvas.TextEditing(). Character formats are copied field by field both ways, and
 * the event hook wraps the handlers already installed, so it adds to them and does not replace
 * them.
 */
#include "drawing/boardui/canvasedit.h"

#include "imaging/vector/edit/ievtextedit.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

bool CanvasIsTextEditing(TImagoVect& canvas) {
    return canvas.TextEditing().IsTextEditing();
}

void CanvasStartTextEdit(TImagoVect& canvas, int32_t hobj, bool atEnd) {
    if (atEnd)
        canvas.TextEditing().StartTextEditAtEnd(hobj);
    else
        canvas.TextEditing().StartTextEdit(hobj);
}

void CanvasSetTextBoxColors(TImagoVect& canvas, int32_t hobj, uint32_t border, uint32_t fill,
                            uint32_t text) {
    canvas.TextEditing().SetTextBoxColors(hobj, border, fill, text);
}

void CanvasSetTextBoxTextColor(TImagoVect& canvas, int32_t hobj, uint32_t text) {
    canvas.TextEditing().SetTextBoxTextColor(hobj, text);
}

TCanvasCharInfo CanvasCaretCharInfo(TImagoVect& canvas) {
    const TIEMemoEditCharInfo info = canvas.TextEditing().GetCaretCharInfo();
    TCanvasCharInfo out;
    // The editor keeps the face name as UTF-8 bytes and the board as a QString;
    // CanvasApplyCharInfo converts back.
    out.FontName = QString::fromUtf8(info.Font.Name);
    out.Height = info.Font.Height;
    out.Style = info.Font.Style;
    out.Color = info.Font.Color;
    out.Alignment = info.Alignment;
    return out;
}

void CanvasApplyCharInfo(TImagoVect& canvas, const TCanvasCharInfo& info, int32_t part) {
    TIEMemoEditCharInfo in;
    // All five fields are filled whatever part says; the choice among them is left to the editor.
    in.Font.Name = info.FontName.toUtf8();
    in.Font.Height = info.Height;
    in.Font.Style = info.Style;
    in.Font.Color = info.Color;
    in.Alignment = uint8_t(info.Alignment);
    canvas.TextEditing().ApplyCharInfo(in, part);
}

QRect CanvasEditorScreenRect(TImagoVect& canvas) {
    const QRect r = canvas.TextEditing().GetTextEditorBounds();
    // An empty rectangle goes back unmapped, so a caller can test it with isEmpty.
    if (r.isEmpty())
        return r;
    // Only the corner is mapped; the size is the same in viewport and screen coordinates.
    return QRect(canvas.viewport()->mapToGlobal(r.topLeft()), r.size());
}

void CanvasOnTextEditEvents(TImagoVect& canvas, std::function<void()> activated,
                            std::function<void()> deactivated, std::function<void()> key) {
    TIEVTextEditing& editing = canvas.TextEditing();
    // Either function may be empty, and calling an empty std::function throws, so both are tested
    // when the event comes.
    auto chain = [](std::function<void()> first, std::function<void()> then) {
        return [first = std::move(first), then = std::move(then)] {
            if (first)
                first();
            if (then)
                then();
        };
    };
    editing.OnActivateTextEdit = chain(std::move(editing.OnActivateTextEdit), std::move(activated));
    editing.OnDeactivateTextEdit =
        chain(std::move(editing.OnDeactivateTextEdit), std::move(deactivated));
    auto previousKey = std::move(editing.OnTextKeyDown);
    // The key function is copied, not moved, because the cursor handler below captures it too: it
    // runs on caret moves as well as on keys.
    editing.OnTextKeyDown = [previousKey = std::move(previousKey),
                             key](QWidget* editor, int k, Qt::KeyboardModifiers modifiers) {
        if (previousKey)
            previousKey(editor, k, modifiers);
        if (key)
            key();
    };
    auto previousMove = std::move(canvas.OnTextEditCursorMoved);
    canvas.OnTextEditCursorMoved = [previousMove = std::move(previousMove),
                                    key](TImagoVect* sender) {
        if (previousMove)
            previousMove(sender);
        if (key)
            key();
    };
}

} // namespace orbipix
