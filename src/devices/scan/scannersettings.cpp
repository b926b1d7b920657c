/*
 * Lets the user choose scan settings in a dialog and turns them into values for the device,
 * corrections for the scanned pages and a text to store. The constructor builds its controls from
 * the options the device reports, so a list or the scan area may be missing and its pointer null,
 * which the other methods check. The area lives in the four spin boxes, in millimetres; the
 * preview widget shows it and reports a finished drag back through OnArea. Brightness and contrast
 * are applied in one place each: DeviceValues passes them on if the device has a range for them,
 * otherwise PageBrightness and PageContrast return them for use on the pages.
 */
#include "devices/scan/scannersettings.h"

#include <algorithm>
#include <cmath>

#include <sane/saneopts.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "devices/scan/saneacquisition.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

constexpr int32_t kUnitMm = 5;

// Ten significant digits without trailing zeros: 300.0 becomes "300". Numbers from the device and
// from the lists go through the same form, so they can be compared as text.
QString Number(double v) {
    return QString::number(v, 'g', 10);
}

// The stored settings as name -> value.
QMap<QString, QString> ParseStored(const QByteArray& stored) {
    QMap<QString, QString> values;
    for (const QByteArray& line : stored.split('\n')) {
        // Cutting at the first '=' lets a value contain that sign. Lines without a name or without
        // '=' are skipped, and of a repeated name the last value stays.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

// The values a list option offers, or for a range the usual resolutions inside it.
QStringList Offered(const TSaneOptionInfo& o) {
    QStringList values = o.Texts;
    for (double v : o.Numbers)
        values << Number(v);
    if (values.isEmpty() && o.HasRange && o.Name == SANE_NAME_SCAN_RESOLUTION) {
        // A range of 100 to 600 offers 100, 150, 200, 300 and 600.
        for (int dpi : {75, 100, 150, 200, 300, 600, 1200})
            if (dpi >= o.Min && dpi <= o.Max)
                values << QString::number(dpi);
    }
    const QString current =
        o.Kind == TSaneOptionInfo::String ? o.Value : Number(o.Value.toDouble());
    // A current value that is not in the list, such as 240 dpi, goes to the front, so the window
    // can show and keep it. An empty list stays empty, and the constructor then leaves out the
    // control.
    if (!o.Value.isEmpty() && !values.isEmpty() && !values.contains(current))
        values.prepend(current);
    return values;
}

// -100 .. 100 into a device's range and back.
double ToDevice(const TSaneOptionInfo& o, int32_t level) {
    // For a range of 0 to 255, level -100 gives 0, level 20 gives 120 / 200 * 255 = 153 and level
    // 100 gives 255.
    return o.Min + (level + 100) / 200.0 * (o.Max - o.Min);
}
int32_t FromDevice(const TSaneOptionInfo& o, double value) {
    // An empty range would divide by zero below, so it counts as the neutral level.
    if (o.Max <= o.Min)
        return 0;
    return std::clamp(int32_t(std::lround((value - o.Min) / (o.Max - o.Min) * 200.0 - 100.0)), -100,
                      100);
}

} // namespace

// Changes the page in place through one table for all three channels, so the formula is worked out
// 256 times and not for each pixel. Pages in other formats stay as they are.
void AdjustScannedPage(TIEBitmap& page, int32_t brightness, int32_t contrast) {
    if ((brightness == 0 && contrast == 0) || page.PixelFormat() != ie24RGB)
        return;
    // Contrast stretches the distance from the middle, 127.5, and brightness then shifts the
    // result by up to 127.5. With contrast 50 and brightness 20 the value 100 becomes -27.5 * 1.5
    // + 127.5 + 25.5 = 111.75, stored as 112, while 200 would reach 261.75 and is held at 255.
    const double spread = (100 + std::clamp(contrast, -100, 100)) / 100.0;
    const double shift = std::clamp(brightness, -100, 100) * 1.275;
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = uint8_t(std::clamp(std::lround((v - 127.5) * spread + 127.5 + shift), 0L, 255L));
    for (int32_t y = 0; y < page.Height(); ++y) {
        TRGB* row = page.Row<TRGB>(y);
        for (int32_t x = 0; x < page.Width(); ++x) {
            row[x].r = table[row[x].r];
            row[x].g = table[row[x].g];
            row[x].b = table[row[x].b];
        }
    }
}

// ---- The preview -----------------------------------------------------------------------------

TScanPreviewArea::TScanPreviewArea(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 260);
    setCursor(Qt::CrossCursor);
}

void TScanPreviewArea::SetBed(double widthMm, double heightMm) {
    bedW_ = widthMm;
    bedH_ = heightMm;
    update();
}

void TScanPreviewArea::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void TScanPreviewArea::SetArea(const QRectF& mm) {
    area_ = mm;
    update();
}

// The bed in widget pixels, at the largest scale that fits both ways, with one pixel left free for
// the outline. It is worked out anew on each call, so it follows the widget's size. Without a bed
// it is empty, and callers must test that before dividing by its size.
QRectF TScanPreviewArea::BedRect() const {
    if (bedW_ <= 0 || bedH_ <= 0)
        return {};
    const double scale = std::min((width() - 2) / bedW_, (height() - 2) / bedH_);
    return QRectF(1, 1, bedW_ * scale, bedH_ * scale);
}

QPointF TScanPreviewArea::ToMm(QPointF point) const {
    const QRectF bed = BedRect();
    if (bed.isEmpty())
        return {};
    // A point outside the bed is moved to its edge, so a drag may leave the bed or the widget and
    // still give a valid area.
    return QPointF(std::clamp((point.x() - bed.left()) / bed.width() * bedW_, 0.0, bedW_),
                   std::clamp((point.y() - bed.top()) / bed.height() * bedH_, 0.0, bedH_));
}

void TScanPreviewArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRectF bed = BedRect();
    if (bed.isEmpty())
        return;
    painter.fillRect(bed, Qt::white);
    // The picture is stretched over the whole bed, so it has to show the full bed for the frame to
    // match it.
    if (!picture_.isNull())
        painter.drawImage(bed, picture_);
    painter.setPen(Qt::gray);
    painter.drawRect(bed);
    if (area_.isValid()) {
        const double sx = bed.width() / bedW_, sy = bed.height() / bedH_;
        const QRectF frame(bed.left() + area_.left() * sx, bed.top() + area_.top() * sy,
                           area_.width() * sx, area_.height() * sy);
        painter.setPen(QPen(QColor(0, 120, 215), 2, Qt::DashLine));
        painter.drawRect(frame);
    }
}

void TScanPreviewArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || BedRect().isEmpty())
        return;
    dragging_ = true;
    // The start is kept in millimetres, like the area itself, so it does not depend on the scale
    // at which the bed is drawn.
    pressMm_ = ToMm(event->position());
}

void TScanPreviewArea::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return;
    // While dragging only the frame follows; OnArea waits for the release. Normalizing allows any
    // direction: from (100, 150) to (40, 50) gives left 40, top 50, width 60 and height 100.
    SetArea(QRectF(pressMm_, ToMm(event->position())).normalized());
}

void TScanPreviewArea::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    const QRectF area = QRectF(pressMm_, ToMm(event->position())).normalized();
    // A click without a drag leaves the area as it was.
    if (area.width() <= 0 || area.height() <= 0) {
        update();
        return;
    }
    SetArea(area);
    if (OnArea)
        OnArea(area);
}

// ---- The window ------------------------------------------------------------------------------

const TSaneOptionInfo* TScannerSettingsWin::Option(const char* name) const {
    // An option that is inactive or cannot be set is treated as absent. The pointer leads into
    // options_ and is valid only while that list is unchanged.
    for (const TSaneOptionInfo& o : options_)
        if (o.Name == name && o.Active && o.Settable)
            return &o;
    return nullptr;
}

// Stored values take precedence over the device's current ones. The order of the steps matters:
// the signals of the area boxes are connected after their first values are set, because
// AreaChanged uses Preview, which is created further down.
TScannerSettingsWin::TScannerSettingsWin(const std::vector<TSaneOptionInfo>& options,
                                         const QByteArray& stored, TPreview preview, QWidget* owner)
    : QDialog(owner), options_(options), preview_(std::move(preview)) {
    setWindowTitle(QStringLiteral("Scanner"));
    const QMap<QString, QString> kept = ParseStored(stored);
    auto* columns = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    columns->addLayout(left);
    auto* form = new QFormLayout;
    left->addLayout(form);

    // Source, mode and resolution: the values the device offers.
    const std::pair<const char*, QComboBox**> lists[] = {{SANE_NAME_SCAN_SOURCE, &Source},
                                                         {SANE_NAME_SCAN_MODE, &Mode},
                                                         {SANE_NAME_SCAN_RESOLUTION, &Resolution}};
    for (const auto& [name, combo] : lists) {
        const TSaneOptionInfo* o = Option(name);
        if (o == nullptr)
            continue;
        const QStringList values = Offered(*o);
        if (values.isEmpty())
            continue;
        *combo = new QComboBox(this);
        (*combo)->setObjectName(QString::fromLatin1(name));
        (*combo)->addItems(values);
        // The same text form as in Offered is needed for the search to match. A stored value the
        // device no longer offers gives index -1, which becomes the first entry.
        const QString current =
            kept.value(QString::fromLatin1(name),
                       o->Kind == TSaneOptionInfo::String ? o->Value : Number(o->Value.toDouble()));
        (*combo)->setCurrentIndex(std::max<qsizetype>(0, values.indexOf(current)));
        form->addRow(o->Title + QLatin1Char(':'), *combo);
    }

    // The scan area, in millimetres, inside the bed the device reports.
    const TSaneOptionInfo* tlx = Option(SANE_NAME_SCAN_TL_X);
    const TSaneOptionInfo* tly = Option(SANE_NAME_SCAN_TL_Y);
    const TSaneOptionInfo* brx = Option(SANE_NAME_SCAN_BR_X);
    const TSaneOptionInfo* bry = Option(SANE_NAME_SCAN_BR_Y);
    // The area is offered only if all four corner options can be set. The upper limits of the
    // bottom right corner serve as the size of the bed; without them bedWidth_ is not set here,
    // and the preview is hidden at the end.
    if (tlx && tly && brx && bry && brx->HasRange && bry->HasRange && brx->Max > 0 &&
        bry->Max > 0) {
        bedWidth_ = brx->Max;
        bedHeight_ = bry->Max;
        auto* group = new QGroupBox(QStringLiteral("Scan area (mm)"), this);
        auto* area = new QFormLayout(group);
        auto spin = [&](const char* objectName, const QString& label, double max) {
            auto* box = new QDoubleSpinBox(group);
            box->setObjectName(QString::fromLatin1(objectName));
            // The box rounds what it is given to one decimal, so 216.07 is held as 216.1.
            box->setDecimals(1);
            box->setRange(0, max);
            area->addRow(label, box);
            return box;
        };
        AreaLeft = spin("AreaLeft", QStringLiteral("Left:"), bedWidth_);
        AreaTop = spin("AreaTop", QStringLiteral("Top:"), bedHeight_);
        AreaWidth = spin("AreaWidth", QStringLiteral("Width:"), bedWidth_);
        AreaHeight = spin("AreaHeight", QStringLiteral("Height:"), bedHeight_);
        const double l = kept.value(QStringLiteral("left"), tlx->Value).toDouble();
        const double t = kept.value(QStringLiteral("top"), tly->Value).toDouble();
        // The device knows corners, the stored text a size, so both are brought to corners first:
        // stored left 10 and width 100 give a right edge of 110. Without a stored width the
        // device's own right edge is used.
        const double r = kept.contains(QStringLiteral("width"))
                             ? l + kept.value(QStringLiteral("width")).toDouble()
                             : brx->Value.toDouble();
        const double b = kept.contains(QStringLiteral("height"))
                             ? t + kept.value(QStringLiteral("height")).toDouble()
                             : bry->Value.toDouble();
        AreaLeft->setValue(l);
        AreaTop->setValue(t);
        AreaWidth->setValue(std::max(0.0, r - l));
        AreaHeight->setValue(std::max(0.0, b - t));
        for (QDoubleSpinBox* box : {AreaLeft, AreaTop, AreaWidth, AreaHeight})
            connect(box, &QDoubleSpinBox::valueChanged, this, [this] { AreaChanged(); });
        left->addWidget(group);
    }

    // Brightness and contrast: the device's when it has them, else done to the pages.
    auto* levels = new QFormLayout;
    left->addLayout(levels);
    const std::pair<const char*, QSpinBox**> adjust[] = {{SANE_NAME_BRIGHTNESS, &Brightness},
                                                         {SANE_NAME_CONTRAST, &Contrast}};
    for (const auto& [name, box] : adjust) {
        *box = new QSpinBox(this);
        (*box)->setObjectName(QString::fromLatin1(name));
        (*box)->setRange(-100, 100);
        const TSaneOptionInfo* o = Option(name);
        // The spin box exists even when the device has no such option, so the later methods use
        // Brightness and Contrast without a null check. It then starts at 0 unless a level was
        // stored.
        const int32_t own = o && o->HasRange ? FromDevice(*o, o->Value.toDouble()) : 0;
        (*box)->setValue(kept.value(QString::fromLatin1(name), QString::number(own)).toInt());
        levels->addRow(std::strcmp(name, SANE_NAME_BRIGHTNESS) == 0 ? QStringLiteral("Brightness:")
                                                                    : QStringLiteral("Contrast:"),
                       *box);
    }

    auto* buttons = new QDialogButtonBox(this);
    // The action role keeps the window open on a click, whereas the accept and reject roles end it
    // through the two connections below.
    BntPreview = buttons->addButton(QStringLiteral("Preview"), QDialogButtonBox::ActionRole);
    BntScan = buttons->addButton(QStringLiteral("Scan"), QDialogButtonBox::AcceptRole);
    BntCancel = buttons->addButton(QDialogButtonBox::Cancel);
    BntScan->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(BntPreview, &QPushButton::clicked, this, [this] { BntPreviewClick(); });
    left->addStretch(1);
    left->addWidget(buttons);

    // The preview of the bed, on which the area is drawn.
    auto* right = new QVBoxLayout;
    columns->addLayout(right, 1);
    Preview = new TScanPreviewArea(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->SetBed(bedWidth_, bedHeight_);
    Preview->OnArea = [this](const QRectF& mm) { SetAreaFromPreview(mm); };
    right->addWidget(Preview, 1);
    PreviewNote = new QLabel(this);
    PreviewNote->setWordWrap(true);
    right->addWidget(PreviewNote);
    // The boxes were filled before they were connected, so the frame has to be brought up to date
    // once by hand.
    AreaChanged();
    if (Source)
        connect(Source, &QComboBox::currentTextChanged, this, [this] { SourceChanged(); });
    // Sets the state of the preview button for the source chosen at the start; BntPreview and
    // PreviewNote must exist by now.
    SourceChanged();
    if (bedWidth_ <= 0) {
        Preview->hide();
        BntPreview->hide();
    }
}

void TScannerSettingsWin::AreaChanged() {
    // While SetAreaFromPreview fills the boxes one by one, each change lands here, and without the
    // flag the preview would briefly show the new left edge with the old width.
    if (syncing_ || AreaLeft == nullptr)
        return;
    Preview->SetArea(
        QRectF(AreaLeft->value(), AreaTop->value(), AreaWidth->value(), AreaHeight->value()));
}

void TScannerSettingsWin::SetAreaFromPreview(const QRectF& mm) {
    if (AreaLeft == nullptr)
        return;
    syncing_ = true;
    AreaLeft->setValue(mm.left());
    AreaTop->setValue(mm.top());
    AreaWidth->setValue(mm.width());
    AreaHeight->setValue(mm.height());
    syncing_ = false;
    // Draws the area as the boxes hold it, rounded to 0.1 mm. TScanPreviewArea::SetArea does not
    // call OnArea, so this does not start another round.
    AreaChanged();
}

void TScannerSettingsWin::SourceChanged() {
    // A preview from a feeder would take a sheet through.
    const bool feeder = Source != nullptr && SaneSourceIsFeeder(Source->currentText());
    // Also called after a preview has come back, to enable the button again if the current source
    // allows it.
    BntPreview->setEnabled(!feeder && preview_ != nullptr && bedWidth_ > 0);
    PreviewNote->setText(feeder ? QStringLiteral("No preview from the document feeder.")
                                : QString());
}

void TScannerSettingsWin::BntPreviewClick() {
    if (!preview_ || !BntPreview->isEnabled())
        return;
    BntPreview->setEnabled(false);
    PreviewNote->setText(QStringLiteral("Scanning a preview..."));
    // The device scans elsewhere; the picture comes back when it is read.
    preview_([window = QPointer<TScannerSettingsWin>(this)](const QImage& picture) {
        // The window may have been destroyed while the device was scanning; the QPointer is then
        // null and the picture is dropped.
        if (!window)
            return;
        // A failed scan gives a null picture, which removes an earlier preview and leaves the bed
        // white.
        window->Preview->SetPicture(picture);
        // This sets the note anew, so the text about the result has to come after it.
        window->SourceChanged();
        window->PreviewNote->setText(
            picture.isNull() ? QStringLiteral("The preview could not be scanned.")
                             : QStringLiteral("Drag on the preview to choose the area."));
    });
}

// The choices as option names and texts for the device, limited to controls that exist. Inactive
// or fixed options are left out because Option did not find them when the window was built.
std::vector<std::pair<QByteArray, QString>> TScannerSettingsWin::DeviceValues() const {
    std::vector<std::pair<QByteArray, QString>> values;
    for (QComboBox* combo : {Source, Mode, Resolution})
        if (combo != nullptr)
            values.emplace_back(combo->objectName().toLatin1(), combo->currentText());
    if (AreaLeft != nullptr) {
        values.emplace_back(SANE_NAME_SCAN_TL_X, Number(AreaLeft->value()));
        values.emplace_back(SANE_NAME_SCAN_TL_Y, Number(AreaTop->value()));
        // Left and width are limited separately, so their sum can pass the edge: left 100 and
        // width 150 on a bed of 210 are sent as a right edge of 210.
        values.emplace_back(SANE_NAME_SCAN_BR_X,
                            Number(std::min(bedWidth_, AreaLeft->value() + AreaWidth->value())));
        values.emplace_back(SANE_NAME_SCAN_BR_Y,
                            Number(std::min(bedHeight_, AreaTop->value() + AreaHeight->value())));
    }
    for (const auto& [name, box] :
         {std::pair{SANE_NAME_BRIGHTNESS, Brightness}, std::pair{SANE_NAME_CONTRAST, Contrast}}) {
        const TSaneOptionInfo* o = Option(name);
        // The same condition as in PageBrightness and PageContrast. If it is changed here, it must
        // be changed there too, or a level would be applied twice or not at all.
        if (o != nullptr && o->HasRange)
            values.emplace_back(name, Number(ToDevice(*o, box->value())));
    }
    return values;
}

// 0 when the device does the work, since DeviceValues then sends the level; otherwise the level
// for AdjustScannedPage.
int32_t TScannerSettingsWin::PageBrightness() const {
    const TSaneOptionInfo* o = Option(SANE_NAME_BRIGHTNESS);
    return o != nullptr && o->HasRange ? 0 : Brightness->value();
}

int32_t TScannerSettingsWin::PageContrast() const {
    const TSaneOptionInfo* o = Option(SANE_NAME_CONTRAST);
    return o != nullptr && o->HasRange ? 0 : Contrast->value();
}

// Writes one "name=value" line per setting, in the form ParseStored reads. The names must match
// those the constructor looks up; for the lists both sides use the object name.
QByteArray TScannerSettingsWin::StoredSettings() const {
    QByteArray text;
    auto put = [&text](const char* name, const QString& value) {
        text += QByteArray(name) + '=' + value.toUtf8() + '\n';
    };
    for (QComboBox* combo : {Source, Mode, Resolution})
        if (combo != nullptr)
            put(combo->objectName().toLatin1().constData(), combo->currentText());
    if (AreaLeft != nullptr) {
        // Stored as position and size, as shown in the boxes, and not as the corners sent to the
        // device.
        put("left", Number(AreaLeft->value()));
        put("top", Number(AreaTop->value()));
        put("width", Number(AreaWidth->value()));
        put("height", Number(AreaHeight->value()));
    }
    // The levels are stored on the scale of -100 to 100, not in device units, so they keep their
    // meaning on a device with another range.
    put(SANE_NAME_BRIGHTNESS, QString::number(Brightness->value()));
    put(SANE_NAME_CONTRAST, QString::number(Contrast->value()));
    return text;
}

} // namespace orbipix
