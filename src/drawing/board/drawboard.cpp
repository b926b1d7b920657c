/*
 * Runs the modal drawing board, where text, shapes, highlights, callouts, emoji and watermarks are
 * placed on a picture and merged into it on OK. ExecDrawingBoard builds the dialog, prepares its
 * canvas, runs it and returns Applied. A tool click fills the store's default record, which the
 * canvas copies into the next object; a timer then keeps the settings page in step with the tool
 * or the selection. Settings, Shadows and the store's defaults are shared by the tools, so typed
 * text and panel values are stored before they are read. The ways out pass through FormClose,
 * guarded by closing_ so that it runs once.
 */
#include "drawing/board/drawboard.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "common/classes.h"
#include "common/dpiscale.h"
#include "drawing/board/boardtextedit.h"
#include "drawing/emoji/emojidb.h"
#include "drawing/merge/boardmerge.h"
#include "drawing/merge/callouts.h"
#include "drawing/widgets/textoptionswin.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/vector/edit/ievectclip.h"
#include "imaging/vector/ievectstore.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/view/imagevaluehelpers.h"
#include "ui/controls/skin.h"
#include "ui/controls/tolvextrackbar.h"
#include "ui/controls/touchpan.h"

namespace orbipix {

const QString TDrawBoard::S01 = QStringLiteral("Exit and discard the changes?");
const QString TDrawBoard::S02 = QStringLiteral("Merging image with objects ...");

namespace {

// Pointer numbers of the canvas (the view's cursor table).
constexpr int32_t kCursorDefault = 0;
// The constructor registers this number and the I-beam's with IERegisterCursor before
// SetCanvasCursor can hand them to the view.
constexpr int32_t kCursorCross = -3;
constexpr int32_t kCursorIBeam = -4;
// SetCanvasCursor falls back to this number for a shape other than cross, I-beam or arrow.
// ToolClick passes Qt::BlankCursor for the two freehand tools to get it.
constexpr int32_t kCursorPen = 1233;

// The texts of one tool button: its object name, tool tip and face text, in that order. They are
// converted with fromLatin1, so they must stay within Latin-1.
struct TToolInfo {
    const char* Name;
    const char* Hint;
    const char* Label;
};
// BuildControls indexes this table with the TBoardTool value itself, so the rows must stay in the
// order of that enumeration. A new tool needs its row at the matching place; the order on screen
// is set by kToolRows alone.
constexpr TToolInfo kTools[] = {
    {"BntSelect", "Select Object", "Select"},
    {"BntText", "Text", "Text"},
    {"BntTextBox", "Text Box", "Box"},
    {"BntCallout", "Callout", "Callout"},
    {"BntLine", "Line", "Line"},
    {"BntPolyline", "Pencil", "Pencil"},
    {"BntRectangle1", "Rectangle", "Rect"},
    {"BntRectangle2", "Filled Rectangle", "Fill Rect"},
    {"BntEllipse1", "Oval", "Oval"},
    {"BntEllipse2", "Filled Oval", "Fill Oval"},
    {"BntLMarker", "Line Highlighter", "L.Marker"},
    {"BntMarker", "Highlighter", "Marker"},
    {"BntEmoji", "Emoji", "Emoji"},
    {"BntWatermark", "Watermark Image", "Watermark"},
};
// The order of the tool buttons in the panel, two a row.
constexpr TBoardTool kToolRows[][2] = {
    {btSelect, btText},           {btTextBox, btCallout},   {btLine, btPolyline},
    {btRectangle1, btRectangle2}, {btEllipse1, btEllipse2}, {btLMarker, btMarker},
    {btEmoji, btWatermark},
};

// Indexed by page number like kPageSettings, so the two tables must be reordered together.
// BuildPages uses these texts as tab captions, and since one tab is visible at a time the caption
// doubles as the hint for the current tool.
const char* const kPageCaptions[kBoardPageCount] = {
    "Ready",
    "Text Box ( Double click on a Text Box object to edit its content )",
    "Pencil ( Hold Ctrl key down to draw horizontal line )",
    "Line",
    "Rectangle",
    "Filled Rectangle",
    "Oval",
    "Filled Oval",
    "Highlighter",
    "Watermark",
    "Line Highlighter ( Hold Ctrl key down to draw horizontal line )",
    "Callout ( Double click on a Callout object to edit its content. The text can be moved "
    "freely. )",
    "Text ( Double click on a Text object to edit its content )",
    "Emoji",
};

// Each page's opacity setting, slider name, shadow text and Shadow check box setting.
struct TPageSetting {
    // Becomes the slider's object name. It is null for page 0, which gets no slider.
    const char* Slider;
    // A pointer to member, so that one loop can read and write a different setting for each page
    // without a switch.
    int32_t TTextBoardSettings::*Trans;
    QString TTextBoardSettings::*ShadowText;
};
// Row 0 holds null member pointers that must not be applied to the settings. The constructor's
// loop therefore starts at page 1, and BuildPages leaves page 0 before it reaches the slider.
const TPageSetting kPageSettings[kBoardPageCount] = {
    {nullptr, nullptr, nullptr},
    {"TextTrans", &TTextBoardSettings::TextTrans, &TTextBoardSettings::TextShadowValue},
    {"FreeHandTrans", &TTextBoardSettings::FreeHandTrans, &TTextBoardSettings::FreehandShadowValue},
    {"SLineTrans", &TTextBoardSettings::SLineTrans, &TTextBoardSettings::SlineShadowValue},
    {"RectTrans", &TTextBoardSettings::RectTrans, &TTextBoardSettings::RectShadowValue},
    {"Rect2Trans", &TTextBoardSettings::Rect2Trans, &TTextBoardSettings::Rect2ShadowValue},
    {"EllipseTrans", &TTextBoardSettings::EllipseTrans, &TTextBoardSettings::EllipseShadowValue},
    {"Ellipse2Trans", &TTextBoardSettings::Ellipse2Trans, &TTextBoardSettings::Ellipse2ShadowValue},
    {"MarkerTrans", &TTextBoardSettings::MarkerTrans, &TTextBoardSettings::MarkerShadowValue},
    {"WatermarkTrans", &TTextBoardSettings::WatermarkTrans,
     &TTextBoardSettings::WatermarkShadowValue},
    {"FreeHand2Trans", &TTextBoardSettings::FreeHand2Trans,
     &TTextBoardSettings::Freehand2ShadowValue},
    {"CalloutTrans", &TTextBoardSettings::CalloutTrans, &TTextBoardSettings::CalloutShadowValue},
    {"PTextTrans", &TTextBoardSettings::PTextTrans, &TTextBoardSettings::PTextShadowValue},
    {"EmojiTrans", &TTextBoardSettings::EmojiTrans, &TTextBoardSettings::EmojiShadowValue},
};

// Tests for exactly these modifiers and no others, apart from the keypad flag, which is ignored.
bool Exactly(const QKeyEvent* e, Qt::KeyboardModifiers mods) {
    // Ctrl with the keypad's Enter arrives as Control plus Keypad; with the keypad bit masked off
    // it equals Qt::ControlModifier and matches just as Ctrl+Return does.
    return (e->modifiers() & ~Qt::KeypadModifier) == mods;
}

} // namespace

// ---- Creation ---------------------------------------------------------------------------------

TDrawBoard::TDrawBoard(TDrawBoardOpener opener, QWidget* parent)
    : QDialog(parent), opener_(std::move(opener)) {
    // The steps below depend on each other. The settings must be loaded before BuildPages sets the
    // sliders from them, BuildControls must create Pages and ImagoV before BuildPages and
    // SetUpCanvas use them, and the merge object takes a reference to the finished canvas.
    setObjectName(QStringLiteral("DrawBoard"));
    setWindowTitle(QStringLiteral("Draw Board"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // A memo handed in by the opener replaces the board's own. It carries the group id counter and
    // the data of the last copy, so whoever holds the same memo shares both.
    if (opener_.Memo)
        memo_ = opener_.Memo;
    TargetView = opener_.TargetView;
    FromViewer = opener_.FromViewer;
    // Pen widths and shadow offsets are multiplied by this factor, so it has to be known before
    // SetUpCanvas scales the default shadow.
    penFactor_ = DpiPenFactorOf(ScreenDPI());
    Settings = LoadTextBoardSettingsFile(opener_.SettingsFolders);
    for (int32_t page = 1; page < kBoardPageCount; ++page)
        Shadows[size_t(page)] = ParseShadowText((*Settings).*kPageSettings[page].ShadowText);
    IERegisterCursor(kCursorCross, QCursor(Qt::CrossCursor));
    IERegisterCursor(kCursorIBeam, QCursor(Qt::IBeamCursor));

    BuildControls();
    BuildPages();
    SetUpCanvas();
    merge_ = std::make_unique<TBoardMerge>(
        *ImagoV, TBoardOpener{TargetView, opener_.Snapshots, FromViewer, opener_.AfterMerge});
    merge_->WaitOwner = parent;
    merge_->BoardWindow = this;
    TextStyleWin = new TTextOptionsWin(this);
    TextStyleWin->hide();

    BaseCaption = windowTitle();
    if (parent != nullptr) {
        const QRect owner =
            parent->screen() ? parent->screen()->availableGeometry() : parent->geometry();
        // Four fifths of the available screen: 1920 x 1040 gives 1536 x 832. ExecDrawingBoard
        // maximizes the window afterwards, so this is the size it has when restored.
        resize(owner.width() * 4 / 5, owner.height() * 4 / 5);
    }
    Timer1 = new QTimer(this);
    // The page follows the selection by polling, so it can lag a new selection by up to a quarter
    // of a second. ToolClick calls UpdateToolPage itself and does not wait for the timer.
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, [this] { UpdateToolPage(); });
    Timer1->start();
    LoadLastObjects = new QTimer(this);
    // FormShow starts this timer, and only when a snapshot is waiting.
    LoadLastObjects->setSingleShot(true);
    connect(LoadLastObjects, &QTimer::timeout, this, [this] { LoadLastObjectsTimer(); });
}

TDrawBoard::~TDrawBoard() {
    // The canvas's events reach back into the board: none may run while it goes.
    if (ImagoV != nullptr) {
        // The canvas is a child widget, destroyed by the QWidget base after the board's own
        // members are gone. Handlers that capture the board would then work on dead members, so
        // they are unhooked here first.
        ImagoV->Store().OnVectorialChanged = nullptr;
        ImagoV->Store().OnSelectObject = nullptr;
        ImagoV->OnBeforeNewObject = nullptr;
        ImagoV->OnNewObject = nullptr;
    }
    delete TextStyleWin;
}

// Lays out a grid of two rows. The tool buttons stand at the top left with the canvas beside them
// over two columns; the settings pages lie below over two columns, with OK and Cancel in the
// third.
void TDrawBoard::BuildControls() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);

    ToolbarPanel = new QWidget(this);
    ToolbarPanel->setObjectName(QStringLiteral("ToolbarPanel"));
    auto* tools = new QGridLayout(ToolbarPanel);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(ScaleByDPI(3));
    toolGroup_ = new QButtonGroup(this);
    // Exclusive, so checking one button releases the one before. PressedTool relies on this to
    // read a single current tool from the group.
    toolGroup_->setExclusive(true);
    const auto makeButton = [this](const char* name, const QString& hint, const QString& label) {
        auto* b = new QToolButton(ToolbarPanel);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setText(label);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The buttons take no focus, so the canvas keeps the keyboard after a click and its
        // shortcuts go on working.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(ScaleByDPI(60));
        return b;
    };
    int32_t row = 0;
    for (const auto& pair : kToolRows) {
        for (int32_t col = 0; col < 2; ++col) {
            const TBoardTool tool = pair[col];
            const TToolInfo& info = kTools[tool];
            QToolButton* b = makeButton(info.Name, QString::fromLatin1(info.Hint),
                                        QString::fromLatin1(info.Label));
            b->setCheckable(true);
            // The enumeration value serves as the button's id in the group, which lets PressedTool
            // cast checkedId straight back to a TBoardTool.
            toolGroup_->addButton(b, tool);
            ToolButton[size_t(tool)] = b;
            tools->addWidget(b, row, col);
            // Qt emits clicked for a press by the user but not for setChecked. Code that changes
            // the tool therefore has to call ToolClick itself, as PressTool does.
            connect(b, &QToolButton::clicked, this, [this, tool] { ToolClick(tool); });
        }
        ++row;
    }
    // Matches the dtSelect draw tool that SetUpCanvas sets, so button and canvas agree from the
    // start.
    ToolButton[btSelect]->setChecked(true);
    BntDelete = makeButton("BntDelete", QStringLiteral("Delete"), QStringLiteral("Delete"));
    tools->addWidget(BntDelete, row++, 0);
    connect(BntDelete, &QToolButton::clicked, this, [this] { BntDeleteClick(); });
    // An empty row used as a gap. With seven rows of tools, Delete lands in row 7, the gap in row
    // 8 and the zoom buttons in rows 9 and 10.
    tools->setRowMinimumHeight(row++, ScaleByDPI(20));
    BntZoomIn = makeButton("BntZoomIn", QStringLiteral("Zoom In <+>"), QStringLiteral("+"));
    BntOriginalSize =
        makeButton("BntOriginalSize", QStringLiteral("Actual Size"), QStringLiteral("1:1"));
    BntZoomOut = makeButton("BntZoomOut", QStringLiteral("Zoom Out <->"), QStringLiteral("-"));
    BntFit = makeButton("BntFit", QStringLiteral("Fit"), QStringLiteral("Fit"));
    tools->addWidget(BntZoomIn, row, 0);
    tools->addWidget(BntOriginalSize, row++, 1);
    tools->addWidget(BntZoomOut, row, 0);
    tools->addWidget(BntFit, row++, 1);
    // The row after the last button takes the spare height, which keeps the buttons packed at the
    // top.
    tools->setRowStretch(row, 1);
    connect(BntZoomIn, &QToolButton::clicked, this, [this] { BntZoomInClick(); });
    connect(BntZoomOut, &QToolButton::clicked, this, [this] { BntZoomOutClick(); });
    connect(BntOriginalSize, &QToolButton::clicked, this, [this] { BntOriginalSizeClick(); });
    connect(BntFit, &QToolButton::clicked, this, [this] { BntFitClick(); });
    grid->addWidget(ToolbarPanel, 0, 0);

    ImgPanel = new QWidget(this);
    ImgPanel->setObjectName(QStringLiteral("ImgPanel"));
    auto* imgLayout = new QHBoxLayout(ImgPanel);
    imgLayout->setContentsMargins(0, 0, 0, 0);
    ImagoV = new TImagoVect(ImgPanel);
    ImagoV->setObjectName(QStringLiteral("ImagoV"));
    imgLayout->addWidget(ImagoV);
    grid->addWidget(ImgPanel, 0, 1, 1, 2);
    // The canvas cell takes up extra width and height when the window grows; the tool column and
    // the bottom row keep their natural size.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);

    PagesPanel = new QWidget(this);
    PagesPanel->setObjectName(QStringLiteral("PagesPanel"));
    auto* pagesLayout = new QHBoxLayout(PagesPanel);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    Pages = new QTabWidget(PagesPanel);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->setMinimumHeight(ScaleByDPI(78));
    pagesLayout->addWidget(Pages);
    grid->addWidget(PagesPanel, 1, 0, 1, 2);

    auto* buttons = new QWidget(this);
    auto* buttonsLayout = new QVBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(ScaleByDPI(5));
    BntOK = new QPushButton(QStringLiteral("OK"), buttons);
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntCancel = new QPushButton(QStringLiteral("Cancel"), buttons);
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    for (QPushButton* b : {BntOK, BntCancel}) {
        // Push buttons in a dialog are auto-default in Qt, so a plain Enter could press OK or
        // Cancel. Turning that off leaves Enter to the text fields and the canvas.
        b->setAutoDefault(false);
        b->setMinimumWidth(ScaleByDPI(80));
        buttonsLayout->addWidget(b);
    }
    buttonsLayout->addStretch(1);
    grid->addWidget(buttons, 1, 2, Qt::AlignRight | Qt::AlignTop);
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { BntCancelClick(); });
}

// Creates one tab per page number and hides them all at the end; ShowToolPage later reveals the
// one in use. Page 0 holds only the introductory text, the others an opacity slider, and the
// callout page also the list of shapes.
void TDrawBoard::BuildPages() {
    for (int32_t page = 0; page < kBoardPageCount; ++page) {
        auto* w = new QWidget(Pages);
        w->setObjectName(QStringLiteral("Page%1").arg(page));
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(ScaleByDPI(5), ScaleByDPI(5), ScaleByDPI(5), ScaleByDPI(5));
        row->setSpacing(ScaleByDPI(5));
        Page[size_t(page)] = w;
        Pages->addTab(w, QString::fromLatin1(kPageCaptions[page]));
        // Must leave the loop here: the code further down reads kPageSettings, whose row 0 has
        // only null pointers.
        if (page == 0) {
            ReadyTip = new QLabel(
                QStringLiteral("This tool allows you to add Text, Lines, Rectangles, Ovals, "
                               "Highlighted areas and Watermark(s) to the image"),
                w);
            ReadyTip->setObjectName(QStringLiteral("ReadyTip"));
            row->addWidget(ReadyTip);
            row->addStretch(1);
            continue;
        }
        if (page == bpCallout) {
            CalloutList = new QListWidget(w);
            CalloutList->setObjectName(QStringLiteral("CalloutList"));
            CalloutList->setViewMode(QListView::IconMode);
            CalloutList->setFlow(QListView::LeftToRight);
            CalloutList->setWrapping(false);
            CalloutList->setMovement(QListView::Static);
            CalloutList->setIconSize(QSize(ScaleByDPI(45), ScaleByDPI(45)));
            // The height is fixed so that the scroll bar, which is always on, has room below the
            // 45 unit icons.
            CalloutList->setFixedHeight(ScaleByDPI(53) + ScaleByDPI(17));
            CalloutList->setMinimumWidth(ScaleByDPI(50));
            CalloutList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // A finger pans the shapes (with inertia).
            new TTouchPan(CalloutList, Qt::Horizontal);
            // Scrolls by pixels rather than by whole items, so a pan with the finger moves
            // smoothly.
            CalloutList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
            row->addWidget(CalloutList, 1);
            // currentRowChanged also fires when code sets the row. The list's Tag property, set to
            // 1 around such changes, tells CalloutListImageSelect to ignore them.
            connect(CalloutList, &QListWidget::currentRowChanged, this,
                    [this](int index) { CalloutListImageSelect(index); });
        }
        auto* label = new QLabel(QStringLiteral("Opacity:"), w);
        auto* slider = new TTolvexTrackBar(w);
        slider->setObjectName(QString::fromLatin1(kPageSettings[page].Slider));
        slider->setOrientation(Qt::Horizontal);
        slider->SetMin(0);
        slider->SetMax(100);
        // Set before valueChanged is connected, so the starting position does not count as a
        // change by the user. A stored value out of range is only clamped for display: 130 shows
        // as 100, and the setting stays 130 until the slider moves.
        slider->SetPosition(std::clamp((*Settings).*kPageSettings[page].Trans, 0, 100));
        slider->setFixedWidth(ScaleByDPI(100));
        slider->setToolTip(QString::number(slider->Position()));
        // Hovering gives the slider the focus, except while text is being typed, when it would
        // take the keyboard from the editor.
        slider->OnMouseEnter = [this, slider](QObject*) {
            if (!IsEditingText(*ImagoV))
                slider->setFocus();
        };
        OpacitySlider[size_t(page)] = slider;
        row->addWidget(label);
        row->addWidget(slider);
        row->addStretch(1);
        // While Syncing is set, only the tool tip follows the slider. Otherwise the value goes
        // into the page's setting, a running text edit is ended, and TransparencyChange applies it
        // to the selection and to the template for new objects.
        connect(slider, &QSlider::valueChanged, this, [this, slider, page](int value) {
            slider->setToolTip(QString::number(value));
            if (Syncing)
                return;
            (*Settings).*kPageSettings[page].Trans = value;
            FinishEditing();
            if (slider->isVisible())
                QToolTip::showText(QCursor::pos(), slider->toolTip(), slider);
            TransparencyChange(value);
        });
        // The filter gives the mouse wheel its fixed step of 10; see eventFilter.
        slider->installEventFilter(this);
    }
    for (int32_t page = 0; page < kBoardPageCount; ++page)
        Pages->setTabVisible(page, false);
}

// Sets the canvas's behaviour and hooks its events to the board. Needs ImagoV from BuildControls
// and penFactor_ from the constructor.
void TDrawBoard::SetUpCanvas() {
    TImagoVect& v = *ImagoV;
    v.MaxPickDistance = 10;
    v.RubberBandSelect = false;
    v.CreateOnClick = true;
    v.Store().ObjAutoUndo = false;
    // This is the shadow in the store's default record, which new objects start from. With a
    // factor of 2 the offsets become 10 and the radius 8, keeping their proportion to the scaled
    // pens.
    TIEVSoftShadow& shadow = v.Store().Defaults().Shadow;
    shadow.OffsetX = 5 * penFactor_;
    shadow.OffsetY = 5 * penFactor_;
    shadow.Radius = 4.0 * penFactor_;
    v.SetDrawTool(dtSelect);
    v.SetCursor(kCursorDefault);
    v.SetKeepScrollBarsVisible(true);
    v.setFocusPolicy(Qt::StrongFocus);
    // An event filter sees keys before the canvas does, so the board's shortcuts come first and
    // what they leave goes on to the canvas.
    v.installEventFilter(this);
    v.OnObjectMoveResize = [this](TImagoVect*, int32_t hobj, int32_t grip, int32_t& dx,
                                  int32_t& dy) {
        MoveCalloutTextBoxWithFrame(ImagoV->Store(), hobj, grip, dx, dy);
    };
    // A callout's frame grows with the text typed into its box.
    v.OnTextHeightChange = [this](TImagoVect*, int32_t hobj, int32_t) {
        // False means that no callout frame had to follow, so there is nothing to repaint or to
        // mark as changed.
        if (!FollowCalloutTextGrowth(ImagoV->Store(), hobj))
            return;
        ImagoV->Update();
        Modified = true;
    };
    // A loader already installed in the store is kept. This one reports an aborted load or an
    // empty bitmap as a failure, so a caller never takes an empty picture for a loaded one.
    if (!v.Store().BitmapLoader)
        v.Store().BitmapLoader = [](const QString& fileName, TIEBitmap& bitmap) {
            TImagoIO io;
            io.AttachIEBitmap(&bitmap);
            io.LoadFromFile(fileName);
            return !io.AbortFlag() && !bitmap.IsEmpty();
        };
    // Modified follows what the store reports, including changes made while the board fills
    // itself. FormShow and LoadLastObjectsTimer therefore clear the flag when their own work is
    // done.
    v.Store().OnVectorialChanged = [this](TIEVObjectStore*) { Modified = true; };
    v.OnBeforeNewObject = [this](TImagoVect*, TIEVObjectKind) { ImagoVBeforeNewObject(); };
    v.OnNewObject = [this](TImagoVect*, int32_t hobj) { ImagoVNewObject(hobj); };
}

// ---- Showing ----------------------------------------------------------------------------------

void TDrawBoard::showEvent(QShowEvent* event) {
    // Show events can come again, for instance when a minimized window is restored. The flag keeps
    // the opening steps, which reset Modified and the scroll position, to the first one.
    QDialog::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

// The opening steps that need a shown window: the style window's place on the screen, the caption,
// the reload of a snapshot and the first scroll position.
void TDrawBoard::FormShow() {
    // The theme's view background while a theme is on.
    SetSkinViewBackground(ImagoV, QColor(200, 200, 200));
    // The text style window stands at the top right of the board's own monitor.
    if (QScreen* monitor = screen())
        TextStyleWin->PlaceWindow(monitor->availableGeometry());
    ShowToolPage(bpReady);
    // The picture's own size (the view's may lag until it repaints).
    TIEBitmap* picture = TargetView ? TargetView->GetIEBitmap() : ImagoV->GetIEBitmap();
    // Without a picture the caption shows 0 x 0 rather than failing.
    const int32_t w = picture ? picture->Width() : 0;
    const int32_t h = picture ? picture->Height() : 0;
    QString name;
    if (FromViewer && !opener_.FileName.isEmpty())
        name = opener_.FileName;
    // Converted to double before multiplying, because 50000 x 50000 exceeds the 32-bit range. A
    // picture of 4000 x 3000 comes out as 12.00MP.
    const double mp = double(w) * double(h) / 1000000.0;
    InfoCaption = BaseCaption + QStringLiteral("  -  ") + name + QStringLiteral("  (") +
                  QString::number(w) + QStringLiteral(" x ") + QString::number(h) +
                  QStringLiteral(" = ") + QLocale().toString(mp, 'f', 2) + QStringLiteral("MP)  ");
    UpdateCaption();
    // The reload waits 50 ms on a timer, so it runs from the event loop after this method has
    // returned.
    if (HasPendingSnapshot())
        LoadLastObjects->start(50);
    // What the setup did is not a change by the user, and without this a board closed at once
    // could ask about discarding.
    Modified = false;
    LayoutReady = true;
    // The canvas (at 100 %) shows the part of the picture the target showed.
    if (TargetView != nullptr && TargetView->Zoom() >= 100 && TargetView->Zoom() > 0) {
        // View positions are in zoomed pixels. A target at 200 % scrolled to 600 gives f = 0.5 and
        // the canvas position 300, which is the same spot of the picture at 100 %. A target zoomed
        // out below 100 % is centred instead.
        const double f = 100.0 / TargetView->Zoom();
        ImagoV->SetViewXY(int32_t(std::lround(TargetView->ViewX() * f)),
                          int32_t(std::lround(TargetView->ViewY() * f)));
    } else {
        ImagoV->CenterScroll();
    }
    // The shortcuts of ImagoVKeyDown work only while the canvas has the focus, so it gets the
    // focus at once.
    ImagoV->setFocus();
}

// InfoCaption is fixed when the board opens; only the rounded zoom is added anew, so this has to
// be called after each zoom change.
void TDrawBoard::UpdateCaption() {
    setWindowTitle(InfoCaption + QStringLiteral("  ") +
                   QString::number(std::lround(ImagoV->Zoom())) + QStringLiteral("%"));
}

bool TDrawBoard::HasPendingSnapshot() const {
    return merge_->HasPendingSnapshot();
}

void TDrawBoard::LoadLastObjectsTimer() {
    LoadLastObjects->stop();
    // Asked again, since the snapshot may have been dealt with between the start of the timer and
    // now.
    if (!HasPendingSnapshot())
        return;
    try {
        bool hasCalloutFrame = false;
        // The hook runs only when objects were really reloaded, and it is told whether a callout
        // frame was among them.
        if (merge_->ReloadPendingSnapshot(&hasCalloutFrame) && OnSnapshotLoaded)
            OnSnapshotLoaded(hasCalloutFrame);
    } catch (...) {
        // A damaged snapshot leaves the canvas without objects.
    }
    // Cleared after a failure too: reloaded objects come from an earlier session and are not
    // changes made in this one.
    Modified = false;
}

// ---- Tool pages -------------------------------------------------------------------------------

void TDrawBoard::ShowToolPage(int32_t page) {
    // The timer asks for a page four times a second, so an unchanged page must cost nothing and
    // cause no flicker. A number out of range is ignored and the present page stays.
    if (page == CurrentPage || page < 0 || page >= kBoardPageCount)
        return;
    // Painting is held back until the tabs are switched, so no state between the two pages shows.
    PagesPanel->setUpdatesEnabled(false);
    // The shape files are read when the callout page or tool is first needed, which keeps the
    // opening of the board quick.
    if (page == bpCallout && !calloutsLoaded_)
        LoadCalloutList();
    for (int32_t i = 0; i < kBoardPageCount; ++i)
        Pages->setTabVisible(i, i == page);
    Pages->setCurrentIndex(page);
    PagesPanel->setUpdatesEnabled(true);
    CurrentPage = page;
}

// Works out the page from the draw tool. Several board tools share one draw tool, so the store's
// default record, filled by the tool's template, tells them apart.
void TDrawBoard::UpdateToolPage() {
    const TIEVObjectStore& s = ImagoV->Store();
    // Defaults() is not const; the cast only reaches it, and the record is read but not written
    // here.
    const TIEVObjectRecord& d = const_cast<TIEVObjectStore&>(s).Defaults();
    int32_t page = bpReady;
    switch (s.GetDrawTool()) {
    case dtSelect:
        // With the select tool the page belongs to the selected object, so its settings appear
        // when it is picked.
        page = SelectionCategory(s);
        break;
    case dtTextBox:
        page = bpTextBox;
        break;
    case dtPolyline:
        page = d.Highlight ? bpLineHighlighter : bpPencil;
        break;
    case dtLine:
        // The Text tool draws with dtLine as well; its template is known by the line mode.
        page = d.LineMode == kLineModeText ? bpText : bpLine;
        break;
    case dtBox:
        // Highlight is tested before the brush, since a highlighter box must not be taken for a
        // plain or filled rectangle.
        page = d.Highlight               ? bpHighlighter
               : d.BrushStyle == bsClear ? bpRectangle
                                         : bpFilledRectangle;
        break;
    case dtEllipse:
        page = d.BrushStyle == bsClear ? bpOval : bpFilledOval;
        break;
    case dtPicture:
        // The order of the tests matters. An emoji code above 0 wins; otherwise Highlight means a
        // callout, whose defaults set it to 1, and a watermark is what remains, its click handler
        // having set both to 0.
        page = d.EmojiCode > 0 ? bpEmoji : d.Highlight ? bpCallout : bpWatermark;
        break;
    default:
        break;
    }
    ShowToolPage(page);
}

// ---- Tools and templates ----------------------------------------------------------------------

TBoardTool TDrawBoard::PressedTool() const {
    // The group answers -1 when no button is checked, which counts as the select tool.
    const int32_t id = toolGroup_->checkedId();
    return id < 0 ? btSelect : TBoardTool(id);
}

void TDrawBoard::PressTool(TBoardTool tool) {
    ToolButton[size_t(tool)]->setChecked(true);
    ToolClick(tool);
}

// Gathers what the template functions need. The result points at the board's own Settings and
// Shadows instead of copying them, so it must not outlive the board.
TBoardTemplateInput TDrawBoard::TemplateInput() {
    // Panel values are written into Settings first; otherwise the template would be filled with
    // the values from before the last change.
    if (StoreToolSettings)
        StoreToolSettings();
    TBoardTemplateInput in;
    in.Pressed = PressedTool();
    in.Settings = Settings.get();
    in.Shadows = &Shadows;
    in.PenFactor = penFactor_;
    in.ScreenDpi = ScreenDPI();
    // The hook, when set, supplies the font in use at the moment; the stored settings serve only
    // as the fallback.
    if (TextBoxFont) {
        in.TextFont = TextBoxFont();
    } else {
        const TTextBoardSettings& t = *Settings;
        in.TextFont = TBoardTextFont{t.TextFontName,  t.TextSize,   t.TextBold, t.TextItalic,
                                     t.TextUnderline, t.TextAlign3, t.TextColor};
    }
    return in;
}

void TDrawBoard::ApplyToolDefaults() {
    try {
        // The namespace is spelled out because this method has the same name and would hide the
        // free function.
        orbipix::ApplyToolDefaults(ImagoV->Store(), TemplateInput());
        // The general template knows nothing of the shape chosen in the list, so the callout's
        // colours and picture are added on top. This works only when the callout button is already
        // the pressed one.
        if (PressedTool() == btCallout)
            ApplyCalloutDefaults();
    } catch (...) {
        // The tool keeps its present defaults; the next object takes those.
    }
}

// ---- Callouts ---------------------------------------------------------------------------------

void TDrawBoard::LoadCalloutList() {
    if (calloutsLoaded_)
        return;
    // Set before the files are read, so an empty folder or a failure does not start the reading
    // again each time the page is shown.
    calloutsLoaded_ = true;
    CalloutFiles = opener_.CalloutFolders.isEmpty() ? LoadCalloutFiles()
                                                    : LoadCalloutFiles(opener_.CalloutFolders);
    const QSize icon = CalloutList->iconSize();
    // Mutes CalloutListImageSelect while the list is filled and its row is set. Without it, the
    // restored row would be handled as a choice by the user and would end a running edit.
    CalloutList->setProperty("Tag", 1);
    for (const QString& file : CalloutFiles) {
        // A shape that cannot be read still gets an item, with an empty picture. Rows of the list
        // and indexes into CalloutFiles must stay the same numbers.
        QPixmap thumbnail(icon);
        thumbnail.fill(Qt::transparent);
        TIEBitmap shape;
        if (LoadCalloutShape(file, shape) && !shape.IsEmpty()) {
            const QImage image = IEBitmapToQImage(shape);
            QPainter painter(&thumbnail);
            const QImage fitted = image.scaled(icon, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Centres the fitted shape: one of 90 x 60 scales to 45 x 30 in a 45 x 45 icon and is
            // drawn at (0, 7).
            painter.drawImage((icon.width() - fitted.width()) / 2,
                              (icon.height() - fitted.height()) / 2, fitted);
        }
        auto* item = new QListWidgetItem(QIcon(thumbnail), QString(), CalloutList);
        item->setToolTip(QFileInfo(file).completeBaseName());
    }
    const int32_t index = Settings->CalloutIndex;
    // A stored index that no longer fits the files selects nothing. BntCalloutClick then falls
    // back to the first shape.
    CalloutList->setCurrentRow(index >= 0 && index < CalloutList->count() ? index : -1);
    CalloutList->setProperty("Tag", 0);
}

// Puts the shape into the default record, painted in the current callout colours. With a bad
// index, a missing file or an unreadable shape it returns false and leaves the defaults as they
// were.
bool TDrawBoard::LoadCalloutDefaultsPicture(int32_t index) {
    if (index < 0 || index >= CalloutFiles.size() || !QFileInfo::exists(CalloutFiles[index]))
        return false;
    TIEBitmap shape;
    if (!LoadCalloutShape(CalloutFiles[index], shape))
        return false;
    const TTextBoardSettings& t = *Settings;
    // The colours are painted into the local bitmap before the store receives it, so the shape
    // file itself stays untouched.
    RecolourCalloutPicture(shape, t.CalloutFColor, t.CalloutWeight, t.CalloutBColor);
    TIEVObjectStore& s = ImagoV->Store();
    s.SetObjectBitmapFrom(s.Defaults(), &shape);
    // Records the index and the file of the shape in the object's style text, next to the finished
    // picture.
    s.SetObjectStyleText(kIEVDefaults, CalloutStyleText(index, CalloutFiles[index]));
    return true;
}

// Fills the default record for a new callout. It checks the shape first and changes nothing
// without one, so the defaults are not left half converted to a callout.
void TDrawBoard::ApplyCalloutDefaults() {
    const int32_t index = CalloutList->currentRow();
    if (index < 0 || index >= CalloutFiles.size() || !QFileInfo::exists(CalloutFiles[index]))
        return;
    const TTextBoardSettings& t = *Settings;
    TIEVObjectStore& s = ImagoV->Store();
    s.SetObjectPenColor(kIEVDefaults, t.CalloutFColor);
    s.SetObjectFillColor(kIEVDefaults, t.CalloutBColor);
    s.SetObjectPenWidth(kIEVDefaults, t.CalloutWeight * penFactor_);
    s.SetObjectPenStyle(kIEVDefaults, psSolid);
    SetDefaultsShadow(s, Shadows[bpCallout], t.CalloutShadow, penFactor_);
    s.SetObjectOpacity(kIEVDefaults, OpacityFromPercent(t.CalloutTrans));
    // This flag sets a callout apart from a watermark among the picture objects: UpdateToolPage
    // reads it from the defaults, and IsPlainPicture uses it to refuse turning a callout.
    s.SetObjectHighlight(kIEVDefaults, 1);
    s.SetObjectPenOption(kIEVDefaults, 0);
    s.SetObjectFillStyle(kIEVDefaults, bsClear);
    s.SetObjectFreehandFlag(kIEVDefaults, 0);
    LoadCalloutDefaultsPicture(index);
}

void TDrawBoard::BntCalloutClick() {
    // The tool can be clicked before its page was ever shown, so the list may still have to be
    // loaded.
    LoadCalloutList();
    if (CalloutList->count() > 0 &&
        (CalloutList->currentRow() < 0 || CalloutList->currentRow() >= CalloutList->count())) {
        // The fallback to the first shape is made with the list muted, so it is not stored as the
        // user's choice in CalloutIndex.
        CalloutList->setProperty("Tag", 1);
        CalloutList->setCurrentRow(0);
        CalloutList->scrollToTop();
        CalloutList->setProperty("Tag", 0);
    }
    const int32_t index = CalloutList->currentRow();
    TIEVObjectStore& s = ImagoV->Store();
    if (index >= 0 && index < CalloutFiles.size()) {
        FinishEditing();
        s.UnselectAllObjects();
        if (QFileInfo::exists(CalloutFiles[index])) {
            ImagoV->SetDrawTool(dtPicture);
            // Must come before ApplyToolDefaults, which reads the pressed button to choose the
            // template. A caller other than the button itself may not have checked it yet.
            ToolButton[btCallout]->setChecked(true);
            SetCanvasCursor(Qt::CrossCursor);
            ApplyToolDefaults();
            // The starting size of 200 x 150 is set after the template, so that the template
            // cannot replace it.
            s.SetObjectWidth(kIEVDefaults, ScaleByDPI(200));
            s.SetObjectHeight(kIEVDefaults, ScaleByDPI(150));
        } else {
            ToolButton[btSelect]->setChecked(true);
            ImagoV->SetDrawTool(dtSelect);
            SetCanvasCursor(Qt::ArrowCursor);
        }
    } else {
        // No shapes to place: the tool does not stay pressed.
        ToolButton[btSelect]->setChecked(true);
        ImagoV->SetDrawTool(dtSelect);
        SetCanvasCursor(Qt::ArrowCursor);
    }
    UpdateToolPage();
}

// A choice in the list is stored in the settings, then acts on what is selected: selected callouts
// take the new shape, and with nothing selected the template for the next callout does. With
// another kind of object selected, only the setting changes.
void TDrawBoard::CalloutListImageSelect(int32_t index) {
    if (Syncing || CalloutList->property("Tag").toInt() > 0)
        return;
    if (index < 0 || index >= CalloutFiles.size())
        return;
    Settings->CalloutIndex = index;
    FinishEditing();
    TIEVObjectStore& s = ImagoV->Store();
    if (SelectionCategory(s) == bpCallout) {
        bool changed = false;
        const int32_t count = s.SelectedCount();
        for (int32_t i = 0; i < count; ++i) {
            int32_t hobj = s.SelectedObject(i);
            if (IsCalloutText(s, hobj)) {
                // The shape belongs to the frame, so a selected callout text stands for the frame
                // of its callout.
                hobj = CalloutFrameOfTextBox(s, hobj);
                if (hobj < 0)
                    break;
            }
            // The call stands before the || on purpose. With changed first, the short circuit
            // would skip the remaining callouts once one had changed.
            changed = SetCalloutShape(s, hobj, index, CalloutFiles, penFactor_) || changed;
        }
        if (changed) {
            Modified = true;
            ImagoV->Update();
        }
    } else if (SelectionCategory(s) == bpReady) {
        LoadCalloutDefaultsPicture(index);
    }
}

// Adds the text box that belongs to a callout frame and returns its handle, or a negative number
// when none was added; in that case nothing is marked as changed or repainted.
int32_t TDrawBoard::AddCalloutTextBox(int32_t frame) {
    TIEVObjectStore& s = ImagoV->Store();
    // The text box template: the text box tool's font, colours and alignment.
    TIEVObjectRecord saved = s.Defaults();
    TBoardTemplateInput in = TemplateInput();
    // The pressed tool is the callout here, so the input is switched to the text box to get that
    // tool's template.
    in.Pressed = btTextBox;
    if (TextBoxFont) {
        in.TextFont = TextBoxFont();
    } else {
        const TTextBoardSettings& t = *Settings;
        in.TextFont = TBoardTextFont{t.TextFontName2,  t.TextSize2,  t.TextBold2, t.TextItalic2,
                                     t.TextUnderline2, t.TextAlign2, t.TextColor2};
    }
    orbipix::ApplyToolDefaults(s, in);
    const TIEVObjectRecord textBoxTemplate = s.Defaults();
    // ApplyToolDefaults can only write into the store's own defaults. The text box values are
    // copied out and the saved record is put back, so the next object drawn is still a callout.
    s.Defaults() = saved;
    const int32_t box =
        orbipix::AddCalloutTextBox(s, frame, memo_->GroupIdCounter, textBoxTemplate);
    if (box >= 0) {
        Modified = true;
        ImagoV->Update();
    }
    return box;
}

// Applies the callout colours and line weight from the panel to the selected callouts or, with
// nothing selected, to the template. Without a shape chosen in the list it does nothing beyond
// storing the panel's values.
void TDrawBoard::RecolorCalloutShapes() {
    if (StoreToolSettings)
        StoreToolSettings();
    const int32_t listIndex = CalloutList->currentRow();
    if (listIndex < 0 || CalloutFiles.isEmpty())
        return;
    const TTextBoardSettings& t = *Settings;
    TIEVObjectStore& s = ImagoV->Store();
    const int32_t category = SelectionCategory(s);
    if (category == bpCallout) {
        const int32_t count = s.SelectedCount();
        for (int32_t i = 0; i < count; ++i) {
            int32_t hobj = s.SelectedObject(i);
            if (IsCalloutText(s, hobj)) {
                hobj = CalloutFrameOfTextBox(s, hobj);
                if (hobj < 0)
                    break;
            }
            s.SetObjectPenWidth(hobj, t.CalloutWeight * penFactor_);
            // The colours are part of the frame's picture, so it has to be painted anew. The pen
            // and fill colours of the object are changed only when that worked, which keeps them
            // in agreement with the picture.
            if (RepaintCalloutFrame(s, hobj, listIndex, CalloutFiles, t.CalloutFColor,
                                    t.CalloutWeight, t.CalloutBColor)) {
                s.SetObjectPenColor(hobj, t.CalloutFColor);
                s.SetObjectFillColor(hobj, t.CalloutBColor);
                s.InvalidateObjectCache(s.GetObjectId(hobj));
                Modified = true;
            }
        }
        ImagoV->Update();
    } else if (category == bpReady) {
        s.SetObjectPenWidth(kIEVDefaults, t.CalloutWeight * penFactor_);
        LoadCalloutDefaultsPicture(listIndex);
    }
}

// Translates a Qt shape into the view's cursor number: a cross gives -3, an arrow 0, and
// Qt::BlankCursor the pen.
void TDrawBoard::SetCanvasCursor(Qt::CursorShape shape) {
    const int32_t number = shape == Qt::CrossCursor   ? kCursorCross
                           : shape == Qt::IBeamCursor ? kCursorIBeam
                           : shape == Qt::ArrowCursor ? kCursorDefault
                                                      : kCursorPen;
    // Tells the view whether the mouse is over the canvas at this moment, as the tool is often
    // changed from a button beside it.
    const bool over = ImagoV->rect().contains(ImagoV->mapFromGlobal(QCursor::pos()));
    ImagoV->SetInteractiveCursor(number, over);
}

// Switches to a tool: ends the text edit, prepares the template, then sets draw tool, cursor and
// page. Watermark and callout have their own handlers, because they need a file or a shape and may
// end up back at the select tool.
void TDrawBoard::ToolClick(TBoardTool tool) {
    if (tool == btWatermark) {
        BntWatermarkClick();
        return;
    }
    if (tool == btCallout) {
        BntCalloutClick();
        return;
    }
    FinishEditing();
    TIEVObjectStore& s = ImagoV->Store();
    // A drawing tool starts without a selection, while the select tool keeps what is selected.
    if (tool != btSelect)
        s.UnselectAllObjects();
    // Checked before the switch, since the templates are chosen by PressedTool. Calls from code,
    // such as Ctrl+A or a paste, come here with another button still down.
    ToolButton[size_t(tool)]->setChecked(true);
    uint16_t drawTool = dtSelect;
    Qt::CursorShape cursor = Qt::CrossCursor;
    switch (tool) {
    case btSelect:
        cursor = Qt::ArrowCursor;
        break;
    case btTextBox:
        drawTool = dtTextBox;
        ApplyToolDefaults();
        // Set after the template so that these sizes last.
        s.SetObjectWidth(kIEVDefaults, ScaleByDPI(200));
        s.SetObjectHeight(kIEVDefaults, ScaleByDPI(80));
        break;
    case btText:
        drawTool = dtLine;
        cursor = Qt::IBeamCursor;
        ImagoV->SetMouseInteract(0);
        ApplyToolDefaults();
        break;
    case btPolyline:
        drawTool = dtPolyline;
        cursor = Qt::BlankCursor; // the pen
        // The two freehand tools fill their templates directly. ImagoVBeforeNewObject leaves them
        // out for that reason, and ImagoVNewObject comes back here after each stroke to set them
        // up again.
        ApplyPencilTemplate(s, TemplateInput());
        break;
    case btLMarker:
        drawTool = dtPolyline;
        cursor = Qt::BlankCursor;
        ApplyLineHighlighterTemplate(s, TemplateInput());
        break;
    case btLine:
        drawTool = dtLine;
        ApplyToolDefaults();
        break;
    case btRectangle1:
    case btRectangle2:
    case btMarker:
        drawTool = dtBox;
        ApplyToolDefaults();
        break;
    case btEllipse1:
    case btEllipse2:
        drawTool = dtEllipse;
        ApplyToolDefaults();
        break;
    case btCallout:
    case btEmoji:
        drawTool = dtPicture;
        ApplyToolDefaults();
        break;
    // Handled by the early return above; the case only completes the switch.
    case btWatermark:
        break;
    }
    ImagoV->SetDrawTool(drawTool);
    SetCanvasCursor(cursor);
    // Comes last, because the page is worked out from the draw tool and the defaults set above.
    UpdateToolPage();
}

// Returns an empty string when no file was chosen. The opener's hook, if set, replaces the file
// dialog.
QString TDrawBoard::ChoosePictureFile() {
    const QString title = ToolButton[btWatermark]->toolTip();
    if (opener_.ChoosePicture)
        return opener_.ChoosePicture(this, title);
    return QFileDialog::getOpenFileName(
        this, title, QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.webp);;"
                       "All files (*)"),
        nullptr, QFileDialog::DontUseNativeDialog);
}

// The file is chosen before anything else changes. A cancelled choice goes back to the select
// tool; a loaded picture becomes the template for the next picture object.
void TDrawBoard::BntWatermarkClick() {
    const QString file = ChoosePictureFile();
    TIEVObjectStore& s = ImagoV->Store();
    if (file.isEmpty()) {
        ToolButton[btSelect]->setChecked(true);
        ImagoV->SetDrawTool(dtSelect);
        SetCanvasCursor(Qt::ArrowCursor);
        UpdateToolPage();
        return;
    }
    FinishEditing();
    // Kept so that the draw tool can be put back if the picture does not load.
    const uint16_t before = s.GetDrawTool();
    bool loaded = false;
    try {
        loaded = s.SetObjectBitmapFromFile(kIEVDefaults, file);
    } catch (...) {
        // loaded stays false, which is handled just below as an unreadable picture.
    }
    TIEBitmap* picture = s.GetObjectBitmap(kIEVDefaults);
    if (!loaded || picture == nullptr || picture->Width() <= 0 || picture->Height() <= 0) {
        // An unreadable picture leaves the tool as it was.
        ToolButton[size_t(PressedTool())]->setChecked(true);
        ImagoV->SetDrawTool(before);
        UpdateToolPage();
        return;
    }
    const TTextBoardSettings& t = *Settings;
    ToolButton[btWatermark]->setChecked(true);
    ImagoV->SetDrawTool(dtPicture);
    // An emoji code or highlight flag left by an earlier tool would make UpdateToolPage take this
    // template for an emoji or a callout, so both are cleared, here and below.
    s.SetObjectEmojiCode(kIEVDefaults, 0);
    s.SetObjectStyleText(kIEVDefaults, file.toUtf8());
    s.SetObjectText(kIEVDefaults, file);
    SetDefaultsShadow(s, Shadows[bpWatermark], t.WatermarkShadow, penFactor_);
    s.SetObjectOpacity(kIEVDefaults, OpacityFromPercent(t.WatermarkTrans));
    s.SetObjectHighlight(kIEVDefaults, 0);
    s.SetObjectPenOption(kIEVDefaults, 0);
    if (!t.WatermarkBackground) {
        // The colour of the bottom-right pixel becomes transparent (on a copy: the picture
        // table may share the entry with objects already placed).
        TIEBitmap keyed;
        keyed.Assign(picture);
        MakeCornerColorTransparent(keyed);
        s.SetObjectBitmap(kIEVDefaults, &keyed);
        // Fetched again, since the defaults now hold the keyed picture and the old pointer belongs
        // to the entry from before.
        picture = s.GetObjectBitmap(kIEVDefaults);
    }
    const int32_t w = picture ? picture->Width() : 50;
    const int32_t h = picture ? picture->Height() : 50;
    // The watermark starts at its own pixel size, but a side under 3 pixels becomes 50, as it
    // could hardly be seen or grasped: 2 x 400 gives 50 x 400.
    s.SetObjectWidth(kIEVDefaults, w < 3 ? 50 : w);
    s.SetObjectHeight(kIEVDefaults, h < 3 ? 50 : h);
    s.SetObjectPenStyle(kIEVDefaults, psSolid);
    s.SetObjectFillStyle(kIEVDefaults, t.WatermarkBackground ? bsSolid : bsClear);
    s.SetObjectFreehandFlag(kIEVDefaults, 0);
    SetCanvasCursor(Qt::CrossCursor);
    UpdateToolPage();
}

// Fills the template once more right before an object is made, so that panel changes since the
// tool was clicked take effect. The excluded drawing tools got their defaults from their own click
// code, and the watermark's chosen picture lives only there.
void TDrawBoard::ImagoVBeforeNewObject() {
    const TBoardTool tool = PressedTool();
    if (tool != btSelect && tool != btPolyline && tool != btLMarker && tool != btWatermark)
        ApplyToolDefaults();
}

// Decides which tool stays active after an object is drawn. The pencil and both highlighters are
// set up again, text, text box, callout and the plain shapes stay as they are, and the rest, such
// as emoji and watermark, go back to select.
void TDrawBoard::ImagoVNewObject(int32_t hobj) {
    (void)hobj;
    try {
        const uint16_t drawTool = ImagoV->Store().GetDrawTool();
        const TBoardTool tool = PressedTool();
        if (drawTool == dtPolyline && (tool == btPolyline || tool == btLMarker)) {
            // ToolClick also drops the selection, so the finished stroke is not selected when the
            // next one begins.
            ToolClick(tool);
            return;
        }
        if (drawTool == dtBox && tool == btMarker) {
            ToolClick(tool);
            return;
        }
        if ((tool == btTextBox && drawTool == dtTextBox) || tool == btCallout)
            return;
        if (drawTool == dtLine && tool == btText &&
            SingleSelectedCategory(ImagoV->Store()) == bpText) {
            const int32_t line = SingleSelected(ImagoV->Store());
            // A new text line starts empty and is handed to the text panel's hook for its content.
            // This needs the new object to be the single selected one.
            ImagoV->Store().SetObjectLineText(line, QString());
            if (OnOpenTextPanel)
                OnOpenTextPanel(line);
            return;
        }
        if ((tool == btLine && drawTool == dtLine) ||
            ((tool == btRectangle1 || tool == btRectangle2) && drawTool == dtBox) ||
            ((tool == btEllipse1 || tool == btEllipse2) && drawTool == dtEllipse))
            return;
        // Draw tool, cursor and button are changed together, as the board's other methods read the
        // tool from both the store and the button.
        ImagoV->SetDrawTool(dtSelect);
        SetCanvasCursor(Qt::ArrowCursor);
        if (tool != btSelect)
            ToolButton[btSelect]->setChecked(true);
    } catch (...) {
        // The object is drawn; the tool and cursor settle at the next click.
    }
}

// ---- Selection commands -----------------------------------------------------------------------

void TDrawBoard::BntDeleteClick() {
    TIEVObjectStore& s = ImagoV->Store();
    // The selection hook is taken out so it does not run for each removed object. It is put back
    // after a failure as well, then called once for the final state.
    auto onSelect = std::move(s.OnSelectObject);
    // A moved-from std::function may hold anything, so it is emptied explicitly before the store
    // can call it.
    s.OnSelectObject = nullptr;
    try {
        FinishEditing();
        // The texts of selected callouts are added to the selection, so none is left behind
        // without its frame.
        SelectCalloutTexts(s);
        // Runs from the end, because each removal shortens the selection and would shift the
        // entries still to come.
        for (int32_t i = s.SelectedCount() - 1; i >= 0; --i)
            s.RemoveObject(s.SelectedObject(i));
        s.PurgeObjectCache();
    } catch (...) {
        // What was removed is gone and the rest stays selected; the view repaints what the store
        // holds.
    }
    s.OnSelectObject = std::move(onSelect);
    if (s.OnSelectObject)
        s.OnSelectObject(&s);
    ImagoV->Update();
}

// Runs one edit over the selected objects and repaints once at the end. It marks the board as
// changed without looking at the count, so callers see to it that something is selected, as
// ImagoVKeyDown does.
void TDrawBoard::EditSelection(const std::function<void(TIEVObjectStore&, int32_t)>& edit) {
    TIEVObjectStore& s = ImagoV->Store();
    const int32_t count = s.SelectedCount();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t hobj = s.SelectedObject(i);
        if (s.Record(hobj) == nullptr)
            break;
        edit(s, hobj);
    }
    Modified = true;
    ImagoV->Update();
}

void TDrawBoard::MoveSelection(int32_t dx, int32_t dy) {
    EditSelection([dx, dy](TIEVObjectStore& s, int32_t hobj) {
        s.SetObjectLeft(hobj, s.GetObjectLeft(hobj) + dx);
        s.SetObjectTop(hobj, s.GetObjectTop(hobj) + dy);
        if (IsCalloutFrame(s, hobj)) {
            const int32_t text = FindCalloutText(s, s.GetObjectGroupId(hobj));
            // A frame takes its text along, but not when the text is selected too: the loop
            // reaches that one by itself, and it would move by 2 for a step of 1.
            if (text >= 0 && !s.IsObjectSelected(text)) {
                s.SetObjectLeft(text, s.GetObjectLeft(text) + dx);
                s.SetObjectTop(text, s.GetObjectTop(text) + dy);
            }
        }
    });
}

void TDrawBoard::ResizeSelection(int32_t dw, int32_t dh) {
    EditSelection([dw, dh](TIEVObjectStore& s, int32_t hobj) {
        s.SetObjectWidth(hobj, s.GetObjectWidth(hobj) + dw);
        s.SetObjectHeight(hobj, s.GetObjectHeight(hobj) + dh);
        // The cached drawing was made for the old size and has to be built again.
        s.InvalidateObjectCache(s.GetObjectId(hobj));
    });
}

void TDrawBoard::TransparencyChange(int32_t percent) {
    TIEVObjectStore& s = ImagoV->Store();
    const int32_t opacity = OpacityFromPercent(percent);
    try {
        // Only a selection with a page of its own is changed. The template is updated in any case
        // after the try block, so the next object takes the new opacity as well.
        if (SelectionCategory(s) > bpReady) {
            const int32_t count = s.SelectedCount();
            bool changed = false;
            for (int32_t i = 0; i < count; ++i) {
                int32_t hobj = s.SelectedObject(i);
                if (IsCalloutText(s, hobj)) {
                    // A callout's opacity is its frame's.
                    hobj = FindCalloutFrame(s, s.GetObjectGroupId(hobj));
                    if (hobj < 0)
                        break;
                }
                s.SetObjectOpacity(hobj, opacity);
                s.InvalidateObjectCache(s.GetObjectId(hobj));
                changed = true;
            }
            if (changed) {
                ImagoV->Update();
                Modified = true;
            }
        }
    } catch (...) {
        // The objects keep the transparency they had.
    }
    s.SetObjectOpacity(kIEVDefaults, opacity);
}

// ---- Editing, changes, closing ----------------------------------------------------------------

void TDrawBoard::FinishEditing() {
    try {
        // Ends the edit on the canvas first, then lets the hook end whatever the owner has open.
        // Commands call this before they read or change objects, so that typed text is already in
        // the store.
        ImagoV->StopEditing();
        if (OnFinishEditing)
            OnFinishEditing();
    } catch (...) {
        // The text stays as typed in its object; a later edit ends it.
    }
}

bool TDrawBoard::HasChanges() {
    try {
        // Text still in the editor has to reach the store first, or it would be missing from the
        // comparison.
        FinishEditing();
        return merge_->HasChanges(Modified);
    } catch (...) {
        // When in doubt there are changes: the close asks rather than losing them.
        return true;
    }
}

// True means yes. In the message box No is the default button, so a hasty Enter keeps the board
// open.
bool TDrawBoard::Ask(const QString& text) {
    if (opener_.AskYesNo)
        return opener_.AskYesNo(this, text);
    return QMessageBox::question(this, BaseCaption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// True means the board may close. The question appears only when there is something to lose.
bool TDrawBoard::ConfirmDiscard() {
    return !HasChanges() || Ask(S01);
}

void TDrawBoard::BntCancelClick() {
    // Cancel asks as every other way out does: the annotations would be lost.
    if (!ConfirmDiscard())
        return;
    // Set before done(), so that a reject or close event arriving on the way out neither asks
    // again nor runs FormClose a second time.
    closing_ = true;
    FormClose();
    done(QDialog::Rejected);
}

void TDrawBoard::reject() {
    // Esc and the window's close box.
    if (closing_) {
        QDialog::reject();
        return;
    }
    // Takes the same path as the Cancel button, question included. FormKeyDown calls reject() for
    // Esc too.
    BntCancelClick();
}

void TDrawBoard::closeEvent(QCloseEvent* event) {
    if (!closing_ && !ConfirmDiscard()) {
        event->ignore();
        return;
    }
    if (!closing_) {
        // QDialog::closeEvent calls reject() on a visible dialog. With the flag set, the override
        // passes that straight to QDialog instead of asking a second time.
        closing_ = true;
        FormClose();
    }
    QDialog::closeEvent(event);
}

void TDrawBoard::BntOKClick() {
    // Ctrl+S leads here as well, so a hidden or disabled OK button has to block the shortcut too.
    if (!BntOK->isVisible() || !BntOK->isEnabled())
        return;
    FinishEditing();
    try {
        // ExecDrawingBoard returns this value after the dialog is gone. The board closes with
        // Accepted even when the merge failed, so callers must go by Applied and not by the
        // dialog's result code.
        Applied = merge_->MergeOnOK(Modified);
    } catch (...) {
        // Applied stays false: the caller takes the picture as unchanged, which it is.
    }
    closing_ = true;
    FormClose();
    done(QDialog::Accepted);
}

void TDrawBoard::SaveSettings() {
    try {
        // The panels' last values go into Settings first, as only Settings is written to the file.
        if (StoreToolSettings)
            StoreToolSettings();
        SaveTextBoardSettingsFile(opener_.SettingsFolders, *Settings);
    } catch (...) {
        // The tools' settings saved before stay; only this session's changes are lost.
    }
}

// The common closing steps: the edit is ended, the page timer stopped, the owner's hook called,
// the settings saved. Callers set closing_ first, which keeps this to one run.
void TDrawBoard::FormClose() {
    FinishEditing();
    Timer1->stop();
    if (OnClosing) {
        try {
            OnClosing();
        } catch (...) {
            // The board closes all the same; its owner's hook only tidies after it.
        }
    }
    SaveSettings();
    TextStyleWin->hide();
}

// ---- Zoom, flip, rotate, actual size ----------------------------------------------------------

double TDrawBoard::FitZoomPercent() {
    // A fit of 0 or less is no usable zoom, so 100 % stands in for it.
    const double fit = ImagoV->GetFitZoom();
    return fit > 0 ? fit : 100.0;
}

// Zooms around a fixed point: the spot under the mouse if it is over the view, else the middle of
// a single selected object, else the middle of the view. Nothing happens during a drag, whose
// positions belong to the present zoom.
void TDrawBoard::SetBoardZoom(double zoom) {
    if (ImagoV->IsDragging())
        return;
    try {
        // The tolerance treats values that differ only by rounding as the same zoom.
        if (std::abs(zoom - ImagoV->Zoom()) > 1e-9 && zoom > 0) {
            const QPoint mouse = ImagoV->viewport()->mapFromGlobal(QCursor::pos());
            const TIEVObjectStore& s = ImagoV->Store();
            const int32_t single = SingleSelected(s);
            if (mouse.x() >= 0 && mouse.y() >= 0 && mouse.x() <= ImagoV->GetViewWidth() &&
                mouse.y() <= ImagoV->GetViewHeight()) {
                ImagoV->ZoomAt(mouse.x(), mouse.y(), zoom, false);
            } else if (single >= 0) {
                // The object's middle is scaled to the new zoom and half the view is taken off.
                // Left 400 and width 200 give 500, which is 1000 at 200 %; a view 800 wide then
                // scrolls to 600.
                const int32_t cx = s.GetObjectLeft(single) + s.GetObjectWidth(single) / 2;
                const int32_t cy = s.GetObjectTop(single) + s.GetObjectHeight(single) / 2;
                // Zoom and scroll are painted as one step. The inner try makes sure that
                // UnlockUpdate is reached when either of them throws.
                ImagoV->LockUpdate();
                try {
                    ImagoV->SetZoom(zoom);
                    ImagoV->SetViewXY(
                        int32_t(std::lround(cx * zoom / 100.0)) - ImagoV->GetViewWidth() / 2,
                        int32_t(std::lround(cy * zoom / 100.0)) - ImagoV->GetViewHeight() / 2);
                } catch (...) {
                    // The view keeps its present zoom and position.
                }
                ImagoV->UnlockUpdate();
            } else {
                ImagoV->ZoomAt(ImagoV->GetViewWidth() / 2, ImagoV->GetViewHeight() / 2, zoom, true);
            }
        }
    } catch (...) {
        // The view keeps its present zoom and position.
    }
    UpdateCaption();
}

void TDrawBoard::BntZoomInClick() {
    ZoomStep(true);
}

void TDrawBoard::BntZoomOutClick() {
    ZoomStep(false);
}

void TDrawBoard::ZoomStep(bool in) {
    if (ImagoV->IsDragging())
        return;
    // The objects' cached drawings belong to the old zoom, so they are dropped before the new one
    // is set.
    ImagoV->Store().InvalidateAllObjectCaches();
    FinishEditing();
    // The step functions get the fit zoom along with the present one to choose the next step.
    const double fit = FitZoomPercent(), zoom = ImagoV->Zoom();
    SetBoardZoom(in ? IEBoardZoomIn(fit, zoom) : IEBoardZoomOut(fit, zoom));
}

void TDrawBoard::BntOriginalSizeClick() {
    if (ImagoV->IsDragging())
        return;
    ImagoV->Store().InvalidateAllObjectCaches();
    FinishEditing();
    // Actual size keeps the middle of the view where it is.
    if (std::abs(ImagoV->Zoom() - 100.0) > 1e-9)
        ZoomViewAtCenter(ImagoV, 100.0);
    UpdateCaption();
}

void TDrawBoard::BntFitClick() {
    ImagoV->Store().InvalidateAllObjectCaches();
    FinishEditing();
    SetBoardZoom(FitZoomPercent());
}

// True for an existing picture object without highlight, frame or picture flags, which leaves out
// callouts. A negative handle, meaning no single selection, gives false.
bool TDrawBoard::IsPlainPicture(int32_t hobj) const {
    const TIEVObjectRecord* r = hobj >= 0 ? ImagoV->Store().Record(hobj) : nullptr;
    return r != nullptr && r->Kind == ovkBITMAP && r->PictureFlagA == 0 && r->PictureFlagB == 0 &&
           r->FramedPicture == 0 && r->Highlight == 0;
}

// Flips or turns the picture of the single selected plain picture object. Another selection, or a
// picture under 2 pixels on a side, is left alone.
void TDrawBoard::PictureCommand(TPictureCommand command) {
    TIEVObjectStore& s = ImagoV->Store();
    const int32_t hobj = SingleSelected(s);
    if (!IsPlainPicture(hobj))
        return;
    FinishEditing();
    TIEBitmap* picture = s.GetObjectBitmap(hobj);
    if (picture == nullptr || picture->Width() < 2 || picture->Height() < 2)
        return;
    try {
        // On a copy: the picture table shares an entry between objects of the same picture,
        // and only this object turns.
        TIEBitmap turned;
        turned.Assign(picture);
        TImagoProc proc;
        proc.AttachIEBitmap(&turned);
        switch (command) {
        case pcFlipHorizontal:
            proc.Flip(0);
            break;
        case pcFlipVertical:
            proc.Flip(1);
            break;
        case pcRotateLeft:
        case pcRotateRight: {
            proc.Rotate(command == pcRotateLeft ? 90.0 : -90.0, true, 0, int64_t(clWhite));
            // The frame turns about its centre.
            const int32_t w = s.GetObjectWidth(hobj), h = s.GetObjectHeight(hobj);
            const int32_t l = s.GetObjectLeft(hobj), t = s.GetObjectTop(hobj);
            s.SetObjectWidth(hobj, h);
            s.SetObjectHeight(hobj, w);
            // Width and height are swapped around the same middle. A frame at 100,100 of 200 x 100
            // becomes 100 x 200 at 150,50, and its middle stays at 200,150.
            s.SetObjectLeft(hobj, l + w / 2 - h / 2);
            s.SetObjectTop(hobj, t + h / 2 - w / 2);
            break;
        }
        }
        // The processor lets go of the local bitmap before the store takes it over.
        proc.AttachIEBitmap(nullptr);
        s.SetObjectBitmap(hobj, &turned);
        s.InvalidateObjectCache(s.GetObjectId(hobj));
        Modified = true;
        ImagoV->Update();
    } catch (...) {
        // The object keeps its picture; Modified is set only when the turn is done.
    }
}

// Sets the single selected picture object back to its natural size. Callouts are left out by their
// highlight flag.
void TDrawBoard::ActualSize() {
    TIEVObjectStore& s = ImagoV->Store();
    const int32_t hobj = SingleSelected(s);
    const TIEVObjectRecord* r = hobj >= 0 ? s.Record(hobj) : nullptr;
    if (r == nullptr || ObjectCategory(s, hobj) <= bpReady || r->Kind != ovkBITMAP ||
        r->Highlight != 0 || s.GetObjectBitmap(hobj) == nullptr)
        return;
    try {
        FinishEditing();
        Modified = true;
        int32_t w = 0, h = 0;
        if (r->EmojiCode > 0 && r->PictureFlagA == 0 && r->PictureFlagB == 0 &&
            r->FramedPicture == 0) {
            // An emoji's natural size is worked out from its stored size, its code and the DPI it
            // was created at, and not from its bitmap. The result is square.
            w = h = EmojiPixelSize(r->EmojiSize, r->EmojiCode, r->CreationDpi);
        } else {
            w = s.GetObjectBitmap(hobj)->Width();
            h = s.GetObjectBitmap(hobj)->Height();
        }
        s.SetObjectWidth(hobj, w);
        s.SetObjectHeight(hobj, h);
        s.InvalidateObjectCache(s.GetObjectId(hobj));
        ImagoV->Update();
    } catch (...) {
        // The object keeps the size it had; the view repaints what the store holds.
    }
}

// ---- Object clipboard -------------------------------------------------------------------------

int64_t TDrawBoard::SelectionToClipboard(bool cut) {
    TIEVObjectStore& s = ImagoV->Store();
    // A callout travels whole.
    SelectCalloutTexts(s);
    SelectCalloutFrames(s);
    if (s.SelectedCount() == 0)
        return 0;
    int64_t size = 0;
    try {
        size = cut ? IEVCutSelectionToClipboard(s) : IEVCopySelectionToClipboard(s);
    } catch (...) {
        // size stays 0: nothing was copied, as handled below.
    }
    // A failed copy keeps the memo of the one before.
    if (size > 0) {
        // Paste1Click needs these values. The size is used to recognize the board's own last copy,
        // the view position and zoom to place the paste relative to what was visible when copying.
        memo_->LastCopySize = size;
        memo_->LastCopyViewX = ImagoV->ViewX();
        memo_->LastCopyViewY = ImagoV->ViewY();
        memo_->LastCopyZoom = int32_t(std::lround(ImagoV->Zoom()));
    }
    return size;
}

void TDrawBoard::Copy1Click() {
    SelectionToClipboard(false);
}

void TDrawBoard::Cut1Click() {
    // Done before the copy, so that text still being typed is part of what is cut.
    FinishEditing();
    // Nothing selected, or a failed copy: nothing was removed.
    if (SelectionToClipboard(true) <= 0)
        return;
    ImagoV->Store().PurgeObjectCache();
    Modified = true;
    ImagoV->Update();
}

// Pastes with the select tool active and leaves the new objects selected. The board's own last
// copy, at an unchanged zoom, lands beside the original, moved along with any scrolling since;
// everything else is centred in the view.
void TDrawBoard::Paste1Click() {
    TIEVObjectStore& s = ImagoV->Store();
    FinishEditing();
    // The paste code below takes the selection as the list of pasted objects, so nothing older may
    // remain in it.
    s.UnselectAllObjects();
    if (PressedTool() != btSelect)
        ToolClick(btSelect);
    const double zoom = ImagoV->Zoom();
    const int32_t zoomRounded = int32_t(std::lround(zoom));
    int32_t dx = 10, dy = 10;
    if (memo_->LastCopySize > 0 && memo_->LastCopyZoom == zoomRounded && zoom > 0) {
        // The scroll since the copy is turned into picture pixels, plus 10 so the paste does not
        // cover its original. At 200 %, a view scrolled from 100 to 300 gives 200 / 2 + 10 = 110.
        dx = int32_t(std::lround((ImagoV->ViewX() - memo_->LastCopyViewX) / (zoom / 100.0))) + 10;
        dy = int32_t(std::lround((ImagoV->ViewY() - memo_->LastCopyViewY) / (zoom / 100.0))) + 10;
    }
    bool sameCopy = false;
    try {
        sameCopy = IEVPasteClipboardObjects(s, dx, dy, memo_->LastCopySize);
    } catch (...) {
        // Nothing was pasted: the board stays as it was.
        return;
    }
    const int32_t count = s.SelectedCount();
    if (count == 0)
        return;
    if (!sameCopy || memo_->LastCopyZoom != zoomRounded) {
        // Not the board's own last copy, or seen at another zoom: centre it in the canvas.
        int64_t sumX = 0, sumY = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t hobj = s.SelectedObject(i);
            // Summed in 64 bits, so many objects far from the origin cannot overflow. Two objects
            // with middles at 100 and 300 average 200; with the view's middle at 500, both move by
            // 300 and keep their distance.
            sumX += s.GetObjectLeft(hobj) + s.GetObjectWidth(hobj) / 2;
            sumY += s.GetObjectTop(hobj) + s.GetObjectHeight(hobj) / 2;
        }
        const int32_t ax = int32_t(std::lround(double(sumX) / count));
        const int32_t ay = int32_t(std::lround(double(sumY) / count));
        const int32_t tx = ImagoV->ScreenToBitmapX(ImagoV->GetViewWidth() / 2);
        const int32_t ty = ImagoV->ScreenToBitmapY(ImagoV->GetViewHeight() / 2);
        s.MoveSelectedObjects(tx - ax, ty - ay);
    }
    // Pasted callouts get group ids of their own.
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t hobj = s.SelectedObject(i);
        if (!IsCalloutFrame(s, hobj))
            continue;
        // The text is looked up by the old group id, so this has to come before the frame gets its
        // new one. Only selected texts are searched, since the original callout on the board may
        // carry the same id.
        const int32_t text = FindSelectedCalloutText(s, s.GetObjectGroupId(hobj));
        // Counted up before use, so the id differs from the last one given out: 7 becomes 8.
        // Without a new id, moving the copy could take hold of the original's text.
        const int32_t id = ++memo_->GroupIdCounter;
        s.SetObjectGroupId(hobj, id);
        if (text >= 0)
            s.SetObjectGroupId(text, id);
    }
    Modified = true;
    ImagoV->Update();
}

// ---- Keys -------------------------------------------------------------------------------------

bool TDrawBoard::FormKeyDown(QKeyEvent* e) {
    // These keys work in the whole window, and true means the key was used. They arrive from the
    // canvas through eventFilter, and from other controls through keyPressEvent.
    const bool editing = IsEditingText(*ImagoV);
    const int key = e->key();
    // Ctrl+Enter switches editing: it ends a running edit, otherwise the hook may take it, and
    // failing that it opens a single selected text box with the caret at the end.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Exactly(e, Qt::ControlModifier)) {
        if (editing) {
            FinishEditing();
            return true;
        }
        if (OnCtrlEnter && OnCtrlEnter())
            return true;
        const int32_t single = SingleSelected(ImagoV->Store());
        if (ObjectCategory(ImagoV->Store(), single) == bpTextBox) {
            StartTextEditAtEnd(*ImagoV, single);
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Escape && Exactly(e, Qt::NoModifier)) {
        // The hook comes first, so the owner can use Esc for something smaller than closing the
        // board.
        if (OnEscape && OnEscape())
            return true;
        if (editing)
            return false; // the editor ends its own edit
        reject();
        return true;
    }
    // Also works while text is edited, as BntOKClick ends the edit before it merges.
    if (key == Qt::Key_S && Exactly(e, Qt::ControlModifier)) {
        BntOKClick();
        return true;
    }
    if (key == Qt::Key_C && Exactly(e, Qt::AltModifier)) {
        if (OnAltC)
            OnAltC();
        return true;
    }
    // Not while typing: on Windows AltGr arrives as Ctrl+Alt, and on many keyboards it types
    // characters with these keys.
    if (Exactly(e, Qt::ControlModifier | Qt::AltModifier) && !editing) {
        switch (key) {
        case Qt::Key_L:
        case Qt::Key_Comma:
            PictureCommand(pcRotateLeft);
            return true;
        case Qt::Key_R:
        case Qt::Key_Period:
            PictureCommand(pcRotateRight);
            return true;
        case Qt::Key_H:
            PictureCommand(pcFlipHorizontal);
            return true;
        case Qt::Key_V:
            PictureCommand(pcFlipVertical);
            return true;
        default:
            break;
        }
    }
    return false;
}

// Shortcuts that count only while the canvas has the focus. While text is edited none of them
// applies, since plain letters and digits are among them.
bool TDrawBoard::ImagoVKeyDown(QKeyEvent* e) {
    if (IsEditingText(*ImagoV))
        return false;
    TIEVObjectStore& s = ImagoV->Store();
    const int key = e->key();
    const bool plain = Exactly(e, Qt::NoModifier);
    const bool ctrl = Exactly(e, Qt::ControlModifier);
    const bool shift = Exactly(e, Qt::ShiftModifier);
    // Kept apart because Exactly ignores the keypad flag, while the keys for * and + need it.
    const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
    if (key == Qt::Key_F2 && plain) {
        if (OnEditText)
            OnEditText();
        return true;
    }
    if (ctrl && (key == Qt::Key_A || key == Qt::Key_D)) {
        if (s.ObjectCount() > 0) {
            // Goes to the select tool first, so that the page and the mouse act on the selection.
            // On an empty board the key is still used up but the tool stays.
            ToolClick(btSelect);
            if (key == Qt::Key_A)
                s.SelectAllObjects();
            else
                s.UnselectAllObjects();
        }
        return true;
    }
    if (ctrl && key == Qt::Key_X) {
        Cut1Click();
        return true;
    }
    if (ctrl && (key == Qt::Key_C || key == Qt::Key_Insert)) {
        Copy1Click();
        return true;
    }
    if ((ctrl && key == Qt::Key_V) || (shift && key == Qt::Key_Insert)) {
        Paste1Click();
        return true;
    }
    if (key == Qt::Key_Delete && plain) {
        BntDeleteClick();
        return true;
    }
    if ((key == Qt::Key_A && plain) || (key == Qt::Key_Slash && plain)) {
        ActualSize();
        return true;
    }
    if ((key == Qt::Key_1 && plain) || (key == Qt::Key_Space && plain)) {
        // Toggles between actual size and fit. The zoom is rounded first, so 99.6 % already counts
        // as 100 and leads to fit.
        if (std::lround(ImagoV->Zoom()) != 100)
            BntOriginalSizeClick();
        else
            BntFitClick();
        return true;
    }
    if ((key == Qt::Key_B && plain) || (key == Qt::Key_Asterisk && keypad) ||
        (key == Qt::Key_0 && plain) || (key == Qt::Key_Asterisk && shift)) {
        BntFitClick();
        return true;
    }
    // The = key zooms in with whatever modifiers are held, which covers Shift for a + on that key;
    // Key_Plus itself counts only from the keypad.
    if (key == Qt::Key_Equal || (key == Qt::Key_Plus && keypad)) {
        BntZoomInClick();
        return true;
    }
    if (key == Qt::Key_Minus) {
        BntZoomOutClick();
        return true;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        const int32_t dx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
        const int32_t dy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
        // A selection takes the arrows for itself: alone or with Ctrl they move it by 1, with
        // Shift they resize it by 1, so Shift+Down adds 1 to the height. Only without a selection
        // do they scroll the view.
        if (s.SelectedCount() > 0) {
            if (plain || ctrl)
                MoveSelection(dx, dy);
            else if (shift)
                ResizeSelection(dx, dy);
            return true; // with Alt and a selection: nothing
        }
        if (plain) {
            const int32_t step = ScaleByDPI(20);
            ImagoV->SetViewXY(ImagoV->ViewX() + dx * step, ImagoV->ViewY() + dy * step);
            return true;
        }
        return false;
    }
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        // Scrolls nine tenths of the view, so a strip of the old part stays visible: 800 gives
        // 720. At least 1, so a tiny view still moves.
        const int32_t step = std::max(1, ImagoV->GetViewHeight() * 9 / 10);
        ImagoV->SetViewY(ImagoV->ViewY() + (key == Qt::Key_PageUp ? -step : step));
        return true;
    }
    return false;
}

// Reached by keys that the focused control did not use. Those of the canvas were already offered
// to FormKeyDown by the event filter.
void TDrawBoard::keyPressEvent(QKeyEvent* event) {
    if (FormKeyDown(event))
        return;
    QDialog::keyPressEvent(event);
}

bool TDrawBoard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == ImagoV) {
            // The window's keys are tried before the canvas's. A key that neither uses goes on to
            // the canvas.
            if (FormKeyDown(key) || ImagoVKeyDown(key))
                return true;
        }
    } else if (event->type() == QEvent::Wheel) {
        // The wheel moves a slider by 10 and goes no further.
        if (auto* slider = qobject_cast<TTolvexTrackBar*>(watched)) {
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (delta != 0)
                slider->SetPosition(slider->Position() + (delta > 0 ? 10 : -10));
            // Used up even when the vertical turn is 0, so the slider's own wheel handling never
            // adds to the step.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Opening ----------------------------------------------------------------------------------

bool ExecDrawingBoard(TDrawBoardOpener opener, QWidget* owner,
                      const std::function<void(TDrawBoard&)>& prepare) {
    // Read before the opener is moved into the board, after which its contents can no longer be
    // relied on.
    TImagoView* target = opener.TargetView;
    if (target == nullptr || target->IsEmpty())
        return false;
    auto* board = new TDrawBoard(std::move(opener), owner);
    // Runs before the caller's own preparation, which thus finds a finished canvas and can still
    // change it.
    PrepareDrawingBoard(*board);
    if (prepare)
        prepare(*board);
    board->setWindowState(Qt::WindowMaximized);
    board->exec();
    // Taken before the board is deleted, as it is a member of the board.
    const bool applied = board->Applied;
    delete board;
    return applied;
}

// Gives the canvas its starting state. FormShow relies on the 100 % set here when it converts the
// target's scroll position.
void PrepareDrawingBoard(TDrawBoard& board) {
    board.ImagoV->SetZoom(100.0);
    // Whatever the canvas showed is cleared before the merge object sets it up.
    board.ImagoV->ClearImage();
    board.Merge().PrepareCanvas();
    board.ImagoV->SetBackground(RGBColor(192, 192, 192));
}

} // namespace orbipix
