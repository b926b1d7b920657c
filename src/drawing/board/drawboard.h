// The drawing board: a modal window in which the user places vector annotations over a copy of
// a picture (the canvas ImagoV) and, on OK, merges them into the picture. The window holds the
// tool buttons, the fourteen tool pages (one per object category; only the current one's tab
// shows), OK and Cancel; the pages' style controls, the canvas's mouse handling and the OK merge
// are joined in through the hooks below.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include "drawing/board/boardcategory.h"
#include "drawing/board/boardtemplate.h"
#include "drawing/settings/textboardsettings.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;

namespace orbipix {

class TBoardMerge;
class TBoardSnapshotList;
class TImagoVect;
class TImagoView;
class TTextOptionsWin;
class TTolvexTrackBar;

// What must outlive one board window (each opening makes a new one): the memo of the last copy
// to the object clipboard and the counter of callout group ids. The opener keeps it.
struct TBoardMemo {
    int64_t LastCopySize = 0; // bytes of the last copy or cut; 0 none yet
    int32_t LastCopyViewX = 0;
    int32_t LastCopyViewY = 0;
    int32_t LastCopyZoom = 0; // per cent, rounded
    int32_t GroupIdCounter = 0;
};

// The opener's side of the board.
struct TDrawBoardOpener {
    TImagoView* TargetView = nullptr; // the view whose picture is annotated (not owned)
    bool FromViewer = true;           // false for the scanner board
    QString FileName;                 // the viewer's current file (caption); may be empty
    TBoardSettingsFolders SettingsFolders;
    TBoardMemo* Memo = nullptr; // the opener's; a board of its own when null
    // The opener's snapshots of the last objects (OK adds to it, a reopening reads it); null:
    // none kept.
    TBoardSnapshotList* Snapshots = nullptr;
    // The viewer's follow-up after a merge; unset: nothing.
    std::function<void()> AfterMerge;
    // Where the callout shapes are looked for; empty: the program's and the data folders.
    QStringList CalloutFolders;
    // Yes/No questions (tests answer them); empty: a message box.
    std::function<bool(QWidget* owner, const QString& text)> AskYesNo;
    // The picture file for a watermark; empty result: cancelled. Empty: a file dialog.
    std::function<QString(QWidget* owner, const QString& title)> ChoosePicture;
};

class TDrawBoard : public QDialog {
    Q_OBJECT
public:
    explicit TDrawBoard(TDrawBoardOpener opener, QWidget* parent = nullptr);
    ~TDrawBoard() override;

    // Message texts.
    static const QString S01; // "Exit and discard the changes?"
    static const QString S02; // "Merging image with objects ..."

    // ---- Controls ----
    TImagoVect* ImagoV = nullptr;
    QWidget* ImgPanel = nullptr;
    QWidget* ToolbarPanel = nullptr;
    QWidget* PagesPanel = nullptr;
    QTabWidget* Pages = nullptr;
    // Page0 .. Page13: the containers of the tool pages' controls; each page's controls stand
    // in one row (its QHBoxLayout), the opacity slider and its label already in it.
    std::array<QWidget*, kBoardPageCount> Page{};
    // The opacity slider of each page (none on page 0), range 0..100.
    std::array<TTolvexTrackBar*, kBoardPageCount> OpacitySlider{};
    QLabel* ReadyTip = nullptr;
    // The callout shapes, one thumbnail each, on the Callout page; its current row is the shape.
    QListWidget* CalloutList = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    std::array<QToolButton*, btWatermark + 1> ToolButton{}; // by TBoardTool
    QToolButton* BntDelete = nullptr;
    QToolButton* BntZoomIn = nullptr;
    QToolButton* BntOriginalSize = nullptr;
    QToolButton* BntZoomOut = nullptr;
    QToolButton* BntFit = nullptr;
    QTimer* Timer1 = nullptr;          // keeps the tool page in step (250 ms)
    QTimer* LoadLastObjects = nullptr; // reloads a pending snapshot after showing
    TTextOptionsWin* TextStyleWin = nullptr;

    // ---- State ----
    TImagoView* TargetView = nullptr;
    bool FromViewer = true;
    // The objects of a reopened annotation wait to be read into the canvas after showing.
    bool HasPendingSnapshot() const;
    // OK's merge into the target, the snapshots and the reopening.
    TBoardMerge& Merge() { return *merge_; }
    bool Applied = false;
    bool Modified = false;
    bool Syncing = false;
    bool LayoutReady = false;
    int32_t CurrentPage = -1;
    std::unique_ptr<TTextBoardSettings> Settings;
    std::array<ShadowValues, kBoardPageCount> Shadows{};
    QStringList CalloutFiles; // the shape files in list order
    QString BaseCaption;
    QString InfoCaption;
    TBoardMemo& Memo() { return *memo_; }
    const TDrawBoardOpener& Opener() const { return opener_; }

    // ---- Hooks of the other board parts (all optional) ----
    // Ends what those parts have open (the text-along-a-line panel, the preset colour list).
    std::function<void()> OnFinishEditing;
    // A snapshot was read back into the canvas (with a callout frame, the callout list is
    // loaded).
    std::function<void(bool hasCalloutFrame)> OnSnapshotLoaded;
    // The text style window's font for a new text box; unset: the settings' text font.
    std::function<TBoardTextFont()> TextBoxFont;
    // Writes the pages' controls into Settings (before templates and on close); unset: the
    // settings are kept up to date by the controls themselves.
    std::function<void()> StoreToolSettings;
    // The board is closing (settings are saved after this).
    std::function<void()> OnClosing;
    // A new text-along-a-line object: its text panel opens.
    std::function<void(int32_t hobj)> OnOpenTextPanel;
    // Keys the other parts answer first; true when they took the key.
    std::function<bool()> OnCtrlEnter; // the text panel open, a callout or line text selected
    std::function<bool()> OnEscape;    // the preset list or the text panel open
    std::function<void()> OnAltC;      // the preset colour list
    std::function<void()> OnEditText;  // F2

    // ---- Operations ----
    TBoardTool PressedTool() const;
    void PressTool(TBoardTool tool); // as the tool button's click
    void FinishEditing();
    bool HasChanges();
    void ShowToolPage(int32_t page);
    void UpdateToolPage();
    // The template of the pressed tool into the defaults record.
    void ApplyToolDefaults();
    TBoardTemplateInput TemplateInput();
    void BntDeleteClick();
    // Runs edit on each selected object up to the first one gone, then marks the board changed.
    void EditSelection(const std::function<void(TIEVObjectStore&, int32_t)>& edit);
    void MoveSelection(int32_t dx, int32_t dy);
    void ResizeSelection(int32_t dw, int32_t dh);
    // Opacity in per cent from a page's slider into the selection and the defaults record.
    void TransparencyChange(int32_t percent);

    // Zoom, flip and rotate, actual size.
    void SetBoardZoom(double zoom);
    void BntZoomInClick();
    void BntZoomOutClick();
    // The next zoom step in or out from the fit zoom's ladder.
    void ZoomStep(bool in);
    void BntOriginalSizeClick();
    void BntFitClick();
    double FitZoomPercent();
    enum TPictureCommand { pcFlipHorizontal, pcFlipVertical, pcRotateLeft, pcRotateRight };
    void PictureCommand(TPictureCommand command);
    void ActualSize();
    // The selected object is a picture the picture commands act on (watermark or emoji).
    bool IsPlainPicture(int32_t hobj) const;

    // Callouts: the shape list filled once; a shape chosen in it; the text box of a frame made
    // (-1 when it cannot be); the selected frames (or the next one) repainted in the Callout
    // page's colours and width.
    void LoadCalloutList();
    void CalloutListImageSelect(int32_t index);
    int32_t AddCalloutTextBox(int32_t frame);
    void RecolorCalloutShapes();

    // Object clipboard.
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();

    void BntOKClick();
    void BntCancelClick();
    // Asks before work is lost; true when the board may close.
    bool ConfirmDiscard();
    // The caption with the zoom: InfoCaption + "  " + zoom + "%".
    void UpdateCaption();

    int32_t PenFactor() const { return penFactor_; }

    // Keys of the window (before the canvas) and of the canvas; true when handled.
    bool FormKeyDown(QKeyEvent* event);
    bool ImagoVKeyDown(QKeyEvent* event);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildPages();
    void SetUpCanvas();
    void ToolClick(TBoardTool tool);
    void BntWatermarkClick();
    void BntCalloutClick();
    void ApplyCalloutDefaults();
    // The Callout page's shape, colours and width into the defaults record's picture.
    bool LoadCalloutDefaultsPicture(int32_t index);
    void ImagoVBeforeNewObject();
    void ImagoVNewObject(int32_t hobj);
    void SetCanvasCursor(Qt::CursorShape shape);
    void FormShow();
    void LoadLastObjectsTimer();
    // Closes for good: settings stored and saved, canvas cleared.
    void FormClose();
    void SaveSettings();
    QString ChoosePictureFile();
    // Copies or cuts the selection (callouts completed) and keeps the memo; the data's size.
    int64_t SelectionToClipboard(bool cut);
    bool Ask(const QString& text);

    TDrawBoardOpener opener_;
    TBoardMemo ownMemo_;
    std::unique_ptr<TBoardMerge> merge_;
    TBoardMemo* memo_ = &ownMemo_;
    QButtonGroup* toolGroup_ = nullptr;
    int32_t penFactor_ = 1;
    bool closing_ = false;
    bool shownOnce_ = false;
    bool calloutsLoaded_ = false;
};

// The openers' steps before showing: zoom 100, the target's picture (or, for a reopened
// annotation, the picture before it) copied into the canvas, the grey background.
void PrepareDrawingBoard(TDrawBoard& board);

// Opens the board over the view modally and waits; true when the annotations were applied.
// prepare runs after the board is made and before it shows (the openers' hooks).
bool ExecDrawingBoard(TDrawBoardOpener opener, QWidget* owner,
                      const std::function<void(TDrawBoard&)>& prepare = {});

} // namespace orbipix
