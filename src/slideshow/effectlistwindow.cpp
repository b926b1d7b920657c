/*
 * Lets the user tick slide show transitions and choose a duration, while a small view plays the
 * highlighted effect between two pictures. The constructor builds the widgets and loads the
 * pictures; each showing then takes the ticks and the duration from the settings and starts a
 * single-shot timer. Tick swaps the picture through ShowSample and starts the timer again. Choices
 * stay in the widgets until Store, which OK calls, so those dropped by Cancel are replaced from
 * the settings at the next showing.
 */
#include "slideshow/effectlistwindow.h"

#include <cmath>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "imaging/view/ietransitioneffects.h"
#include "imaging/view/imagoview.h"
#include "slideshow/slideeffects.h"
#include "slideshow/slideprepare.h"

namespace orbipix {
namespace {

// Stand-ins for sample photographs that cannot be read: a sunset-like gradient with a disc, and
// a cool one with bars.
QImage DrawnSample(int which) {
    QImage image(160, 120, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 120);
    gradient.setColorAt(0, which == 0 ? QColor(250, 170, 60) : QColor(40, 90, 170));
    gradient.setColorAt(1, which == 0 ? QColor(120, 30, 60) : QColor(10, 160, 140));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(which == 0 ? QColor(255, 240, 180) : QColor(240, 240, 250));
    // The bars start at x = 12, 48, 84, 120 and 156, with their tops stepping down from 33 to 69.
    // The last one is cut by the right and bottom edges.
    if (which == 0)
        painter.drawEllipse(QPoint(110, 50), 22, 22);
    else
        for (int x = 12; x < 160; x += 36)
            painter.drawRect(x, 30 + x / 4, 14, 60);
    return image;
}

} // namespace

QString TForEffectList::SampleFolder;

QString EffectSampleFolder(const QString& programFolder) {
    const QDir program(programFolder);
    // The folder beside the program wins over the installed one. Only the first photograph is
    // looked for; if the second is missing, LoadSamples draws it.
    for (const QString& candidate : {program.filePath(QStringLiteral("samples")),
                                     program.filePath(QStringLiteral("../share/orbipix/samples"))})
        if (QFileInfo(candidate + QStringLiteral("/effectsample1.jpg")).isFile())
            return QDir::cleanPath(candidate);
    return {};
}

QString EffectItemCaption(int32_t number) {
    // Effect 1 has a fixed caption; the others take the name of the transition type their number
    // maps to.
    const QString name = number == 1 ? QStringLiteral("Fade In and Out")
                                     : IETransitionEffectName(EffectNumberToTransitionType(number));
    return QString::number(number) + QLatin1Char(':') + name;
}

int32_t PreviewDurationMs(int32_t transitionType, int32_t durationItem) {
    // Items 0 to 4 become steps -2 to 2 around 1200 ms: 200 to 2200 ms for the cross dissolve, 400
    // to 2000 ms for the rest. An index of -1, nothing chosen, counts as the shortest.
    const int32_t t = std::clamp(durationItem, 0, 4) - 2;
    return transitionType == iettCrossDissolve ? t * 500 + 1200 : t * 400 + 1200;
}

TForEffectList::TForEffectList(TProgramSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("ForEffectList"));
    setWindowTitle(QStringLiteral("Transitional Effects Selection"));
    // A factory that is already set is kept.
    if (!IETransitionFactory)
        InstallTransitionEngine();
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Transitional Effects List:"), this), 0, 0);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("EList"));
    list_->setFixedSize(348, 377);
    // Effect n sits in row n - 1. PreviewEffect, LoadChecks and Store all convert by this rule, so
    // the list must stay unsorted and without extra rows.
    for (int32_t n = 1; n <= kSlideEffectCount; ++n) {
        auto* item = new QListWidgetItem(EffectItemCaption(n), list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    grid->addWidget(list_, 1, 0, 6, 1);
    grid->addWidget(new QLabel(QStringLiteral("Effect Duration:"), this), 0, 1);
    duration_ = new QComboBox(this);
    duration_->setObjectName(QStringLiteral("TransitionalTime"));
    duration_->addItems({QStringLiteral("1:Shortest"), QStringLiteral("2:Shorter"),
                         QStringLiteral("3:Medium"), QStringLiteral("4:Longer"),
                         QStringLiteral("5:Longest")});
    grid->addWidget(duration_, 1, 1);
    auto* tips = new QLabel(QStringLiteral("Tips:\n1:Click on an effect to preview it in the "
                                           "window below\n2:Check the effects you want to use "
                                           "in the slideshows\n3:Uncheck if unwanted \n4:Click "
                                           "OK button to save the settings"),
                            this);
    tips->setObjectName(QStringLiteral("TextTips"));
    tips->setWordWrap(true);
    grid->addWidget(tips, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Preview:"), this), 3, 1);
    preview_ = new TImagoView(this);
    preview_->setObjectName(QStringLiteral("PicShow"));
    preview_->SetBorderStyle(bsNone);
    // Scaled by the screen's DPI like the samples, so that a 160 x 120 picture fills the view.
    preview_->setFixedSize(ScaleByDPI(160), ScaleByDPI(120));
    preview_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->addWidget(preview_, 4, 1);
    auto* buttons = new QHBoxLayout();
    auto addButton = [&](const char* name, const QString& text, auto handler) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Buttons in a QDialog are auto-default, so a focused one would take the Enter key. With
        // that off, Enter goes to OK, the one made default below.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
        return b;
    };
    addButton("BntAll", QStringLiteral("All"), [this] { CheckAll(true); });
    addButton("BntNone", QStringLiteral("None"), [this] { CheckAll(false); });
    addButton("BntDefault", QStringLiteral("Default"), [this] { CheckDefault(); });
    addButton("BntOK", QStringLiteral("OK"), [this] {
        Store();
        accept();
    })->setDefault(true);
    addButton("BntCancel", QStringLiteral("Cancel"), [this] { reject(); });
    grid->addLayout(buttons, 7, 0, 1, 2);
    LoadSamples();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

// The photographs are read by their content and brought to the screen's DPI; one that cannot be
// read is drawn instead.
void TForEffectList::LoadSamples() {
    const QString folder = SampleFolder.isEmpty()
                               ? EffectSampleFolder(QCoreApplication::applicationDirPath())
                               : SampleFolder;
    const int32_t dpi = ScreenDPI();
    for (int i = 0; i < 2; ++i) {
        QImage photo;
        if (!folder.isEmpty()) {
            // The size is asked for before the pixels are decoded, so an oversized picture is
            // turned down without reading it whole. An unknown size is turned down too.
            QImageReader reader(folder + QStringLiteral("/effectsample%1.jpg").arg(i + 1));
            reader.setDecideFormatFromContent(true);
            // The two are small: anything larger is not one of them.
            if (reader.size().isValid() && reader.size().width() <= 1024 &&
                reader.size().height() <= 1024)
                photo = reader.read();
        }
        if (photo.isNull())
            photo = DrawnSample(i);
        // At 144 DPI a 160 x 120 picture becomes 240 x 180; at 96 it keeps its size and the
        // resampling is skipped. If resampling fails, the unscaled picture is used.
        const QSize size(int(std::nearbyint(photo.width() * dpi / 96.0)),
                         int(std::nearbyint(photo.height() * dpi / 96.0)));
        if (dpi != 96 && !size.isEmpty())
            if (QImage scaled = ResampleImage(photo, size, rfLanczos1); !scaled.isNull())
                photo = std::move(scaled);
        samples_[i] = photo.convertToFormat(QImage::Format_RGB888);
    }
}

// Without a highlighted row currentRow is -1 and the result is 0, which ShowSample takes as no
// transition.
int32_t TForEffectList::PreviewEffect() const {
    const int row = list_->currentRow();
    return row >= 0 && row < kSlideEffectCount ? EffectNumberToTransitionType(row + 1) : 0;
}

void TForEffectList::LoadChecks() {
    // Cleared first, so that ticks from an earlier showing that were not stored do not remain. The
    // loop relies on numbers from 1 to kSlideEffectCount, since item returns null for a row
    // outside the list.
    CheckAll(false);
    for (int32_t n : ParseEffectList(settings_.SS_EffectList()))
        list_->item(n - 1)->setCheckState(Qt::Checked);
}

void TForEffectList::CheckAll(bool on) {
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TForEffectList::CheckDefault() {
    // The default is effect 1 alone.
    CheckAll(false);
    list_->item(0)->setCheckState(Qt::Checked);
}

void TForEffectList::Store() {
    // Filled in row order, so the numbers come out ascending and without duplicates; with nothing
    // ticked, an empty list is formatted.
    std::vector<int32_t> numbers;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            numbers.push_back(i + 1);
    settings_.SetSS_EffectList(FormatEffectList(numbers));
    // The settings hold -2 to 2 where the combo box has 0 to 4, so 3:Medium is stored as 0. With
    // nothing selected the stored duration is left alone.
    if (duration_->currentIndex() >= 0)
        settings_.SetSS_TransitionalTime(duration_->currentIndex() - 2);
}

void TForEffectList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Nothing highlighted at first: the list would take its first item along with the focus.
    duration_->setFocus();
    list_->setCurrentRow(-1);
    LoadChecks();
    const int32_t stored = settings_.SS_TransitionalTime();
    // The reverse of the shift in Store; a stored value outside -2 to 2 shows as Medium.
    duration_->setCurrentIndex(stored >= -2 && stored <= 2 ? stored + 2 : 2);
    phase_ = 1;
    // No row is highlighted at this point, so the first picture appears without a transition
    // despite the argument.
    ShowSample(true);
    timer_.start(2000);
}

void TForEffectList::ShowSample(bool withTransition) {
    const int32_t effect = withTransition ? PreviewEffect() : 0;
    // Has to come while the old picture is still in the view, before Assign replaces it;
    // RunTransition follows once the new one is in place.
    if (effect > 0)
        preview_->PrepareTransition();
    // Drawn at the top-left corner of a bitmap of the preview's size.
    QImage scratch(preview_->viewport()->size(), QImage::Format_RGB888);
    // Black shows wherever the sample is smaller than the view; a larger sample is cut at the
    // right and bottom.
    scratch.fill(Qt::black);
    // The temporary painter ends with this statement, so it no longer holds scratch when the view
    // is given it.
    QPainter(&scratch).drawImage(0, 0, samples_[phase_ - 1]);
    preview_->Assign(scratch);
    preview_->Update();
    if (effect > 0) {
        // An effect needs a duration, so an empty selection becomes Medium, visibly in the combo
        // box too.
        if (duration_->currentIndex() < 0)
            duration_->setCurrentIndex(2);
        preview_->RunTransition(effect, PreviewDurationMs(effect, duration_->currentIndex()));
    }
}

void TForEffectList::Tick() {
    // The longest effects last more than the 1500 ms between ticks. One still running is left to
    // finish, and the same picture stays until a later tick.
    if (preview_->IsTransitionRunning()) {
        timer_.start(1500);
        return;
    }
    // Guards against a second tick arriving while ShowSample is still at work. It need not restart
    // the timer, as the outer call does so when it gets back.
    if (busy_)
        return;
    busy_ = true;
    phase_ = phase_ == 1 ? 2 : 1;
    ShowSample(true);
    timer_.start(1500);
    busy_ = false;
}

} // namespace orbipix
