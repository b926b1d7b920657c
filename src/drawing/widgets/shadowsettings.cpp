/*
 * Edits a shadow's two offsets, blur and darkness in a fixed-size modal window. Darkness has two
 * controls, a slider and a number box, which follow each other only after the window has been
 * shown and ready_ is set; code that sets darkness earlier must set both. EditShadowValues drives
 * the whole round: it loads the values and the two tags, runs the window and writes the values
 * back only after OK. The tags affect nothing but what Reset fills in.
 */
#include "drawing/widgets/shadowsettings.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "common/dpiscale.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

// The range goes in before the value, so the limits are already in place when SetValue is called.
TMySpinEdit* MakeSpin(QWidget* parent, const char* name, int32_t min, int32_t max, int32_t value) {
    auto* spin = new TMySpinEdit(parent);
    spin->setObjectName(QLatin1String(name));
    spin->SetMinValue(min);
    spin->SetMaxValue(max);
    spin->SetValue(value);
    return spin;
}

QLabel* MakeLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

TShadowSettings::TShadowSettings(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Shadow Settings"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    // Both offsets run from -30 to 30 and the blur from 0 to 30. The starting numbers here stand
    // only until LoadValues replaces them.
    hdValue_ = MakeSpin(panel, "HDValue", -30, 30, 3);
    vdValue_ = MakeSpin(panel, "VDValue", -30, 30, 3);
    bValue_ = MakeSpin(panel, "BValue", 0, 30, 4);
    intensitySlider_ = new TTolvexTrackBar(Qt::Horizontal, panel);
    intensitySlider_->setObjectName(QStringLiteral("IntensitySlider"));
    intensitySlider_->SetMin(0);
    intensitySlider_->SetMax(100);
    intensitySlider_->SetLineSize(10);
    intensitySlider_->setTickInterval(10);
    intensitySlider_->setTickPosition(QSlider::NoTicks);
    intensitySlider_->SetPosition(100);
    // The filter takes over the slider's wheel events to give them a fixed step.
    intensitySlider_->installEventFilter(this);
    intensityEdit_ = MakeSpin(panel, "IntensityEdit", 0, 100, 100);
    intensityEdit_->LinkedTrackBar = intensitySlider_;

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(ScaleByDPI(10), ScaleByDPI(10), ScaleByDPI(10), ScaleByDPI(10));
    grid->addWidget(MakeLabel(panel, QStringLiteral("Horizontal Depth:")), 0, 0);
    grid->addWidget(hdValue_, 0, 1);
    grid->addWidget(MakeLabel(panel, QStringLiteral("Vertical Depth:")), 1, 0);
    grid->addWidget(vdValue_, 1, 1);
    grid->addWidget(MakeLabel(panel, QStringLiteral("Blur:")), 2, 0);
    grid->addWidget(bValue_, 2, 1);
    grid->addWidget(MakeLabel(panel, QStringLiteral("Darkness:")), 3, 0);
    auto* darkness = new QHBoxLayout;
    darkness->addWidget(intensitySlider_, 1);
    darkness->addWidget(intensityEdit_);
    grid->addLayout(darkness, 3, 1, 1, 2);
    grid->setColumnStretch(2, 1);

    bntReset_ = new QPushButton(QStringLiteral("Reset"), this);
    bntReset_->setObjectName(QStringLiteral("BntReset"));
    bntOK_ = new QPushButton(QStringLiteral("OK"), this);
    bntOK_->setObjectName(QStringLiteral("BntOK"));
    bntOK_->setDefault(true);
    bntCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    bntCancel_->setObjectName(QStringLiteral("BntCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bntReset_);
    buttons->addStretch(1);
    buttons->addWidget(bntOK_);
    buttons->addWidget(bntCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);
    setFixedSize(ScaleByDPI(312), ScaleByDPI(198));

    connect(intensitySlider_, &QSlider::valueChanged, this, [this] { IntensitySliderChange(); });
    intensityEdit_->OnChange = [this](QObject*) { IntensityEditChange(); };
    connect(bntReset_, &QPushButton::clicked, this, [this] { BntResetClick(); });
    connect(bntOK_, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(bntCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Sets the slider and the box separately, because before the first show neither passes its value
// on to the other.
void TShadowSettings::LoadValues(const ShadowValues& values) {
    hdValue_->SetValue(values.OffsetX);
    vdValue_->SetValue(values.OffsetY);
    bValue_->SetValue(values.Blur);
    intensitySlider_->SetPosition(values.Darkness);
    intensityEdit_->SetValue(values.Darkness);
}

// Darkness is read from the slider, not the box, so any code that changes the box has to bring the
// slider along.
void TShadowSettings::StoreValues(ShadowValues& values) const {
    values.OffsetX = hdValue_->Value();
    values.OffsetY = vdValue_->Value();
    values.Blur = bValue_->Value();
    values.Darkness = intensitySlider_->Position();
}

void TShadowSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget()) {
        const QRect frame = owner->window()->frameGeometry();
        // Centres on the owner's top-level window, frame included: with its centre at (800, 450)
        // and a size of 312 by 198, the corner goes to (644, 351). Without an owner the position
        // is left alone.
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    // Cleared on each show, so an earlier OK cannot count for a later run of the same window.
    accepted_ = false;
    ready_ = true;
}

bool TShadowSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == intensitySlider_ && event->type() == QEvent::Wheel) {
        // Only the direction of the wheel counts, not its distance: from 40, any upward event asks
        // for 50 and any downward one for 30. A purely horizontal event moves nothing but is still
        // consumed.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0)
            intensitySlider_->SetPosition(intensitySlider_->Position() + (delta > 0 ? 10 : -10));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Together with IntensityEditChange this keeps the two controls equal. The comparison ends the
// exchange: moving the slider to 90 sets the box to 90, whose handler then finds both equal and
// stops.
void TShadowSettings::IntensitySliderChange() {
    if (ready_ && intensityEdit_->Value() != intensitySlider_->Position())
        intensityEdit_->SetValue(intensitySlider_->Position());
}

void TShadowSettings::IntensityEditChange() {
    if (ready_ && intensitySlider_->Position() != intensityEdit_->Value())
        intensitySlider_->SetPosition(intensityEdit_->Value());
}

// Fills the controls without closing the window, so Cancel still discards the result. The small
// reset tag gives offsets 1 and blur 2, any other tag offsets 2 and blur 3. Darkness takes tag_ if
// it is 60, 85 or 100; a tag of 70, for example, gives 80.
void TShadowSettings::BntResetClick() {
    const int32_t offset = resetTag_ == kShadowResetSmallTag ? 1 : 2;
    hdValue_->SetValue(offset);
    vdValue_->SetValue(offset);
    bValue_->SetValue(offset + 1);
    const int32_t darkness = tag_ == 60 || tag_ == 85 || tag_ == 100 ? tag_ : 80;
    intensityEdit_->SetValue(darkness);
    // The slider follows the box only once the window is up; Reset must hold either way.
    intensitySlider_->SetPosition(darkness);
}

void TShadowSettings::BntOKClick() {
    // Set before accept() ends the modal loop, since EditShadowValues asks for this flag and not
    // for the result of exec().
    accepted_ = true;
    accept();
}

} // namespace orbipix

namespace orbipix {

// Returns true only after OK. On any other way of closing, values is left exactly as the caller
// passed it.
bool EditShadowValues(QWidget* board, ShadowValues& values, int32_t darknessTag, int32_t resetTag) {
    TShadowSettings dialog(board);
    dialog.LoadValues(values);
    // Both tags must be in place before exec(), as the Reset button reads them while the window is
    // open.
    dialog.SetTag(darknessTag);
    dialog.SetResetTag(resetTag);
    dialog.exec();
    if (!dialog.Accepted())
        return false;
    dialog.StoreValues(values);
    return true;
}

} // namespace orbipix
