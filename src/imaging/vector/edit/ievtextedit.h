// Editing the texts of the vector layer's objects in place: a text object (one line) in a
// TIEEdit, a text box (formatted, many lines) in a TIETextControl, each shown over its object
// at the layer's zoom. Starting and ending an edit, placing and styling the editor, taking the
// text and its formatting back into the object, growing a text box as it is typed into, the
// keys that end an edit, and reading and setting the formatting at the caret.
//
// The layer owns one TIEVTextEditing and reaches the rest of itself through TIEVTextEditHost;
// its StopEditing must end the edit through CommitTextEdit, and before it goes away (and with
// it the store) it calls CommitTextEdit(true).
#pragma once

#include <cstdint>
#include <functional>

#include <QPointer>
#include <QRect>
#include <QString>

#include "imaging/vector/edit/ietextc.h"
#include "imaging/vector/iecharformat.h"
#include "imaging/vector/ievectrecord.h"

class QKeyEvent;
class QWidget;

namespace orbipix {

class TIEVObjectStore;

// What the editing needs of the layer that shows the objects.
class TIEVTextEditHost {
public:
    virtual ~TIEVTextEditHost() = default;
    virtual TIEVObjectStore& Store() = 0;
    // The layer's widget: the editors' parent.
    virtual QWidget* LayerWidget() = 0;
    // The layer's zoom as a factor (1.0 at 100 %).
    virtual double ZoomFactor() const = 0;
    virtual int32_t BitmapToScreenX(int32_t x) const = 0;
    virtual int32_t BitmapToScreenY(int32_t y) const = 0;
    // The layer's background colour (under a text object with a clear brush).
    virtual TColor LayerBackground() const = 0;
    // A length scaled from 96 DPI to the layer's.
    virtual int32_t ScaleByDpi(int32_t value) const = 0;
    // Ends the layer's mouse interaction and the edit in progress (through CommitTextEdit).
    virtual void StopEditing() = 0;
    virtual void PaintSelectionGrips() = 0;
    virtual void Repaint() = 0;
};

// The formatting at the caret, as other windows read and set it.
struct TIEMemoEditCharInfo {
    TIETextFont Font;
    uint8_t Alignment = taLeft;
};

class TIEVTextEditing {
public:
    explicit TIEVTextEditing(TIEVTextEditHost& host);
    ~TIEVTextEditing();
    TIEVTextEditing(const TIEVTextEditing&) = delete;
    TIEVTextEditing& operator=(const TIEVTextEditing&) = delete;

    int32_t TextEditHandle() const { return textEditHandle_; }
    bool IsTextEditing() const { return textEditHandle_ >= 0; }

    // Starts editing a text object or a text box (other handles are ignored): ends the edit
    // in progress, makes the object the only selected one and shows its editor.
    void StartTextEdit(int32_t hobj);
    // The same, with the caret at the end of the text; a text box too narrow for its first
    // word grows to 100 DPI-scaled pixels.
    void StartTextEditAtEnd(int32_t hobj);
    // After a double click opened the text box being edited: the caret at the clicked point
    // (the layer's coordinates), the box first grown to 100 DPI-scaled pixels when it is too
    // narrow for its first word.
    void PlaceCaretAtLayerPoint(QPoint point);
    void ActivateTextEditor();
    // Places and styles the editor over the edited object at the current zoom.
    void UpdateTextEditorBounds();
    // Takes the edit back into the object and hides the editor. destroying: the layer is
    // going away (no resizing, no focus).
    void CommitTextEdit(bool destroying = false);
    // The text-box editor needs extra screen pixels of height; innerHeight gets the new text
    // area height in image pixels.
    void TextBoxHeightNeeded(int32_t extra, int32_t& innerHeight);
    void TextEditChanged();
    // Enter and Escape end a text object's edit (Escape restores the text from before it).
    void TextEditKeyDown(QKeyEvent* event);
    // Escape ends a text box's edit, keeping what was typed.
    void TextControlKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The layer took the focus: the visible editor takes it on.
    void PassFocusToEditor();

    TIEMemoEditCharInfo GetCaretCharInfo() const;
    // code: which parts of the font (TIEFontPart); 0 and 6 also set the paragraph alignment.
    void ApplyCharInfo(const TIEMemoEditCharInfo& info, int32_t code);
    // The visible editor's bounds in the layer's coordinates; empty when nothing is edited.
    QRect GetTextEditorBounds() const;

    // A text box's border, fill and text colours; the text colour also on every formatting
    // run. hobj -1: the record of defaults, without repainting.
    void SetTextBoxColors(int32_t hobj, TColor border, TColor fill, TColor text);
    void SetTextBoxTextColor(int32_t hobj, TColor colour);

    TIEEdit& Edit() { return *edit_; }
    TIETextControl& TextControl() { return *control_; }

    // ---- Events ----
    std::function<void()> OnBeforeActivateTextEdit;
    std::function<void()> OnActivateTextEdit;
    std::function<void()> OnDeactivateTextEdit;
    std::function<void(QWidget* editor, int key, Qt::KeyboardModifiers modifiers)> OnTextKeyDown;
    std::function<void(int32_t hobj, int32_t growth)> OnTextHeightChange;
    std::function<void(TIETextControl* sender)> OnTextEditRightClick;

private:
    // The shown text-box editor relaid; a box too narrow for its first word grows. False when
    // no text-box editor is shown.
    bool WidenNarrowTextBox();
    TIEVObjectRecord* Edited() const;
    int32_t BorderOf(const TIEVObjectRecord& r) const;
    void SetRunColours(std::vector<TIECharFormat>& runs, TColor colour);

    TIEVTextEditHost& host_;
    QPointer<TIEEdit> edit_;
    QPointer<TIETextControl> control_;
    int32_t textEditHandle_ = -1;
    TIEVObjectKind editedKind_ = ovkNONE; // the kind whose editor was shown
    QString textBefore_;                  // a text object's text when its edit started
};

} // namespace orbipix
