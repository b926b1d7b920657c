/*
 * Carries the text of one vector object at a time from its store record into a child editor and
 * back. StartTextEdit ends any earlier edit, sets textEditHandle_ and lets ActivateTextEditor fill
 * and show the line edit or the text control; the editors' callbacks then resize the object, and
 * CommitTextEdit writes the result back and clears the handle. That handle is the shared state:
 * negative means no edit, and Edited() turns it into a record on demand. Record pointers are
 * fetched again after events and store calls that may have changed the store. Geometry is kept in
 * image pixels in the records and multiplied by the zoom for the widgets.
 */
#include "imaging/vector/edit/ievtextedit.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPalette>

#include "imaging/vector/ievectstore.h"
#include "imaging/vector/ievmemolayout.h"

namespace orbipix {

namespace {

// A text box wider than this (at 96 DPI) fits its first word when editing starts at the end.
constexpr int32_t kMinEditWidth = 100;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Round(double v) {
    return int32_t(std::lround(v));
}

// Red sits in the low byte and blue in the third: 0xFF8040 becomes red 0x40, green 0x80, blue
// 0xFF.
QColor ColorOf(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The height comes from the caller, already scaled and without sign, and lfHeight is not read
// here. The floor of 1 matters at small zooms, since QFont refuses a pixel size of zero or less.
QFont FontOf(const TLogFontA& lf, int32_t pixelHeight) {
    QFont font(QString::fromLatin1(lf.FaceName()));
    font.setPixelSize(std::max(1, pixelHeight));
    font.setBold(lf.lfWeight >= 700);
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

// Uses the same threshold as FontOf, so both editors agree on what is bold: weight 600 gives no
// bold bit, 700 and 900 both do.
uint8_t StyleOf(const TLogFontA& lf) {
    return uint8_t((lf.lfWeight >= 700 ? fsBold : 0) | (lf.lfItalic != 0 ? fsItalic : 0) |
                   (lf.lfUnderline != 0 ? fsUnderline : 0) |
                   (lf.lfStrikeOut != 0 ? fsStrikeOut : 0));
}

// The rectangle inscribed in the ellipse of the corners, its corners on the ellipse along the
// diagonals: left, top, width, height in image pixels.
struct TInner {
    double Left, Top, Width, Height;
};

// The corners may come in either order. For X 0..100 and Y 0..50 the size is about 70.7 by 35.4,
// centred, so Left is about 14.6 and Top about 7.3.
TInner Inscribed(const TIEVObjectRecord& r) {
    const double x1 = std::min(r.X1, r.X2), x2 = std::max(r.X1, r.X2);
    const double y1 = std::min(r.Y1, r.Y2), y2 = std::max(r.Y1, r.Y2);
    const double w = (x2 - x1) / std::sqrt(2.0), h = (y2 - y1) / std::sqrt(2.0);
    return TInner{(x1 + x2 - w) / 2, (y1 + y2 - h) / 2, w, h};
}

} // namespace

// Both editors are children of the layer's widget, so Qt deletes them if that widget goes first.
// The QPointer members then become null, which is why later code tests them before use.
TIEVTextEditing::TIEVTextEditing(TIEVTextEditHost& host)
    : host_(host), edit_(new TIEEdit(host.LayerWidget())),
      control_(new TIETextControl(host.LayerWidget())) {
    edit_->hide();
    control_->hide();
    edit_->setFrame(false);
    edit_->OnKeyDown = [this](TIEEdit*, QKeyEvent* event) { TextEditKeyDown(event); };
    // textEdited reports the user's typing but not setText, so loading the text or restoring it on
    // Escape does not run TextEditChanged.
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this] { TextEditChanged(); });
    control_->OnKeyDown = [this](TIETextControl*, int key, Qt::KeyboardModifiers modifiers) {
        TextControlKeyDown(key, modifiers);
    };
}

TIEVTextEditing::~TIEVTextEditing() {
    // Null when the parent widget has already deleted the editor, and deleting null does nothing.
    delete edit_.data();
    delete control_.data();
}

// Looks the record up at each call instead of keeping a pointer, because the store may change
// during an edit. Callers must expect null.
TIEVObjectRecord* TIEVTextEditing::Edited() const {
    return textEditHandle_ >= 0 ? host_.Store().Record(textEditHandle_) : nullptr;
}

// A pen that is not solid takes no room, whatever its width, so the text area is inset by its
// margin alone.
int32_t TIEVTextEditing::BorderOf(const TIEVObjectRecord& r) const {
    return r.BorderStyle == psSolid && r.PenWidth > 0 ? r.PenWidth : 0;
}

// ---- Starting ----

void TIEVTextEditing::StartTextEdit(int32_t hobj) {
    // Starting again on the object being edited must not commit and reload it, which would disturb
    // the caret and the typing.
    if (hobj == textEditHandle_)
        return;
    TIEVObjectStore& store = host_.Store();
    // Negative handles are refused before the lookup, because the store also answers for the
    // record of defaults, which must not be edited.
    const TIEVObjectRecord* r = hobj >= 0 ? store.Record(hobj) : nullptr;
    if (r == nullptr || (r->Kind != ovkTEXT && r->Kind != ovkMEMO))
        return;
    host_.StopEditing();
    CommitTextEdit(); // in case the layer's StopEditing did not
    store.UnselectAllObjects();
    store.SelectObject(hobj);
    // Must be set before ActivateTextEditor, which finds its object through Edited(), and after
    // the commit above, which clears it.
    textEditHandle_ = hobj;
    ActivateTextEditor();
    host_.Repaint();
}

// Also moves the caret when the object was already being edited, as StartTextEdit then returns at
// once. For a text object the widening returns false, and the caret stays at the end, where
// QLineEdit's setText puts it.
void TIEVTextEditing::StartTextEditAtEnd(int32_t hobj) {
    StartTextEdit(hobj);
    if (textEditHandle_ == hobj && WidenNarrowTextBox()) {
        // The end of the text, however long it is.
        control_->MoveCaretTo(control_->CharCount());
    }
    host_.Repaint();
}

// The result says whether a text box editor is shown and laid out, not whether the box grew;
// callers rely on it before they move the caret.
bool TIEVTextEditing::WidenNarrowTextBox() {
    const TIEVObjectRecord* r = Edited();
    if (r == nullptr || r->Kind != ovkMEMO || !control_ || !control_->isVisible() ||
        control_->width() <= 0 || control_->height() <= 0)
        return false;
    // Cleared first, so that the test below sees what this layout reports and not an earlier one.
    control_->Overflow = 0;
    control_->Relayout();
    const int32_t least = host_.ScaleByDpi(kMinEditWidth);
    // The subtraction is done in 64 bits because two far apart 32-bit corners could overflow. With
    // least at 100, a box from 10 to 50 whose word does not fit gets X2 = 110; one already 100
    // wide is left alone.
    if (control_->Overflow != 0 && std::abs(int64_t(r->X2) - r->X1) < least) {
        host_.Store().SetObjectWidth(textEditHandle_, least + 1); // x2 = x1 + least
        UpdateTextEditorBounds();
        control_->Relayout();
    }
    return true;
}

void TIEVTextEditing::PlaceCaretAtLayerPoint(QPoint point) {
    if (!WidenNarrowTextBox() || host_.LayerWidget() == nullptr)
        return;
    // Converted after the widening: the editor may have moved.
    const QPoint local = control_->mapFromGlobal(host_.LayerWidget()->mapToGlobal(point));
    // A click on the box's border or margin falls outside the editor and leaves the caret where it
    // was.
    if (local.x() >= 0 && local.x() < control_->width() && local.y() >= 0 &&
        local.y() < control_->height())
        control_->PlaceCaretAt(local.x(), local.y());
    host_.Repaint();
}

void TIEVTextEditing::ActivateTextEditor() {
    TIEVObjectRecord* r = Edited();
    if (r == nullptr)
        return;
    // Remembered apart from the record, so that CommitTextEdit reads the editor that was really
    // filled.
    editedKind_ = r->Kind;
    if (r->Kind == ovkTEXT) {
        UpdateTextEditorBounds();
        // Unicode throughout: no code page to choose for the locale.
        textBefore_ = r->Text.value_or(QString());
        edit_->setText(textBefore_);
        edit_->show();
        edit_->setFocus(Qt::OtherFocusReason);
        if (OnActivateTextEdit)
            OnActivateTextEdit();
        return;
    }
    if (OnBeforeActivateTextEdit)
        OnBeforeActivateTextEdit();
    r = Edited(); // the event may have changed the store
    if (r == nullptr)
        return;
    UpdateTextEditorBounds();
    control_->BorderPenWidth = r->PenWidth;
    // The editor works on the object's buffers until the edit ends.
    control_->BeginEdit(r->Text.value_or(QString()), std::move(r->CharFormats),
                        std::move(r->Formats));
    // A moved-from vector has unspecified content, so both are emptied explicitly. Until the
    // commit the record has its old Text but no formatting, and code that wants the current runs
    // must ask the control.
    r->CharFormats.clear();
    r->Formats.clear();
    control_->show();
    control_->setFocus(Qt::OtherFocusReason);
    if (OnActivateTextEdit)
        OnActivateTextEdit();
}

// ---- Placing the editor ----

void TIEVTextEditing::UpdateTextEditorBounds() {
    const TIEVObjectRecord* r = Edited();
    if (r == nullptr)
        return;
    const double zoom = host_.ZoomFactor();
    const TLogFontA font = r->LogFont.value_or(TLogFontA{});
    if (r->Kind == ovkTEXT) {
        const int32_t left = host_.BitmapToScreenX(std::min(r->X1, r->X2));
        const int32_t top = host_.BitmapToScreenY(std::min(r->Y1, r->Y2));
        const int32_t right = host_.BitmapToScreenX(std::max(r->X1, r->X2));
        const int32_t bottom = host_.BitmapToScreenY(std::max(r->Y1, r->Y2));
        // QRect counts both corner points as inside: 10 to 109 is 100 pixels wide.
        edit_->setGeometry(QRect(QPoint(left, top), QPoint(right, bottom)));
        // lfHeight may be negative, so its sign is dropped after scaling: -12 at zoom 1.5 gives 18
        // pixels. Zero means no height was set, and the box's own height is used.
        const int32_t height =
            font.lfHeight != 0 ? std::abs(Round(font.lfHeight * zoom)) : bottom - top + 1;
        edit_->setFont(FontOf(font, height));
        QPalette palette = edit_->palette();
        palette.setColor(QPalette::Text, ColorOf(r->PenColor));
        palette.setColor(QPalette::Base, ColorOf(r->BrushStyle == bsClear ? host_.LayerBackground()
                                                                          : r->BrushColor));
        edit_->setPalette(palette);
        return;
    }
    const int32_t b = BorderOf(*r);
    int32_t left = 0, top = 0, width = 0, height = 0;
    // With Freehand set the text area is the rectangle inscribed in the box's ellipse, with a
    // margin of 1 image pixel inside the border; otherwise it is the box itself with a margin of
    // 5.
    if (r->Freehand != 0) {
        const TInner inner = Inscribed(*r);
        const int32_t screenLeft = host_.BitmapToScreenX(Round(inner.Left));
        const int32_t screenTop = host_.BitmapToScreenY(Round(inner.Top));
        const double whole = std::round(zoom);
        // The tolerance lets a zoom such as 2.0004 count as 2. At zoom 1 and at fractional zooms
        // the other branch just scales the inset.
        if (whole > 1 && std::abs(zoom - whole) < 0.001) {
            // On whole image pixels, so that the editor's text sits where the object's is drawn.
            const auto k = int32_t(whole);
            // At zoom 3 with screenLeft 31 and a border of 1: 31 / 3 rounds to 10, plus 2 is 12,
            // times 3 is 36, a multiple of the zoom.
            left = (Round(double(screenLeft) / k) + b + 1) * k;
            top = (Round(double(screenTop) / k) + b + 1) * k;
        } else {
            left = screenLeft + Round((b + 1) * zoom);
            top = screenTop + Round((b + 1) * zoom);
        }
        // Border and margin come off both sides: an inner width of 70.7 rounds to 71 and leaves 67
        // with a border of 1. The lower limits keep a tiny box from giving a zero or negative
        // size.
        width = std::max(3, Round(inner.Width) - (2 * b + 2));
        height = std::max(2, Round(inner.Height) - (2 * b + 2));
    } else {
        left = host_.BitmapToScreenX(r->X1) + Round((b + 5) * zoom);
        top = host_.BitmapToScreenY(r->Y1) + Round((b + 5) * zoom);
        // A box 200 wide with a border of 2 leaves 186 image pixels, which is 372 on screen at
        // zoom 2.
        width = std::max(3, std::abs(r->X2 - r->X1) - 2 * b - 10);
        height = std::max(2, std::abs(r->Y2 - r->Y1) - 2 * b - 10);
    }
    control_->setGeometry(left, top, Round(width * zoom), Round(height * zoom));
    // The font height goes in unscaled, unlike the line edit's, because the control is given the
    // zoom separately below.
    control_->Font = TIETextFont{font.FaceName(), font.lfHeight, StyleOf(font), r->PenColor};
    // Laid out as the layer draws the box, so that typing looks like the result.
    IEVSetMemoLayout(*control_, *r);
    // The characters' own background stays clear: a new fill colour of the box then reaches
    // every character.
    control_->TextBrushColor = r->BrushColor;
    control_->TextBrushStyle = bsClear;
    control_->AutoSize = r->AutoSize;
    control_->Zoom = zoom;
    control_->OnNeedHeight = [this](int32_t extra, int32_t& innerHeight) {
        TextBoxHeightNeeded(extra, innerHeight);
    };
    // The handler is copied here, so one assigned to OnTextEditRightClick later reaches the
    // control at the next call of this method.
    control_->OnRightClick = OnTextEditRightClick;
}

void TIEVTextEditing::TextBoxHeightNeeded(int32_t extra, int32_t& innerHeight) {
    const TIEVObjectRecord* r = Edited();
    if (extra <= 0 || r == nullptr)
        return;
    const double zoom = host_.ZoomFactor();
    // Rounded up so that the growth covers the whole need: 5 screen pixels at zoom 2 become 3
    // image pixels, not 2.
    const auto growth = int32_t(std::ceil(extra / zoom));
    TIEVObjectStore& store = host_.Store();
    store.SetObjectHeight(textEditHandle_, store.GetObjectHeight(textEditHandle_) + growth);
    store.UnselectAllObjects();
    store.SelectObject(textEditHandle_);
    host_.PaintSelectionGrips();
    if (OnTextHeightChange)
        OnTextHeightChange(textEditHandle_, growth);
    // The store calls and the event above may have moved or removed the record. If it is gone,
    // innerHeight keeps the caller's value.
    r = Edited();
    if (r == nullptr)
        return;
    const int32_t b = BorderOf(*r);
    // The same insets as in UpdateTextEditorBounds; change both together, or the editor's height
    // will jump at the next placement. A rectangular box 100 high with a border of 1 gives 88.
    innerHeight = r->Freehand != 0 ? std::max(2, Round(Inscribed(*r).Height) - 2 * b - 2)
                                   : std::max(2, std::abs(r->Y2 - r->Y1) - 2 * b - 10);
    // The editor takes the box's new height; left as it was, every later layout of the same
    // text would find it short again and grow the box once more.
    control_->resize(control_->width(), Round(innerHeight * zoom));
    store.InvalidateObjectCache(r->ObjectId);
}

// ---- Ending ----

void TIEVTextEditing::CommitTextEdit(bool destroying) {
    // Callers run this after host_.StopEditing(), which normally has committed already; the second
    // call then ends here.
    if (textEditHandle_ < 0)
        return;
    TIEVObjectStore& store = host_.Store();
    const int32_t hobj = textEditHandle_;
    // Cleared before any event fires, so a handler that calls back in finds no edit to commit
    // twice. From here on Edited() gives null, hence the local hobj.
    textEditHandle_ = -1;
    TIEVObjectRecord* r = store.Record(hobj);
    const double zoom = host_.ZoomFactor();
    // By the editor that holds the edit: a kind changed meanwhile still gets its text back.
    if (r != nullptr && editedKind_ == ovkTEXT && edit_) {
        r->Text = edit_->text();
        if (!destroying && r->AutoSize != 0) {
            const int32_t width = QFontMetrics(edit_->font()).horizontalAdvance(*r->Text);
            // The width counts both end columns, hence the 1: text 150 screen pixels wide at zoom
            // 2 sets 76, which puts X2 75 beyond X1.
            store.SetObjectWidth(hobj, Round(width / zoom) + 1);
        }
        edit_->hide();
        if (OnDeactivateTextEdit)
            OnDeactivateTextEdit();
    } else if (r != nullptr && editedKind_ == ovkMEMO && control_) {
        if (control_->isVisible()) {
            // The first visible character's format becomes the object's main font.
            control_->CaretAfterFirstVisibleChar();
            const TIECharFormat& f = control_->CurrentFormat;
            TLogFontA font = r->LogFont.value_or(TLogFontA{});
            // A LOGFONTA face name has 32 bytes including its terminating zero, so at most 31
            // characters fit.
            font.SetFaceName(CharFormatFontName(f).left(31));
            const uint8_t style = CharFormatStyle(f);
            font.lfWeight = (style & fsBold) != 0 ? 700 : 400;
            font.lfItalic = (style & fsItalic) != 0 ? 1 : 0;
            font.lfUnderline = (style & fsUnderline) != 0 ? 1 : 0;
            font.lfStrikeOut = (style & fsStrikeOut) != 0 ? 1 : 0;
            font.lfHeight = CharFormatHeight(f);
            r->LogFont = font;
            r->PenColor = CharFormatColor(f);
            r->TextAlign = CharFormatAlignment(f);
        }
        // Done before the buffers are taken, so that the record receives the purged formats.
        control_->PurgeFormats();
        if (!destroying && r->AutoSize != 0)
            store.SetObjectHeight(hobj, Round(control_->height() / zoom) + 1);
        // Fetched again because SetObjectHeight worked on the store.
        r = store.Record(hobj);
        r->Text = control_->TakeText();
        r->CharFormats = control_->TakeCharFormats();
        r->Formats = control_->TakeFormats();
        control_->hide();
        if (OnDeactivateTextEdit)
            OnDeactivateTextEdit();
    } else {
        // Reached when the record is gone or the matching editor is. The control's buffers are
        // taken and dropped, so that nothing of this edit is left in it.
        if (edit_)
            edit_->hide();
        if (control_) {
            control_->TakeText();
            control_->TakeCharFormats();
            control_->TakeFormats();
            control_->hide();
        }
    }
    if (r != nullptr)
        store.InvalidateObjectCache(r->ObjectId);
    if (!destroying) {
        if (QWidget* layer = host_.LayerWidget())
            layer->setFocus(Qt::OtherFocusReason);
    }
    store.DoVectorialChanged();
}

// ---- Editor events ----

void TIEVTextEditing::TextEditChanged() {
    const TIEVObjectRecord* r = Edited();
    if (r == nullptr || r->Kind != ovkTEXT || r->AutoSize == 0)
        return;
    const QFontMetrics metrics(edit_->font());
    const int32_t width = metrics.horizontalAdvance(edit_->text());
    edit_->resize(width, edit_->height());
    const double zoom = host_.ZoomFactor();
    // While typing, the object is kept one M wider than its text; CommitTextEdit later fits it
    // without that. Text of 120 and an M of 12 at zoom 2 give 66 + 1 = 67.
    host_.Store().SetObjectWidth(
        textEditHandle_, Round((width + metrics.horizontalAdvance(QLatin1Char('M'))) / zoom) + 1);
    host_.Repaint();
}

void TIEVTextEditing::TextEditKeyDown(QKeyEvent* event) {
    // Runs before the key is acted on, so the handler still sees the edit in progress when Enter
    // or Escape is about to end it.
    if (OnTextKeyDown)
        OnTextKeyDown(edit_, event->key(), event->modifiers());
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        host_.StopEditing();
        CommitTextEdit();
        host_.Store().DoVectorialChanged();
        break;
    case Qt::Key_Escape:
        event->accept();
        // Must come before StopEditing, because the commit stores whatever text the editor holds
        // at that moment.
        edit_->setText(textBefore_); // the typing is undone
        host_.StopEditing();
        CommitTextEdit();
        break;
    default:
        break;
    }
}

void TIEVTextEditing::TextControlKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (OnTextKeyDown)
        OnTextKeyDown(control_, key, modifiers);
    // Enter is not handled here, as it does not end the edit of a text with many lines.
    if (key == Qt::Key_Escape) {
        host_.StopEditing(); // what was typed is kept
        CommitTextEdit();
    }
}

void TIEVTextEditing::PassFocusToEditor() {
    const TIEVObjectRecord* r = Edited();
    if (r == nullptr)
        return;
    QWidget* editor = r->Kind == ovkTEXT ? static_cast<QWidget*>(edit_.data()) : control_.data();
    if (editor != nullptr && editor->isVisible() && editor->isEnabled())
        editor->setFocus(Qt::OtherFocusReason);
    host_.Repaint();
}

// ---- Formatting at the caret ----

TIEMemoEditCharInfo TIEVTextEditing::GetCaretCharInfo() const {
    TIEMemoEditCharInfo info;
    if (IsTextEditing() && control_) {
        info.Font = control_->GetSelectionFont();
        info.Alignment = CharFormatAlignment(control_->CurrentFormat);
    }
    return info;
}

void TIEVTextEditing::ApplyCharInfo(const TIEMemoEditCharInfo& info, int32_t code) {
    if (!IsTextEditing() || !control_ || code < fpAll || code > fpNone)
        return;
    control_->ApplyFont(info.Font, TIEFontPart(code));
    // Alignment belongs to the paragraph, so a change of a single font part leaves it alone, and
    // it is set only when it differs from the one at the caret.
    if ((code == fpAll || code == fpNone) &&
        info.Alignment != CharFormatAlignment(control_->CurrentFormat))
        control_->SetAlignment(info.Alignment);
    control_->update();
}

QRect TIEVTextEditing::GetTextEditorBounds() const {
    const TIEVObjectRecord* r = Edited();
    if (r == nullptr)
        return QRect(0, 0, 0, 0);
    const QWidget* editor =
        r->Kind == ovkTEXT ? static_cast<const QWidget*>(edit_.data()) : control_.data();
    return editor != nullptr ? editor->geometry() : QRect(0, 0, 0, 0);
}

// ---- Text box colours ----

void TIEVTextEditing::SetRunColours(std::vector<TIECharFormat>& runs, TColor colour) {
    for (TIECharFormat& f : runs)
        SetCharFormatColor(f, colour);
}

void TIEVTextEditing::SetTextBoxColors(int32_t hobj, TColor border, TColor fill, TColor text) {
    TIEVObjectRecord* r = host_.Store().Record(hobj);
    if (r == nullptr)
        return;
    r->BorderColor = border;
    r->BrushColor = fill;
    // Comes last because it also invalidates the cache and repaints, which covers the border and
    // fill set above.
    SetTextBoxTextColor(hobj, text);
}

void TIEVTextEditing::SetTextBoxTextColor(int32_t hobj, TColor colour) {
    TIEVObjectRecord* r = host_.Store().Record(hobj);
    if (r == nullptr)
        return;
    r->PenColor = colour;
    SetRunColours(r->Formats, colour);
    // While the box is edited its runs are the editor's.
    if (hobj >= 0 && hobj == textEditHandle_ && control_) {
        SetRunColours(control_->Formats, colour);
        // The format at the caret is separate from the runs; without this, text typed next would
        // still have the old colour.
        SetCharFormatColor(control_->CurrentFormat, colour);
        control_->Font.Color = colour;
        control_->update();
    }
    // The defaults are not a drawn object, so there is nothing cached or shown to refresh.
    if (hobj != kIEVDefaults) {
        host_.Store().InvalidateObjectCache(r->ObjectId);
        host_.Repaint();
    }
}

} // namespace orbipix
