/*
 * Converts between a preset's text line, the editor's colours and width, and a small picture, and
 * runs the modal window that edits them. The window keeps its three colours in colours_ and the
 * width in its spin box; a colour pick or a width change repaints the preview through
 * Color1PaintBoxPaint. The list code decides which values have visible controls, which go into the
 * line and which are drawn, so those choices must stay in step. RunPresetEditor ties the round
 * together: build, run, then read the values only if OK was pressed.
 */
#include "drawing/widgets/preseteditor.h"

#include <algorithm>

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/textkeys.h"
#include "drawing/settings/colorpresets.h"
#include "ui/controls/myspinedit.h"

namespace orbipix {
namespace {

// TColor holds red in its lowest byte, then green, then blue: 0x0000FF gives red 255, green 0,
// blue 0. Bits above the lowest 24 are dropped.
QColor ToQColor(TColor c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor FromQColor(const QColor& c) {
    return RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

// Codes listed here keep their second colour in C2 and have no third one. Reading, writing,
// drawing and the window layout all ask this test, so a code added here changes all four together.
bool IsFilledShape(int32_t code) {
    return code == plcShape || code == plcShapeRound || code == plcEllipse;
}

// For these codes C1 colours the text and C3 its outline; C2 is neither shown in the window nor
// written to the line.
bool IsTextAlongLine(int32_t code) {
    return code == plcTextAlongLine || code == plcTextPage;
}

// The default picker. An invalid QColor is how the Qt dialog reports a cancel, and it becomes
// nullopt so that PickInto leaves the old colour alone.
std::optional<TColor> DialogColour(QWidget* owner, TColor current) {
    const QColor chosen = QColorDialog::getColor(ToQColor(current), owner);
    if (!chosen.isValid())
        return std::nullopt;
    return FromQColor(chosen);
}

QPushButton* MakeColourBox(QWidget* parent, const char* name, const QString& hint) {
    auto* box = new QPushButton(parent);
    box->setObjectName(QLatin1String(name));
    box->setToolTip(hint);
    box->setFixedHeight(ScaleByDPI(22));
    return box;
}

} // namespace

// The length of the line, not its content, tells the formats apart. A line that cannot be parsed
// gives the defaults: three whites and width 0.
TPresetEditorValues PresetEditorValuesOfLine(const QString& line, int32_t listCode) {
    TPresetEditorValues v;
    const std::optional<TPresetFields> f = ParsePresetLine(line);
    if (!f)
        return v;
    v.C1 = f->First;
    v.Width = f->Width;
    if (line.size() == 19) {
        v.C2 = f->Second;
        v.C3 = f->Text;
    } else if (line.size() == 13) {
        // A two-colour line has one slot for two meanings, and the list code picks it: with a
        // second colour of red, a filled shape gets C2 red and C3 black, another code gets C2
        // black and C3 red. PresetEditorLine must take the colour from the same field.
        v.C2 = IsFilledShape(listCode) ? f->Second : clBlack;
        v.C3 = IsFilledShape(listCode) ? clBlack : f->Second;
    } else {
        // Any other length counts as a line without a width, so whatever the parser put in Width
        // is replaced by 0.
        v.Width = 0;
    }
    return v;
}

// The inverse of PresetEditorValuesOfLine for the fields that the list code uses; the others are
// lost. Text along a line and plain lines write C1 and C3, filled shapes C1 and C2, a highlight C1
// alone, and the remaining codes all three. A width of 14 is written as 10 and one of -2 as 0.
QString PresetEditorLine(int32_t listCode, const TPresetEditorValues& values) {
    const int32_t w = std::clamp(values.Width, 0, 10);
    if (IsTextAlongLine(listCode) || listCode == plcLine)
        return MakePresetLine2(values.C1, values.C3, w);
    if (IsFilledShape(listCode))
        return MakePresetLine2(values.C1, values.C2, w);
    if (listCode == plcHighlight)
        return QString::fromLatin1(ColorToHexRGB(values.C1));
    return MakePresetLine3(values.C1, values.C2, values.C3, w);
}

// Replaces bitmap with a new image, wider than it is high by the scaled 10 pixels. The second
// colour handed on is the one that PresetEditorLine would write for the code, so the picture
// agrees with the stored line.
void DrawPresetEditorPicture(int32_t listCode, const TPresetEditorValues& values, QImage& bitmap,
                             int32_t size, TColor background, int32_t penFactor) {
    const int32_t w = std::clamp(values.Width, 0, 10);
    bitmap = QImage(size, size - ScaleByDPI(10), QImage::Format_RGB888);
    if (IsTextAlongLine(listCode) || listCode == plcLine)
        DrawPresetPicture(listCode, values.C1, bitmap, size, w, background, clWhite, values.C3,
                          penFactor);
    else if (IsFilledShape(listCode))
        DrawPresetPicture(listCode, values.C1, bitmap, size, w, background, clWhite, values.C2,
                          penFactor);
    else if (listCode == plcHighlight)
        DrawPresetPicture(listCode, values.C1, bitmap, size, w, background, values.C3, values.C2,
                          penFactor);
    else
        // Text boxes and callouts keep the width digit in the line and draw it scaled.
        DrawPresetPicture(listCode, values.C1, bitmap, size, w * penFactor, background, values.C3,
                          values.C2, penFactor);
}

// The order matters: controls are created first, then captions and visibility follow the list
// code, and the change handlers come last, followed by the first paint of the preview.
TPresetEditor::TPresetEditor(QWidget* board, int32_t listCode, TPresetEditMode mode,
                             const TPresetEditorValues& start, int32_t penFactor,
                             TColorPicker picker)
    : QDialog(board), listCode_(listCode), penFactor_(penFactor),
      picker_(picker ? std::move(picker) : TColorPicker(DialogColour)), colours_{start.C1, start.C2,
                                                                                 start.C3} {
    const QString caption = mode == pemInsert ? QStringLiteral("Insert")
                            : mode == pemEdit ? QStringLiteral("Edit")
                                              : QStringLiteral("Add");
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* label108 = new QLabel(QStringLiteral("Color:"), this);
    auto* label109 = new QLabel(QStringLiteral("Border:"), this);
    auto* label111 = new QLabel(QStringLiteral("Text Color:"), this);
    auto* label112 = new QLabel(QStringLiteral("Preview"), this);
    c1_ = MakeColourBox(this, "Color1C1", QStringLiteral("Border Color"));
    c2_ = MakeColourBox(this, "Color1C2", QStringLiteral("Background Color"));
    c3_ = MakeColourBox(this, "Color1C3", QStringLiteral("Text Color"));
    weight_ = new TMySpinEdit(this);
    weight_->setObjectName(QStringLiteral("Color1Weight"));
    weight_->setToolTip(QStringLiteral("Border Width"));
    weight_->SetMinValue(0);
    weight_->SetMaxValue(10);
    // The start width is forced into the box's range. OnChange is not assigned yet, which matters
    // because its handler draws into paintBox_, created just below.
    weight_->SetValue(std::clamp(start.Width, 0, 10));
    paintBox_ = new QLabel(this);
    paintBox_->setObjectName(QStringLiteral("Color1PaintBox"));
    paintBox_->setFixedSize(ScaleByDPI(90), ScaleByDPI(62));
    paintBox_->setAlignment(Qt::AlignCenter);
    ok_ = new QPushButton(mode == pemEdit ? QStringLiteral("Update") : caption, this);
    ok_->setObjectName(QStringLiteral("BntColor1OK"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("BntColor1Cancel"));

    // The boxes each list code shows, and what they stand for there.
    bool showC2 = false;
    bool showSecondRow = true;
    if (IsTextAlongLine(listCode)) {
        c1_->setToolTip(QStringLiteral("Text Color"));
        label109->setText(QStringLiteral("Outline:"));
        weight_->setToolTip(QStringLiteral("Outline Width"));
        label111->setText(QStringLiteral("Outline Color:"));
        c3_->setToolTip(QStringLiteral("Outline Color"));
    } else if (listCode == plcLine || listCode == plcHighlight) {
        c1_->setToolTip(listCode == plcLine ? QStringLiteral("Line Color")
                                            : QStringLiteral("Highlight Color"));
        showSecondRow = false;
    } else if (IsFilledShape(listCode)) {
        showC2 = true;
        weight_->setToolTip(QStringLiteral("Border Width"));
    } else {
        showC2 = true;
    }
    // Filled shapes keep the border row but lose the third one, as they have no text colour. A
    // line or highlight loses both rows.
    const bool showC3 = showSecondRow && !IsFilledShape(listCode);

    auto* grid = new QGridLayout;
    grid->addWidget(label108, 0, 0);
    auto* firstRow = new QHBoxLayout;
    firstRow->addWidget(c1_);
    firstRow->addWidget(c2_);
    grid->addLayout(firstRow, 0, 1);
    grid->addWidget(label109, 1, 0);
    grid->addWidget(weight_, 1, 1, Qt::AlignLeft);
    grid->addWidget(label111, 2, 0);
    grid->addWidget(c3_, 2, 1);
    grid->addWidget(label112, 0, 2, Qt::AlignHCenter);
    grid->addWidget(paintBox_, 1, 2, 2, 1);
    c2_->setVisible(showC2);
    label109->setVisible(showSecondRow);
    weight_->setVisible(showSecondRow);
    label111->setVisible(showC3);
    c3_->setVisible(showC3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(ScaleByDPI(10), ScaleByDPI(10), ScaleByDPI(10), ScaleByDPI(10));
    layout->addLayout(grid);
    layout->addLayout(buttons);

    ShowSwatch(c1_, colours_[0]);
    ShowSwatch(c2_, colours_[1]);
    ShowSwatch(c3_, colours_[2]);
    // Each handler passes its element of colours_ by reference, so PickInto updates the very value
    // that Values() returns later.
    connect(c1_, &QPushButton::clicked, this, [this] { PickInto(c1_, colours_[0]); });
    connect(c2_, &QPushButton::clicked, this, [this] { PickInto(c2_, colours_[1]); });
    connect(c3_, &QPushButton::clicked, this, [this] { PickInto(c3_, colours_[2]); });
    weight_->OnChange = [this](QObject*) { Color1PaintBoxPaint(); };
    // The flag is set here and nowhere else, so closing the window by Cancel, Escape or its title
    // bar leaves Confirmed() false.
    connect(ok_, &QPushButton::clicked, this, [this] {
        confirmed_ = true;
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    Color1PaintBoxPaint();
}

// Includes the colours whose boxes are hidden, and gives the width as the spin box reports it,
// without a clamp.
TPresetEditorValues TPresetEditor::Values() const {
    return {colours_[0], colours_[1], colours_[2], weight_->Value()};
}

void TPresetEditor::ShowSwatch(QPushButton* box, TColor colour) {
    QPixmap swatch(ScaleByDPI(40), ScaleByDPI(12));
    swatch.fill(ToQColor(colour));
    box->setIcon(QIcon(swatch));
    box->setIconSize(swatch.size());
}

// On a cancelled pick nothing changes. Otherwise the colour is stored before the repaint, because
// the preview reads it back through Values().
void TPresetEditor::PickInto(QPushButton* box, TColor& colour) {
    if (const std::optional<TColor> chosen = picker_(this, colour)) {
        colour = *chosen;
        ShowSwatch(box, colour);
        Color1PaintBoxPaint();
    }
}

void TPresetEditor::Color1PaintBoxPaint() {
    // The preview is drawn over the window's own background colour, so it has to be painted again
    // to follow a changed palette.
    const TColor panel = FromQColor(palette().color(QPalette::Window));
    DrawPresetEditorPicture(listCode_, Values(), preview_, PresetPictureSize(), panel, penFactor_);
    paintBox_->setPixmap(QPixmap::fromImage(preview_));
}

std::optional<TPresetEditorValues> RunPresetEditor(QWidget* board, int32_t listCode,
                                                   TPresetEditMode mode,
                                                   const TPresetEditorValues& start,
                                                   int32_t penFactor,
                                                   TPresetEditor::TColorPicker picker) {
    TPresetEditor editor(board, listCode, mode, start, penFactor, std::move(picker));
    editor.exec();
    if (!editor.Confirmed())
        return std::nullopt;
    // The editor is a local object, so its controls can still be read after exec() returns. The
    // clamp repeats the 0..10 limit for callers that use the width without going through
    // PresetEditorLine.
    TPresetEditorValues values = editor.Values();
    values.Width = std::clamp(values.Width, 0, 10);
    return values;
}

} // namespace orbipix
