/*
 * Builds the helpers behind a board window and ties them to it: tool pages, preset list,
 * text-along-a-line panel, canvas handling and emoji picker. The constructor fills a shared
 * command table, makes the helpers in the order their references need, places the page rows and
 * then installs the board's callbacks. From then on calls run both ways: the board calls the
 * hooks, and the helpers reach the board through the host methods, which forward to board_ and
 * keep no state of their own.
 */
#include "drawing/boardui/boardjoin.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QToolButton>

#include "drawing/board/drawboard.h"
#include "drawing/boardui/boardcanvas.h"
#include "drawing/boardui/boardpresets.h"
#include "drawing/boardui/emojipicker.h"
#include "drawing/boardui/textlinepanel.h"
#include "drawing/boardui/textstylejoin.h"
#include "drawing/boardui/toolpages.h"
#include "drawing/emoji/emojidb.h"
#include "drawing/settings/colorpresets.h"
#include "drawing/widgets/myfontcombobox.h"
#include "drawing/widgets/textoptionswin.h"
#include "imaging/vector/view/imagovect.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {

// The helpers receive *this as their host while this body is still running; that works because
// board_ is set in the initialiser list and the host methods need nothing else. pages_ must come
// before presets_ and emoji_, which take it by reference, and ConnectHooks comes last because its
// hooks use all the helpers.
TBoardUi::TBoardUi(TDrawBoard& board, TBoardToolPages::TColorPicker picker, QString drawDb)
    : QObject(&board), board_(board) {
    commands_.DeleteSelection = [this] { board_.BntDeleteClick(); };
    commands_.Cut = [this] { board_.Cut1Click(); };
    commands_.Copy = [this] { board_.Copy1Click(); };
    commands_.Paste = [this] { board_.Paste1Click(); };
    commands_.ActualSize = [this] { board_.ActualSize(); };
    commands_.AddCalloutTextBox = [this](int32_t frame) { return board_.AddCalloutTextBox(frame); };
    commands_.Flip = [this](bool horizontal) {
        board_.PictureCommand(horizontal ? TDrawBoard::pcFlipHorizontal
                                         : TDrawBoard::pcFlipVertical);
    };
    commands_.Rotate = [this](bool right) {
        board_.PictureCommand(right ? TDrawBoard::pcRotateRight : TDrawBoard::pcRotateLeft);
    };
    commands_.ZoomIn = [this] { board_.BntZoomInClick(); };
    commands_.ZoomOut = [this] { board_.BntZoomOutClick(); };
    pages_ = new TBoardToolPages(*this, commands_, this, picker);
    // The question goes to the opener's AskYesNo when one is set, otherwise to a message box,
    // where any answer but Yes counts as no.
    presets_ = new TBoardPresets(*this, commands_, *pages_, this, [this](const QString& text) {
        return board_.Opener().AskYesNo
                   ? board_.Opener().AskYesNo(&board_, text)
                   : QMessageBox::question(&board_, QString(), text) == QMessageBox::Yes;
    });
    textPanel_ = new TTextLinePanel(*this, commands_, picker);
    commands_.TextLinePanelOpen = [this] { return textPanel_->IsOpen(); };
    commands_.OpenTextLinePanel = [this](bool selectAll) {
        textPanel_->OpenTextLinePanel(selectAll);
    };
    commands_.CloseTextLinePanel = [this] { textPanel_->CloseTextLinePanel(); };
    commands_.FocusTextLineEditor = [this] { textPanel_->TextEdit()->setFocus(); };
    canvas_ = new TBoardCanvas(*this, commands_, this);
    emoji_ =
        new TEmojiPicker(*this, commands_, *pages_, drawDb.isEmpty() ? LocateDrawDb() : drawDb);
    commands_.ChangeEmoji = [this] { emoji_->ChangeEmojiClick(); };
    if (QToolButton* button = board_.ToolButton[btEmoji])
        connect(button, &QToolButton::clicked, this, [this] { emoji_->BntEmojiClick(); });
    textPanel_->OnApplied = [this] { pages_->SyncControlsFromSelection(bpText); };
    textPanel_->OnClosed = [this] { canvas_->CancelDeferred(kDeferTextLinePanel); };
    // Typing and the font choices lengthen a straight text line to its words.
    const auto fit = [this](int32_t hobj) { board_.ImagoV->FitLineToText(hobj); };
    textPanel_->FitLineToText = fit;
    pages_->FitLineToText = fit;
    connect(textPanel_->BntColorList2(), &QToolButton::clicked, this,
            [this] { presets_->PresetButtonClick(plcTextAlongLine); });
    PlacePages();
    ConnectHooks();
    // The filter watches the window, its page containers and the page rows. A control that accepts
    // a press keeps it from these parents, so working a button does not close the panels.
    board_.installEventFilter(this);
    for (QWidget* page : board_.Page)
        if (page != nullptr)
            page->installEventFilter(this);
    for (int32_t page = bpTextBox; page < kBoardPageCount; ++page)
        pages_->Page(page)->installEventFilter(this);
}

// Both states are read before anything closes. When both are open, one call takes away only the
// list, and the panel waits for a later call.
void TBoardUi::CloseFloatingPanels() {
    const bool list = presets_->IsOpen();
    const bool panel = textPanel_->IsOpen();
    if (list && panel) {
        presets_->HideColorList();
        textPanel_->TextEdit()->setFocus();
        return;
    }
    if (list)
        presets_->HideColorList();
    if (panel)
        textPanel_->CloseTextLinePanel();
}

// The base class answers false, so the press is only observed and still reaches the widget it was
// meant for.
bool TBoardUi::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched != nullptr && watched->isWidgetType())
        CloseFloatingPanels();
    return QObject::eventFilter(watched, event);
}

// The board deletes its text style window before its children, this join among them.
TBoardUi::~TBoardUi() = default;

void TBoardUi::PlacePages() {
    for (int32_t page = 1; page < kBoardPageCount; ++page) {
        QWidget* container = board_.Page[size_t(page)];
        auto* row =
            container != nullptr ? qobject_cast<QHBoxLayout*>(container->layout()) : nullptr;
        // A page without a container, or whose container has no horizontal box layout, is passed
        // over and its row stays unplaced.
        if (row == nullptr)
            continue;
        // The page's row has its own "Opacity:" label beside the slider it took over.
        for (QLabel* label : container->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->text() == QStringLiteral("Opacity:"))
                delete label;
        // Index 0 puts the row ahead of what the layout already holds. The label search above
        // covers direct children only, so labels inside the page's own row are out of its reach.
        row->insertWidget(0, pages_->Page(page));
    }
}

// Runs once, at the end of construction. OnSelectObject and OnFinishEditing keep the handler they
// had and call it first; the other hooks are overwritten, so anything set on them earlier is lost.
void TBoardUi::ConnectHooks() {
    pages_->TextStyleWin = board_.TextStyleWin;
    pages_->LoadToolSettings();
    textPanel_->FontNameList()->LoadHistory(board_.Settings->Font2History);
    board_.StoreToolSettings = [this] {
        pages_->StoreToolSettings();
        board_.Settings->Font2History = textPanel_->FontNameList()->GetHistoryText(0);
    };
    TIEVObjectStore& store = board_.ImagoV->Store();
    // The old handler is moved out and captured, because calling store.OnSelectObject from inside
    // the new one would recurse without end.
    auto previous = std::move(store.OnSelectObject);
    store.OnSelectObject = [this, previous](TIEVObjectStore* sender) {
        if (previous)
            previous(sender);
        // A selection at or below bpReady has no page to update, so the controls keep their last
        // values.
        const int32_t category = SelectionCategory(*sender);
        if (category > bpReady)
            pages_->SyncControlsFromSelection(category);
    };
    auto finishing = std::move(board_.OnFinishEditing);
    board_.OnFinishEditing = [this, finishing] {
        if (finishing)
            finishing();
        presets_->HideColorList();
        emoji_->HideEmojiList(true);
        textPanel_->CloseTextLinePanel();
    };
    // One thing closes per call: the emoji list first, then the preset list, then the text panel.
    // With the preset list open over the panel, the first Escape hides the list and the second
    // closes the panel. False means nothing was open.
    board_.OnEscape = [this] {
        if (emoji_->IsOpen()) {
            emoji_->HideEmojiList(false);
            board_.ImagoV->setFocus();
            return true;
        }
        if (presets_->IsOpen()) {
            presets_->HideColorList();
            board_.ImagoV->setFocus();
            return true;
        }
        if (textPanel_->IsOpen()) {
            textPanel_->CloseTextLinePanel();
            board_.ImagoV->setFocus();
            return true;
        }
        return false;
    };
    board_.OnOpenTextPanel = [this](int32_t) { textPanel_->OpenTextLinePanel(true); };
    // CurrentPage is -1 before the first page, so the range is checked before it picks a button.
    // click() runs the button's own handler, which makes the key do just what the mouse does; a
    // hidden button is left alone.
    board_.OnAltC = [this] {
        const int32_t page = board_.CurrentPage;
        if (page <= bpReady || page >= kBoardPageCount)
            return;
        if (QToolButton* button = pages_->PresetButton(page))
            if (button->isVisible())
                button->click();
    };
    board_.OnEditText = [this] { canvas_->EditTextClick(false); };
    board_.OnCtrlEnter = [this] {
        // The text panel closes; a callout's text is edited with the caret at its end and a
        // text along a line opens its panel; text boxes are the board's own.
        if (textPanel_->IsOpen()) {
            textPanel_->CloseTextLinePanel();
            board_.ImagoV->setFocus();
            return true;
        }
        const int32_t category = SingleSelectedCategory(board_.ImagoV->Store());
        if (category == bpText) {
            textPanel_->OpenTextLinePanel(false);
            return true;
        }
        if (category != bpCallout)
            return false;
        canvas_->EditTextClick(true);
        return true;
    };
    if (TTextOptionsWin* win = board_.TextStyleWin) {
        textStyle_ = std::make_unique<TCanvasTextStyle>(*board_.ImagoV);
        JoinTextStyleWindow(*win, *textStyle_, *board_.ImagoV, *board_.Settings, &board_, [this] {
            return SingleSelectedCategory(board_.ImagoV->Store()) == bpTextBox;
        });
        board_.TextBoxFont = [win] {
            TBoardTextFont font;
            font.Face = win->FontNameList()->FontName();
            bool ok = false;
            const int32_t size = win->FontSize()->currentText().toInt(&ok);
            // An unreadable, zero or negative size keeps the size TBoardTextFont starts with: the
            // text 14 gives 14, while 0 or an empty box changes nothing.
            if (ok && size > 0)
                font.Size = size;
            font.Bold = win->BoldButton()->isChecked();
            font.Italic = win->ItalicButton()->isChecked();
            font.Underline = win->UnderlineButton()->isChecked();
            // 0 is left, 1 centre and 2 right; 3 is what remains when none of those three buttons
            // is checked.
            font.Align = win->LeftAlign()->isChecked()     ? 0
                         : win->CenterAlign()->isChecked() ? 1
                         : win->RightAlign()->isChecked()  ? 2
                                                           : 3;
            font.Colour = win->SelectedColor();
            return font;
        };
    }
    // A tool chosen on the board shows its cursor through the board; the hands are the canvas
    // handling's own.
    canvas_->UpdateToolCursor();
}

TImagoVect& TBoardUi::Canvas() {
    return *board_.ImagoV;
}

TTextBoardSettings& TBoardUi::Settings() {
    return *board_.Settings;
}

QWidget* TBoardUi::BoardWindow() {
    return &board_;
}

TBoardTool TBoardUi::PressedTool() {
    return board_.PressedTool();
}

void TBoardUi::PressTool(TBoardTool tool) {
    board_.PressTool(tool);
}

void TBoardUi::FinishEditing() {
    board_.FinishEditing();
}

void TBoardUi::SetModified() {
    board_.Modified = true;
}

int32_t TBoardUi::PenFactor() {
    return board_.PenFactor();
}

// Returned by reference so that callers can raise the flag and put its former value back, as the
// preset code does with QScopedValueRollback.
bool& TBoardUi::Syncing() {
    return board_.Syncing;
}

std::array<ShadowValues, kBoardPageCount>& TBoardUi::PageShadows() {
    return board_.Shadows;
}

TTolvexTrackBar* TBoardUi::OpacitySlider(int32_t page) {
    return board_.OpacitySlider[size_t(page)];
}

int32_t TBoardUi::ShownPage() {
    return board_.CurrentPage;
}

TBoardUi* JoinBoardUi(TDrawBoard& board, TBoardToolPages::TColorPicker picker, QString drawDb) {
    return new TBoardUi(board, std::move(picker), std::move(drawDb));
}

} // namespace orbipix
