/*
 * Draws the level counts of the viewer's picture as a bar chart and counts its distinct colours
 * when asked. The window makes a 24-bit source once in its constructor and hands it to the chart
 * box, which recounts when the picture or the channel kind changes; painting just reads the
 * finished counts. The colour count runs instead as a background job on the viewer's own picture.
 * While it runs the Close button is disabled, and that disabled state is the flag by which
 * closeEvent and done refuse to end the window. Size and channel come from the memory struct on
 * opening and go back into it once on closing.
 */
#include "editing/histogram/histogramwin.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "imaging/container/ieutils.h"
#include "imaging/processing/ieanalysis.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/backgroundjob.h"

namespace orbipix {
namespace {

constexpr int32_t kMaxWidth = 1024, kMaxHeight = 768;

// A 24-bit copy of any picture (the counts are made on 24-bit colour).
std::shared_ptr<TIEBitmap> Copy24(TIEBitmap& image) {
    auto copy = std::make_shared<TIEBitmap>();
    copy->Assign(&image);
    if (copy->PixelFormat() != ie24RGB)
        copy->ConvertToPixelFormat(ie24RGB);
    return copy;
}

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int64_t RoundEven(double v) {
    return int64_t(std::nearbyint(v));
}

} // namespace

std::shared_ptr<TIEBitmap> HistogramSourceOf(TIEBitmap& image) {
    const int32_t w = image.Width(), h = image.Height();
    // Both tests are strict, so a 1024 x 500 picture already takes the path below, which then
    // gives it 1024 x 500 again.
    if (w < kMaxWidth && h < kMaxHeight)
        return Copy24(image);
    int32_t nw, nh;
    // Compares the aspect ratios by cross-multiplying, in 64 bits so that large sides do not
    // overflow. For 4000 x 2000, 2048000 < 3072000, so the width becomes 1024 and the height 2000
    // * 1024 / 4000 = 512. For 3000 x 3000 the height is the limit and the result is 768 x 768.
    if (int64_t(h) * kMaxWidth < int64_t(w) * kMaxHeight) {
        nw = kMaxWidth;
        // At least one row is kept: 100000 x 10 would otherwise round to a height of 0.
        nh = int32_t(std::max<int64_t>(1, RoundEven(double(h) * kMaxWidth / std::max(w, 1))));
    } else {
        nh = kMaxHeight;
        nw = int32_t(std::max<int64_t>(1, RoundEven(double(w) * kMaxHeight / std::max(h, 1))));
    }
    // Nearest pixel, read straight from the picture: the viewer's image is never written.
    std::shared_ptr<TIEBitmap> source;
    TIEBitmap* from = &image;
    // `source` owns the converted copy and must live as long as `from` points into it.
    if (image.PixelFormat() != ie24RGB) {
        source = Copy24(image);
        from = source.get();
    }
    auto reduced = std::make_shared<TIEBitmap>(nw, nh, ie24RGB);
    // The source column of each target column is worked out once and reused for every row.
    // Rounding down keeps the index below w: with w = 4000 and nw = 1024, the last column 1023
    // reads 3996.
    std::vector<int32_t> columns(static_cast<size_t>(nw));
    for (int32_t x = 0; x < nw; ++x)
        columns[size_t(x)] = int32_t(int64_t(x) * w / nw);
    for (int32_t y = 0; y < nh; ++y) {
        const TRGB* in = from->Row<TRGB>(int32_t(int64_t(y) * h / nh));
        TRGB* out = reduced->Row<TRGB>(y);
        for (int32_t x = 0; x < nw; ++x)
            out[x] = in[columns[size_t(x)]];
    }
    return reduced;
}

// ---- the bar chart -------------------------------------------------------------------------

THistogramBox::THistogramBox(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
}

void THistogramBox::SetAttachedBitmap(std::shared_ptr<TIEBitmap> bitmap) {
    attached_ = std::move(bitmap);
    Recount();
}

void THistogramBox::SetKind(THistogramKind kind) {
    kind_ = kind;
    Recount();
}

// Without a picture, or with one that is empty or not 24-bit, the counts stay zero and the chart
// is drawn without bars.
void THistogramBox::Recount() {
    counts_.fill(0);
    if (attached_ && !attached_->IsEmpty() && attached_->PixelFormat() == ie24RGB) {
        THistogram table;
        ComputeHistogram(*attached_, table, 0, 0, attached_->Width(), attached_->Height(), nullptr,
                         true);
        for (size_t l = 0; l < 256; ++l) {
            const THistogramItem& i = table[l];
            switch (kind_) {
            case THistogramKind::Gray:
                counts_[l] = i.Gray;
                break;
            case THistogramKind::RGB:
                // The first cast makes the whole sum 64-bit, so three large counts cannot wrap
                // around.
                counts_[l] = uint64_t(i.R) + i.G + i.B;
                break;
            case THistogramKind::Red:
                counts_[l] = i.R;
                break;
            case THistogramKind::Green:
                counts_[l] = i.G;
                break;
            case THistogramKind::Blue:
                counts_[l] = i.B;
                break;
            }
        }
    }
    update();
}

QRect THistogramBox::Plot() const {
    const int32_t labels = fontMetrics().height() + 4;
    // The lower bound of 1 keeps the plot a valid rectangle when the widget is smaller than its
    // margins and labels.
    return QRect(8, 6, std::max(1, width() - 16), std::max(1, height() - 12 - labels));
}

void THistogramBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(192, 192, 192)); // silver
    const QRect plot = Plot();
    p.fillRect(plot, Qt::white);
    QColor bar = Qt::black;
    switch (kind_) {
    case THistogramKind::Gray:
        bar = Qt::black;
        break;
    case THistogramKind::RGB:
        bar = QColor(64, 64, 64);
        break;
    case THistogramKind::Red:
        bar = QColor(255, 0, 0);
        break;
    case THistogramKind::Green:
        bar = QColor(0, 160, 0);
        break;
    case THistogramKind::Blue:
        bar = QColor(0, 0, 255);
        break;
    }
    const uint64_t top = *std::max_element(counts_.begin(), counts_.end());
    // With no counts the loop is skipped, which also avoids dividing by zero below.
    if (top > 0)
        for (int32_t l = 0; l < 256; ++l) {
            if (counts_[size_t(l)] == 0)
                continue;
            // Neighbouring bars share their edge formula, so they leave no gaps. In a plot 500
            // wide, level 0 covers column 0 and level 1 covers columns 1 and 2. In a plot narrower
            // than 256, several levels fall on one column, and the one pixel minimum keeps each of
            // them drawn.
            const int32_t x1 = plot.left() + l * plot.width() / 256;
            const int32_t x2 = std::max(x1 + 1, plot.left() + (l + 1) * plot.width() / 256);
            // A level that occurs at all gets at least one pixel: 1 out of a top count of 1000 in
            // a plot 200 high gives 0.2 + 0.5, cut to 0 and raised to 1.
            const int32_t h = std::max<int32_t>(
                1, int32_t(double(counts_[size_t(l)]) / double(top) * plot.height() + 0.5));
            p.fillRect(QRect(x1, plot.bottom() + 1 - h, x2 - x1, h), bar);
        }
    p.setPen(Qt::black);
    for (int32_t l : {0, 64, 128, 192, 255}) {
        const int32_t x = plot.left() + l * plot.width() / 256;
        p.drawLine(x, plot.bottom() + 1, x, plot.bottom() + 3);
        const QString text = QString::number(l);
        const int32_t tw = fontMetrics().horizontalAdvance(text);
        // drawText takes the baseline, hence the added ascent. The clamp keeps the outer labels
        // inside the widget.
        p.drawText(std::clamp(x - tw / 2, 0, width() - tw),
                   plot.bottom() + 4 + fontMetrics().ascent(), text);
    }
}

// ---- the window ----------------------------------------------------------------------------

THistogramWin::THistogramWin(TImagoView* view, const QString& fileName, THistogramMemory* memory,
                             QWidget* owner)
    : QDialog(owner), view_(view), memory_(memory) {
    setWindowTitle(fileName.isEmpty() ? QStringLiteral("Histogram")
                                      : QStringLiteral("Histogram - ") + fileName);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    box_ = new THistogramBox(this);
    box_->setObjectName(QStringLiteral("HistogramBox1"));
    layout->addWidget(box_, 1);
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(36);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(5, 4, 5, 4);
    row->addWidget(new QLabel(QStringLiteral("Channel:"), bottom));
    combo_ = new QComboBox(bottom);
    combo_->setObjectName(QStringLiteral("ComboBox1"));
    // The order must match the kinds array in ComboBox1Change, and the index is also what the
    // memory keeps as Channel.
    combo_->addItems({QStringLiteral("Luminosity"), QStringLiteral("RGB"), QStringLiteral("Red"),
                      QStringLiteral("Green"), QStringLiteral("Blue")});
    row->addWidget(combo_);
    bntColors_ = new QPushButton(QStringLiteral("Number of Colors"), bottom);
    row->addWidget(bntColors_);
    lblColors_ = new QLabel(bottom);
    row->addWidget(lblColors_, 1);
    bntClose_ = new QPushButton(QStringLiteral("Close"), bottom);
    bntClose_->setAutoDefault(false);
    bntColors_->setAutoDefault(false);
    row->addWidget(bntClose_);
    layout->addWidget(bottom);

    const int32_t channel = memory_ ? memory_->Channel : 0;
    // Set before the signals are connected, so this does not reach the box; showEvent applies the
    // channel later.
    combo_->setCurrentIndex(channel >= 0 && channel <= 4 ? channel : 0);
    if (view_ && !view_->IsEmpty())
        box_->SetAttachedBitmap(HistogramSourceOf(*view_->IEBitmap()));
    connect(combo_, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(bntColors_, &QPushButton::clicked, this, [this] { BntNumOfColorsClick(); });
    connect(bntClose_, &QPushButton::clicked, this, &QDialog::reject);
}

void THistogramWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Size, place and channel are set on the first show; a later show of the same window keeps
    // what the user made of it.
    if (shown_)
        return;
    shown_ = true;
    const int32_t w = memory_ && memory_->ClientWidth > 0 ? memory_->ClientWidth : 516;
    const int32_t h = memory_ && memory_->ClientHeight > 0 ? memory_->ClientHeight : 280;
    resize(w, h);
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - QPoint(w / 2, h / 2));
    ComboBox1Change();
}

void THistogramWin::ComboBox1Change() {
    static constexpr THistogramKind kinds[] = {THistogramKind::Gray, THistogramKind::RGB,
                                               THistogramKind::Red, THistogramKind::Green,
                                               THistogramKind::Blue};
    // An index of -1, meaning no current entry, falls back to the first kind.
    const int32_t i = std::clamp(combo_->currentIndex(), 0, 4);
    box_->SetKind(kinds[i]);
}

void THistogramWin::BntNumOfColorsClick() {
    if (!view_ || view_->IsEmpty())
        return;
    bntColors_->setEnabled(false);
    bntClose_->setEnabled(false);
    lblColors_->setText(QStringLiteral("Calculating..."));
    setCursor(Qt::WaitCursor);
    // The full picture is counted on a worker; the window keeps answering and cannot close
    // before the worker is done with the viewer's picture.
    auto* job = new TBackgroundJob(this);
    // Shared by both lambdas, so the result outlives the worker's lambda and can be read by the
    // finishing one.
    auto count = std::make_shared<int64_t>(0);
    TIEBitmap* image = view_->IEBitmap();
    // The window is modal and cannot close while the count runs: the picture and its
    // selection stay as they are until the worker is done.
    const TIEMask* mask = view_->Selected() ? &view_->Mask() : nullptr;
    job->Start(
        [image, mask, count](TBackgroundJob&) {
            if (image->PixelFormat() == ie1g) {
                *count = 2;
            } else if (image->PixelFormat() == ie24RGB) {
                *count = CountColors(*image, 0, 0, image->Width(), image->Height(), mask);
            } else {
                // Converting a local copy leaves the viewer's picture in its own format, at the
                // cost of a second full picture in memory during the count.
                TIEBitmap copy;
                copy.Assign(image);
                copy.ConvertToPixelFormat(ie24RGB);
                *count = CountColors(copy, 0, 0, copy.Width(), copy.Height(), mask);
            }
        },
        [this, job, count](bool) {
            unsetCursor();
            if (job->Error().isEmpty())
                lblColors_->setText(QLocale().toString(qlonglong(*count)) +
                                    QStringLiteral(" colors"));
            bntColors_->setEnabled(true);
            bntClose_->setEnabled(true);
            // The finishing lambda is run for this very job, so deletion is put off until control
            // returns to the event loop.
            job->deleteLater();
        });
}

// Closing by the title bar gets here twice, from closeEvent and again from done, because
// QDialog::closeEvent calls reject. The flag lets the first call store the values and makes the
// second do nothing.
void THistogramWin::Remember() {
    if (remembered_ || !memory_)
        return;
    remembered_ = true;
    memory_->ClientWidth = width();
    memory_->ClientHeight = height();
    memory_->Channel = combo_->currentIndex();
}

void THistogramWin::closeEvent(QCloseEvent* event) {
    if (!bntClose_->isEnabled()) {
        event->ignore();
        return;
    }
    Remember();
    QDialog::closeEvent(event);
}

// Escape and the Close button reach this through reject without a close event, so the check and
// the saving are needed here as well as in closeEvent.
void THistogramWin::done(int result) {
    if (!bntClose_->isEnabled())
        return; // the colour count still reads the picture
    Remember();
    QDialog::done(result);
}

} // namespace orbipix
