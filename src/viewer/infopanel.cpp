/*
 * Builds and fills the panel that shows a picture's file facts, EXIF table and comment, and two
 * dialogs, one that hosts this panel and one that lists a file's properties. Facts come in through
 * FillExifTable, and clicks on names and GPS buttons go out as signals, so the panel itself opens
 * no folder or map. The grid's cells are made once in the constructor, and later fills, copies and
 * theme changes work on those same cells. The hosting dialog takes the panel in with HostPanel,
 * passes themes on to it and measures its grid at each show. The file dialog reads its facts
 * straight from the disk and does not use the panel.
 */
#include "viewer/infopanel.h"

#include <cmath>

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "imaging/exif/exiftable.h"
#include "imaging/io/core/imagoio_params.h"
#include "ui/controls/mybuttons.h"
#include "ui/controls/pagecontroltabs.h"
#include "ui/controls/skin.h"

namespace orbipix {

namespace {

// Pixels for one line of the grid. The GPS row takes two of these while it has a position, and the
// hosting window counts its height in them, so the default section size, PlaceGpsBar and the
// window sizes all move together when this changes.
constexpr int kRowHeight = 21;
// The second byte of JPEG's comment marker, FF FE: 0xFE is 254.
constexpr uint8_t kComMarker = 254;

// Does nothing when the application has no clipboard to offer.
void CopyTextToClipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// A value of the File Information block: a text longer than the panel is wide shows shortened
// in its middle (the whole of it in the hint), never cut off at the panel's edge nor widening
// the panel.
class TFittedLabel : public QLabel {
public:
    // Three dots are the narrowest the label may become, so the form can shrink with the panel
    // however long a path is.
    QSize minimumSizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(QStringLiteral("...")),
                     QLabel::minimumSizeHint().height());
    }
    // Asks for the width of the whole text where there is room, while the height stays that of the
    // minimum so that both hints agree.
    QSize sizeHint() const override {
        return QSize(QLabel::sizeHint().width(), minimumSizeHint().height());
    }

protected:
    // Replaces QLabel's own painting. The text is elided anew for the present width at each paint,
    // so a wider panel shows more of it without any resize handling. The hint is set only when it
    // differs, as setting it sends the widget a change event each time.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width());
        const QString hint = shown == text() ? QString() : text();
        if (toolTip() != hint)
            setToolTip(hint);
        // An enabled label uses the active colours even in an inactive window; a disabled one
        // takes the greyed group, which ApplyTheme leaves alone.
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        painter.drawText(room, int(alignment()) | Qt::TextSingleLine, shown);
    }
};

// The name must begin with "Info_": ApplyTheme tells values from captions by that prefix, and the
// captions that addRow makes have no name. The form's widget becomes the label's owner.
QLabel* AddLabel(QFormLayout* form, const char* name, const QString& caption) {
    auto* label = new TFittedLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption, label);
    return label;
}

} // namespace

// Makes every widget up front, so the other methods use them without null checks. The order
// matters in places: the grid needs its captions before its first column is fitted, and the GPS
// bar needs the grid's viewport as its parent.
TInfoPanel::TInfoPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InfoPanel"));
    // Over the photo in full screen the panel is drawn on its own background.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // The panel colours itself with the theme (ApplyTheme).
    setProperty(kSelfThemedProperty, true);
    auto* fileBox = new QWidget(this);
    fileBox->setObjectName(QStringLiteral("FileAndAttributesPanel"));
    fileBox_ = fileBox;
    auto* form = new QFormLayout(fileBox);
    form->setContentsMargins(0, 0, 0, 0);
    // The title is a child of the panel and not of the file box, so ApplyTheme's sorting of the
    // box's labels passes it by and it is coloured separately.
    auto* title = new QLabel(QStringLiteral("File Information"), this);
    title->setObjectName(QStringLiteral("Info_Title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    Info_FileName = AddLabel(form, "Info_FileName", QStringLiteral("File Name:"));
    Info_FolderName = AddLabel(form, "Info_FolderName", QStringLiteral("Location:"));
    Info_Type = AddLabel(form, "Info_Type", QStringLiteral("Type:"));
    Info_Size = AddLabel(form, "Info_Size", QStringLiteral("Size:"));
    Info_DateTime = AddLabel(form, "Info_DateTime", QStringLiteral("Date/Time:"));
    Info_Attributes = AddLabel(form, "Info_Attributes", QStringLiteral("Attributes:"));
    Info_PrintSize = AddLabel(form, "Info_PrintSize", QStringLiteral("Print Size:"));
    // The two names act as links. Plain labels have no clicked signal, so eventFilter watches
    // their mouse releases and hover.
    for (QLabel* link : {Info_FileName, Info_FolderName}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    layout->addWidget(fileBox);

    pages_ = new TPageControl(this);
    pages_->setObjectName(QStringLiteral("PageControl"));
    auto* exifPage = new QWidget;
    auto* exifLayout = new QVBoxLayout(exifPage);
    exifLayout->setContentsMargins(0, 0, 0, 0);
    // The row count is fixed and each cell gets its item here. FillExifTable and ExifClipboardText
    // rely on that when they use item() without testing for null.
    Grid_ = new QTableWidget(kExifTableRows, 2, exifPage);
    Grid_->setObjectName(QStringLiteral("Grid"));
    Grid_->horizontalHeader()->hide();
    Grid_->verticalHeader()->hide();
    Grid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    Grid_->horizontalHeader()->setStretchLastSection(true);
    Grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_->setContextMenuPolicy(Qt::NoContextMenu);
    const auto& captions = ExifTableCaptions();
    for (int row = 0; row < kExifTableRows; ++row) {
        Grid_->setItem(row, 0, new QTableWidgetItem(captions[size_t(row)]));
        Grid_->setItem(row, 1, new QTableWidgetItem);
    }
    // Both are watched because Qt delivers keys to the table itself but mouse releases and the
    // resizing of the visible area to its viewport.
    Grid_->installEventFilter(this);
    Grid_->viewport()->installEventFilter(this);
    SetDarkGrid(false);
    // The captions read whole; the values take the rest of the width.
    Grid_->resizeColumnToContents(0);
    exifLayout->addWidget(Grid_);
    // A change of the caption column's width shifts where the values start, and scrolling shifts
    // the row, so the bar is placed again after either.
    connect(Grid_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this] { PlaceGpsBar(); });
    connect(Grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceGpsBar(); });

    // The GPS bar sits over the GPS row and shows only with a position.
    GEPanel_ = new QWidget(Grid_->viewport());
    GEPanel_->setObjectName(QStringLiteral("GEPanel"));
    auto* barLayout = new QHBoxLayout(GEPanel_);
    barLayout->setContentsMargins(0, 0, 0, 0);
    Toolbar7 = new QToolBar(GEPanel_);
    Toolbar7->setObjectName(QStringLiteral("Toolbar7"));
    // The buttons only raise the panel's signals. The frame answers the first two with its map and
    // globe commands, and the third by stepping the format 1, 2, 3 and back to 1, then filling the
    // table again.
    auto addButton = [&](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(Toolbar7);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        Toolbar7->addWidget(b);
        return b;
    };
    connect(addButton("BntGM", QStringLiteral("M"),
                      QStringLiteral("Show in Google Maps (Ctrl+Shift+M)")),
            &QToolButton::clicked, this, &TInfoPanel::ShowInMapsClicked);
    connect(addButton("BntGE", QStringLiteral("E"),
                      QStringLiteral("Show in Google Earth (Ctrl+Alt+M)")),
            &QToolButton::clicked, this, &TInfoPanel::ShowInGlobeClicked);
    connect(addButton("BntGF", QStringLiteral("*"), QStringLiteral("GPS Format")),
            &QToolButton::clicked, this, &TInfoPanel::GpsFormatClicked);
    barLayout->addWidget(Toolbar7);
    GEPanel_->hide();
    pages_->addTab(exifPage, QStringLiteral(" EXIF"));

    Info_Description = new QPlainTextEdit;
    Info_Description->setObjectName(QStringLiteral("Info_Description"));
    Info_Description->setReadOnly(true);
    pages_->addTab(Info_Description, QStringLiteral("Comment "));
    PadPageControlCaptions(pages_, true, false);
    layout->addWidget(pages_, 1);

    EXIFMenu1 = new QMenu(this);
    EXIFMenu1->setObjectName(QStringLiteral("EXIFMenu1"));
    QAction* copy = EXIFMenu1->addAction(QStringLiteral("Copy EXIF to Clipboard"));
    copy->setObjectName(QStringLiteral("CopyEXIFtoClipboard1"));
    connect(copy, &QAction::triggered, this, &TInfoPanel::CopyEXIFtoClipboard1Click);
}

// Called by the frame with a fresh set of facts; a null Params counts as a picture without EXIF
// data, type or comment. The stale mark is dropped before any work, so a fill that fails part way
// is not tried again merely because the window is reopened. Filled is emitted after a caught
// failure too.
void TInfoPanel::FillExifTable(const TInfoPanelInput& in) {
    FExifStale = false;
    // The font may have changed with the theme since.
    Grid_->resizeColumnToContents(0);
    const QLocale locale;
    // Whatever fails leaves the rest of the panel as it was.
    try {
        if (in.Params && in.Params->EXIF_HasEXIFData) {
            const TExifTable table =
                BuildExifTable(*in.Params, in.GpsFormat, in.GpsDFormat, locale);
            for (int row = 0; row < kExifTableRows; ++row)
                Grid_->item(row, 1)->setText(table.Values[size_t(row)]);
            FGpsLatitude = table.Latitude;
            FGpsLongitude = table.Longitude;
            // The last row holds the GPS text, and an empty text there means no position, so that
            // row alone decides whether the bar shows.
            const bool show = !table.Values[kExifTableRows - 1].isEmpty();
            const bool wasVisible = GEPanel_->isVisibleTo(Grid_);
            // The bar is sized to its buttons only the first time it is needed; the property on
            // the widget remembers that this was done.
            if (show && GEPanel_->property("laidOut").isNull()) {
                GEPanel_->setProperty("laidOut", true);
                GEPanel_->adjustSize();
            }
            // With a position the GPS row takes a second line for its buttons.
            const int gpsRow = kExifTableRows - 1;
            // 42 pixels with a position, 21 without. The text moves to the top at the same time,
            // since a centred text would lie partly under the buttons in the second line.
            Grid_->setRowHeight(gpsRow, show ? 2 * kRowHeight : kRowHeight);
            for (int column = 0; column < 2; ++column)
                Grid_->item(gpsRow, column)
                    ->setTextAlignment(Qt::AlignLeft | (show ? Qt::AlignTop : Qt::AlignVCenter));
            // Shown first and placed afterwards, because PlaceGpsBar returns at once for a hidden
            // bar.
            GEPanel_->setVisible(show);
            PlaceGpsBar();
            if (show && !wasVisible)
                GEPanel_->raise();
        } else {
            // Without EXIF data the values are blanked and the GPS row goes back to one line, so
            // nothing of the previous picture remains in the grid.
            FGpsLatitude = FGpsLongitude = 0;
            GEPanel_->hide();
            Grid_->setRowHeight(kExifTableRows - 1, kRowHeight);
            for (int row = 0; row < kExifTableRows; ++row)
                Grid_->item(row, 1)->setText(QString());
        }

        Info_FolderName->setText(in.FolderText);
        currentFile_ = in.CurrentFile;
        // Whether a file name was given also governs the folder link: with none, both labels are
        // disabled and eventFilter ignores clicks on them, even if a folder text is shown.
        const bool recorded = !in.FileName.isEmpty();
        Info_FileName->setText(recorded ? QFileInfo(in.FileName).fileName() : QString());
        Info_FileName->setEnabled(recorded);
        Info_FolderName->setEnabled(recorded);
        Info_Type->setText(in.FormatName.isEmpty() ? QStringLiteral("<N/A>") : in.FormatName);

        if (in.Params && in.Params->FileType != 0) {
            // Worked out in double, so a large width times height does not overflow. 6000 x 4000
            // gives 24.00MP, and 8 bits in each of 3 samples gives 24bit.
            const double mp = double(in.Width) * double(in.Height) / 1000 / 1000;
            Info_Attributes->setText(
                QStringLiteral("%1 x %2 (%3MP)   %4bit")
                    .arg(in.Width)
                    .arg(in.Height)
                    .arg(locale.toString(mp, 'f', 2))
                    .arg(in.Params->BitsPerSample * in.Params->SamplesPerPixel));
        } else {
            Info_Attributes->setText(QStringLiteral("N/A"));
        }
        Info_PrintSize->setText(in.PrintSize);

        // Cleared first, so a picture without a comment marker does not keep the last one's
        // comment. The frame reads the result back through Comment() after the fill.
        comment_.clear();
        if (in.Params) {
            const auto& markers = in.Params->JPEG_MarkerList;
            const int com = markers.IndexOf(kComMarker);
            if (com >= 0) {
                // A JPEG segment's length field has two bytes, so 65535 is the most a comment can
                // hold. Latin-1 turns each byte into one character, so no byte sequence can fail
                // to convert.
                const int length = std::min(markers.GetMarkerLength(com), 65535);
                comment_ = QString::fromLatin1(
                               reinterpret_cast<const char*>(markers.GetMarkerData(com)), length)
                               .trimmed();
            }
        }
        Info_Description->setPlainText(comment_);

        // Rounded up to whole kilobytes: 1 byte shows as 1KB, 2048 bytes as 2KB and 2049 as 3KB.
        // The date depends on the size too: with a size of zero both read N/A, whatever DateText
        // holds.
        if (in.FileSize > 0) {
            Info_Size->setText(locale.toString(qlonglong((in.FileSize + 1023) / 1024)) +
                               QStringLiteral("KB"));
            Info_DateTime->setText(in.DateText);
        } else {
            Info_Size->setText(QStringLiteral("N/A"));
            Info_DateTime->setText(QStringLiteral("N/A"));
        }
    } catch (const std::exception&) {
        // The fields filled so far stay; the rest keep their earlier texts until the next fill.
    }
    emit Filled();
}

void TInfoPanel::SetDarkGrid(bool dark) {
    Grid_->setProperty("Tag", dark ? 555 : 0);
    Grid_->setStyleSheet(
        dark ? QStringLiteral("QTableWidget { gridline-color: rgb(120, 120, 120); }")
             : QStringLiteral("QTableWidget { gridline-color: rgb(192, 192, 192); }"));
}

// Applies a skin, or with a skin that is off puts the default palettes back. The skin is kept
// because LinkHoverColour needs it later, when the pointer enters a link. It may be called again
// at any time, so each branch also undoes what another theme may have set.
void TInfoPanel::ApplyTheme(const TSkin& skin) {
    skin_ = skin;
    SetDarkGrid(skin.On());
    // Starts from the widget's present palette, so roles not listed stay as they are. The Disabled
    // group is left out on purpose of the loop: a disabled file or folder name keeps its greyed
    // look.
    const auto paint = [](QWidget* w,
                          std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles) {
        QPalette pal = w->palette();
        for (const auto& [role, colour] : roles)
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                pal.setColor(group, role, colour);
        w->setPalette(pal);
    };
    QList<QLabel*> captions, values;
    for (QLabel* label : fileBox_->findChildren<QLabel*>())
        (label->objectName().startsWith(QStringLiteral("Info_")) ? values : captions).append(label);
    QLabel* title = findChild<QLabel*>(QStringLiteral("Info_Title"));
    // An empty palette gives up the widget's own colours, so it inherits again from its parent and
    // the application.
    if (!skin.On()) {
        // The program's own colours, as the panel is built.
        for (QWidget* w : {static_cast<QWidget*>(this), fileBox_, static_cast<QWidget*>(Grid_),
                           static_cast<QWidget*>(Info_Description), GEPanel_,
                           static_cast<QWidget*>(Toolbar7), static_cast<QWidget*>(title)})
            w->setPalette(QPalette());
        for (QLabel* label : captions + values)
            label->setPalette(QPalette());
        fileBox_->setAutoFillBackground(false);
        GEPanel_->setAutoFillBackground(false);
        pages_->FlatTabBar()->SetFlat(false);
        DetachSkinScrollBars({Grid_, Info_Description});
        return;
    }
    // The gray skin first lets go of any painted scroll bars that an earlier theme attached.
    const bool gray = skin.Kind == csGray;
    if (gray)
        DetachSkinScrollBars({Grid_, Info_Description});
    paint(this, {{QPalette::Window, skin.Window}, {QPalette::WindowText, skin.Text}});
    paint(title, {{QPalette::WindowText, skin.Text}});
    paint(fileBox_, {{QPalette::Window, skin.Shade}, {QPalette::WindowText, skin.Text}});
    fileBox_->setAutoFillBackground(true);
    // The values in the text colour, their captions in the second, fainter one.
    for (QLabel* label : values)
        paint(label, {{QPalette::WindowText, gray ? QColor(Qt::black) : skin.Text}});
    for (QLabel* label : captions)
        paint(label,
              {{QPalette::WindowText, gray ? QColor(0x30, 0x30, 0x30) : QColor(0xA0, 0xA0, 0xA0)}});
    paint(Grid_, {{QPalette::Base, skin.Window},
                  {QPalette::Window, skin.Window},
                  {QPalette::Text, skin.Text},
                  {QPalette::WindowText, skin.Text}});
    if (gray)
        paint(Info_Description,
              {{QPalette::Base, QColor(0xD2, 0xD2, 0xD2)}, {QPalette::Text, QColor(Qt::black)}});
    else
        paint(Info_Description, {{QPalette::Base, QColor(Qt::black)}, {QPalette::Text, skin.Text}});
    for (QWidget* w : {GEPanel_, static_cast<QWidget*>(Toolbar7)})
        paint(w, {{QPalette::Window, skin.Window}, {QPalette::ButtonText, skin.Text}});
    GEPanel_->setAutoFillBackground(true);
    pages_->FlatTabBar()->SetFlat(true);
    // The dark theme's painted bars (none in the others).
    AttachSkinScrollBars({Grid_, Info_Description});
}

QColor TInfoPanel::LinkHoverColour() const {
    // Readable on the panel's own colour in each theme.
    return skin_.Dark() ? QColor(0x8A, 0xB4, 0xF8) : QColor(Qt::blue);
}

// One line for the file and one for each grid row, parted by CR LF. A row with ISO and 200 in its
// cells gives "ISO: 200"; rows without a value are copied with their caption alone.
QString TInfoPanel::ExifClipboardText() const {
    QString text = QStringLiteral("File Name:") + u' ' + currentFile_;
    for (int row = 0; row < kExifTableRows; ++row)
        text += QStringLiteral("\r\n") + Grid_->item(row, 0)->text() + QStringLiteral(": ") +
                Grid_->item(row, 1)->text();
    return text;
}

void TInfoPanel::CopyEXIFtoClipboard1Click() {
    CopyTextToClipboard(ExifClipboardText());
}

// Asks for visibility relative to the grid, not on the screen, so the bar is also placed while the
// whole panel is still hidden.
void TInfoPanel::PlaceGpsBar() {
    if (!GEPanel_->isVisibleTo(Grid_))
        return;
    // In the GPS row's second line, under the start of its value: the row's caption and value
    // stay readable, and the buttons scroll with their row.
    const int row = kExifTableRows - 1;
    // The bar is a child of the viewport, so these positions need no conversion. With the row's
    // top at 100 the bar starts at 121 and is 20 high, ending just inside the 42 pixel row.
    GEPanel_->setGeometry(Grid_->columnViewportPosition(1) + 1,
                          Grid_->rowViewportPosition(row) + kRowHeight,
                          GEPanel_->sizeHint().width(), kRowHeight - 1);
    GEPanel_->raise();
}

// Measured in the grid's present font, with 12 pixels to spare. FitToInfoPanel uses it so that the
// window opens wide enough for a full position.
int TInfoPanel::GpsValueRoom() const {
    // The longest GPS text: degrees, minutes and seconds of both.
    return Grid_->fontMetrics().horizontalAdvance(
               QStringLiteral("000\u00B0 00' 00.00\" N , 000\u00B0 00' 00.00\" W")) +
           12;
}

// Sees the events of the grid, its viewport and the two link labels before they do. Returning true
// keeps an event from its widget; the resize of the viewport is only noted and passes on.
bool TInfoPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid_->viewport() && event->type() == QEvent::Resize)
        PlaceGpsBar();
    if (watched == Grid_ && event->type() == QEvent::KeyPress) {
        GridKeyDown(static_cast<QKeyEvent*>(event));
        // A key that matches the platform's Copy is held back, so the table does not act on it as
        // well. Others go on to the table, which needs them to move between cells.
        return event->isAccepted() && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy);
    }
    if (watched == Grid_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        GridMouseUp(static_cast<QMouseEvent*>(event));
        // The table still gets its release, once the menu opened by a right click has closed.
        return false;
    }
    if ((watched == Info_FileName || watched == Info_FolderName) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        auto* label = static_cast<QLabel*>(watched);
        if (label->isEnabled())
            emit(watched == Info_FileName ? FileNameClicked() : FolderNameClicked());
        // Held back from the label even when it is disabled and no signal was sent.
        return true;
    }
    if ((watched == Info_FileName || watched == Info_FolderName) &&
        (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        auto* label = static_cast<QLabel*>(watched);
        // The hover colour is a style sheet laid over the palette, so clearing it on leaving
        // brings back the theme's colour without having to remember it.
        label->setStyleSheet(event->type() == QEvent::Enter
                                 ? QStringLiteral("color: %1").arg(LinkHoverColour().name())
                                 : QString());
    }
    return QWidget::eventFilter(watched, event);
}

// The modifiers are compared as a whole, so Ctrl+Shift+C copies nothing. The current cell may be
// in either column: on a caption, the caption is copied.
void TInfoPanel::GridKeyDown(QKeyEvent* event) {
    // Exactly Ctrl with C or Insert copies the current cell.
    if (event->modifiers() != Qt::ControlModifier ||
        (event->key() != Qt::Key_C && event->key() != Qt::Key_Insert))
        return;
    const QTableWidgetItem* item = Grid_->currentItem();
    if (item && item->row() >= 0 && item->row() < kExifTableRows)
        CopyTextToClipboard(item->text());
}

void TInfoPanel::GridMouseUp(QMouseEvent* event) {
    if (event->button() != Qt::RightButton)
        return;
    // exec returns only when the menu has closed, so the flag is true for just as long as the menu
    // is open.
    FPopupMenuShown = true;
    EXIFMenu1->exec(event->globalPosition().toPoint());
    FPopupMenuShown = false;
}

// ---- the file's properties window ----------------------------------------------------------

TFilePropertiesDialog::TFilePropertiesDialog(const QString& fileName, QWidget* parent)
    : QDialog(parent) {
    // The facts are read once, here, and do not follow later changes of the file.
    setObjectName(QStringLiteral("FileProperties"));
    const QFileInfo info(fileName);
    setWindowTitle(info.fileName() + QStringLiteral(" Properties"));
    const QLocale locale;
    // Gives the nine letters in the order owner, group, others, with a dash for each right not
    // held: rwxr-xr-- lets the owner do everything, the group read and run, and others only read.
    auto perms = [&] {
        QString t;
        const QFile::Permissions p = info.permissions();
        for (auto [r, w, x] : {std::tuple{QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner},
                               std::tuple{QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup},
                               std::tuple{QFile::ReadOther, QFile::WriteOther, QFile::ExeOther}}) {
            t += p.testFlag(r) ? u'r' : u'-';
            t += p.testFlag(w) ? u'w' : u'-';
            t += p.testFlag(x) ? u'x' : u'-';
        }
        return t;
    };
    // An invalid time gives an empty text, as happens for the creation time where the file system
    // does not record one.
    auto when = [](const QDateTime& t) {
        return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
    };
    rows_ = {
        {QStringLiteral("Name:"), info.fileName()},
        {QStringLiteral("Location:"), info.absolutePath()},
        {QStringLiteral("Type:"), info.isDir() ? QStringLiteral("Folder")
                                               : info.suffix().toUpper() + QStringLiteral(" File")},
        {QStringLiteral("Size:"),
         QStringLiteral("%1 bytes").arg(locale.toString(qlonglong(info.size())))},
        {QStringLiteral("Created:"), when(info.birthTime())},
        {QStringLiteral("Modified:"), when(info.lastModified())},
        {QStringLiteral("Accessed:"), when(info.lastRead())},
        {QStringLiteral("Permissions:"), perms()},
        {QStringLiteral("Owner:"), info.owner()},
    };
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const auto& [caption, value] : rows_) {
        auto* label = new QLabel(value);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(caption, label);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The box's Close button has the reject role, so it raises rejected and not accepted. Ending
    // the dialog this way also deletes it when its maker set WA_DeleteOnClose, as the frame does.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// ---- the Image Properties window -----------------------------------------------------------

TMyImageProperties::TMyImageProperties(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MyImageProperties"));
    setWindowTitle(QStringLiteral("Image Properties"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    MainPanel = new QWidget(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    // HostPanel adds the panel to this layout, so it must exist before any panel is hosted.
    auto* mainLayout = new QVBoxLayout(MainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MainPanel, 1);
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel1x"));
    bottom->setFixedHeight(35);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->addStretch(1);
    auto* close = new TMyButton(bottom);
    close->setText(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("BntClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    bottomLayout->addWidget(close);
    layout->addWidget(bottom);
    // A first size, before a panel is hosted. The frame uses it to place the window beside the
    // picture; FitToInfoPanel then sets the real size when the window shows. The last 35 is the
    // height of the button strip.
    resize(300, std::max(544, kRowHeight * kExifTableRows + 300) + 35);
}

// The skin counts only when dark is asked for and the current skin is on; otherwise the palettes
// are reset. The panel, if one is hosted yet, is themed last with the same choice.
void TMyImageProperties::ApplyTheme(bool dark) {
    const TSkin& skin = CurrentSkin();
    for (QWidget* w :
         {static_cast<QWidget*>(this), MainPanel, findChild<QWidget*>(QStringLiteral("Panel1x"))}) {
        if (!w)
            continue;
        if (dark && skin.On()) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::Window, skin.Panel);
            pal.setColor(QPalette::WindowText, skin.Text);
            w->setPalette(pal);
            w->setAutoFillBackground(true);
        } else {
            w->setPalette(QPalette());
        }
    }
    // The button gets 2 for a dark skin, 1 for another skin that is on, and 0 for none.
    if (auto* close = findChild<TMyButton*>(QStringLiteral("BntClose")))
        close->SetDarkSkin(dark && skin.On() ? (skin.Dark() ? 2 : 1) : 0);
    if (panel_)
        panel_->ApplyTheme(dark ? skin : TSkin());
}

// Adding the panel to the layout makes it a child of MainPanel, so from here on it is destroyed
// with this window. It needs its own show() because the frame hides it when making it.
void TMyImageProperties::HostPanel(TInfoPanel* panel) {
    panel_ = panel;
    MainPanel->layout()->addWidget(panel);
    panel->show();
}

// Sizes the window to the grid's needs, then keeps it within the monitor that holds the parent
// window.
void TMyImageProperties::FitToInfoPanel() {
    // One row more than the table has, for the GPS row's second line. A table of 20 rows would
    // give 21 * 21 + 300 = 741, plus 35 for the button strip, 776 in all; a short table falls back
    // to 544 + 35.
    QSize size(300, std::max(544, kRowHeight * (kExifTableRows + 1) + 300) + 35);
    if (panel_) {
        QTableWidget* grid = panel_->Grid();
        // The captions' column as wide as its longest caption, the values keeping some room.
        grid->resizeColumnToContents(0);
        const int captions = grid->columnWidth(0);
        const int frame = grid->frameWidth() * 2 + grid->verticalScrollBar()->sizeHint().width();
        // Captions of 130, a GPS text of 220 and 20 for frame and scroll bar give 370 wide. Below
        // 300 the default width stands.
        size.setWidth(
            std::max(size.width(), captions + std::max(160, panel_->GpsValueRoom()) + frame));
    }
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen) {
        resize(size);
        return;
    }
    // The window's frame counts too: the Close button must stay on the screen.
    const QRect area = screen->availableGeometry();
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    size = size.boundedTo(area.size() - frameExtra);
    resize(size);
    // Size is limited first, so the moves below can always bring the whole frame inside. On an
    // area from 0 to 1919, a frame 400 wide at 1700 would end at 2099 and is moved to 1520. Left
    // and top are corrected last.
    QRect placed(pos(), size + frameExtra);
    if (placed.right() > area.right())
        placed.moveRight(area.right());
    if (placed.bottom() > area.bottom())
        placed.moveBottom(area.bottom());
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    move(placed.topLeft());
}

// Runs at each show and not just the first, since the fonts, the hosted panel or the parent's
// monitor may have changed while the window was closed. A size set by hand is therefore replaced
// on reopening.
void TMyImageProperties::showEvent(QShowEvent* event) {
    FitToInfoPanel();
    QDialog::showEvent(event);
}

// Escape takes the same way out as the Close button. Both end in QDialog's finished signal, on
// which the frame stores the window's place.
void TMyImageProperties::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orbipix
