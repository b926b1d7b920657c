/*
 * Shows the program's settings on tabbed pages and carries them out when confirmed. Controls are
 * created once under object names and later found by those names; each showing loads them from the
 * settings, and OK stores them again, noting on the way what the viewer has to redo. The viewer is
 * brought up to date after the settings are stored, and then they are saved. The file associations
 * take a path of their own: a worker reads them after the window opens, and OK queues just the
 * differences. Most steps run guarded, so that one failure does not stop the rest.
 */
#include "app/settingswindow/optionsform.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/settingswindow/associationjobs.h"
#include "app/settingswindow/associations.h"
#include "common/filesave.h"
#include "common/settingsfile.h"
#include "common/widefiles.h"
#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"
#include "imaging/view/imagoview.h"
#include "platform/music/musicplayer.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {
namespace {

// One chooser shared by all colour fields; while it is empty, a click opens Qt's colour dialog.
TColorPanel::TColorChooser& ColorChooser() {
    static TColorPanel::TColorChooser chooser;
    return chooser;
}

// A TColor holds red in its lowest byte, then green, then blue: 0x0000FF is pure red and 0xFF0000
// pure blue. Bits above the three bytes are ignored.
QColor ToQColor(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The way back to the stored form; the alpha channel is not carried over.
TColor ToTColor(const QColor& c) {
    return RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

// The position in this list is the value stored for the zoom step and the scroll step, so entries
// must keep their order. Reset picks 3, "Medium".
const QStringList kSteps = {QStringLiteral("Smallest"), QStringLiteral("Smaller"),
                            QStringLiteral("Small"),    QStringLiteral("Medium"),
                            QStringLiteral("Large"),    QStringLiteral("Larger"),
                            QStringLiteral("Largest")};
// Runs parallel to the items of MagnifierCombox: item 3, "2.5", stands for the fourth value here.
// The settings keep tenths, so that one is stored as 25.
const double kMagnifierZooms[] = {1.0, 1.5, 2.0, 2.5, 3.0};
// The size list is built from this table, where 0 is shown as "Full". LoadControls and
// BntResetClick rely on it being the entry at index 9, and the loop in LoadControls on there being
// ten entries.
const int kMagnifierSizes[] = {100, 150, 200, 300, 400, 500, 550, 600, 650, 0};

// Each box's extensions in turn.
template <typename F>
void ForEachBoxExtension(F&& each) {
    // The flag marks a box's first extension, whose answer decides whether the box is ticked.
    for (const TAssociationBox& b : AssociationBoxes())
        for (qsizetype i = 0; i < b.Extensions.size(); ++i)
            each(b, i == 0, b.Extensions[i]);
}

void SetIndex(QComboBox* box, int index) {
    // An index outside the list clears the selection instead of choosing a wrong item: 7 in a list
    // of four gives -1. The code that stores the lists must therefore expect -1.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

// Runs one load, store or apply step: a failing step is skipped and the rest goes on.
template <typename F>
void Guarded(F&& step) {
    // The step runs at once, so it may capture locals by reference. A return inside it leaves that
    // step only, not the method around it. Settings made before the exception stay made.
    try {
        step();
    } catch (...) {
        // The control or setting keeps its earlier value; the rest of the page still loads or
        // applies.
    }
}

} // namespace

// ---- colour field ----

TColorPanel::TColorPanel(QWidget* parent) : QFrame(parent) {
    // The frame shows its colour as its background, which needs the automatic filling switched on.
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click to change the color"));
    setFixedSize(100, 22);
    setFocusPolicy(Qt::StrongFocus);
    SetColor(Qt::black);
}

void TColorPanel::SetColor(const QColor& color) {
    color_ = color;
    // The fill uses the palette's Window colour. The panel's own palette is copied and changed, so
    // its other colours stay as they were.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    update();
}

TColorPanel::TColorChooser TColorPanel::SetColorChooser(TColorChooser chooser) {
    // Returns the chooser it replaces, so that a caller can put it back.
    TColorChooser old = std::move(ColorChooser());
    ColorChooser() = std::move(chooser);
    return old;
}

void TColorPanel::mousePressEvent(QMouseEvent*) {
    // The chooser, if set, gets the current colour to start from. A cancelled dialog returns an
    // invalid colour, and the field then keeps the one it has.
    const QColor chosen = ColorChooser() ? ColorChooser()(color_, this)
                                         : QColorDialog::getColor(color_, window(), QString());
    if (chosen.isValid())
        SetColor(chosen);
}

// ---- the window ----

TFOptions::TFOptions(TOptionsHost host, QWidget* owner) : TTntForm(owner), host_(std::move(host)) {
    setObjectName(QStringLiteral("FOptions"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("Pages"));
    pages_->setUsesScrollButtons(true);
    layout->addWidget(pages_, 1);
    // The order of these calls is the order of the tabs, and the Page constants address the tabs
    // by index. A page added or moved here needs its constant changed as well.
    BuildViewerPage();
    BuildZoomPage();
    BuildMagnifierPage();
    BuildArchivesPage();
    BuildJpegPage();
    BuildRawPage();
    BuildCmsPage();
    BuildAssociationsPage();
    BuildExternalProgramsPage();
    BuildMusicPage();
    auto* bottom = new QHBoxLayout;
    bntReset_ = new QPushButton(QStringLiteral("Reset"), this);
    bntReset_->setObjectName(QStringLiteral("BntReset"));
    // Without this a focused Reset or Cancel would become the default button, and Enter would
    // press it instead of OK.
    bntReset_->setAutoDefault(false);
    bntOK_ = new QPushButton(QStringLiteral("OK"), this);
    bntOK_->setObjectName(QStringLiteral("BntOK"));
    bntOK_->setDefault(true);
    bntCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    bntCancel_->setObjectName(QStringLiteral("BntCancel"));
    bntCancel_->setAutoDefault(false);
    bottom->addWidget(bntReset_);
    bottom->addStretch();
    bottom->addWidget(bntOK_);
    bottom->addWidget(bntCancel_);
    layout->addLayout(bottom);
    connect(bntOK_, &QPushButton::clicked, this, &TFOptions::BntOKClick);
    connect(bntCancel_, &QPushButton::clicked, this, &TFOptions::BntCancelClick);
    connect(bntReset_, &QPushButton::clicked, this, &TFOptions::BntResetClick);
    // Connected last: the tab widget reports a change as soon as its first page is added, and
    // PagesChange uses bntReset_, which is created after the pages.
    connect(pages_, &QTabWidget::currentChanged, this, &TFOptions::PagesChange);
}

TFOptions::~TFOptions() = default;

TProgramSettings& TFOptions::S() const {
    // Needs a host with a store and settings. It returns the live settings, not a copy, so what is
    // set through it takes effect before anything is saved.
    return *host_.Store->Settings;
}

TFImageViewer* TFOptions::Viewer() const {
    // The host is asked at each call and may have no viewer, so callers must test the result for
    // null.
    return host_.Viewer ? host_.Viewer() : nullptr;
}

QWidget* TFOptions::AddPage(const QString& caption, QWidget* content) {
    // Every page scrolls, so that each control stays reachable on a small or scaled screen.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page has no parent until it is put into the scroll area and the tab widget. That is why
    // the builders look their controls up by name only after AddPage. From here on the window owns
    // the page.
    scroll->setWidget(content);
    pages_->addTab(scroll, caption);
    // The names count from one, as the tab is already added: the first page is "Page1" although
    // its index is 0.
    scroll->setObjectName(QStringLiteral("Page%1").arg(pages_->count()));
    return content;
}

QCheckBox* TFOptions::Check(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    // This name is the control's key: loading, storing, resetting and visibility all use it. A
    // misspelt name shows up at run time, not when compiling.
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QComboBox* TFOptions::Combo(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    return box;
}

TColorPanel* TFOptions::ColorField(QWidget* parent, const char* name) {
    auto* panel = new TColorPanel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

// For most lists here the item's position is the stored value, so items can be added at the end
// but not reordered without changing what existing settings mean. Their number must also agree
// with the limits in LoadControls and BntOKClick, such as 0 to 5 for the mouse click.
void TFOptions::BuildViewerPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral(" Windowed View background :"),
                 ColorField(page, "NormalScreenBKColor"));
    form->addRow(QStringLiteral("Full Screen background :"), ColorField(page, "FullScreenBKColor"));
    form->addRow(
        Check(page, "ChkDisplayFilename", QStringLiteral("Show filename in Full Screen - Text")));
    auto* fontRow = new QHBoxLayout;
    auto* fontLabel = new QLabel(QStringLiteral("Filename text color :"), page);
    fontLabel->setObjectName(QStringLiteral("LabelFilenameFontColor"));
    fontRow->addWidget(fontLabel);
    fontRow->addWidget(ColorField(page, "FilenameFontColor"));
    fontRow->addWidget(Check(page, "ChkTextBold", QStringLiteral("Bold")));
    fontRow->addStretch();
    form->addRow(fontRow);
    form->addRow(Check(page, "ChkFilenameInFullTransparent",
                       QStringLiteral("Show filename Full Screen - Background")));
    auto* bkRow = new QHBoxLayout;
    auto* bkLabel = new QLabel(QStringLiteral("Filename background :"), page);
    bkLabel->setObjectName(QStringLiteral("LabelFilenameBKColor"));
    bkRow->addWidget(bkLabel);
    bkRow->addWidget(ColorField(page, "FilenameBKColor"));
    bkRow->addStretch();
    form->addRow(bkRow);
    form->addRow(
        Check(page, "ChkMultiInstance", QStringLiteral("Support multiple instances of Orbipix")));
    form->addRow(QStringLiteral("Associated image launches in :"),
                 Combo(page, "LaunchMode",
                       {QStringLiteral("Full Screen"), QStringLiteral("Windowed View")}));
    form->addRow(Check(page, "ChkRememberLastFolder", QStringLiteral("Remember last used folder")));
    form->addRow(QStringLiteral("Auto image size :"),
                 Combo(page, "OpenImagesIn",
                       {QStringLiteral("Actual Size"), QStringLiteral("Auto Fit Large (Default)"),
                        QStringLiteral("Auto Fit All"), QStringLiteral("Lock Zoom Ratio")}));
    form->addRow(Check(page, "ChkRepeatMode", QStringLiteral("Loop")));
    form->addRow(Check(page, "ChkShowHiddenFiles", QStringLiteral("Show hidden files")));
    form->addRow(QStringLiteral("Default unit :"),
                 Combo(page, "DefaultUnit", {QStringLiteral("inch"), QStringLiteral("cm")}));
    form->addRow(
        Check(page, "ChkOverwriteConfirm", QStringLiteral("Confirm on overwriting files")));
    form->addRow(QStringLiteral("Arrow keys :"),
                 Combo(page, "ArrowKeysList",
                       {QStringLiteral("Scroll Plus"), QStringLiteral("Next / Previous Image"),
                        QStringLiteral("Scroll Only")}));
    form->addRow(Check(page, "ChkRemindChanges", QStringLiteral("Remind me to save changes")));
    form->addRow(
        QStringLiteral("PgUp / PgDn :"),
        Combo(page, "PgUpDnList",
              {QStringLiteral("Scroll Up / Down"), QStringLiteral("Next / Previous images")}));
    form->addRow(
        Check(page, "ChkAutoOrientation", QStringLiteral("Auto - Rotate by EXIF orientation tag")));
    form->addRow(
        QStringLiteral("Mouse click :"),
        Combo(page, "MouseClickList",
              {QStringLiteral("Magnifier"), QStringLiteral("Magnifier + Zoom"),
               QStringLiteral("Previous / Next Image"), QStringLiteral("Left Click for Next Image"),
               QStringLiteral("Right Click for Next Image"), QStringLiteral("No Action")}));
    form->addRow(Check(page, "ChkBottomClick",
                       QStringLiteral("Click on bottom area to navigate between images")));
    form->addRow(QStringLiteral("Mouse wheel :"),
                 Combo(page, "MouseWheelList",
                       {QStringLiteral("Scroll Up / Down"),
                        QStringLiteral("Next / Previous images"), QStringLiteral("Zoom In /Out")}));
    form->addRow(Check(page, "ChkAutoHideCursor",
                       QStringLiteral("Auto - Hide mouse cursor in Full Screen")));
    form->addRow(
        QStringLiteral("File deleted to :"),
        Combo(page, "SingleFileDeletionList",
              {QStringLiteral("Trash, Confirmation"), QStringLiteral("Trash, No Confirmation"),
               QStringLiteral("No Trash, Confirmation"),
               QStringLiteral("No Trash, No Confirmation")}));
    form->addRow(Check(page, "ChkNoHourglassCursorInFullScreen",
                       QStringLiteral("No Hourglass (busy) cursor in Full Screen")));
    form->addRow(QStringLiteral("Touch screen :"),
                 Combo(page, "TouchScreenEffectList",
                       {QStringLiteral("No Effect"), QStringLiteral("Fade-In Effect"),
                        QStringLiteral("Fly-In Effect"), QStringLiteral("Fly-In Effect (Fast)")}));
    form->addRow(Check(page, "ChkShowWinTaskBar",
                       QStringLiteral("Always show desktop taskbar in Full Screen")));
    form->addRow(Check(page, "ChkTopMost",
                       QStringLiteral("Always on top - Always stay on top of other windows")));
    form->addRow(Check(page, "ChkResetImagePosition",
                       QStringLiteral("Reset image position to (0,0) when loading images")));
    AddPage(QStringLiteral("Viewer"), page);
    // These controls decide which others are shown. The connections come after AddPage because the
    // lookup by name needs the page inside the window.
    for (const char* name : {"ChkDisplayFilename", "ChkFilenameInFullTransparent"})
        connect(Control<QCheckBox>(name), &QCheckBox::toggled, this,
                [this] { UpdateVisibility(); });
    connect(Control<QComboBox>("MouseClickList"), &QComboBox::currentIndexChanged, this,
            [this] { UpdateVisibility(); });
}

void TFOptions::BuildZoomPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(
        QStringLiteral("Zoom at :"),
        Combo(page, "ZoomList", {QStringLiteral("Center"), QStringLiteral("Mouse Position")}));
    form->addRow(
        Check(page, "ChkSmoothMode", QStringLiteral("Smooth rendering ( anti-aliasing )")));
    QStringList filters = {QStringLiteral("Lanczos (Softer)"), QStringLiteral("Lanczos"),
                           QStringLiteral("Lanczos (Sharper)"), QStringLiteral("Bilinear")};
    // The extra first item shifts the others by one: "Lanczos" is 2 with the system scaler and 1
    // without. The two cases therefore have a setting each, Viewer3ZoomFilter with 0 to 4 and
    // Viewer2ZoomFilter with 0 to 3.
    if (host_.SystemScaler)
        filters.prepend(QStringLiteral("BiFant (Fastest)"));
    auto* filterLabel = new QLabel(QStringLiteral("Filter :"), page);
    filterLabel->setObjectName(QStringLiteral("LabelFilter"));
    form->addRow(filterLabel, Combo(page, "Zoom2FilterList", filters));
    form->addRow(
        Check(page, "ChkNoZoomFileterWhen", QStringLiteral("Auto-off when zooming and scrolling")));
    form->addRow(
        Check(page, "ChkNoZoomFileterAbove", QStringLiteral("Auto-off when zoom ratio > 100%")));
    form->addRow(Check(page, "UseNewZoom", QStringLiteral("Specify zoom step for + / - keys")));
    auto* zoomStep = new QLabel(QStringLiteral("Zoom step:"), page);
    zoomStep->setObjectName(QStringLiteral("LabelZoomStep"));
    form->addRow(zoomStep, Combo(page, "ZoomMultiplier", kSteps));
    form->addRow(
        Check(page, "ChkScrollStep", QStringLiteral("Specify scroll step for arrow keys")));
    auto* scrollStep = new QLabel(QStringLiteral("Scroll step :"), page);
    scrollStep->setObjectName(QStringLiteral("LabelScrollStep"));
    form->addRow(scrollStep, Combo(page, "ScrollStep", kSteps));
    AddPage(QStringLiteral("Zoom / Scroll"), page);
    // Each of these boxes shows or hides the controls that depend on it.
    for (const char* name : {"ChkSmoothMode", "UseNewZoom", "ChkScrollStep"})
        connect(Control<QCheckBox>(name), &QCheckBox::toggled, this,
                [this] { UpdateVisibility(); });
}

void TFOptions::BuildMagnifierPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Magnifier zoom ratio :"),
                 Combo(page, "MagnifierCombox",
                       {QStringLiteral("1.0 (Original)"), QStringLiteral("1.5"),
                        QStringLiteral("2.0"), QStringLiteral("2.5"), QStringLiteral("3.0")}));
    QStringList sizes;
    // Built from the table rather than typed again, so that an item's position is its index in
    // kMagnifierSizes.
    for (int s : kMagnifierSizes)
        sizes << (s ? QString::number(s) : QStringLiteral("Full"));
    form->addRow(QStringLiteral("Magnifier size :"), Combo(page, "MagnifierSizeCombox", sizes));
    form->addRow(QStringLiteral("Magnifier shape :"),
                 Combo(page, "MagnifierShapeComboBox",
                       {QStringLiteral("Rectangle"), QStringLiteral("Round Rectangle"),
                        QStringLiteral("Round")}));
    form->addRow(QStringLiteral("Magnifier background :"), ColorField(page, "MagnifierBackground"));
    form->addRow(QStringLiteral("Smooth :"), Check(page, "ChkMagnifierSmooth", QString()));
    AddPage(QStringLiteral("Magnifier"), page);
}

void TFOptions::BuildArchivesPage() {
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    form->addWidget(
        Check(page, "ChkAutoJump",
              QStringLiteral("Jump to next folder when reaching the end of current folder")));
    form->addWidget(Check(page, "ChkLastFile", QStringLiteral("Remember last viewed image")));
    form->addStretch();
    AddPage(QStringLiteral("Zip,Rar,7z,Cbr"), page);
}

void TFOptions::BuildJpegPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(new QLabel(QStringLiteral("Default settings for saving JPEG files"), page));
    auto* quality = new QSpinBox(page);
    quality->setObjectName(QStringLiteral("BrightEdit"));
    // Values below 10 can be entered here; BntOKClick refuses them with a message and leads back
    // to this field.
    quality->setRange(0, 100);
    form->addRow(QStringLiteral("JPEG quality :"), quality);
    form->addRow(Check(page, "ChkUseOriginalJPEGQuality",
                       QStringLiteral("Use JPEG quality from the original file if possible")));
    form->addRow(QStringLiteral("Color subsampling:"),
                 Combo(page, "JPEGSubsampling",
                       {QStringLiteral("Disabled (Better Quality)"), QStringLiteral("Medium"),
                        QStringLiteral("High (Smaller File Size)")}));
    form->addRow(Check(page, "JPEGHuffman", QStringLiteral("Optimize Huffman table")));
    AddPage(QStringLiteral("JPEG"), page);
}

void TFOptions::BuildRawPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("View RAW files in :"),
                 Combo(page, "CanonViewSizeList",
                       {QStringLiteral("Embedded Preview Image (Fast)"),
                        QStringLiteral("Half Size"), QStringLiteral("Actual Size (Slow)")}));
    form->addRow(
        new QLabel(QStringLiteral("Options when rendering in Half Size or Actual Size :"), page));
    form->addRow(
        Check(page, "ChkRawQuick", QStringLiteral("Quick, low-quality color interpolation")));
    form->addRow(Check(page, "ChkRawAutoWhite", QStringLiteral("Use automatic white balance")));
    form->addRow(
        Check(page, "ChkRawCameraWhite", QStringLiteral("Use camera white balance, if possible")));
    auto* brightness = new QSpinBox(page);
    brightness->setObjectName(QStringLiteral("RawBrightness"));
    // A percentage, while the setting holds ten times as much: 100 is stored as 1000, and the
    // range gives 100 to 10000.
    brightness->setRange(10, 1000);
    auto* row = new QHBoxLayout;
    row->addWidget(brightness);
    row->addWidget(new QLabel(QStringLiteral("(default 100)"), page));
    row->addStretch();
    form->addRow(QStringLiteral("Brightness:"), row);
    auto* tip = new QLabel(
        QStringLiteral(
            "Tip: In the viewer, to display an image in Actual (full) size, press the \"A\" key"),
        page);
    tip->setStyleSheet(QStringLiteral("color: red"));
    tip->setWordWrap(true);
    form->addRow(tip);
    AddPage(QStringLiteral("RAW"), page);
}

void TFOptions::BuildCmsPage() {
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    form->addWidget(
        Check(page, "ChkUseCMS",
              QStringLiteral("Enable Color Management System (CMS), i.e. Color Space aware")));
    form->addWidget(Check(page, "ChkUseDisPlayICC",
                          QStringLiteral("Auto-detect and use monitor color profile")));
    form->addWidget(new QLabel(QStringLiteral("Note:"), page));
    form->addWidget(
        new QLabel(QStringLiteral("Enabling CMS will increase image load times"), page));
    form->addStretch();
    AddPage(QStringLiteral("CMS"), page);
    connect(Control<QCheckBox>("ChkUseCMS"), &QCheckBox::toggled, this,
            [this] { UpdateVisibility(); });
}

void TFOptions::BuildAssociationsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(
        new QLabel(QStringLiteral("Associated file extensions with Quarnlite Orbipix :"), page));
    auto* grid = new QGridLayout;
    int i = 0;
    for (const TAssociationBox& b : AssociationBoxes()) {
        // Ten boxes to a column, filled downwards: the box with i = 12 lands in row 2 of column 1.
        grid->addWidget(Check(page, b.Name.constData(), b.Caption), i % 10, i / 10);
        ++i;
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("Select All"), page);
    all->setObjectName(QStringLiteral("BntAllExt"));
    all->setAutoDefault(false);
    auto* none = new QPushButton(QStringLiteral("Select None"), page);
    none->setObjectName(QStringLiteral("BntNoneExt"));
    none->setAutoDefault(false);
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    AddPage(QStringLiteral("Associations"), page);
    // Changes the ticks only; what the desktop is told is worked out in ApplyAssociations when OK
    // is pressed.
    auto setAll = [this](bool on) {
        for (const TAssociationBox& b : AssociationBoxes())
            Control<QCheckBox>(b.Name.constData())->setChecked(on);
    };
    connect(all, &QPushButton::clicked, this, [setAll] { setAll(true); });
    connect(none, &QPushButton::clicked, this, [setAll] { setAll(false); });
}

// Hides the controls that have no effect under the current choices. A hidden control keeps its
// value, and OK stores it like the others, so it is back unchanged when its switch is turned on
// again.
void TFOptions::UpdateVisibility() {
    const bool name = Control<QCheckBox>("ChkDisplayFilename")->isChecked();
    for (const char* n : {"LabelFilenameFontColor", "FilenameFontColor", "ChkTextBold"})
        Control<QWidget>(n)->setVisible(name);
    const bool box = Control<QCheckBox>("ChkFilenameInFullTransparent")->isChecked();
    for (const char* n : {"LabelFilenameBKColor", "FilenameBKColor"})
        Control<QWidget>(n)->setVisible(box);
    const bool smooth = Control<QCheckBox>("ChkSmoothMode")->isChecked();
    for (const char* n :
         {"LabelFilter", "Zoom2FilterList", "ChkNoZoomFileterWhen", "ChkNoZoomFileterAbove"})
        Control<QWidget>(n)->setVisible(smooth);
    const bool zoomStep = Control<QCheckBox>("UseNewZoom")->isChecked();
    for (const char* n : {"LabelZoomStep", "ZoomMultiplier"})
        Control<QWidget>(n)->setVisible(zoomStep);
    const bool scrollStep = Control<QCheckBox>("ChkScrollStep")->isChecked();
    for (const char* n : {"LabelScrollStep", "ScrollStep"})
        Control<QWidget>(n)->setVisible(scrollStep);
    const int click = Control<QComboBox>("MouseClickList")->currentIndex();
    // The bottom-area box is offered for the magnifier, magnifier with zoom and no action. The
    // other choices already use clicks to move between images.
    Control<QWidget>("ChkBottomClick")->setVisible(click == 0 || click == 1 || click == 5);
    Control<QWidget>("ChkUseDisPlayICC")->setVisible(Control<QCheckBox>("ChkUseCMS")->isChecked());
}

QString TFOptions::MultiInstanceMarker() const {
    // The file's existence is the whole switch; its content is empty. The name is appended without
    // a separator, so ProgramFolder has to end with one.
    return host_.ProgramFolder + QStringLiteral("MultiInstances.db");
}

// ---- show ----

void TFOptions::ShowPage(int page) {
    // A page outside the range leaves the current tab. The tab is chosen before FormShow, which
    // looks at it to set the Reset button and associationsSeen_.
    if (page >= 0 && page < PageCount)
        pages_->setCurrentIndex(page);
    FormShow();
    setWindowModality(Qt::ApplicationModal);
    // Fits the screen it opens on: the pages scroll when the screen is small.
    const QScreen* screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // Without a screen to ask, a size of 1366 by 768 is assumed. The window gets at least 760 by
    // 560 if there is room, less 40 in width and 60 in height kept free: on that screen it is at
    // most 1326 by 708.
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
    const QSize wanted = sizeHint().expandedTo(QSize(760, 560));
    resize(std::min(wanted.width(), avail.width() - 40),
           std::min(wanted.height(), avail.height() - 60));
    // Centred after the resize, since rect() has to be the new size.
    move(avail.center() - rect().center());
    show();
    raise();
    activateWindow();
}

// Brings the window to a fresh state for each showing, as the same window is hidden and shown
// again. The loading steps are guarded one by one, so a failure in the lists still leaves the
// other pages filled.
void TFOptions::FormShow() {
    tag_ = 0;
    const int page = pages_->currentIndex();
    bntReset_->setEnabled(page < PageAssociations);
    // Counts from this showing on. Unless the associations page is opened, OK leaves the
    // associations alone.
    associationsSeen_ = page == PageAssociations;
    Guarded([&] { LoadControls(); });
    Guarded([&] { ReadAssociations(); });
    Guarded([&] { FillLists(); });
    Guarded([&] {
        Control<QCheckBox>("ChkMultiInstance")->setChecked(QFile::exists(MultiInstanceMarker()));
    });
    const bool locked = host_.Host && host_.Host->IsLockedMode;
    // The tabs are hidden, not removed, because removing one would shift the indexes behind the
    // Page constants.
    pages_->setTabVisible(PageCms, !locked);
    pages_->setTabVisible(PageAssociations, !locked && host_.Associations != nullptr);
    // Comes last, when the controls hold their loaded values: a box loaded with the state it
    // already had sends no signal.
    UpdateVisibility();
}

void TFOptions::LoadControls() {
    // This is the live settings object, so the corrections stay even if the window is cancelled. A
    // mouse click value of 9, for instance, becomes 1 here and then selects "Magnifier + Zoom".
    TProgramSettings& s = S();
    // The corrections go into the settings themselves first.
    if (s.ThumbnailBorder() < 0 || s.ThumbnailBorder() > 2)
        s.SetThumbnailBorder(2);
    if (s.MouseClick2Function() < 0 || s.MouseClick2Function() > 5)
        s.SetMouseClick2Function(1);
    if (s.MouseWheelFunction() < 0 || s.MouseWheelFunction() > 2)
        s.SetMouseWheelFunction(1);
    if (s.SingleFileDeletion() < 0 || s.SingleFileDeletion() > 3)
        s.SetSingleFileDeletion(0);
    if (s.TouchEffect() < 0 || s.TouchEffect() > 3)
        s.SetTouchEffect(1);
    if (s.Viewer3ZoomFilter() < 0 || s.Viewer3ZoomFilter() > 4)
        s.SetViewer3ZoomFilter(0);
    if (s.Viewer2ZoomFilter() < 0 || s.Viewer2ZoomFilter() > 3)
        s.SetViewer2ZoomFilter(1);
    // Goes to the nearest valid value rather than a fixed one: 7 becomes 2, and -1 becomes 0.
    s.SetJPEGSubsampling(std::clamp(s.JPEGSubsampling(), 0, 2));

    auto check = [this](const char* n, bool on) { Control<QCheckBox>(n)->setChecked(on); };
    auto combo = [this](const char* n, int i) { SetIndex(Control<QComboBox>(n), i); };
    auto colour = [this](const char* n, TColor c) {
        Control<TColorPanel>(n)->SetColor(ToQColor(c));
    };
    colour("NormalScreenBKColor", s.NormalBKColor());
    colour("FullScreenBKColor", s.FullBKColor());
    check("ChkDisplayFilename", s.DisplayFilenameInFull());
    check("ChkTextBold", s.FilenameInFullBold());
    colour("FilenameFontColor", s.FilenameInFullColor());
    // The box asks for a background while the setting says transparent, so the value is turned
    // round here, and again in BntOKClick and BntResetClick.
    check("ChkFilenameInFullTransparent", !s.FilenameInFullTransparent());
    colour("FilenameBKColor", s.FilenameInFullBKColor());
    combo("LaunchMode", s.LaunchMode());
    check("ChkRememberLastFolder", s.RememberLastFolder());
    combo("OpenImagesIn", s.BestFitWhenOpen());
    check("ChkRepeatMode", s.RepeatMode());
    check("ChkShowHiddenFiles", s.ShowHiddenFiles());
    combo("DefaultUnit", s.DefaultUnit() != 0 ? 1 : 0);
    check("ChkOverwriteConfirm", s.ShowOverwriteConfirmation());
    combo("ArrowKeysList", s.ArrowKeysFunc());
    check("ChkRemindChanges", s.RemindChanges());
    // Scrolling is the first item, so true selects 0 and false 1; BntOKClick reads it back the
    // same way.
    combo("PgUpDnList", s.PgupdnForScroll() ? 0 : 1);
    check("ChkAutoOrientation", s.AutoOrientation());
    combo("MouseClickList", s.MouseClick2Function());
    combo("MouseWheelList", s.MouseWheelFunction());
    check("ChkAutoHideCursor", s.AutoHideMouseCursorInFullScreen());
    combo("SingleFileDeletionList", s.SingleFileDeletion());
    check("ChkNoHourglassCursorInFullScreen", s.NoHourglassCursorInFullScreen());
    combo("TouchScreenEffectList", s.TouchEffect());
    check("ChkShowWinTaskBar", s.ShowWindowTaskBar());
    check("ChkTopMost", s.TopMost());
    check("ChkResetImagePosition", s.ResetImagePosition());
    check("ChkBottomClick", s.BottomForNextPrev());

    combo("ZoomList", s.MouseZoomAtCenter() ? 0 : 1);
    check("ChkSmoothMode", s.SmoothView2());
    // Each way of scaling has its own filter setting, as the list has one item more with the
    // system scaler.
    combo("Zoom2FilterList", host_.SystemScaler ? s.Viewer3ZoomFilter() : s.Viewer2ZoomFilter());
    check("ChkNoZoomFileterWhen", s.NoZoom2FileterWhen());
    check("ChkNoZoomFileterAbove", s.NoZoomFileterAbove());
    check("UseNewZoom", s.UseNewZoom());
    combo("ZoomMultiplier", s.ZoomMultiplier());
    check("ChkScrollStep", s.UseScrolllStep());
    combo("ScrollStep", s.ScrollStep());

    // The list keeps its item when the zoom is none of its values.
    const double zoom = Viewer() ? Viewer()->MagnifierMagnification() : s.MagnifierZoom() / 10.0;
    // Comparing with == works for stored values because the table's halves and wholes are exact:
    // 25 / 10.0 is 2.5. A viewer that exists is asked first, so its present zoom is shown rather
    // than the stored one.
    for (int i = 0; i < 5; ++i)
        if (zoom == kMagnifierZooms[i])
            combo("MagnifierCombox", i);
    const int size = Viewer() ? Viewer()->MagnifierSize() : s.MagnifierSize();
    // A size that is not in the table is shown as the last item, "Full": 300 selects index 3, 250
    // selects 9.
    int sizeIndex = 9;
    for (int i = 0; i < 10; ++i)
        if (kMagnifierSizes[i] == size)
            sizeIndex = i;
    combo("MagnifierSizeCombox", sizeIndex);
    combo("MagnifierShapeComboBox", s.MagnifierShape());
    colour("MagnifierBackground", s.MagnifierBKColor());
    check("ChkMagnifierSmooth", s.MagnifierSmooth());

    check("ChkAutoJump", s.ZipAutoJump());
    check("ChkLastFile", s.ZipLastFile());

    Control<QSpinBox>("BrightEdit")->setValue(s.JPEGQuality());
    check("ChkUseOriginalJPEGQuality", s.UseOriginalJPEGQuality());
    combo("JPEGSubsampling", s.JPEGSubsampling());
    check("JPEGHuffman", s.JPEGHuffman());

    combo("CanonViewSizeList", s.CanonRawViewSize());
    check("ChkRawQuick", s.RawQuick());
    check("ChkRawAutoWhite", s.RawAutoWhite());
    check("ChkRawCameraWhite", s.RawCameraWhite());
    // Back from tenths of a percent: 1000 shows 100, and 1234 shows 123. The spin box limits the
    // result to its range.
    Control<QSpinBox>("RawBrightness")->setValue(int(std::lround(s.RawBrightness() / 10.0)));

    check("ChkUseCMS", s.UseCMS2());
    check("ChkUseDisPlayICC", s.UseDisPlayICC());
}

void TFOptions::ReadAssociations() {
    // The old answers are dropped first. Until new ones arrive associationsKnown_ is false, and
    // ApplyAssociations then does nothing, so OK pressed early cannot act on ticks that were never
    // loaded.
    associated_.clear();
    associationsKnown_ = false;
    if (!host_.Associations)
        return;
    // Created at the first read and kept for later showings, so that a new read queues behind the
    // writes of an earlier OK. The window is its parent and deletes it.
    if (!associationJobs_)
        associationJobs_ = new TAssociationJobs(host_.Associations, this);
    // The page waits for the answers: its boxes cannot be changed before they show them.
    QWidget* page = pages_->widget(PageAssociations);
    page->setEnabled(false);
    page->setCursor(Qt::BusyCursor);
    // The call returns at once and the function runs later on this thread. It may use this and
    // page because the jobs object belongs to the window and does not outlive it.
    associationJobs_->Read(
        AssociationExtensions(), [this, page](const TAssociationJobs::TAnswers& answers) {
            associated_ = answers;
            associationsKnown_ = true;
            // A box shows its first extension's answer, even if the others differ. An extension
            // missing from the answers counts as not associated.
            ForEachBoxExtension([&](const TAssociationBox& b, bool first, const QString& e) {
                if (first)
                    Control<QCheckBox>(b.Name.constData())->setChecked(associated_[e]);
            });
            page->unsetCursor();
            page->setEnabled(true);
        });
}

bool TFOptions::AssociationsBusy() const {
    // The answers reach the page by a queued call after the worker is done with them.
    return associationJobs_ && (associationJobs_->Busy() || !associationsKnown_);
}

void TFOptions::ApplyAssociations() {
    // Works only if the page was opened during this showing and the answers have arrived;
    // otherwise the ticks say nothing about what the user wants.
    if (!host_.Associations || !associationsSeen_ || !associationsKnown_ || !associationJobs_)
        return;
    QStringList restore;
    std::vector<TAssociationRequest> take;
    QString first;
    // Compares box and desktop for each extension, not for each box. If the TIF box is ticked
    // because tif is associated but tiff is not, OK takes tiff as well, even though the tick was
    // not touched. Unticking the box puts only tif on the restore list.
    ForEachBoxExtension([&](const TAssociationBox& b, bool isFirst, const QString& ext) {
        if (isFirst)
            first = ext;
        const bool on = Control<QCheckBox>(b.Name.constData())->isChecked();
        // "jpe" follows the "jpg" box's comparison.
        const bool was = associated_[ext == QLatin1String("jpe") ? first : ext];
        if (on == was)
            return;
        if (on)
            take.push_back({ext, b.Icon});
        else
            restore << ext;
    });
    // Queues the work and returns, so OK does not wait for the desktop's tools.
    associationJobs_->Write(std::move(restore), std::move(take), host_.ProgramFile);
}

void TFOptions::PagesChange(int index) {
    // Set once and kept until the next FormShow: leaving the page again does not discard the
    // changes made on it.
    if (index == PageAssociations)
        associationsSeen_ = true;
    // Reset has defaults for the pages before the associations only; on the later ones the button
    // is disabled.
    bntReset_->setEnabled(index < PageAssociations);
    lastPage_ = index;
}

// ---- OK, Cancel, Reset ----

void TFOptions::BntOKClick() {
    auto* quality = Control<QSpinBox>("BrightEdit");
    // Checked before anything is stored, so a refused OK leaves all settings as they were and the
    // window open on the field concerned.
    if (quality->value() < 10) {
        pages_->setCurrentIndex(PageJpeg);
        quality->setFocus();
        if (host_.Host)
            host_.Host->ShowMessageBox(QStringLiteral("JPEG quality can not be less than 10."),
                                       mtInformation, QString(), this, MsgButtons({mbOK}));
        return;
    }
    TProgramSettings& s = S();
    TFImageViewer* viewer = Viewer();
    auto checked = [this](const char* n) { return Control<QCheckBox>(n)->isChecked(); };
    auto index = [this](const char* n) { return Control<QComboBox>(n)->currentIndex(); };
    auto colour = [this](const char* n) { return ToTColor(Control<TColorPanel>(n)->Color()); };
    // The steps below note what the viewer has to redo, and it is done once after all of them: two
    // changes that both need a reload cause one reload.
    bool appearance = false;
    bool filterChanged = false;
    bool reload = false;
    bool refreshList = false;

    Guarded([&] {
        // The copy is compared with the settings after this step. Nothing else is set in between,
        // so a difference means that one of the values below has changed.
        const TProgramSettings before = s;
        s.SetDisplayFilenameInFull(checked("ChkDisplayFilename"));
        s.SetFilenameInFullBold(checked("ChkTextBold"));
        s.SetFullBKColor(colour("FullScreenBKColor"));
        s.SetNormalBKColor(colour("NormalScreenBKColor"));
        s.SetFilenameInFullTransparent(!checked("ChkFilenameInFullTransparent"));
        s.SetFilenameInFullColor(colour("FilenameFontColor"));
        s.SetFilenameInFullBKColor(colour("FilenameBKColor"));
        s.SetDefaultUnit(index("DefaultUnit") == 1 ? 1 : 0);
        appearance = !(before == s);
    });
    Guarded([&] {
        s.SetSmoothView2(checked("ChkSmoothMode"));
        s.SetMouseZoomAtCenter(index("ZoomList") != 1);
        // With nothing selected the index is -1, and the fallback is stored: 0 with the system
        // scaler, 1 without, the same values as in LoadControls.
        const int filter = index("Zoom2FilterList");
        const int old = host_.SystemScaler ? s.Viewer3ZoomFilter() : s.Viewer2ZoomFilter();
        if (filter != old) {
            if (host_.SystemScaler)
                s.SetViewer3ZoomFilter(filter < 0 || filter > 4 ? 0 : filter);
            else
                s.SetViewer2ZoomFilter(filter < 0 || filter > 3 ? 1 : filter);
            if (viewer)
                viewer->CompletePendingRender();
            filterChanged = true;
        }
        s.SetSmoothBeforeShown(true);
    });
    Guarded([&] {
        s.SetNoZoom2FileterWhen(checked("ChkNoZoomFileterWhen"));
        s.SetNoZoomFileterAbove(checked("ChkNoZoomFileterAbove"));
        s.SetShowOverwriteConfirmation(checked("ChkOverwriteConfirm"));
        s.SetRemindChanges(checked("ChkRemindChanges"));
        s.SetUseScrolllStep(checked("ChkScrollStep"));
        s.SetScrollStep(index("ScrollStep"));
        s.SetSingleFileDeletion(index("SingleFileDeletionList"));
        s.SetTouchEffect(index("TouchScreenEffectList"));
    });
    Guarded([&] {
        // Acts on a change only, and fits the picture again only in full screen, where the taskbar
        // affects the room for it.
        if (checked("ChkShowWinTaskBar") != s.ShowWindowTaskBar()) {
            s.SetShowWindowTaskBar(checked("ChkShowWinTaskBar"));
            if (viewer && host_.Host && host_.Host->IsFullScreen)
                viewer->ZoomToBestFit();
        }
    });
    Guarded([&] {
        s.SetResetImagePosition(checked("ChkResetImagePosition"));
        s.SetBottomForNextPrev(checked("ChkBottomClick"));
        // The setting is stored before the host is called, so that the host can read the new value
        // from it.
        if (checked("ChkTopMost") != s.TopMost()) {
            s.SetTopMost(checked("ChkTopMost"));
            if (host_.ApplyTopMost)
                host_.ApplyTopMost();
        }
    });
    Guarded([&] {
        s.SetRepeatMode(checked("ChkRepeatMode"));
        s.SetRememberLastFolder(checked("ChkRememberLastFolder"));
        // Hidden files change the list of files, not the picture, so the folder list is refreshed
        // and the image is not reloaded.
        if (checked("ChkShowHiddenFiles") != s.ShowHiddenFiles()) {
            s.SetShowHiddenFiles(checked("ChkShowHiddenFiles"));
            refreshList = true;
        }
        // The orientation is applied while an image loads, so the current one has to be loaded
        // again.
        if (checked("ChkAutoOrientation") != s.AutoOrientation()) {
            s.SetAutoOrientation(checked("ChkAutoOrientation"));
            reload = true;
        }
        s.SetAutoHideMouseCursorInFullScreen(checked("ChkAutoHideCursor"));
        s.SetNoHourglassCursorInFullScreen(checked("ChkNoHourglassCursorInFullScreen"));
        s.SetArrowKeysFunc(index("ArrowKeysList"));
        s.SetPgupdnForScroll(index("PgUpDnList") == 0);
        s.SetMouseWheelFunction(index("MouseWheelList"));
        // No selection, or an index outside 0 to 5, is stored as 1, as LoadControls would correct
        // it.
        const int click = index("MouseClickList");
        s.SetMouseClick2Function(click < 0 || click > 5 ? 1 : click);
    });
    Guarded([&] {
        // At least 10 here, as the check at the top has already returned for less.
        s.SetJPEGQuality(quality->value());
        s.SetJPEGSubsampling(std::clamp(index("JPEGSubsampling"), 0, 2));
        s.SetJPEGHuffman(checked("JPEGHuffman"));
        s.SetUseOriginalJPEGQuality(checked("ChkUseOriginalJPEGQuality"));
        s.SetZipAutoJump(checked("ChkAutoJump"));
    });
    Guarded([&] {
        // Goes on only when the box has changed. Switching it on stores the setting and stops at
        // the next return; the deletion below belongs to switching it off.
        if (checked("ChkLastFile") == s.ZipLastFile())
            return;
        s.SetZipLastFile(checked("ChkLastFile"));
        if (s.ZipLastFile())
            return;
        // The archive history goes with the switch; each folder's copy once.
        const QString name = QStringLiteral("QNOXSettings2.db");
        QStringList folders;
        // The two folders can be the same, and the file is then handled once. An empty folder is
        // skipped, as the bare file name would mean the current directory. The folders have to end
        // with a separator.
        for (const QString& f : {host_.Store->SecondSettingsFolder, host_.Store->SettingsFolder})
            if (!f.isEmpty() && !folders.contains(f, Qt::CaseInsensitive))
                folders << f;
        for (const QString& f : folders)
            if (QFile::exists(f + name))
                QFile::remove(f + name);
    });
    Guarded([&] {
        const int fit = index("OpenImagesIn");
        // With nothing selected the stored mode stays. A changed mode needs a reload to show on
        // the current image.
        if (fit >= 0 && fit != s.BestFitWhenOpen()) {
            s.SetBestFitWhenOpen(fit);
            reload = true;
        }
        s.SetLaunchMode(std::max(0, index("LaunchMode")));
        s.SetUseNewZoom(checked("UseNewZoom"));
        s.SetZoomMultiplier(index("ZoomMultiplier"));
    });
    Guarded([&] { ApplyAssociations(); });
    Guarded([&] { StoreLists(); });
    Guarded([&] {
        // No selection gives -1, which becomes index 0 and so size 100. The zoom is left alone in
        // that case, since its list can have no match to show.
        s.SetMagnifierSize(kMagnifierSizes[std::max(0, index("MagnifierSizeCombox"))]);
        const int z = index("MagnifierCombox");
        if (z >= 0)
            s.SetMagnifierZoom(int(std::lround(kMagnifierZooms[z] * 10)));
        s.SetMagnifierShape(index("MagnifierShapeComboBox"));
        s.SetMagnifierBKColor(colour("MagnifierBackground"));
        s.SetMagnifierSmooth(checked("ChkMagnifierSmooth"));
    });
    Guarded([&] {
        if (checked("ChkUseCMS") != s.UseCMS2()) {
            s.SetUseCMS2(checked("ChkUseCMS"));
            // Colour management is on only if it is wanted and its plugin loads, so the setting
            // can be true while ColorManagementActive() is false.
            SetColorManagementActive(s.UseCMS2() && LoadCMSPlugin(QStringLiteral("4")));
            // Pictures scaled with the old colour handling must not be shown again.
            if (viewer)
                viewer->ClearResampleCache(false);
            reload = true;
        }
        s.SetUseDisPlayICC(checked("ChkUseDisPlayICC"));
        // Has to follow the block above, as it depends on whether colour management really became
        // active. The monitor profile affects drawing only, so a repaint is enough and no reload
        // is asked for.
        const bool profile = ColorManagementActive() && s.UseDisPlayICC();
        if (profile != UseDisplayProfile()) {
            SetUseDisplayProfile(profile);
            if (viewer)
                viewer->Imago()->RepaintBuffer();
        }
    });
    Guarded([&] {
        s.SetCanonRawViewSize(index("CanonViewSizeList"));
        s.SetRawQuick(checked("ChkRawQuick"));
        s.SetRawAutoWhite(checked("ChkRawAutoWhite"));
        s.SetRawCameraWhite(checked("ChkRawCameraWhite"));
        // Stored as ten times the percentage, 100 as 1000, and never below 100.
        s.SetRawBrightness(std::max(100, Control<QSpinBox>("RawBrightness")->value() * 10));
    });
    // From here the viewer follows. The settings are complete by now, so whatever it reads from
    // them is the new state.
    if (viewer) {
        Guarded([&] {
            if (reload) {
                // Images loaded ahead were made with the old settings and go first. In an archive
                // the viewer reloads by itself; otherwise the current file is loaded again,
                // provided there is one and it still exists.
                viewer->ClearNextImageCache();
                if (viewer->IsArchiveMode())
                    viewer->ReloadCurrentImage();
                else if (!viewer->CurrentFile().isEmpty() && IsExistingFile(viewer->CurrentFile()))
                    viewer->LoadAndShowFile(viewer->CurrentFile(), 0, QDateTime(), QString());
            }
        });
        Guarded([&] {
            // A new filter has to reach the view, or none at all if smoothing is off, and pictures
            // scaled with the old one are dropped. Without a new filter the smoothing switch and
            // the two auto-off options may still have changed, so they are applied each time.
            if (filterChanged) {
                if (s.SmoothView2())
                    viewer->ApplyViewerFilterSettings();
                else
                    viewer->Imago()->SetZoomFilter(rfNone);
                viewer->ClearResampleCache(false);
            } else {
                viewer->chkSmoothClick(s.SmoothView2());
                viewer->ApplyViewerFilterSettings();
            }
        });
        Guarded([&] {
            if (refreshList)
                viewer->RefreshFolderList();
        });
        Guarded([&] {
            // Full screen and windowed view have a background colour each, and the one for the
            // present state is set. Without a host the view counts as windowed.
            if (appearance && !(host_.Host && host_.Host->IsFullScreen))
                viewer->Imago()->SetBackground(s.NormalBKColor());
            else if (appearance)
                viewer->Imago()->SetBackground(s.FullBKColor());
            viewer->Imago()->Update();
        });
    }
    Guarded([&] {
        // The file is touched only when the box and its existence disagree, so an existing one is
        // not written again.
        const bool want = checked("ChkMultiInstance");
        const bool has = QFile::exists(MultiInstanceMarker());
        if (want && !has)
            SaveFileWhole(MultiInstanceMarker(), QByteArray());
        else if (!want && has)
            QFile::remove(MultiInstanceMarker());
    });
    // Written now, so that a later crash cannot lose what was confirmed here.
    Guarded([&] { SaveSettings(*host_.Store, nullptr); });
    // Called after the saving, so the host finds the new settings both in memory and on disk.
    Guarded([&] {
        if (host_.SettingsApplied)
            host_.SettingsApplied();
    });
    // Tells a confirmed window from a cancelled one: 1 is set here, 0 by FormShow and
    // BntCancelClick. It is set before hide(), so it is right by the time the window disappears.
    tag_ = 1;
    if (player_)
        player_->Stop();
    hide();
}

void TFOptions::BntCancelClick() {
    // Stores nothing: the changed controls are simply loaded again at the next showing. Music
    // started from the window is stopped, as after OK.
    tag_ = 0;
    if (player_)
        player_->Stop();
    hide();
}

void TFOptions::keyPressEvent(QKeyEvent* event) {
    // Escape takes the same way as the Cancel button instead of the dialog's own handling, so that
    // the player stops and tag_ is cleared.
    if (event->key() == Qt::Key_Escape) {
        BntCancelClick();
        return;
    }
    TTntForm::keyPressEvent(event);
}

void TFOptions::closeEvent(QCloseEvent* event) {
    // Closing by the title bar counts as Cancel. The event is ignored because the window is
    // already hidden and is kept for the next showing.
    BntCancelClick();
    event->ignore();
}

// Puts defaults into the controls of the current page alone. The settings do not change until OK,
// so Cancel still undoes a Reset.
void TFOptions::BntResetClick() {
    auto check = [this](const char* n, bool on) { Control<QCheckBox>(n)->setChecked(on); };
    auto combo = [this](const char* n, int i) { SetIndex(Control<QComboBox>(n), i); };
    auto colour = [this](const char* n, QColor c) { Control<TColorPanel>(n)->SetColor(c); };
    switch (pages_->currentIndex()) {
    case PageViewer:
        colour("NormalScreenBKColor", Qt::black);
        colour("FullScreenBKColor", Qt::black);
        check("ChkDisplayFilename", true);
        check("ChkTextBold", false);
        colour("FilenameFontColor", QColor(0, 255, 0));
        // False means no background box, which OK stores as a transparent background.
        check("ChkFilenameInFullTransparent", false);
        colour("FilenameBKColor", Qt::black);
        check("ChkRepeatMode", false);
        check("ChkShowHiddenFiles", true);
        check("ChkRememberLastFolder", true);
        check("ChkAutoOrientation", true);
        check("ChkAutoHideCursor", true);
        check("ChkNoHourglassCursorInFullScreen", false);
        combo("OpenImagesIn", 1);
        check("ChkOverwriteConfirm", true);
        check("ChkRemindChanges", true);
        combo("ArrowKeysList", 0);
        combo("MouseWheelList", 1);
        combo("MouseClickList", 1);
        combo("PgUpDnList", 1);
        check("ChkShowWinTaskBar", false);
        check("ChkResetImagePosition", true);
        check("ChkBottomClick", true);
        check("ChkTopMost", false);
        combo("DefaultUnit", 0);
        combo("LaunchMode", 0);
        combo("SingleFileDeletionList", 0);
        combo("TouchScreenEffectList", 1);
        break;
    case PageZoom:
        check("ChkSmoothMode", true);
        combo("ZoomList", 0);
        // Item 0 is "BiFant (Fastest)" with the system scaler, item 1 is "Lanczos" without it.
        combo("Zoom2FilterList", host_.SystemScaler ? 0 : 1);
        check("ChkNoZoomFileterWhen", true);
        check("ChkNoZoomFileterAbove", false);
        check("UseNewZoom", false);
        combo("ZoomMultiplier", 3);
        check("ChkScrollStep", false);
        combo("ScrollStep", 3);
        break;
    case PageMagnifier:
        // Index 2 is a zoom of 2.0, and index 9 is the size "Full".
        combo("MagnifierCombox", 2);
        combo("MagnifierSizeCombox", 9);
        combo("MagnifierShapeComboBox", 0);
        colour("MagnifierBackground", QColor(128, 128, 128));
        check("ChkMagnifierSmooth", true);
        break;
    case PageArchives:
        check("ChkAutoJump", true);
        check("ChkLastFile", true);
        break;
    case PageJpeg:
        Control<QSpinBox>("BrightEdit")->setValue(90);
        check("ChkUseOriginalJPEGQuality", true);
        // Item 2 is "High (Smaller File Size)", the strongest subsampling offered.
        combo("JPEGSubsampling", 2);
        check("JPEGHuffman", true);
        break;
    case PageRaw:
        combo("CanonViewSizeList", 0);
        check("ChkRawQuick", true);
        check("ChkRawAutoWhite", false);
        check("ChkRawCameraWhite", true);
        Control<QSpinBox>("RawBrightness")->setValue(100);
        break;
    case PageCms:
        check("ChkUseCMS", true);
        check("ChkUseDisPlayICC", false);
        break;
    // The associations and the pages after them have no defaults here, and the button is disabled
    // on them.
    default:
        break;
    }
    // Run once more after all the values are set, so that what is shown agrees with them as a
    // whole.
    UpdateVisibility();
}

} // namespace orbipix
