// The main toolbar: its buttons, the zoom box, the file-number box and the Smooth box.
#include <cmath>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

#include "app/mainshell.h"
#include "app/mform.h"
#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercommand.h"

namespace orbipix {
namespace {

constexpr int32_t kMinZoomPercent = 1;
constexpr int32_t kMaxZoomPercent = 5000;

} // namespace

// Non-digits are skipped wherever they stand, so "150%" gives 150, but "12.5%" gives 125 and "-50"
// gives 50. Digits outside ASCII are skipped too, since subtracting '0' would not give their
// value. "9999" reaches 999, then 9999, and is held at 5001; further digits return to 5001, so a
// long entry cannot overflow or wrap back into the valid range.
int32_t ZoomTextValue(const QString& text) {
    int64_t value = 0;
    for (const QChar c : text)
        if (c.isDigit() && c.unicode() < 128) {
            value = value * 10 + (c.unicode() - '0');
            // Past the largest zoom it stays out of range.
            if (value > kMaxZoomPercent)
                value = kMaxZoomPercent + 1;
        }
    return int32_t(value);
}

// Unlike ZoomTextValue, this stops at the first character that is not an ASCII digit: " 12 / 40"
// gives 12, and "-3" or "abc" gives 0. The sum is made in 64 bits and capped at INT32_MAX after
// each digit, so the final cast cannot overflow.
int32_t ParseLeadingNumber(const QString& text) {
    int64_t value = 0;
    for (const QChar c : text.trimmed()) {
        if (!c.isDigit() || c.unicode() >= 128)
            break;
        value = std::min<int64_t>(value * 10 + (c.unicode() - '0'), INT32_MAX);
    }
    return int32_t(value);
}

// The order of the calls below is the order on the toolbar from left to right; the rank is
// separate and decides which buttons give way when space is short. Both edit boxes must exist
// before the closing UpdateToolbarState, which uses them unchecked.
void TMainShell::BuildToolbar() {
    toolbar_ = new QToolBar(&form_);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    form_.addToolBar(Qt::TopToolBarArea, toolbar_);

    // Adds one button and records it in buttons_, which UpdateToolbarState and ControlPanelResize
    // walk. The object name matters: UpdateToolbarState picks its special cases by it. Rank 0
    // means the button is never hidden for lack of width.
    const auto button = [this](const char* name, const QString& hint, const char* icon, int rank,
                               std::function<void()> run) {
        QAction* a = toolbar_->addAction(hint);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [run = std::move(run)] {
            // Qt does not support exceptions that pass out of a slot into its signal delivery, so
            // they have to end here.
            try {
                run();
            } catch (...) {
                // A command tells its own failures; one that throws leaves the window as it stood.
            }
        });
        if (QWidget* w = toolbar_->widgetForAction(a))
            w->setObjectName(QString::fromLatin1(name));
        buttons_.push_back({a, QString::fromLatin1(icon), rank});
        return a;
    };
    // A command's button; its hint is the command's caption unless it has one of its own.
    const auto command = [this, button](const char* name, const char* icon, int rank,
                                        TViewerCommand c, const QString& hint = {}) {
        QAction* a = button(name, hint.isEmpty() ? CommandCaption(c) : hint, icon, rank, [this, c] {
            // A window opened from the toolbar starts with the ordinary pointer.
            if (viewer_)
                viewer_->Imago()->viewport()->unsetCursor();
            Run(c);
        });
        // UpdateToolbarState reads this property to ask whether the command is available. Buttons
        // made without it start out as enabled there.
        a->setProperty("command", int(c));
        return a;
    };
    // WholeImageStep is set just for the one step. The viewer is tested again afterwards because
    // the QPointer may have emptied during the call. Without settings, the step does not repeat.
    const auto step = [this](bool forward) {
        if (!viewer_)
            return;
        TProgramSettings* s = form_.Settings();
        const bool repeat = s && s->RepeatMode();
        viewer_->WholeImageStep = true;
        forward ? viewer_->ShowNextImage(repeat) : viewer_->ShowPreviousImage(repeat);
        if (viewer_)
            viewer_->WholeImageStep = false;
    };

    command("BntOpen", "document-open", 0, TViewerCommand::OpenFile);
    command("BntSave", "document-save-as", 0, TViewerCommand::SaveAs);
    button("BntPrevious", QStringLiteral("Previous"), "go-previous", 0, [step] { step(false); });
    button("BntNext", QStringLiteral("Next"), "go-next", 0, [step] { step(true); });
    button("BntZoomIn", QStringLiteral("Zoom In"), "zoom-in", 0, [this] {
        if (viewer_)
            viewer_->ZoomIn(false);
    });
    button("BntZoomOut", QStringLiteral("Zoom Out"), "zoom-out", 0, [this] {
        if (viewer_)
            viewer_->ZoomOut(false);
    });
    button("BntActualSize", QStringLiteral("100%"), "zoom-original", 0, [this] {
        if (viewer_)
            viewer_->ZoomToPercent(false, 100);
    });

    fileIdBox_ = new QLineEdit(toolbar_);
    fileIdBox_->setObjectName(QStringLiteral("FileIDLabel"));
    fileIdBox_->setText(QStringLiteral("0 / 0"));
    fileIdBox_->setAlignment(Qt::AlignCenter);
    fileIdBox_->setFixedWidth(ScaleByDPI(72));
    fileIdBox_->setToolTip(
        QStringLiteral("Image Number (type a number and press Enter to go to that image)"));
    connect(fileIdBox_, &QLineEdit::returnPressed, this,
            [this] { FileIDLabelAcceptText(fileIdBox_->text()); });
    fileIdAction_ = toolbar_->addWidget(fileIdBox_);
    toolbar_->addSeparator();

    zoomBox_ = new QComboBox(toolbar_);
    zoomBox_->setObjectName(QStringLiteral("ZoomCombobox"));
    zoomBox_->setEditable(true);
    // A typed zoom such as 37 is applied but does not become a new entry in the list.
    zoomBox_->setInsertPolicy(QComboBox::NoInsert);
    zoomBox_->setMaxVisibleItems(20);
    zoomBox_->setFixedWidth(ScaleByDPI(65));
    zoomBox_->setToolTip(QStringLiteral("Image Zoom Ratio (Hold CTRL key down and scroll mouse "
                                        "WHEEL or Press +/- or Press 1,2,3..9,0.)"));
    zoomBox_->addItem(QStringLiteral("><"));
    for (int p : {10, 25, 50, 75, 100, 125, 150, 200, 300, 400, 500, 600, 700, 800, 900, 1000})
        zoomBox_->addItem(QStringLiteral("%1%").arg(p));
    zoomBox_->setEditText(QStringLiteral("100%"));
    zoomBox_->view()->setMinimumWidth(std::max(1, ScaleByDPI(58)));
    // activated comes from the user's choice, not from setEditText, so UpdateZoomBox can rewrite
    // the text without starting another zoom. Enter on a text that is in the list can reach
    // ApplyZoomText through both connections; its comparison with the present zoom keeps the
    // second pass from asking again.
    connect(zoomBox_, &QComboBox::activated, this,
            [this](int index) { ApplyZoomText(zoomBox_->itemText(index).trimmed()); });
    connect(zoomBox_->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { ApplyZoomText(zoomBox_->lineEdit()->text()); });
    zoomAction_ = toolbar_->addWidget(zoomBox_);
    toolbar_->addSeparator();

    smoothBox_ = new QCheckBox(QStringLiteral("Smooth"), toolbar_);
    smoothBox_->setObjectName(QStringLiteral("chkSmooth"));
    smoothBox_->setToolTip(QStringLiteral("Better Image Rendering"));
    smoothBox_->setChecked(form_.Settings()->SmoothView2());
    // A click on the box leaves the keyboard focus where it was, so keys keep going to the same
    // widget.
    smoothBox_->setFocusPolicy(Qt::NoFocus);
    connect(smoothBox_, &QCheckBox::clicked, this, [this](bool on) {
        if (viewer_)
            viewer_->chkSmoothClick(on);
    });
    smoothAction_ = toolbar_->addWidget(smoothBox_);

    // From here on the buttons have ranks above 0 and may be hidden. They all stand to the right
    // of the Smooth box, whose right edge ControlPanelResize measures from. The highest rank goes
    // first: BntScan with 14, and BntSettings with 1 last, although it is the rightmost.
    command("BntSlideShow", "media-playback-start", 2, TViewerCommand::SlideShow);
    command("BntResize", "view-restore", 6, TViewerCommand::ResizeWindow);
    command("BntCrop", "edit-select", 7, TViewerCommand::CropBoard);
    command("BntDraw", "document-edit", 8, TViewerCommand::DrawingBoard,
            QStringLiteral("Draw (Add text, lines ...)"));
    command("BntLighting", "display-brightness", 9, TViewerCommand::LightingAdjust);
    command("BntColors", "color-select", 10, TViewerCommand::ColourAdjust);
    command("BntSharpBlur", "view-conceal", 11, TViewerCommand::SharpenBlur);
    button("BntLeft", QStringLiteral("Rotate Left"), "object-rotate-left", 3, [this] {
        if (viewer_)
            viewer_->RotateFlipImage(QStringLiteral("L"));
    });
    button("BntRight", QStringLiteral("Rotate Right"), "object-rotate-right", 4, [this] {
        if (viewer_)
            viewer_->RotateFlipImage(QStringLiteral("R"));
    });
    command("BntEmail", "mail-send", 12, TViewerCommand::Email);
    command("BntPrint", "document-print", 5, TViewerCommand::Print);
    command("BntDownload", "camera-photo", 13, TViewerCommand::ImportPhotos);
    command("BntScan", "scanner", 14, TViewerCommand::ScanImages,
            QStringLiteral("Acquire from Scanner"));
    command("BntSettings", "preferences-system", 1, TViewerCommand::Settings);
    toolbar_->installEventFilter(this);
    UpdateToolbarState();
}

void TMainShell::UpdateToolbarState() {
    const bool image = !Empty();
    for (const TButton& b : buttons_) {
        QAction* a = b.Action;
        if (!a)
            continue;
        const QString name = a->objectName();
        bool enabled = true;
        if (const QVariant c = a->property("command"); c.isValid())
            enabled = Available(TViewerCommand(c.toInt()));
        // BntSave needs both an available command and an image. The zoom buttons carry no command,
        // so the image alone decides for them, while the two step buttons depend on CanStep.
        if (name == QLatin1String("BntSave") || name == QLatin1String("BntZoomIn") ||
            name == QLatin1String("BntZoomOut") || name == QLatin1String("BntActualSize"))
            enabled = enabled && image;
        else if (name == QLatin1String("BntPrevious"))
            enabled = viewer_ && viewer_->CanStep(false);
        else if (name == QLatin1String("BntNext"))
            enabled = viewer_ && viewer_->CanStep(true);
        a->setEnabled(enabled);
    }
    fileIdBox_->setEnabled(image);
    zoomBox_->setEnabled(image && !(viewer_ && viewer_->ShowsAnimation()));
}

// While the box has the focus its text is left alone, so a status update does not wipe out a
// number being typed.
void TMainShell::UpdateFileIdBox() {
    if (!viewer_ || fileIdBox_->hasFocus())
        return;
    const QString id = viewer_->StatusTexts().FileId;
    fileIdBox_->setText(id.isEmpty() ? QStringLiteral("0 / 0") : id);
}

void TMainShell::UpdateZoomBox() {
    if (!viewer_)
        return;
    const QString text = viewer_->ZoomText();
    // Setting the same text again would still move the cursor and drop the selection in the edit
    // field, so equal text is skipped.
    if (!text.isEmpty() && zoomBox_->currentText() != text)
        zoomBox_->setEditText(text);
}

// Takes text from the list or from the keyboard. An empty entry, or a value outside 1 to 5000,
// changes no zoom; the box then returns to the view's own text.
void TMainShell::ApplyZoomText(const QString& typed) {
    if (!viewer_)
        return;
    const QString text = typed.trimmed();
    try {
        if (text == QLatin1String("><")) {
            viewer_->ZoomToBestFit();
        } else if (!text.isEmpty()) {
            const int32_t value = ZoomTextValue(text);
            if (value >= kMinZoomPercent && value <= kMaxZoomPercent) {
                // This comes before the bitmap and the reduced width are read, so the calculation
                // below uses what they are after the call.
                if (value == 100)
                    viewer_->CompletePendingRender();
                // The view's zoom refers to the bitmap it holds, which may be smaller than the
                // full image. With a full width of 6000 and a decoded width of 1500, an entry of
                // 50 becomes 50 * 6000 / 1500 = 200.
                TImagoView* view = viewer_->Imago();
                double zoom = value;
                const TIEBitmap* bmp = view->IEBitmap();
                // A reduced first decode stands for the full image: the zoom is the full one's.
                if (viewer_->ReducedOrigWidth() > 0 && bmp && bmp->Width() > 0)
                    zoom =
                        std::nearbyint(double(value) * viewer_->ReducedOrigWidth() / bmp->Width());
                IERoundTo4Decimals(zoom);
                // About the view's centre; the zoom already there stays (the viewer's percent
                // zoom would take a second request for the same value as one to fit).
                if (!IESameValue(view->Zoom(), zoom))
                    viewer_->ZoomToPercent(false, zoom);
            }
        }
    } catch (...) {
        // The zoom stays where it was and the box shows it again at the next status update.
    }
    // The box shows the view's zoom again, whatever was typed.
    zoomBox_->setEditText(viewer_->ZoomText());
    viewer_->FocusImageView();
}

// The box counts from 1 and the file list from 0, so "5 / 12" jumps to index 4. The current
// number, 0 or a number beyond the list causes no jump, but the box is still rewritten.
void TMainShell::FileIDLabelAcceptText(const QString& text) {
    if (!viewer_)
        return;
    try {
        const int32_t n = ParseLeadingNumber(text);
        if (n != viewer_->CurrentIndex() + 1 && n > 0 && n <= viewer_->FileList().Count())
            viewer_->JumpToIndex(n - 1);
    } catch (...) {
        // The picture stays where it was and the label shows its number again at the next update.
    }
    // The jump may have ended with the viewer gone, so the pointer is tested again before further
    // use.
    if (!viewer_)
        return;
    viewer_->UpdateStatusInfo();
    // UpdateFileIdBox skips a focused box, so the text is also set directly below instead of
    // relying on the status signal.
    fileIdBox_->clearFocus();
    const QString id = viewer_->StatusTexts().FileId;
    fileIdBox_->setText(id.isEmpty() ? QStringLiteral("0 / 0") : id);
    if (viewer_->IsImageViewVisible())
        viewer_->FocusImageView();
}

// Decides each ranked button from the toolbar's width alone. With 20 pixel icons a step is 20 + 6
// + 6 = 32. If the Smooth box ends at x = 600, the toolbar is 800 wide and the scaled margin is
// 15, rank 5 gives 15 + 600 + 160 = 775 and shows, while rank 6 gives 807 and is hidden.
void TMainShell::ControlPanelResize() {
    if (!toolbar_ || !smoothAction_)
        return;
    QWidget* smooth = toolbar_->widgetForAction(smoothAction_);
    if (!smooth)
        return;
    // Buttons of the lowest rank go last when the window narrows; hidden ones leave no gap.
    const int stepWidth = iconSize_ + 2 * 3 + 6;
    // The buttons hidden below stand to the right of this edge, so hiding them does not shift it.
    const int x = smooth->geometry().right() + 1;
    const int limit = toolbar_->width();
    for (const TButton& b : buttons_)
        if (b.Action && b.Rank > 0)
            b.Action->setVisible(ScaleByDPI(15) + x + b.Rank * stepWidth < limit);
}

} // namespace orbipix
