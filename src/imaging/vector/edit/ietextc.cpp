/*
 * Implements an in-place editor for formatted text as a Qt widget, plus a small one-line edit that
 * keeps Tab to itself. The text is a string with a parallel array of indices into a table of
 * use-counted format records, and with layout arrays that hold one more entry than the text, for
 * the place after its end. A Layout callback works out the positions; -1 marks a place not laid
 * out yet, and line moves and mouse hits call EnsureLayout before they read them. Key, input
 * method and mouse events change text, caret and selection and then ask for a repaint, which runs
 * Layout again with a painter. An editing starts with BeginEdit and ends with the Take methods,
 * with PurgeFormats, if wanted, before them.
 */
#include "imaging/vector/edit/ietextc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "imaging/vector/edit/unicodeclip.h"

namespace orbipix {

namespace {

constexpr int kCaretBlinkMs = 500;
// Mouse moves this soon after a double click do not rebuild the word's selection.
constexpr int64_t kAfterDoubleClickMs = 100;
constexpr char16_t kLineFeed = 10;

// Characters beyond 0xFFFF take two units in a QString, a high surrogate and then a low one:
// U+1F600 is D83D DE00. Caret and deletion code must not leave one half alone.
bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
// Space and the control characters, so a line feed counts as blank too; WordLeft has to test for
// it separately.
bool IsBlank(char16_t c) {
    return c < 33;
}
bool IsDelimiter(char16_t c) {
    // The literal ends in a zero that is not a delimiter, hence the search stops one short of the
    // array's end.
    static constexpr char16_t kDelimiters[] = u".,<>[](){}\\/!?:;*\"'";
    return std::find(std::begin(kDelimiters), std::end(kDelimiters) - 1, c) !=
           std::end(kDelimiters) - 1;
}

// Red is in the lowest byte: 0x0000FF gives pure red and 0xFF0000 pure blue. Bits above the third
// byte are ignored.
QColor ColorOf(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// One step of the font height away from 0 (grow) or towards it (shrink); never 0.
int32_t StepHeight(int32_t height, bool grow) {
    // A height of 0 has no sign to keep, so growing and shrinking both start from 1.
    if (height == 0)
        return 1;
    const int32_t away = height < 0 ? -1 : 1;
    // Negative heights keep their sign: -12 grows to -13 and shrinks to -11.
    const int32_t next = grow ? height + away : height - away;
    // Shrinking 1 or -1 arrives at 0, which is replaced by 1.
    return next == 0 ? 1 : next;
}

} // namespace

// ---- Construction ----

TIETextControl::TIETextControl(QWidget* parent) : QWidget(parent) {
    // Not opaque: what lies under the box (the picture, other objects, the box's own frame)
    // shows around and behind its text, as in the drawn result.
    setAttribute(Qt::WA_InputMethodEnabled);
    // The widget has to take the keyboard focus, by click or by Tab, to get key events and show
    // its caret.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    CurrentFormat = BoxFormat();
    // Even an empty text needs its one entry for the end, since the caret code reads CharY[0]
    // without a size check.
    ResizeLayoutArrays();
    blink_.setInterval(kCaretBlinkMs);
    // Flips the caret at each tick. The timer runs between focusInEvent and focusOutEvent, so an
    // editor without the focus does not repaint for it.
    connect(&blink_, &QTimer::timeout, this, [this] {
        caretShown_ = !caretShown_;
        update();
    });
    // Supplies the times that DblClickTime is compared with in mouseMoveEvent.
    clock_.start();
    DblClickTime = -kAfterDoubleClickMs; // no double click yet
}

TIETextControl::~TIETextControl() = default;

// The format made from the box's own font, brush and alignment. It stands in where no character
// gives one: an empty text, or a text that comes without records.
TIECharFormat TIETextControl::BoxFormat() const {
    return MakeCharFormat(Font, TextBrushColor, TextBrushStyle, Alignment, 0);
}

// ---- Around one editing ----

void TIETextControl::BeginEdit(QString text, std::vector<int32_t> charFormats,
                               std::vector<TIECharFormat> formats) {
    Text = std::move(text);
    CharFormats = std::move(charFormats);
    Formats = std::move(formats);
    // The index maps record contents to positions in the table just replaced, so it cannot be
    // kept.
    ForgetFormatIndex();
    SelStart = SelEnd = 0;
    CaretPos = LastCaret = 0;
    CaretX = CaretY = CaretHeight = 0;
    // With -1 here paintEvent uses the ordinary caret position until a wrapped one is set.
    WrapCaretX = WrapCaretY = WrapCaretIndex = -1;
    WrapCaretHeight = 0;
    CaretAtLineEnd = 0;
    const int32_t n = CharCount();
    // Indices that do not match the text in number cannot be assigned to characters with any
    // certainty, so they are dropped as a whole and each character takes record 0.
    if (int32_t(CharFormats.size()) != n)
        CharFormats.assign(size_t(n), 0);
    // Makes sure record 0 exists, because the repair below falls back on it. Three characters
    // without formats end up sharing one box record with a count of 3.
    if (Formats.empty() && n > 0)
        Formats.push_back(BoxFormat());
    // Indices and use counts are the object's, which may come from a damaged file: a bad index
    // takes record 0 and the counts are made true.
    for (TIECharFormat& f : Formats)
        SetCharFormatUseCount(f, 0);
    for (int32_t& index : CharFormats) {
        if (index < 0 || size_t(index) >= Formats.size())
            index = 0;
        TIECharFormat& f = Formats[size_t(index)];
        SetCharFormatUseCount(f, CharFormatUseCount(f) + 1);
    }
    ResizeLayoutArrays();
    CurrentFormat = BoxFormat();
    // Text typed at the start continues the first character's format; an empty text keeps the
    // box's.
    if (n > 0)
        GetCharFormat(0, CurrentFormat);
    update();
}

// Moves the text out and leaves an empty one, with the layout arrays down to the end entry and
// caret and selection at 0, so that no index points past the text.
QString TIETextControl::TakeText() {
    QString text = std::move(Text);
    Text = QString();
    ResizeLayoutArrays();
    CaretPos = LastCaret = SelStart = SelEnd = 0;
    return text;
}

// The indices mean something only together with the table that TakeFormats gives. PurgeFormats
// renumbers both, so it must run before either is taken.
std::vector<int32_t> TIETextControl::TakeCharFormats() {
    std::vector<int32_t> taken = std::move(CharFormats);
    CharFormats.clear();
    return taken;
}

std::vector<TIECharFormat> TIETextControl::TakeFormats() {
    std::vector<TIECharFormat> taken = std::move(Formats);
    Formats.clear();
    ForgetFormatIndex();
    return taken;
}

// Drops records with a use count of 0 and closes the gaps. With counts 2, 0 and 5 the new numbers
// are 0, 1 and 1: the unused record shares a number with its successor, which does no harm as no
// character refers to it.
void TIETextControl::PurgeFormats() {
    std::vector<int32_t> renumbered(Formats.size(), 0);
    std::vector<TIECharFormat> kept;
    for (size_t i = 0; i < Formats.size(); ++i) {
        renumbered[i] = int32_t(kept.size());
        if (CharFormatUseCount(Formats[i]) > 0)
            kept.push_back(Formats[i]);
    }
    // There is no range check here: BeginEdit and SetCharFormat keep the indices within the table.
    for (int32_t& index : CharFormats)
        index = renumbered[size_t(index)];
    Formats = std::move(kept);
    // Records have moved to other positions, so the stored ones are stale.
    ForgetFormatIndex();
}

void TIETextControl::CaretAfterFirstVisibleChar() {
    const int32_t n = CharCount();
    if (n == 0)
        return;
    int32_t p = 0;
    // The same set as IsBlank, so line feeds at the start are skipped as well.
    while (p < n && Text[p].unicode() <= 32)
        ++p;
    // In "  ab" the first visible character is at 2 and the caret goes to 3. A text of blanks
    // alone puts it at the end.
    const int32_t caret = std::min(p + 1, n);
    // A caret already in place keeps its selection and current format; the repaint and the
    // callback happen either way.
    if (caret != CaretPos) {
        CaretPos = caret;
        GetCharFormat(caret - 1, CurrentFormat);
        ClearSelection();
    }
    update();
    CursorMoved();
}

void TIETextControl::PlaceCaretAt(int32_t x, int32_t y) {
    // mouseMoveEvent takes its anchor from this point, so a drag that follows selects from here.
    MouseDownX = x;
    MouseDownY = y;
    ClearSelection();
    EnsureLayout();
    const int32_t n = CharCount();
    bool atEnd = false;
    // The end entry is still negative when there is no layout; the test is then left out.
    if (CharY[size_t(n)] >= 0) {
        // Below the last line by more than its tallest character: the end of the text.
        int32_t tallest = 0;
        for (int32_t i = LineStartOf(n); i <= n; ++i)
            tallest = std::max<int32_t>(tallest, CharHeight[size_t(i)]);
        // Heights are stored without the zoom, positions with it. With the last line at 100, a
        // tallest character of 20 and a zoom of 2, a y above 140 means the end.
        atEnd = y > CharY[size_t(n)] + tallest * Zoom;
    }
    if (atEnd) {
        CaretPos = n;
        CaretAtLineEnd = 0;
    } else {
        CaretFromPoint(x, y, false);
    }
    CurrentFormatFromCaret();
    update();
    CursorMoved();
}

void TIETextControl::MoveCaretTo(int32_t index) {
    ClearSelection();
    CaretPos = std::clamp(index, 0, CharCount());
    CaretAtLineEnd = 0;
    // A Shift+click afterwards extends the selection from here.
    LastCaret = CaretPos;
    CurrentFormatFromCaret();
    update();
    CursorMoved();
}

// Runs the layout even when no position is marked as missing, unlike EnsureLayout. The null
// painter means that nothing is to be drawn.
void TIETextControl::Relayout() {
    if (BackBitmap.size() != size())
        BackBitmap = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    // Cleared first, so that a value left over from an earlier pass is not taken for this one's.
    Overflow = 0;
    if (Layout)
        Layout(*this, nullptr);
}

void TIETextControl::SetUniformFormat(bool flag) {
    // The records keep their own formats, so switching the flag off again loses nothing.
    UniformFormat = flag ? 1 : 0;
    update();
}

// Alignment is stored with each character, so the whole paragraph around the caret is rewritten,
// whatever is selected. In "ab", line feed, "cd" with the caret at 1, characters 0 to 2 change.
void TIETextControl::SetAlignment(uint8_t alignment) {
    const int32_t n = CharCount();
    int32_t start = std::min(CaretPos, n);
    while (start > 0 && Text[start - 1].unicode() != kLineFeed)
        --start;
    int32_t end = std::min(CaretPos, n);
    while (end < n && Text[end].unicode() != kLineFeed)
        ++end;
    // The line feed that ends the paragraph belongs to it.
    for (int32_t i = start; i < std::min(end + 1, n); ++i) {
        TIECharFormat f;
        GetCharFormat(i, f);
        SetCharFormatAlignment(f, alignment);
        SetCharFormat(i, f);
    }
    // Text typed next agrees with the paragraph, also where the paragraph has no characters yet.
    SetCharFormatAlignment(CurrentFormat, alignment);
    // Lines before this paragraph do not depend on its alignment and keep their positions.
    MarkNotLaidOut(start);
    update();
}

// Changes one part of the font, or all four, in the selected characters and in the current format.
// Each character's record is copied, changed and stored through SetCharFormat, because a record
// may be shared with characters outside the selection.
void TIETextControl::ApplyFont(const TIETextFont& font, TIEFontPart part) {
    const auto apply = [&](TIECharFormat& f) {
        switch (part) {
        case fpAll:
        case fpAllFour:
            SetCharFormatFontName(f, font.Name);
            SetCharFormatHeight(f, font.Height);
            SetCharFormatStyle(f, font.Style);
            SetCharFormatColor(f, font.Color);
            break;
        case fpName:
            SetCharFormatFontName(f, font.Name);
            break;
        case fpHeight:
            SetCharFormatHeight(f, font.Height);
            break;
        case fpStyle:
            SetCharFormatStyle(f, font.Style);
            break;
        case fpColor:
            SetCharFormatColor(f, font.Color);
            break;
        case fpNone:
            break;
        }
    };
    // With nothing selected both bounds are 0, the loop does not run, and only the format for the
    // next typed text changes.
    for (int32_t i = SelStart; i < std::min(SelEnd, CharCount()); ++i) {
        TIECharFormat f;
        GetCharFormat(i, f);
        apply(f);
        SetCharFormat(i, f);
    }
    apply(CurrentFormat);
    MarkNotLaidOut(SelStart);
    update();
}

// Reports the font at the end of the selection where the caret is. For a selection of 2 to 6, a
// caret at 2 or before reads character 2 and one at 5 or later reads character 5; otherwise the
// current format answers.
TIETextFont TIETextControl::GetSelectionFont() const {
    if (SelStart < SelEnd && CharCount() > 0) {
        TIECharFormat f;
        if (CaretPos <= SelStart) {
            GetCharFormat(SelStart, f);
            return CharFormatFont(f);
        }
        if (CaretPos >= SelEnd - 1) {
            GetCharFormat(SelEnd - 1, f);
            return CharFormatFont(f);
        }
    }
    return CharFormatFont(CurrentFormat);
}

void TIETextControl::ToggleStyle(int32_t bit) {
    // The bit is a position, not a mask: 0 gives 1 and 2 gives 4.
    const auto mask = uint8_t(1u << bit);
    if (SelStart < SelEnd && CharCount() > 0) {
        TIECharFormat first;
        GetCharFormat(SelStart, first);
        // The first selected character decides for the rest, so a mixed selection becomes uniform:
        // if the first one has the style, it is removed from all of them.
        const bool on = (CharFormatStyle(first) & mask) == 0;
        for (int32_t i = SelStart; i < std::min(SelEnd, CharCount()); ++i) {
            TIECharFormat f;
            GetCharFormat(i, f);
            SetCharFormatStyle(f, on ? CharFormatStyle(f) | mask : CharFormatStyle(f) & ~mask);
            SetCharFormat(i, f);
        }
        MarkNotLaidOut(SelStart);
    } else {
        // With nothing selected the style is switched for the text typed next.
        SetCharFormatStyle(CurrentFormat, CharFormatStyle(CurrentFormat) ^ mask);
    }
    update();
}

// Each character steps from its own height, so mixed sizes keep their difference: 10 and 20 become
// 11 and 21.
void TIETextControl::GrowFont() {
    for (int32_t i = SelStart; i < std::min(SelEnd, CharCount()); ++i) {
        TIECharFormat f;
        GetCharFormat(i, f);
        SetCharFormatHeight(f, StepHeight(CharFormatHeight(f), true));
        SetCharFormat(i, f);
    }
    SetCharFormatHeight(CurrentFormat, StepHeight(CharFormatHeight(CurrentFormat), true));
    MarkNotLaidOut(SelStart);
    update();
}

// Works as GrowFont does, but heights of 1 stay at 1: 1 and 5 become 1 and 4, and growing again
// does not restore the old difference.
void TIETextControl::ShrinkFont() {
    for (int32_t i = SelStart; i < std::min(SelEnd, CharCount()); ++i) {
        TIECharFormat f;
        GetCharFormat(i, f);
        SetCharFormatHeight(f, StepHeight(CharFormatHeight(f), false));
        SetCharFormat(i, f);
    }
    SetCharFormatHeight(CurrentFormat, StepHeight(CharFormatHeight(CurrentFormat), false));
    MarkNotLaidOut(SelStart);
    update();
}

// ---- Formats ----

namespace {

// The bytes that tell formats apart (the use count left out).
QByteArray FormatKey(const TIECharFormat& f) {
    // The first 4 bytes are skipped because equal formats with different use counts must give the
    // same key. The bytes are copied, so the key does not change when the record does.
    return QByteArray(reinterpret_cast<const char*>(f.Bytes.data()) + 4, kCharFormatSize - 4);
}

} // namespace

// Returns the position of an equal record, or -1 if there is none. The use count plays no part in
// the key.
int32_t TIETextControl::FindFormat(const TIECharFormat& record) const {
    // An index of the records, so that a text of many formats (a paste from another program
    // may bring one per character) costs no more than its length. Records appended since are
    // added; a record changed in place is caught by the comparison and the index rebuilt.
    const auto lookup = [&]() -> int32_t {
        // The table has become shorter than the index, so the stored positions cannot be relied
        // on.
        if (indexedFormats_ > Formats.size()) {
            formatIndex_.clear();
            indexedFormats_ = 0;
        }
        for (; indexedFormats_ < Formats.size(); ++indexedFormats_)
            formatIndex_.emplace(FormatKey(Formats[indexedFormats_]), int32_t(indexedFormats_));
        const auto it = formatIndex_.find(FormatKey(record));
        if (it == formatIndex_.end())
            return -1;
        const auto at = size_t(it->second);
        // -2 means that the index led to a record that no longer matches, as opposed to -1, a
        // plain miss. Only the former is worth a rebuild.
        return at < Formats.size() && SameCharFormat(Formats[at], record) ? it->second : -2;
    };
    int32_t found = lookup();
    if (found == -2) {
        formatIndex_.clear();
        indexedFormats_ = 0;
        found = lookup();
    }
    return found < 0 ? -1 : found;
}

void TIETextControl::ForgetFormatIndex() {
    formatIndex_.clear();
    indexedFormats_ = 0;
}

// Gives one character a format by finding or appending a record and moving one use from the old
// record to it. A character leaving record 0 with a count of 3 for a new record leaves counts of 2
// and 1.
void TIETextControl::SetCharFormat(int32_t index, const TIECharFormat& record) {
    if (index < 0 || index >= CharCount())
        return;
    int32_t found = FindFormat(record);
    if (found < 0) {
        Formats.push_back(record);
        // The record passed in is often a copy from GetCharFormat and carries the use count of its
        // source.
        SetCharFormatUseCount(Formats.back(), 0);
        found = int32_t(Formats.size()) - 1;
    }
    // The character leaves its old record, so that the counts stay true and PurgeFormats can
    // drop records nobody uses any more.
    const int32_t old = CharFormats[size_t(index)];
    // InsertChar comes here with -1 as the old index, so there may be no record to release.
    if (old >= 0 && size_t(old) < Formats.size()) {
        TIECharFormat& f = Formats[size_t(old)];
        SetCharFormatUseCount(f, std::max(0, CharFormatUseCount(f) - 1));
    }
    CharFormats[size_t(index)] = found;
    // Taken only now, because push_back may have moved the records. If old and new are the same
    // record, the count has gone down by one and comes back up.
    TIECharFormat& f = Formats[size_t(found)];
    SetCharFormatUseCount(f, CharFormatUseCount(f) + 1);
}

void TIETextControl::GetCharFormat(int32_t index, TIECharFormat& record) const {
    const int32_t n = CharCount();
    // The caller's record is left as it was, so callers fill it beforehand or are content with the
    // format they have.
    if (n == 0)
        return;
    // Callers pass CaretPos - 1, which is -1 at the start of the text; that reads the first
    // character.
    index = std::clamp(index, 0, n - 1);
    const int32_t f = CharFormats[size_t(index)];
    if (f >= 0 && size_t(f) < Formats.size())
        record = Formats[size_t(f)];
}

// ---- Characters ----

void TIETextControl::InsertChar(char16_t c) {
    CaretPos = std::clamp(CaretPos, 0, CharCount());
    Text.insert(CaretPos, QChar(c));
    // Keeps the indices as long as the text before SetCharFormat checks against that length. -1
    // says that there is no old record to release.
    CharFormats.insert(CharFormats.begin() + CaretPos, -1);
    CaretAtLineEnd = 0;
    SetCharFormat(CaretPos, CurrentFormat);
    ResizeLayoutArrays();
    MarkNotLaidOut(CaretPos);
    ++CaretPos;
    LastCaret = CaretPos;
}

// Removes one unit and its use of a record. The caret only moves if it would lie past the end, so
// callers that delete before the caret set it themselves.
void TIETextControl::DeleteChar(int32_t index) {
    if (index < 0 || index >= CharCount())
        return;
    const int32_t f = CharFormats[size_t(index)];
    if (f >= 0 && size_t(f) < Formats.size())
        SetCharFormatUseCount(Formats[size_t(f)],
                              std::max(0, CharFormatUseCount(Formats[size_t(f)]) - 1));
    Text.remove(index, 1);
    CharFormats.erase(CharFormats.begin() + index);
    ResizeLayoutArrays();
    MarkNotLaidOut(index);
    CaretPos = std::min(CaretPos, CharCount());
}

// Removes the selected range in one step. With nothing selected it just resets the selection, so
// callers can use it before every insertion without asking.
void TIETextControl::DeleteSelection() {
    SelEnd = std::min(SelEnd, CharCount());
    if (SelStart < SelEnd) {
        // The uses are given back first, while the indices are still there to tell which records
        // they belong to.
        for (int32_t i = SelStart; i < SelEnd; ++i) {
            const int32_t f = CharFormats[size_t(i)];
            if (f >= 0 && size_t(f) < Formats.size())
                SetCharFormatUseCount(Formats[size_t(f)],
                                      std::max(0, CharFormatUseCount(Formats[size_t(f)]) - 1));
        }
        Text.remove(SelStart, SelEnd - SelStart);
        CharFormats.erase(CharFormats.begin() + SelStart, CharFormats.begin() + SelEnd);
        ResizeLayoutArrays();
        MarkNotLaidOut(SelStart);
        CaretPos = SelStart;
        CaretAtLineEnd = 0;
    }
    ClearSelection();
}

void TIETextControl::ClearSelection() {
    // A SelEnd of 0 means no selection, which is what UpdateSelection tests for.
    SelStart = SelEnd = 0;
}

// Fits the selection to a caret that has already moved from oldCaret to CaretPos; without shift it
// is dropped.
void TIETextControl::UpdateSelection(int32_t oldCaret, bool shift) {
    if (!shift) {
        ClearSelection();
        return;
    }
    if (SelEnd != 0) {
        // A step to the right either pushes the right end outwards or draws the left end inwards.
        // In a selection of 3 to 6, a caret going from 6 to 8 gives 3 to 8, and one going from 3
        // to 4 gives 4 to 6.
        if (CaretPos > oldCaret) {
            if (SelEnd < CaretPos)
                SelEnd = CaretPos;
            else
                SelStart = CaretPos;
        } else {
            // The mirror case: from 3 to 2 the selection widens to 2 to 6, from 6 to 5 it narrows
            // to 3 to 5.
            if (CaretPos < SelStart)
                SelStart = CaretPos;
            else
                SelEnd = CaretPos;
        }
    } else {
        SelStart = oldCaret;
        SelEnd = CaretPos;
    }
    // A new selection made leftwards arrives reversed: from 5 to 2 is stored as 2 to 5.
    if (SelEnd < SelStart)
        std::swap(SelStart, SelEnd);
}

// ---- Caret movement ----

void TIETextControl::CharLeft() {
    // Moves by one unit, which may be half a pair; HandleKey steps once more in that case.
    if (CaretPos > 0) {
        --CaretPos;
        CaretAtLineEnd = 0;
    }
}

void TIETextControl::CharRight() {
    if (CaretPos < CharCount()) {
        ++CaretPos;
        CaretAtLineEnd = 0;
    }
}

// Skips blanks and then the word after them: in "ab cd" the caret goes from 0 to 2 and from 2 to
// 5.
void TIETextControl::WordRight() {
    const int32_t n = CharCount();
    int32_t p = std::clamp(CaretPos, 0, n);
    while (p < n && IsBlank(Text[p].unicode()))
        ++p;
    while (p < n && !IsBlank(Text[p].unicode()) && !IsDelimiter(Text[p].unicode()))
        ++p;
    // On a delimiter neither loop moves, so the caret steps over that one character.
    if (p == CaretPos)
        CharRight();
    else
        CaretPos = p;
}

void TIETextControl::WordLeft() {
    const int32_t n = CharCount();
    if (n == 0)
        return;
    // The scan starts at the character before the caret. In "ab cd" from 5 it stops at the blank,
    // 2, and the caret goes to 3.
    int32_t p = std::min(CaretPos, n) - 1;
    bool stopped = false;
    while (p >= 0 && IsBlank(Text[p].unicode())) {
        if (Text[p].unicode() == kLineFeed) {
            // A paragraph start ends the move: forward again over the blanks after it.
            ++p;
            while (p < n && IsBlank(Text[p].unicode()) && Text[p].unicode() != kLineFeed)
                ++p;
            stopped = true;
            break;
        }
        --p;
    }
    if (!stopped) {
        while (p >= 0 && !IsBlank(Text[p].unicode()) && !IsDelimiter(Text[p].unicode()))
            --p;
        ++p; // past the blank or delimiter that stopped the scan
    }
    // The forward scan over blanks can reach the end of the text.
    p = std::clamp(p, 0, n - 1);
    // After a line feed the forward scan may end at the caret or beyond it. The single step then
    // makes sure that the caret still goes left, over the line feed if need be.
    if (p < CaretPos)
        CaretPos = p;
    else
        CharLeft();
}

// Where a line wraps, one index stands for two places, the end of a line and the start of the
// next; CaretAtLineEnd tells which one is meant.
int32_t TIETextControl::CaretLineIndex() const {
    // Shown at the end of the previous visual line: that line is the caret's, after its last
    // character.
    const int32_t caret = std::clamp(CaretPos, 0, CharCount());
    if (CaretAtLineEnd != 0 && caret > 0 && CharY[size_t(caret) - 1] >= 0)
        return caret - 1;
    return caret;
}

int32_t TIETextControl::CaretLineX() const {
    const int32_t caret = std::clamp(CaretPos, 0, CharCount());
    // The place after the previous character is its right edge, not the x of CaretPos, which lies
    // on the next line.
    if (CaretAtLineEnd != 0 && caret > 0)
        return CharX[size_t(caret) - 1] + CharWidth[size_t(caret) - 1];
    return CharX[size_t(caret)];
}

// Characters of one visual line share the same y, so the walk goes back while it stays equal.
// Places not laid out share -1, hence the callers' checks for a negative y.
int32_t TIETextControl::LineStartOf(int32_t index) const {
    const int32_t y = CharY[size_t(index)];
    while (index > 0 && CharY[size_t(index) - 1] == y)
        --index;
    return index;
}

int32_t TIETextControl::LineLastOf(int32_t index) const {
    const int32_t y = CharY[size_t(index)];
    // The arrays have an entry for the end of the text, so index + 1 is valid here and the last
    // line can answer CharCount() itself.
    while (index < CharCount() && CharY[size_t(index) + 1] == y)
        ++index;
    return index;
}

void TIETextControl::LineHome() {
    EnsureLayout();
    const int32_t ref = CaretLineIndex();
    if (CharY[size_t(ref)] < 0)
        return;
    CaretPos = LineStartOf(ref);
    CaretAtLineEnd = 0;
}

// Goes to the first index past the line and marks it as shown at this line's end. With lines of 0
// to 4 and 5 to 9, End from 2 gives caret 5 with the mark set.
void TIETextControl::LineEnd() {
    EnsureLayout();
    const int32_t ref = CaretLineIndex();
    const int32_t y = CharY[size_t(ref)];
    if (y < 0)
        return;
    int32_t p = ref;
    while (p < CharCount() && CharY[size_t(p)] == y)
        ++p;
    CaretPos = p;
    CaretAtLineEnd = p < CharCount() ? 1 : 0;
}

// Puts the caret at the place in a line that is nearest to x; LineUp and LineDown use it to keep
// the column.
void TIETextControl::MoveToLine(int32_t lineStart, int32_t lineLast, int32_t x) {
    const int32_t n = CharCount();
    const size_t last = size_t(lineLast);
    // Past the middle of the line's last character the caret goes behind it, which needs the
    // line-end mark. Behind a line feed or a space it does not go; those lines use the search
    // below.
    if (lineLast < n && x > CharX[last] + CharWidth[last] / 2 &&
        Text[lineLast].unicode() != kLineFeed && Text[lineLast].unicode() != u' ' &&
        lineLast != n - 1) {
        CaretPos = lineLast + 1;
        CaretAtLineEnd = 1;
        return;
    }
    int32_t best = lineStart;
    for (int32_t i = lineStart + 1; i <= lineLast; ++i)
        if (std::abs(CharX[size_t(i)] - x) < std::abs(CharX[size_t(best)] - x))
            best = i;
    CaretPos = best;
    CaretAtLineEnd = 0;
}

void TIETextControl::LineUp() {
    EnsureLayout();
    const int32_t ref = CaretLineIndex();
    if (CharY[size_t(ref)] < 0)
        return;
    // The character before this line's start belongs to the line above; a start of 0 means there
    // is none.
    const int32_t start = LineStartOf(ref);
    if (start == 0 || CharY[size_t(start) - 1] < 0)
        return;
    // The column is read from the present caret, not remembered, so passing through a shorter line
    // changes it for the steps after.
    MoveToLine(LineStartOf(start - 1), start - 1, CaretLineX());
}

void TIETextControl::LineDown() {
    EnsureLayout();
    const int32_t ref = CaretLineIndex();
    if (CharY[size_t(ref)] < 0)
        return;
    // This may be CharCount(), a valid line of its own when the text ends in a line feed. Anything
    // beyond means that the caret is on the last line.
    const int32_t next = LineLastOf(ref) + 1;
    if (next > CharCount() || CharY[size_t(next)] < 0)
        return;
    MoveToLine(next, LineLastOf(next), CaretLineX());
}

// Turns a point into a caret place: first the line by y, then the place in it by x. For the mouse,
// character widths are scaled by the zoom. Without a layout the caret stays where it was.
void TIETextControl::CaretFromPoint(int32_t x, int32_t y, bool forMouse) {
    EnsureLayout();
    const int32_t n = CharCount();
    if (CharY[0] < 0)
        return;
    // The last character (or the end) of the line that holds y; above the first line, the
    // first line.
    int32_t i = -1;
    // Taking the last match gives the end of the line, and a point below the text gets the last
    // line.
    for (int32_t k = 0; k <= n; ++k)
        if (CharY[size_t(k)] >= 0 && CharY[size_t(k)] <= y)
            i = k;
    if (i < 0)
        i = LineLastOf(0);
    const double width = CharWidth[size_t(i)] * (forMouse ? Zoom : 1.0);
    // The same rule as in MoveToLine for a point past the line's last character.
    if (i < n && x > CharX[size_t(i)] + width / 2 && Text[i].unicode() != kLineFeed &&
        Text[i].unicode() != u' ' && i != n - 1) {
        CaretPos = i + 1;
        CaretAtLineEnd = 1;
        return;
    }
    const int32_t start = LineStartOf(i);
    // Goes left until x is no longer nearer to the previous place. With places at 0, 10 and 20 and
    // an x of 12, 12 is below 15 but not below 5, so the second place is taken.
    while (i > start && x < (CharX[size_t(i) - 1] + CharX[size_t(i)]) / 2)
        --i;
    CaretPos = i;
    CaretAtLineEnd = 0;
}

// ---- Clipboard ----

void TIETextControl::CopySelection() {
    SelEnd = std::min(SelEnd, CharCount());
    if (SelStart >= SelEnd)
        return;
    QString text;
    QByteArray records;
    records.reserve(qsizetype(SelEnd - SelStart) * kCharFormatSize);
    for (int32_t i = SelStart; i < SelEnd; ++i) {
        // The text gets two characters for a line feed but only one record, so three characters
        // "a", line feed, "b" give four characters and three records. PasteText skips the carriage
        // return and so pairs them up again.
        if (Text[i].unicode() == kLineFeed)
            text += QLatin1String("\r\n");
        else
            text += Text[i];
        // Supplies a valid record if the character has none.
        TIECharFormat f = CurrentFormat;
        GetCharFormat(i, f);
        records.append(reinterpret_cast<const char*>(f.Bytes.data()), kCharFormatSize);
    }
    QMimeData* data = UnicodeTextMimeData(text);
    data->setData(kTextMemoMimeType, records);
    UnicodeClipboard().SetMimeData(data);
}

// Inserts the clipboard's text at the caret with the formats that came along, if there are any. It
// leaves the selection alone; the key handling deletes that beforehand.
void TIETextControl::PasteText() {
    QClipboard* clipboard = UnicodeClipboard().Clipboard();
    const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
    if (data == nullptr ||
        !(data->hasFormat(kPlainTextMimeType) || data->hasFormat(kUnicodeTextMimeType)))
        return;
    const QString text = UnicodeTextOf(*data);
    if (text.isEmpty())
        return;
    // The formats another copy of the program put there; records from elsewhere are mended.
    std::vector<TIECharFormat> records;
    const QByteArray packed = data->data(kTextMemoMimeType);
    // A size that is not a whole number of records cannot be split up; the text is then inserted
    // in the current format.
    if (!packed.isEmpty() && packed.size() % kCharFormatSize == 0) {
        records.resize(
            std::min<size_t>(size_t(packed.size() / kCharFormatSize), size_t(text.size())));
        for (size_t k = 0; k < records.size(); ++k) {
            std::memcpy(records[k].Bytes.data(), packed.constData() + k * kCharFormatSize,
                        kCharFormatSize);
            MendCharFormat(records[k]);
        }
    }
    // Inserted in one step, so that a long text costs no more than its length.
    QString inserted;
    std::vector<int32_t> indices;
    size_t next = 0;
    int32_t current = -1;
    for (const QChar ch : text) {
        // Skipped before a record is used up, since carriage returns have none.
        if (ch.unicode() == 13)
            continue;
        // Once the records run out, the last one goes on as the current format for the rest of the
        // text.
        if (next < records.size()) {
            CurrentFormat = records[next++];
            current = -1;
        }
        // Looked up only after a change of format, so plain text needs a single search.
        if (current < 0) {
            current = FindFormat(CurrentFormat);
            if (current < 0) {
                Formats.push_back(CurrentFormat);
                SetCharFormatUseCount(Formats.back(), 0);
                current = int32_t(Formats.size()) - 1;
            }
        }
        // Fetched anew for each character, because an append may move the records.
        TIECharFormat& f = Formats[size_t(current)];
        SetCharFormatUseCount(f, CharFormatUseCount(f) + 1);
        inserted += ch;
        indices.push_back(current);
    }
    CaretPos = std::clamp(CaretPos, 0, CharCount());
    Text.insert(CaretPos, inserted);
    CharFormats.insert(CharFormats.begin() + CaretPos, indices.begin(), indices.end());
    ResizeLayoutArrays();
    MarkNotLaidOut(CaretPos);
    CaretAtLineEnd = 0;
    CaretPos += int32_t(inserted.size());
    LastCaret = CaretPos;
}

// ---- Layout arrays ----

void TIETextControl::ResizeLayoutArrays() {
    // One more entry than characters, for the caret place after the last one.
    const size_t n = size_t(CharCount()) + 1;
    // A change that keeps the length passes here with the old positions intact, so it has to call
    // MarkNotLaidOut itself.
    if (CharX.size() == n)
        return;
    CharHeight.assign(n, 0);
    CharWidth.assign(n, 0);
    CharLeading.assign(n, 0);
    CharX.assign(n, -1);
    CharY.assign(n, -1);
}

// Resets only the positions, which is what EnsureLayout looks at, and includes the entry for the
// end of the text.
void TIETextControl::MarkNotLaidOut(int32_t from) {
    for (size_t i = size_t(std::max(0, from)); i < CharX.size(); ++i) {
        CharX[i] = -1;
        CharY[i] = -1;
    }
}

void TIETextControl::EnsureLayout() {
    ResizeLayoutArrays();
    // Runs the layout without drawing if any place is missing. Without a callback the positions
    // stay at -1, which is why callers test for a negative y afterwards.
    if (Layout && std::find(CharY.begin(), CharY.end(), -1) != CharY.end())
        Layout(*this, nullptr);
}

void TIETextControl::CurrentFormatFromCaret() {
    // New text continues the character before the caret, or the first one when the caret is at the
    // start.
    GetCharFormat(CaretPos - 1, CurrentFormat);
}

void TIETextControl::Changed() {
    update();
}

void TIETextControl::CursorMoved() {
    if (OnCursorMoved)
        OnCursorMoved(this);
}

// ---- Keys ----

bool TIETextControl::HandleKey(int key, Qt::KeyboardModifiers modifiers, bool& passOn) {
    // Returns true if the key was dealt with here; on false, keyPressEvent may type its text.
    // passOn is cleared when Ctrl with Backspace or Delete has removed something, which keeps
    // OnKeyDown from being called. The keypad flag is taken off so that keypad keys pass the exact
    // comparisons below.
    modifiers &= ~Qt::KeypadModifier;
    const bool ctrlBit = (modifiers & Qt::ControlModifier) != 0;
    const bool ctrlOnly = modifiers == Qt::ControlModifier;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    const int32_t n = CharCount();
    // Both answer 0 outside the text, which is not a surrogate, so the pair tests need no bounds
    // checks.
    const auto before = [&](int32_t i) { return i > 0 && i <= n ? Text[i - 1].unicode() : 0; };
    const auto at = [&](int32_t i) { return i >= 0 && i < n ? Text[i].unicode() : 0; };
    const int32_t old = CaretPos;
    bool moved = false;
    // Wraps a caret step: the selection is fitted afterwards, when both the old and the new place
    // are known.
    const auto move = [&](auto step) {
        if (modifiers == Qt::NoModifier)
            ClearSelection();
        step();
        UpdateSelection(old, shift);
        moved = true;
    };
    switch (key) {
    case Qt::Key_Backspace:
        // Before a surrogate pair Ctrl is disregarded, and the pair is removed as one character
        // further down.
        if (ctrlBit && !IsLowSurrogate(before(CaretPos))) {
            if (SelStart < SelEnd) {
                DeleteSelection();
            } else {
                WordLeft();
                if (CaretPos < old) {
                    SelStart = CaretPos;
                    SelEnd = old;
                    DeleteSelection();
                } else if (old > 0) {
                    CaretPos = old - 1;
                    DeleteChar(old - 1);
                }
            }
            passOn = false;
        } else if (SelStart < SelEnd) {
            DeleteSelection();
        } else if (CaretPos > 0) {
            const bool pair =
                IsLowSurrogate(before(CaretPos)) && IsHighSurrogate(before(CaretPos - 1));
            const int32_t count = pair ? 2 : 1;
            // The caret goes first; both deletions then use the same index, as the second half
            // moves up into the first one's place.
            CaretPos -= count;
            for (int32_t k = 0; k < count; ++k)
                DeleteChar(CaretPos);
            CaretAtLineEnd = 0;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With Ctrl the key counts as handled but inserts nothing.
        if (!ctrlBit) {
            DeleteSelection();
            // Goes in directly, because TypeText drops control characters.
            InsertChar(kLineFeed);
        }
        break;
    case Qt::Key_End:
        move([&] {
            if (ctrlBit) {
                CaretPos = CharCount();
                CaretAtLineEnd = 0;
            } else {
                LineEnd();
            }
        });
        break;
    case Qt::Key_Home:
        move([&] {
            if (ctrlBit)
                CaretPos = 0;
            else
                LineHome();
            CaretAtLineEnd = 0;
        });
        break;
    case Qt::Key_Left:
        move([&] {
            if (ctrlBit) {
                WordLeft();
            } else {
                CharLeft();
                // A single step can land between the halves of a pair. With "a", a pair and "b",
                // the caret goes from 3 to 2 and then on to 1.
                if (IsLowSurrogate(at(CaretPos)) && IsHighSurrogate(before(CaretPos)))
                    CharLeft();
            }
        });
        break;
    case Qt::Key_Right:
        move([&] {
            if (ctrlBit) {
                WordRight();
            } else {
                CharRight();
                if (IsLowSurrogate(at(CaretPos)) && IsHighSurrogate(before(CaretPos)))
                    CharRight();
            }
        });
        break;
    case Qt::Key_Up:
        move([&] { LineUp(); });
        break;
    case Qt::Key_Down:
        move([&] { LineDown(); });
        break;
    case Qt::Key_Insert:
        // Ctrl copies and Shift pastes; a plain Insert does nothing but is still taken.
        if (ctrlOnly) {
            CopySelection();
        } else if (modifiers == Qt::ShiftModifier) {
            DeleteSelection();
            PasteText();
        }
        break;
    case Qt::Key_Delete:
        if (ctrlBit && !IsHighSurrogate(at(CaretPos))) {
            if (SelStart < SelEnd) {
                DeleteSelection();
            } else {
                WordRight();
                // WordRight passes blanks first, so they go together with the word after them: in
                // "ab cd" at 2, " cd" is removed.
                if (CaretPos > old) {
                    SelStart = old;
                    SelEnd = CaretPos;
                    DeleteSelection();
                } else {
                    DeleteChar(old);
                }
            }
            passOn = false;
        } else if (SelStart < SelEnd) {
            DeleteSelection();
        } else if (CaretPos < n) {
            const bool pair = IsHighSurrogate(at(CaretPos)) && IsLowSurrogate(at(CaretPos + 1));
            DeleteChar(CaretPos);
            // After the first deletion the low half has moved to the caret's place.
            if (pair)
                DeleteChar(CaretPos);
        }
        break;
    default:
        if (!ctrlBit)
            return false;
        switch (key) {
        case Qt::Key_A:
            if (!ctrlOnly)
                return false;
            // The caret stays where it is; only the selection covers the whole text.
            SelStart = 0;
            SelEnd = CharCount();
            break;
        case Qt::Key_B:
        case Qt::Key_I:
        case Qt::Key_U:
            if (!ctrlOnly)
                return false;
            ToggleStyle(key == Qt::Key_B ? 0 : key == Qt::Key_I ? 1 : 2);
            break;
        case Qt::Key_C:
            if (!ctrlOnly)
                return false;
            CopySelection();
            break;
        case Qt::Key_D:
            if (!ctrlOnly)
                return false;
            ClearSelection();
            break;
        case Qt::Key_E:
        case Qt::Key_J:
        case Qt::Key_L:
        case Qt::Key_R:
            if (!ctrlOnly)
                return false;
            SetAlignment(key == Qt::Key_E   ? taCenter
                         : key == Qt::Key_J ? taJustify
                         : key == Qt::Key_L ? taLeft
                                            : taRight);
            break;
        case Qt::Key_V:
            if (!ctrlOnly)
                return false;
            DeleteSelection();
            PasteText();
            break;
        case Qt::Key_X:
            if (!ctrlOnly)
                return false;
            // Copying reads the selection, so it has to come before the deletion.
            CopySelection();
            DeleteSelection();
            break;
        // The size keys do not ask for Ctrl alone, since a plus may need Shift on the keyboard.
        case Qt::Key_Plus:
        case Qt::Key_Equal:
        case Qt::Key_F2:
            GrowFont();
            break;
        case Qt::Key_Minus:
        case Qt::Key_F1:
            ShrinkFont();
            break;
        default:
            return false;
        }
    }
    // Moves do not change the text, so the length read at the start still holds for at and before.
    if (moved) {
        // A caret between the halves of a pair steps left.
        if (IsLowSurrogate(at(CaretPos)) && IsHighSurrogate(before(CaretPos)))
            CharLeft();
        CurrentFormatFromCaret();
        CursorMoved();
    }
    return true;
}

void TIETextControl::TypeText(const QString& text) {
    bool typed = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Tab, line breaks and the delete character carry no text of their own here.
        if (c < 32 || c == 127)
            continue;
        // Inside the loop on purpose: a text of control characters alone leaves the selection in
        // place. After the first character it has nothing more to delete.
        DeleteSelection();
        InsertChar(c);
        typed = true;
    }
    if (typed)
        repaint();
}

void TIETextControl::keyPressEvent(QKeyEvent* event) {
    bool passOn = true;
    if (HandleKey(event->key(), event->modifiers(), passOn)) {
        // Combinations with Ctrl or Alt that HandleKey refuses are not typed as text.
        update();
    } else if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
        TypeText(event->text());
    }
    event->accept();
    // Called after the edit, so the receiver sees the text and caret as the key left them.
    if (passOn && OnKeyDown)
        OnKeyDown(this, event->key(), event->modifiers());
}

void TIETextControl::inputMethodEvent(QInputMethodEvent* event) {
    // Only finished text is inserted; text still being composed is not taken up.
    TypeText(event->commitString());
    event->accept();
}

QVariant TIETextControl::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // Tells the input method where to place its window. The least height of 5 is the one used
        // for painting the caret.
        return QRect(CaretX, CaretY, 1, std::max(CaretHeight, 5));
    default:
        return QWidget::inputMethodQuery(query);
    }
}

bool TIETextControl::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The editing keys belong to the editor, not to the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt send the key as an ordinary key press instead of
        // triggering a shortcut. The codes from Key_Home to Key_PageDown are consecutive and
        // include the arrow keys.
        if ((key->modifiers() & Qt::ControlModifier) != 0 || !key->text().isEmpty() ||
            (key->key() >= Qt::Key_Home && key->key() <= Qt::Key_PageDown) ||
            key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// With false, Tab reaches keyPressEvent. TypeText drops it, but OnKeyDown is still told.
bool TIETextControl::focusNextPrevChild(bool) {
    return false; // Tab stays with the editor
}

// ---- Mouse ----

void TIETextControl::mousePressEvent(QMouseEvent* event) {
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        const int32_t old = CaretPos;
        if ((event->modifiers() & Qt::ShiftModifier) != 0) {
            // A Shift+click extends from LastCaret, the place of the last click or insertion, and
            // changes nothing if the caret stays put.
            CaretFromPoint(p.x(), p.y(), true);
            if (CaretPos != old)
                UpdateSelection(LastCaret, true);
        } else {
            ClearSelection();
            CaretFromPoint(p.x(), p.y(), true);
        }
        CurrentFormatFromCaret();
        // The point is kept rather than the index; mouseMoveEvent works out the anchor from it.
        MouseDownX = p.x();
        MouseDownY = p.y();
        LastCaret = CaretPos;
        update();
        CursorMoved();
    }
    event->accept();
}

void TIETextControl::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) == 0 ||
        clock_.elapsed() - DblClickTime < kAfterDoubleClickMs)
        return;
    const QPoint p = event->position().toPoint();
    const int32_t before = CaretPos;
    const int32_t selStart = SelStart, selEnd = SelEnd;
    // The selection is built anew at each move from the pressed point, so it can shrink and change
    // sides: with the anchor at 4, a pointer at 9 gives 4 to 9 and one at 2 gives 2 to 4.
    ClearSelection();
    CaretFromPoint(MouseDownX, MouseDownY, true);
    const int32_t anchor = CaretPos;
    CaretFromPoint(p.x(), p.y(), true);
    UpdateSelection(anchor, true);
    if (CaretPos > 0 && CaretPos < CharCount() && IsLowSurrogate(Text[CaretPos].unicode()) &&
        IsHighSurrogate(Text[CaretPos - 1].unicode()))
        CharLeft();
    CurrentFormatFromCaret();
    // Moves within the same place cause no repaint, though the callback still hears of them.
    if (CaretPos != before || SelStart != selStart || SelEnd != selEnd)
        update();
    CursorMoved();
}

void TIETextControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && OnRightClick)
        OnRightClick(this);
    event->accept();
}

void TIETextControl::SelectWordAtCaret() {
    if (CharCount() == 0)
        return;
    // Goes to a word's start and then to its end, and selects between the two. In "one two" from 5
    // that is 4 to 7.
    ClearSelection();
    WordLeft();
    const int32_t from = CaretPos;
    WordRight();
    int32_t p = CaretPos;
    // Trailing blanks and delimiters are taken off. If nothing else was passed, the selection
    // comes out empty.
    while (p > from && (IsBlank(Text[p - 1].unicode()) || IsDelimiter(Text[p - 1].unicode())))
        --p;
    CaretPos = p;
    CurrentFormatFromCaret();
    UpdateSelection(from, true);
}

void TIETextControl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && CharCount() > 0) {
        const QPoint p = event->position().toPoint();
        CaretFromPoint(p.x(), p.y(), true);
        // Needs the caret placed by the line above, as it looks for the word from there.
        SelectWordAtCaret();
        update();
        DblClickTime = clock_.elapsed();
        CursorMoved();
    }
    event->accept();
}

// ---- Focus, caret and painting ----

void TIETextControl::focusInEvent(QFocusEvent* event) {
    // The caret shows at once on focus instead of waiting for the first tick.
    caretShown_ = true;
    blink_.start();
    update();
    QWidget::focusInEvent(event);
}

void TIETextControl::focusOutEvent(QFocusEvent* event) {
    blink_.stop();
    caretShown_ = false;
    update();
    QWidget::focusOutEvent(event);
}

void TIETextControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Nothing needs marking, because paintEvent runs Layout whether or not positions are missing.
    update();
}

void TIETextControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Layout works on arrays of the text's length, so they must fit before it is called.
    ResizeLayoutArrays();
    if (Layout) {
        Layout(*this, &painter);
    } else {
        // Nothing lays the text out: the box alone.
        painter.fillRect(rect(), ColorOf(BoxBrushColor));
    }
    if (hasFocus() && caretShown_) {
        // At a wrapped line's end the caret is drawn at its own position, provided that both
        // coordinates have been set. It is painted last, over the text.
        const bool wrap = CaretAtLineEnd != 0 && WrapCaretX >= 0 && WrapCaretY >= 0;
        const int32_t x = wrap ? WrapCaretX : CaretX;
        const int32_t y = wrap ? WrapCaretY : CaretY;
        // Keeps the caret visible when its height is still 0, as it is after BeginEdit.
        const int32_t h = std::max(wrap ? WrapCaretHeight : CaretHeight, 5);
        painter.fillRect(QRect(x, y, 1, h), Qt::black);
    }
}

// ---- TIEEdit ----

TIEEdit::TIEEdit(QWidget* parent) : QLineEdit(parent) {}

bool TIEEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Claims Tab and the navigation keys before the window's shortcuts can use them.
        if (key->key() == Qt::Key_Tab ||
            (key->key() >= Qt::Key_Home && key->key() <= Qt::Key_PageDown)) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TIEEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->accept(); // a typed Tab is nothing here
        return;
    }
    if (OnKeyDown) {
        // Key events arrive accepted, so the flag is cleared first; if it is set afterwards, the
        // callback has used the key and the line edit must not see it.
        event->ignore();
        OnKeyDown(this, event);
        if (event->isAccepted())
            return;
    }
    QLineEdit::keyPressEvent(event);
}

// Keeps the focus here, so that Tab reaches keyPressEvent and is swallowed there.
bool TIEEdit::focusNextPrevChild(bool) {
    return false;
}

} // namespace orbipix
