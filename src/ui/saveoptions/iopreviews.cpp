/*
 * Runs the modal window that edits the save options of one image format and shows the picture
 * before and after saving with them. The caller hands over the parameters, the picture and the
 * wanted pages before the first show, which fills the controls. From then on a change to a control
 * restarts a timer, the timer starts an encode and decode on a worker from copies, and a polling
 * timer brings the result back to the user-interface thread and into the right-hand view. The
 * caller's parameters are written only when the window is accepted, and then only from the page in
 * front, so cancelling leaves them as they were. The two views share one zoom and position,
 * guarded by a flag so that they do not answer each other.
 */
#include "ui/saveoptions/iopreviews.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "common/classes.h"
#include "common/workerkeeper.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/dexif.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/core/imagoio_rowcolor.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "ui/compare/fullpreview.h"

namespace orbipix {

namespace {

// The quiet time in milliseconds before a preview starts. Each further change restarts the wait,
// so dragging a slider ends in one encode and not in one per step.
constexpr int kQuickUpdateMs = 50;
constexpr int kSlowUpdateMs = 1000;
// The least height of either picture in the compact form.
constexpr int kCompactViewHeight = 100;

// One row per options page: its tab caption, its bit in the page masks and the format used to look
// up the reader and writer.
struct TPageInfo {
    const char* Caption;
    uint16_t Bit;
    int32_t FileType; // the format the preview writes
};
// Indexed by TPage, as is pageWidgets_, so a row in another place would put a caption and a format
// on the wrong page. The tabs are added in this order too.
const TPageInfo kPages[TfIOPreviews::pgCount] = {
    {"JPEG", ppJPEG, ioJPEG}, {"TIFF", ppTIFF, ioTIFF},     {"GIF", ppGIF, ioGIF},
    {"BMP", ppBMP, ioBMP},    {"PCX", ppPCX, ioPCX},        {"PNG", ppPNG, ioPNG},
    {"TGA", ppTGA, ioTGA},    {"JPEG2000", ppJ2000, ioJP2}, {"WEBP", ppWEBP, ioWEBP},
};

// TIFF compression values in the order of the list (LZW only with the encoder).
std::vector<int> TiffCompressionValues() {
    // The position in this vector is the index in the TIFF compression list, so it must match the
    // captions added in Activate. Index 5 means value 5 with the LZW encoder and value 7 without
    // it.
    std::vector<int> v = {0, 1, 2, 3, 4};
    if (TiffLzwEncoder)
        v.push_back(5);
    // The later values move up one place when LZW is absent, which is why both directions go
    // through this function and not through a fixed offset.
    v.insert(v.end(), {7, 8, 9});
    return v;
}

// The way back from a stored value to a list index. Without the LZW encoder a stored 5 is taken as
// 8, which stands at index 6 of {0, 1, 2, 3, 4, 7, 8, 9}, the PACKBITS entry.
int TiffCompressionIndex(int value) {
    const std::vector<int> v = TiffCompressionValues();
    // The list has no entry for 10, so it is shown as 9, the last entry (ZIP); accepting the TIFF
    // page then stores 9.
    if (value == 10)
        value = 9;
    if (value == 5 && !TiffLzwEncoder)
        value = 8;
    const auto it = std::find(v.begin(), v.end(), value);
    // A value that is not in the list, such as 6, selects index 0, uncompressed.
    return it == v.end() ? 0 : int(it - v.begin());
}

// (samples, bits) of the four-colour lists: B/W, 16, 256, 24-bit.
void ColoursOfIndex(int index, int32_t& samples, int32_t& bits) {
    // The two arrays are read in pairs: index 1 gives one sample of 4 bits, index 3 gives three
    // samples of 8 bits.
    static const int32_t s[4] = {1, 1, 1, 3}, b[4] = {1, 4, 8, 8};
    // A combo box without a selection reports -1, which becomes 0 here and not a read before the
    // array.
    index = std::clamp(index, 0, 3);
    samples = s[index];
    bits = b[index];
}

// (samples, bits) of the three-colour lists: B/W, 256, 24-bit.
void Colours3OfIndex(int index, int32_t& samples, int32_t& bits) {
    static const int32_t s[3] = {1, 1, 3}, b[3] = {1, 8, 8};
    index = std::clamp(index, 0, 2);
    samples = s[index];
    bits = b[index];
}

// The reverse of Colours3OfIndex, but not exact: one sample of any depth other than 1 counts as
// 256 colours, so (1, 4) gives index 1 and would come back as (1, 8). Any other sample count gives
// 24-bit.
int Colours3Index(int32_t samples, int32_t bits) {
    if (samples == 1)
        return bits == 1 ? 0 : 1;
    return 2;
}

// The box is made without a parent; the form layout it is added to gives it one, and that parent
// frees it.
QComboBox* Combo(const QStringList& items) {
    auto* c = new QComboBox;
    c->addItems(items);
    return c;
}

} // namespace

// Large sizes are rounded up to whole KB (102401 gives 101 KB), middle ones are cut to one decimal
// (15000 gives 14.6 KB) and small ones are given in bytes. Zero or less means that no size is
// known and gives "N/A".
QString FormatFileSize(int64_t n) {
    const QLocale locale = QLocale::system();
    if (n >= 102400)
        return locale.toString(qlonglong((n + 1023) / 1024)) + QStringLiteral(" KB");
    if (n >= 10240)
        return QString::number(std::floor(double(n) / 1024.0 * 10.0) / 10.0, 'f', 1) +
               QStringLiteral(" KB");
    if (n > 0)
        return QString::number(n) + QStringLiteral(" bytes");
    return QStringLiteral("N/A");
}

// ioJ2K has no row of its own in kPages and shares the JPEG2000 page. A type without an options
// page gives -1, which callers must test before using it as an index.
int SaveOptionsPageOfFileType(int32_t fileType) {
    for (int i = 0; i < TfIOPreviews::pgCount; ++i)
        if (kPages[i].FileType == fileType)
            return i;
    if (fileType == ioJ2K)
        return TfIOPreviews::pgJ2000;
    return -1;
}

// Builds all the widgets and connections, but fills nothing: parameters and picture are set later,
// and the option pages become tabs only in Activate.
TfIOPreviews::TfIOPreviews(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("File Format Options"));
    auto* top = new QVBoxLayout(this);

    // The two captions and the zoom tools in a row of their own above the pictures, the sizes in
    // one below: nothing is drawn over the pictures.
    auto* views = new QGridLayout;
    beforeCaption_ = new QLabel(QStringLiteral("Before"));
    views->addWidget(beforeCaption_, 0, 0);
    auto* afterRow = new QHBoxLayout;
    afterRow->addWidget(new QLabel(QStringLiteral("After")));
    afterRow->addStretch();
    zoomLabel_ = new QLabel(QStringLiteral("100%"));
    afterRow->addWidget(zoomLabel_);
    // Fit is capped at 100, so a small picture is not enlarged by it. The hint also serves as the
    // button's object name.
    const struct {
        const char* text;
        const char* hint;
        std::function<void()> act;
    } tools[] = {
        {"1:1", "Actual Size", [this] { ZoomViews(100); }},
        {"Fit", "Fit to Window", [this] { ZoomViews(std::min(PreviewFitZoom(), 100.0)); }},
        {"+", "Zoom In", [this] { StepZoom(true); }},
        {"-", "Zoom Out", [this] { StepZoom(false); }},
    };
    for (const auto& t : tools) {
        auto* b = new QToolButton;
        b->setText(QString::fromLatin1(t.text));
        b->setToolTip(QString::fromLatin1(t.hint));
        b->setObjectName(QString::fromLatin1(t.hint));
        connect(b, &QToolButton::clicked, this, t.act);
        afterRow->addWidget(b);
    }
    views->addLayout(afterRow, 0, 1);
    before_ = new TImagoView;
    afterView_ = new TImagoView;
    // Both views get the same set-up, since the user may scroll, zoom or press keys in either one.
    for (TImagoView* v : {before_, afterView_}) {
        v->setMinimumSize(300, 220);
        v->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        v->SetBackground(TColor(0xC8C8C8));
        v->SetChessboardStyle(12, Qt::SolidPattern);
        v->SetMouseInteract(miScroll);
        v->setFocusPolicy(Qt::StrongFocus);
        v->installEventFilter(this);
        // The filter is needed on both objects: eventFilter looks for key presses on the view
        // itself and for mouse clicks on its viewport.
        v->viewport()->installEventFilter(this);
        // Any scroll or zoom of one view is carried over to the other by FollowView.
        connect(v, &TImagoView::ViewChanged, this, [this, v](int) { FollowView(v); });
        // The wheel zooms about the middle of the view in the steps of the zoom buttons, with the
        // fit zoom passed along as a reference for the next step.
        v->OnMouseWheel = [this, v](void*, Qt::KeyboardModifiers, int32_t delta, QPoint,
                                    bool& handled) {
            if (delta == 0)
                return;
            const double fit = std::min(PreviewFitZoom(), 100.0);
            const double zoom =
                delta > 0 ? IENextZoomIn(fit, v->Zoom()) : IENextZoomOut(fit, v->Zoom());
            if (std::abs(zoom - v->Zoom()) > 1e-6)
                v->ZoomAt(v->GetViewWidth() / 2, v->GetViewHeight() / 2, zoom, true);
            // Set even when the zoom could not change any further, so the wheel is not treated in
            // another way at the end of the zoom range.
            handled = true;
        };
    }
    views->addWidget(before_, 1, 0);
    views->addWidget(afterView_, 1, 1);
    // Over the left picture while the compare button is held: the "After" picture as the right
    // view shows it.
    compareView_ = new TImagoView;
    compareView_->SetBackground(TColor(0xC8C8C8));
    compareView_->hide();
    // It shares the grid cell of the left view, which keeps its picture underneath; letting go of
    // the button needs only to hide this one.
    views->addWidget(compareView_, 1, 0);
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(new QLabel(QStringLiteral("Original file size:")));
    sizeBefore_ = new QLabel(QStringLiteral("---"));
    sizes->addWidget(sizeBefore_);
    sizes->addStretch();
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(160);
    // Shown while a preview is being made, its place kept meanwhile.
    QSizePolicy keep = progress_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keep);
    progress_->hide();
    sizes->addWidget(progress_);
    sizes->addStretch();
    sizes->addWidget(new QLabel(QStringLiteral("New file size:")));
    sizeAfter_ = new QLabel(QStringLiteral("---"));
    sizes->addWidget(sizeAfter_);
    views->addLayout(sizes, 2, 0, 1, 2);
    views->setRowStretch(1, 1);
    top->addLayout(views, 1);

    overPreview_ = new QPushButton(QStringLiteral("Compare"));
    overPreview_->setToolTip(QStringLiteral(
        "Hold down this button to\rpreview the result in the\rleft-hand-side window.\r\rThis "
        "helps to identify any\rimage degradation the\rparameters might introduce\rin the "
        "saving process."));
    // A change still waiting for the timer is started at once. The encode runs on the worker, so
    // what appears first is the last finished result; PollPreview refreshes it through ShowImages
    // while the button stays down.
    connect(overPreview_, &QPushButton::pressed, this, [this] {
        if (updateTimer_->isActive())
            UpdatePreview();
        // Must be set before ShowImages, which fills the compare view only while this flag is on.
        comparing_ = true;
        beforeCaption_->setText(QStringLiteral("After"));
        ShowImages();
        compareView_->show();
        compareView_->raise();
    });
    connect(overPreview_, &QPushButton::released, this, [this] {
        comparing_ = false;
        beforeCaption_->setText(QStringLiteral("Before"));
        compareView_->hide();
    });

    pages_ = new QTabWidget;
    // Creates the controls of every page but adds no tabs; that waits until the wanted pages are
    // known.
    BuildPages();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(pages_, 1);
    auto* buttons = new QVBoxLayout;
    ok_ = new QPushButton(QStringLiteral("OK"));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* reset = new QPushButton(QStringLiteral("Reset"));
    originalQuality_ = new QLabel;
    originalQuality_->hide();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    buttons->addWidget(reset);
    buttons->addWidget(overPreview_);
    auto* fullScreen = new QPushButton(QStringLiteral("Full Screen Compare"));
    fullScreen->setObjectName(QStringLiteral("BntFullScreenCompare"));
    connect(fullScreen, &QPushButton::clicked, this, [this] { FullScreenCompare(); });
    buttons->addWidget(fullScreen);
    buttons->addWidget(originalQuality_);
    buttons->addStretch();
    bottom->addLayout(buttons);
    top->addLayout(bottom);
    connect(ok_, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(reset, &QPushButton::clicked, this, [this] { Reset(); });
    // Refills the controls from the parameters, which still hold the values the window was opened
    // with. Unaccepted edits on the page just left are therefore dropped, and the format of the
    // new page is previewed.
    connect(pages_, &QTabWidget::currentChanged, this, [this] {
        if (!activated_)
            return;
        ShowSnapshot();
        UpdatePreview();
    });

    updateTimer_ = new QTimer(this);
    updateTimer_->setSingleShot(true);
    // A wait that ends after the window was hidden starts no encode.
    connect(updateTimer_, &QTimer::timeout, this, [this] {
        if (isVisible())
            UpdatePreview();
    });
    // The worker touches no widget. This timer looks at the job from the user-interface thread
    // every 30 ms and does all the showing there.
    jobPoll_ = new QTimer(this);
    jobPoll_->setInterval(30);
    connect(jobPoll_, &QTimer::timeout, this, [this] { PollPreview(); });
    resize(773, 538);
}

TfIOPreviews::~TfIOPreviews() {
    // An encode still running is not waited for: it works on the job's own copies and is
    // joined by the process once it ends.
    // Pages never shown as tabs have no parent to free them.
    for (QWidget* w : pageWidgets_)
        if (w && !w->parent())
            delete w;
}

// Every page is built even if it is never shown, so ShowSnapshot and ApplyPage can use any control
// without testing for null. Combo boxes are connected through activated, which only a choice by
// the user emits; sliders, spin boxes and check boxes also signal changes made by the program.
void TfIOPreviews::BuildPages() {
    // The page widget starts without a parent; adding it as a tab gives it one, and the destructor
    // frees those that never got there.
    auto page = [this](TPage which, QFormLayout*& form) {
        auto* w = new QWidget;
        form = new QFormLayout(w);
        pageWidgets_[which] = w;
        return w;
    };
    QFormLayout* f = nullptr;
    // Every control leads to a new preview: typing waits longer than a click.
    auto slow = [this] { ControlChanged(true); };
    auto quick = [this] { ControlChanged(false); };

    page(pgJPEG, f);
    jpegQuality_ = new TImagoTrackBar(Qt::Horizontal);
    jpegQuality_->setRange(0, 100);
    jpegQuality_->setPageStep(10);
    jpegQuality_->setTickInterval(5);
    jpegQualityEdit_ = new QSpinBox;
    jpegQualityEdit_->setRange(0, 100);
    // The special text replaces the number at the minimum, so a quality of 0 shows as a blank
    // field.
    jpegQualityEdit_->setSpecialValueText(QStringLiteral(" "));
    auto* q = new QHBoxLayout;
    q->addWidget(jpegQuality_, 1);
    q->addWidget(jpegQualityEdit_);
    f->addRow(QStringLiteral("Quality:"), q);
    jpegPhotometric_ =
        Combo({QStringLiteral("RGB"), QStringLiteral("GrayScale"), QStringLiteral("YCbCr"),
               QStringLiteral("CMYK"), QStringLiteral("YCbCrK")});
    f->addRow(QStringLiteral("Photometric:"), jpegPhotometric_);
    jpegSubsampling_ = Combo({QStringLiteral("Disabled (Better Quality)"), QStringLiteral("Medium"),
                              QStringLiteral("High (Smaller File Size)")});
    f->addRow(QStringLiteral("Color Subsampling:"), jpegSubsampling_);
    jpegProgressive_ = new QCheckBox(QStringLiteral("Progressive:"));
    jpegHuffman_ = new QCheckBox(QStringLiteral("Optimize Huffman table:"));
    auto* advanced = new QGroupBox(QStringLiteral(" Advanced "));
    auto* al = new QVBoxLayout(advanced);
    al->addWidget(jpegProgressive_);
    al->addWidget(jpegHuffman_);
    f->addRow(advanced);
    // Slider and number field mirror each other, and the comparison ends the loop. Only the slider
    // schedules a preview: typing 80 moves the slider to 80, whose signal finds the field already
    // at 80 and starts one wait.
    connect(jpegQuality_, &QSlider::valueChanged, this, [this, slow](int v) {
        if (jpegQualityEdit_->value() != v)
            jpegQualityEdit_->setValue(v);
        slow();
    });
    connect(jpegQualityEdit_, &QSpinBox::valueChanged, this, [this](int v) {
        if (jpegQuality_->value() != v)
            jpegQuality_->setValue(v);
    });
    for (QComboBox* c : {jpegPhotometric_, jpegSubsampling_})
        connect(c, &QComboBox::activated, this, quick);
    for (QCheckBox* c : {jpegProgressive_, jpegHuffman_})
        connect(c, &QCheckBox::toggled, this, quick);

    page(pgTIFF, f);
    tiffColours_ = Combo({QStringLiteral("B/W"), QStringLiteral("16"), QStringLiteral("256"),
                          QStringLiteral("24-bit")});
    tiffCompression_ = new QComboBox;
    tiffPhotometric_ =
        Combo({QStringLiteral("WhiteIsZero/Gray"), QStringLiteral("BlackIsZero/Gray"),
               QStringLiteral("RGB"), QStringLiteral("RGBPalette"), QStringLiteral("TranspMask"),
               QStringLiteral("CMYK"), QStringLiteral("YCbCr"), QStringLiteral("CIELab")});
    f->addRow(QStringLiteral("Colors:"), tiffColours_);
    f->addRow(QStringLiteral("Compression:"), tiffCompression_);
    f->addRow(QStringLiteral("Photometric:"), tiffPhotometric_);
    // Choosing WhiteIsZero/Gray with 24-bit set moves the colours to 256; TranspMask leaves them
    // alone. Setting an index by program does not emit activated, so this handler and that of the
    // colours do not call each other.
    connect(tiffPhotometric_, &QComboBox::activated, this, [this, quick](int p) {
        // The colours follow a photometric that cannot carry them.
        if (p <= 1 && tiffColours_->currentIndex() > 0)
            tiffColours_->setCurrentIndex(2);
        else if (p == 2 || p >= 5)
            tiffColours_->setCurrentIndex(3);
        else if (p == 3)
            tiffColours_->setCurrentIndex(2);
        quick();
    });
    // The same agreement from the other side: B/W needs one of the two gray kinds, 16 colours need
    // the palette, and 24-bit leaves the palette for RGB. Picking 16 while RGB is chosen thus
    // selects RGBPalette.
    connect(tiffColours_, &QComboBox::activated, this, [this, quick](int c) {
        const int p = tiffPhotometric_->currentIndex();
        if (c == 0 && p > 1)
            tiffPhotometric_->setCurrentIndex(1);
        else if (c == 1 || (c == 2 && (p == 2 || p > 3)))
            tiffPhotometric_->setCurrentIndex(3);
        else if (c == 3 && p == 3)
            tiffPhotometric_->setCurrentIndex(2);
        quick();
    });
    connect(tiffCompression_, &QComboBox::activated, this, [this, quick](int i) {
        // Entries 1 to 4 are the CCITT fax encodings, which store bilevel pictures, so the colour
        // choices are locked for them. LZW comes after them in the list and does not shift these
        // indexes.
        const bool free = i < 1 || i > 4;
        tiffColours_->setEnabled(free);
        tiffPhotometric_->setEnabled(free);
        quick();
    });

    page(pgGIF, f);
    // The list index plus one is the number of bits per pixel: "256" at index 7 means 8 bits.
    // ShowSnapshot and ApplyPage both count on this order.
    gifColours_ = Combo({QStringLiteral("B/W"), QStringLiteral("4"), QStringLiteral("8"),
                         QStringLiteral("16"), QStringLiteral("32"), QStringLiteral("64"),
                         QStringLiteral("128"), QStringLiteral("256")});
    gifInterlaced_ = new QCheckBox(QStringLiteral("Interlaced:"));
    f->addRow(QStringLiteral("Colors:"), gifColours_);
    f->addRow(gifInterlaced_);
    connect(gifColours_, &QComboBox::activated, this, quick);
    connect(gifInterlaced_, &QCheckBox::toggled, this, quick);

    page(pgBMP, f);
    // The order of these four entries, here and on the TIFF and PCX pages, is the one
    // ColoursOfIndex translates.
    bmpColours_ = Combo({QStringLiteral("B/W"), QStringLiteral("16"), QStringLiteral("256"),
                         QStringLiteral("24-bit")});
    bmpCompression_ = Combo({QStringLiteral("UNCOMPRESSED"), QStringLiteral("RLE")});
    f->addRow(QStringLiteral("Colors:"), bmpColours_);
    f->addRow(QStringLiteral("Compression:"), bmpCompression_);
    page(pgPCX, f);
    pcxColours_ = Combo({QStringLiteral("B/W"), QStringLiteral("16"), QStringLiteral("256"),
                         QStringLiteral("24-bit")});
    pcxCompression_ = Combo({QStringLiteral("UNCOMPRESSED"), QStringLiteral("RLE")});
    f->addRow(QStringLiteral("Colors:"), pcxColours_);
    f->addRow(QStringLiteral("Compression:"), pcxCompression_);
    for (QComboBox* c : {bmpColours_, bmpCompression_, pcxColours_, pcxCompression_})
        connect(c, &QComboBox::activated, this, quick);

    page(pgPNG, f);
    // The order of these three entries, here and on the TGA page, is the one Colours3OfIndex and
    // Colours3Index translate.
    pngColours_ = Combo({QStringLiteral("B/W"), QStringLiteral("256"), QStringLiteral("24-bit")});
    pngInterlaced_ = new QCheckBox(QStringLiteral("Interlaced:"));
    pngFilter_ = Combo({QStringLiteral("None"), QStringLiteral("Sub"), QStringLiteral("Paeth")});
    // The list index is the compression level itself: "None" is 0, the numbers stand at their own
    // value and "Max" is 9.
    QStringList levels{QStringLiteral("None")};
    for (int i = 1; i <= 8; ++i)
        levels << QString::number(i);
    levels << QStringLiteral("Max");
    pngCompression_ = Combo(levels);
    f->addRow(QStringLiteral("Colors:"), pngColours_);
    f->addRow(pngInterlaced_);
    auto* lossless = new QGroupBox(QStringLiteral("Lossless Compression"));
    auto* ll = new QFormLayout(lossless);
    ll->addRow(QStringLiteral("Filter:"), pngFilter_);
    ll->addRow(QStringLiteral("Compression level:"), pngCompression_);
    f->addRow(lossless);
    // The filter can be chosen only for 24-bit pictures; ShowSnapshot applies the same rule when
    // it fills the page.
    connect(pngColours_, &QComboBox::activated, this, [this, quick](int c) {
        pngFilter_->setEnabled(c == 2);
        quick();
    });
    for (QComboBox* c : {pngFilter_, pngCompression_})
        connect(c, &QComboBox::activated, this, quick);
    connect(pngInterlaced_, &QCheckBox::toggled, this, quick);

    page(pgTGA, f);
    tgaColours_ = Combo({QStringLiteral("B/W"), QStringLiteral("256"), QStringLiteral("24-bit")});
    tgaCompressed_ = new QCheckBox(QStringLiteral("Compression:"));
    f->addRow(QStringLiteral("Colors:"), tgaColours_);
    f->addRow(tgaCompressed_);
    connect(tgaColours_, &QComboBox::activated, this, quick);
    connect(tgaCompressed_, &QCheckBox::toggled, this, quick);

    page(pgJ2000, f);
    j2000Rate_ = new QSlider(Qt::Horizontal);
    // The slider counts thousandths of J2000_Rate, so 1000 stands for a rate of 1.0.
    j2000Rate_->setRange(0, 1000);
    j2000Rate_->setTickInterval(20);
    auto* rateEdit = new QSpinBox;
    rateEdit->setRange(0, 1000);
    auto* r = new QHBoxLayout;
    r->addWidget(j2000Rate_, 1);
    r->addWidget(rateEdit);
    f->addRow(QStringLiteral("Quality:"), r);
    j2000Photometric_ =
        Combo({QStringLiteral("GrayScale"), QStringLiteral("RGB"), QStringLiteral("YCbCr")});
    f->addRow(QStringLiteral("Photometric:"), j2000Photometric_);
    connect(j2000Rate_, &QSlider::valueChanged, this, [rateEdit, slow](int v) {
        if (rateEdit->value() != v)
            rateEdit->setValue(v);
        slow();
    });
    connect(rateEdit, &QSpinBox::valueChanged, this, [this](int v) {
        if (j2000Rate_->value() != v)
            j2000Rate_->setValue(v);
    });
    connect(j2000Photometric_, &QComboBox::activated, this, quick);

    page(pgWEBP, f);
    webpQualityMode_ = new QRadioButton(QStringLiteral("Quality:"));
    webpLossless_ = new QRadioButton(QStringLiteral("Lossless Compression"));
    webpQualityMode_->setChecked(true);
    webpQuality_ = new QSpinBox;
    webpQuality_->setRange(1, 100);
    webpQuality_->setValue(90);
    webpSharpYuv_ = new QCheckBox(QStringLiteral("Sharp YUV (Slower but higher quality)"));
    auto* wq = new QHBoxLayout;
    wq->addWidget(webpQualityMode_);
    wq->addWidget(webpQuality_);
    f->addRow(wq);
    f->addRow(webpLossless_);
    f->addRow(webpSharpYuv_);
    // The two radio buttons share a parent and exclude each other, so switching to either one
    // toggles this one; a single handler covers both directions. Quality and sharp YUV can be set
    // only outside lossless mode.
    connect(webpQualityMode_, &QRadioButton::toggled, this, [this, quick](bool on) {
        webpQuality_->setEnabled(on);
        webpSharpYuv_->setEnabled(on);
        quick();
    });
    connect(webpQuality_, &QSpinBox::valueChanged, this, slow);
    connect(webpSharpYuv_, &QCheckBox::toggled, this, quick);
}

// The caller's object is used directly: ShowSnapshot reads it and Accept writes into it, so it
// must stay alive while the window is in use. Call this before SetShownPages, which reads the file
// type from it.
void TfIOPreviews::SetParams(TIOParamsVals* params) {
    params_ = params;
}

// Drops the copy made of the former picture and lets ShowImages load the left view again. A
// preview still running keeps the old copy alive through its own shared pointer.
void TfIOPreviews::SetSourceImage(TIEBitmap* image) {
    source_ = image;
    workerSource_.reset();
    beforeShowsSource_ = false;
}

// With ppAuto the page of the current file type is added, except for WebP. ppAuto with a PNG type
// becomes ppAuto plus ppPNG and answers true; with a WebP type it stays ppAuto alone and answers
// false, and DoSavePreviews then opens no window.
bool TfIOPreviews::SetShownPages(uint16_t pages) {
    if ((pages & ppAuto) && params_) {
        const int page = SaveOptionsPageOfFileType(params_->FileType);
        if (page >= 0 && page != pgWEBP)
            pages |= kPages[page].Bit;
    }
    shownPages_ = pages;
    return pages != ppAuto && pages != 0;
}

// Finds the page by its widget, because the tab index depends on which pages are shown. Without
// any tab the answer is the JPEG page.
TfIOPreviews::TPage TfIOPreviews::ActivePage() const {
    QWidget* w = pages_->currentWidget();
    for (int i = 0; i < pgCount; ++i)
        if (pageWidgets_[i] == w)
            return TPage(i);
    return pgJPEG;
}

// A page that is not among the tabs is ignored and the present one stays in front.
void TfIOPreviews::SetActivePage(TPage page) {
    const int index = pages_->indexOf(pageWidgets_[page]);
    if (index >= 0)
        pages_->setCurrentIndex(index);
}

// Null for the pages without a colour list (JPEG, JPEG2000 and WebP), so the caller must test the
// result.
QComboBox* TfIOPreviews::ColoursCombo(TPage page) const {
    switch (page) {
    case pgTIFF:
        return tiffColours_;
    case pgGIF:
        return gifColours_;
    case pgBMP:
        return bmpColours_;
    case pgPCX:
        return pcxColours_;
    case pgPNG:
        return pngColours_;
    case pgTGA:
        return tgaColours_;
    default:
        return nullptr;
    }
}

// Null for the pages without a compression list; TGA, for one, has a check box instead.
QComboBox* TfIOPreviews::Compression(TPage page) const {
    switch (page) {
    case pgTIFF:
        return tiffCompression_;
    case pgBMP:
        return bmpCompression_;
    case pgPCX:
        return pcxCompression_;
    case pgPNG:
        return pngCompression_;
    default:
        return nullptr;
    }
}

// True through all stages of a change: waiting for the timer, being encoded, or queued behind a
// running encode.
bool TfIOPreviews::IsUpdatePending() const {
    return updateTimer_->isActive() || job_ != nullptr || rerun_;
}

// Only the first show fills the window; showing it again after a hide keeps the state of the
// controls.
void TfIOPreviews::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!activated_)
        Activate();
}

// The order matters: the tabs come before the choice of the active page, the TIFF list before
// ShowSnapshot selects from it, and the pictures before the zoom is set.
void TfIOPreviews::Activate() {
    try {
        originalSize_ = 0;
        originalQuality_->hide();
        if (params_) {
            const QString name = params_->FileName;
            const QFileInfo info(name);
            // Without an existing file the size stays 0 and is shown as "N/A".
            if (!name.isEmpty() && info.isFile()) {
                originalSize_ = info.size();
                // The quality is estimated only if both the parameters and the file itself are
                // found to be JPEG.
                if (params_->FileType == ioJPEG && FindFileFormat(name) == ioJPEG) {
                    originalQuality_->setText(QStringLiteral("Original quality: ") +
                                              QString::number(EstimateJpegFileQuality(name)));
                    originalQuality_->show();
                }
            }
        }
        // Only the pages asked for, in the window's order; the page of the file type first.
        pages_->blockSignals(true);
        // clear takes the tabs away without deleting their widgets, so the entries of pageWidgets_
        // can be added again below.
        pages_->clear();
        for (int i = 0; i < pgCount; ++i) {
            const bool shown = (shownPages_ & ppAll) || (shownPages_ & kPages[i].Bit);
            const auto writer = FindFileFormatEntry(kPages[i].FileType);
            // A registered format whose writer is not known gets no tab; a format with no registry
            // entry at all still does.
            if (shown && (!writer || writer->WriterKnown()))
                pages_->addTab(pageWidgets_[i], QString::fromLatin1(kPages[i].Caption));
        }
        if (params_) {
            // If the entry names several pages, the last one that has a tab ends up in front,
            // since SetActivePage skips those without one.
            const auto entry = FindFileFormatEntry(params_->FileType);
            for (int i = 0; i < pgCount; ++i)
                if (entry && (entry->DialogPages & kPages[i].Bit))
                    SetActivePage(TPage(i));
        }
        pages_->blockSignals(false);
        ApplyCompactForm();
        tiffCompression_->clear();
        // These captions must stay in step with TiffCompressionValues, LZW included: the list
        // index is all that links a caption to its stored value.
        QStringList items = {QStringLiteral("UNCOMPRESSED"), QStringLiteral("CCITT1D"),
                             QStringLiteral("G3FAX1D"), QStringLiteral("G3FAX2D"),
                             QStringLiteral("G4FAX")};
        if (TiffLzwEncoder)
            items << QStringLiteral("LZW");
        items << QStringLiteral("JPEG") << QStringLiteral("PACKBITS") << QStringLiteral("ZIP");
        tiffCompression_->addItems(items);
        ShowSnapshot();
        // Both pictures start at their actual size, about their middles.
        ShowImages();
        before_->Fit();
        before_->ZoomAt(before_->GetViewWidth() / 2, before_->GetViewHeight() / 2, 100, true);
        FollowView(before_);
        // Must come before UpdatePreview, which does nothing until this flag is set.
        activated_ = true;
        UpdatePreview();
    } catch (const std::exception&) {
        // The window opens with what it could show; the next change of an option previews again.
        activated_ = true;
    }
}

// Fills the controls of all pages from the parameters, not just the active page, so a change of
// tab finds usable values. Out-of-range values are brought to the nearest entry on the screen
// only; the parameters are not touched.
void TfIOPreviews::ShowSnapshot() {
    if (!params_)
        return;
    // Makes ControlChanged ignore whatever still signals during the refill; without it, loading
    // the values would schedule a preview.
    ready_ = false;
    const TIOParamsVals& p = *params_;
    // Blocks the controls that signal changes made by the program as well. The combo boxes need no
    // entry, being connected through activated.
    const QSignalBlocker blocks[] = {
        QSignalBlocker(jpegQuality_),     QSignalBlocker(jpegQualityEdit_),
        QSignalBlocker(j2000Rate_),       QSignalBlocker(webpQuality_),
        QSignalBlocker(webpQualityMode_), QSignalBlocker(webpLossless_),
        QSignalBlocker(webpSharpYuv_),    QSignalBlocker(jpegProgressive_),
        QSignalBlocker(jpegHuffman_),     QSignalBlocker(gifInterlaced_),
        QSignalBlocker(pngInterlaced_),   QSignalBlocker(tgaCompressed_)};
    Q_UNUSED(blocks);
    jpegQuality_->setValue(std::clamp(p.JPEG_Quality, 0, 100));
    jpegQualityEdit_->setValue(std::clamp(p.JPEG_Quality, 0, 100));
    jpegPhotometric_->setCurrentIndex(std::clamp(int(p.JPEG_ColorSpace), 0, 4));
    jpegSubsampling_->setCurrentIndex(std::clamp(int(p.JPEG_CromaSubsampling), 0, 2));
    jpegProgressive_->setChecked(p.JPEG_Progressive);
    jpegHuffman_->setChecked(p.JPEG_OptimalHuffman);

    const int32_t spp = p.SamplesPerPixel, bps = p.BitsPerSample;
    // Anything other than one sample per pixel shows as 24-bit. In-between depths go to the next
    // larger entry: one sample of 2 bits shows as 16 colours, and one of 16 bits as 256.
    int tiffColours = 3;
    if (spp == 1 && bps == 1)
        tiffColours = 0;
    else if (spp == 1 && bps >= 2 && bps <= 4)
        tiffColours = 1;
    else if (spp == 1 && ((bps >= 5 && bps <= 8) || bps == 16))
        tiffColours = 2;
    tiffColours_->setCurrentIndex(tiffColours);
    tiffCompression_->setCurrentIndex(TiffCompressionIndex(p.TIFF_Compression));
    tiffPhotometric_->setCurrentIndex(std::clamp(int(p.TIFF_PhotometInterpret), 0, 7));
    // The same rule as in the handler of the compression list, repeated because selecting an entry
    // by program does not run that handler.
    const bool tiffFree =
        tiffCompression_->currentIndex() < 1 || tiffCompression_->currentIndex() > 4;
    tiffColours_->setEnabled(tiffFree);
    tiffPhotometric_->setEnabled(tiffFree);

    // A depth of 0 or above 8, such as 24, becomes 8, so the index stays between 0 and 7. A depth
    // of 4 gives index 3, "16".
    const int gifBits = (bps <= 0 || bps > 8) ? 8 : bps;
    gifColours_->setCurrentIndex(gifBits - 1);
    gifInterlaced_->setChecked(p.GIF_Interlaced);

    // Like the TIFF mapping, except that one sample of 16 bits shows as 24-bit here.
    int bmp = 3;
    if (spp == 1 && bps == 1)
        bmp = 0;
    else if (spp == 1 && bps >= 2 && bps <= 4)
        bmp = 1;
    else if (spp == 1 && bps >= 5 && bps <= 8)
        bmp = 2;
    bmpColours_->setCurrentIndex(bmp);
    bmpCompression_->setCurrentIndex(p.BMP_Compression ? 1 : 0);
    // One sample shows as B/W unless its depth is exactly 4 or 8, so 2 bits per sample appear as
    // B/W.
    int pcx = spp == 1 ? 0 : 3;
    if (spp == 1 && bps == 4)
        pcx = 1;
    else if (spp == 1 && bps == 8)
        pcx = 2;
    pcxColours_->setCurrentIndex(pcx);
    pcxCompression_->setCurrentIndex(p.PCX_Compression ? 1 : 0);

    pngColours_->setCurrentIndex(Colours3Index(spp, bps));
    pngFilter_->setEnabled(pngColours_->currentIndex() == 2);
    pngFilter_->setCurrentIndex(std::clamp(int(p.PNG_Filter), 0, 2));
    pngInterlaced_->setChecked(p.PNG_Interlaced);
    pngCompression_->setCurrentIndex(std::clamp(p.PNG_Compression, 0, 9));
    tgaColours_->setCurrentIndex(Colours3Index(spp, bps));
    tgaCompressed_->setChecked(p.TGA_Compressed);

    // Rounded and not cut, since a product such as 74.9999 must give 75; ApplyPage divides by 1000
    // on the way back.
    j2000Rate_->setValue(int(std::lround(p.J2000_Rate * 1000)));
    j2000Photometric_->setCurrentIndex(std::clamp(int(p.J2000_ColorSpace), 0, 2));

    webpLossless_->setChecked(p.WEBP_Lossless);
    webpQualityMode_->setChecked(!p.WEBP_Lossless);
    webpQuality_->setValue(std::clamp(p.WEBP_Quality, 0, 100));
    webpSharpYuv_->setChecked(p.WEBP_SharpYUV);
    // Set by hand because the blocked radio button does not run the handler that normally does it.
    webpQuality_->setEnabled(!p.WEBP_Lossless);
    webpSharpYuv_->setEnabled(!p.WEBP_Lossless);

    sizeBefore_->setText(FormatFileSize(originalSize_));
    ready_ = true;
}

// Translates the controls of one page into parameters and leaves the options of the other formats
// alone. The preview calls it on the job's copy and Accept on the caller's object, so both get the
// same values. SamplesPerPixel and BitsPerSample are shared by several formats.
void TfIOPreviews::ApplyPage(TPage page, TIOParamsVals& p) const {
    int32_t spp = 3, bps = 8;
    switch (page) {
    case pgJPEG:
        p.JPEG_Quality = jpegQuality_->value();
        p.JPEG_ColorSpace = uint8_t(jpegPhotometric_->currentIndex());
        p.JPEG_CromaSubsampling = uint8_t(jpegSubsampling_->currentIndex());
        p.JPEG_Progressive = jpegProgressive_->isChecked();
        p.JPEG_OptimalHuffman = jpegHuffman_->isChecked();
        p.FileType = ioJPEG;
        break;
    case pgTIFF:
        // The index is clamped before use, so a list without a selection (-1) reads the first
        // value, uncompressed.
        p.TIFF_Compression = uint8_t(TiffCompressionValues()[size_t(std::clamp(
            tiffCompression_->currentIndex(), 0, int(TiffCompressionValues().size()) - 1))]);
        p.TIFF_PhotometInterpret = uint8_t(tiffPhotometric_->currentIndex());
        ColoursOfIndex(tiffColours_->currentIndex(), spp, bps);
        // Index 5 is CMYK, which needs four samples of 8 bits; the colour list has no such entry,
        // so its choice is overridden.
        if (tiffPhotometric_->currentIndex() == 5) {
            spp = 4;
            bps = 8;
        }
        p.SamplesPerPixel = spp;
        p.BitsPerSample = bps;
        p.FileType = ioTIFF;
        break;
    case pgGIF:
        p.BitsPerSample = gifColours_->currentIndex() + 1;
        p.SamplesPerPixel = 1;
        p.GIF_Interlaced = gifInterlaced_->isChecked();
        p.FileType = ioGIF;
        break;
    case pgBMP:
        p.BMP_Compression = uint8_t(bmpCompression_->currentIndex());
        ColoursOfIndex(bmpColours_->currentIndex(), spp, bps);
        p.SamplesPerPixel = spp;
        p.BitsPerSample = bps;
        p.FileType = ioBMP;
        break;
    case pgPCX:
        p.PCX_Compression = uint8_t(pcxCompression_->currentIndex());
        ColoursOfIndex(pcxColours_->currentIndex(), spp, bps);
        p.SamplesPerPixel = spp;
        p.BitsPerSample = bps;
        p.FileType = ioPCX;
        break;
    case pgPNG:
        Colours3OfIndex(pngColours_->currentIndex(), spp, bps);
        p.SamplesPerPixel = spp;
        p.BitsPerSample = bps;
        p.PNG_Interlaced = pngInterlaced_->isChecked();
        p.PNG_Filter = uint8_t(pngFilter_->currentIndex());
        p.PNG_Compression = pngCompression_->currentIndex();
        p.FileType = ioPNG;
        break;
    case pgTGA:
        Colours3OfIndex(tgaColours_->currentIndex(), spp, bps);
        p.SamplesPerPixel = spp;
        p.BitsPerSample = bps;
        p.TGA_Compressed = tgaCompressed_->isChecked();
        p.FileType = ioTGA;
        break;
    case pgJ2000: {
        const int cs = j2000Photometric_->currentIndex();
        p.BitsPerSample = 8;
        // Index 0 is GrayScale and has one sample; RGB and YCbCr have three.
        p.SamplesPerPixel = cs == 0 ? 1 : 3;
        p.J2000_ColorSpace = uint8_t(cs);
        p.J2000_Rate = j2000Rate_->value() / 1000.0;
        // A code stream stays a code stream.
        if (p.FileType != ioJ2K)
            p.FileType = ioJP2;
        break;
    }
    case pgWEBP:
        // No file type is set here. The preview does not need it, because MakePreview takes the
        // format from the page and not from the parameters.
        p.WEBP_Lossless = webpLossless_->isChecked();
        p.WEBP_Quality = std::clamp(webpQuality_->value(), 0, 100);
        p.WEBP_SharpYUV = webpSharpYuv_->isChecked();
        break;
    case pgCount:
        break;
    }
}

void TfIOPreviews::ControlChanged(bool slow) {
    if (!ready_)
        return;
    // A JPEG quality of 0 is no quality: nothing to preview.
    if (ActivePage() == pgJPEG && jpegQuality_->value() <= 0) {
        // Cancels a waiting update only; an encode already running goes on and its result is still
        // shown.
        ScheduleUpdate(false, false);
        return;
    }
    ScheduleUpdate(true, slow);
}

// Stopping first makes every call a fresh start of the wait. With update false nothing is started,
// which amounts to a cancel.
void TfIOPreviews::ScheduleUpdate(bool update, bool slow) {
    updateTimer_->stop();
    if (update)
        updateTimer_->start(slow ? kSlowUpdateMs : kQuickUpdateMs);
}

// A write and read-back of the picture on the worker, from the window's copy of the picture,
// which only the worker reads once made, and a copy of the options.
struct TfIOPreviews::TPreviewJob {
    // Shared with the window, so the pixels outlive both the window and a later SetSourceImage for
    // as long as the encode runs.
    std::shared_ptr<TIEBitmap> Source;
    // A copy of its own, which the worker may change: MakePreview clears the metadata in it for a
    // JPEG.
    TIOParamsVals Params;
    TPage Page = pgJPEG;
    // The original file whose metadata a JPEG keeps, empty when none.
    QString ExifFile;
    std::atomic<int32_t> Progress{0};
    // Set by the worker as its last step. The window reads After and NewSize only once it has seen
    // this flag, so the two threads do not use them at the same time.
    std::atomic<bool> Done{false};
    std::unique_ptr<TIEBitmap> After;
    int64_t NewSize = -1; // -1: nothing was written
};

namespace {

// Writes the picture into memory in the page's format and reads the same bytes back, so the
// "After" view shows the real losses and the size is the real one. It runs on the worker and uses
// no widgets. A format that cannot be both written and read leaves the outputs as they were.
void MakePreview(TfIOPreviews::TPage page, TIEBitmap& source, TIOParamsVals& p,
                 const QString& exifFile, std::atomic<int32_t>& progress,
                 std::unique_ptr<TIEBitmap>& afterOut, int64_t& newSize) {
    const auto entry = FindFileFormatEntry(kPages[page].FileType);
    if (!entry || !entry->CanWrite() || !entry->CanRead())
        return;
    if (page == TfIOPreviews::pgJPEG)
        p.ClearMetadata();
    TMemoryStream stream;
    // Looked at after each call. A write that sets it leaves the size at -1; a read that sets it
    // leaves the picture empty, though the new size is already known.
    std::atomic<bool> abort{false};
    TIOProgressRecord record;
    record.Aborting = &abort;
    // Writing fills the first half of the progress bar and reading the second: 60 percent reported
    // during the read gives 50 + 30 = 80.
    int32_t offset = 0;
    record.fOnProgress = [&progress, &offset](void*, int32_t per) {
        progress = offset + std::clamp(per, 0, 100) / 2;
    };
    // Writers may change their image (a flattened alpha, a quantised copy): a copy.
    TIEBitmap copy;
    copy.Assign(&source);
    entry->WriteProc(stream, copy, p, record);
    if (abort)
        return;
    // The file ends where the writer left the position. Bytes beyond it are cut, so neither the
    // size nor the read-back includes them.
    stream.SetSize(stream.Position());
    newSize = stream.Size();
    TStream* readFrom = &stream;
    // Declared out here because readFrom may point to it until the read is done.
    TMemoryStream withExif;
    // A JPEG keeps the original file's metadata when it is saved: so does the preview, and its
    // size.
    if (!exifFile.isEmpty()) {
        // If any step fails, the JPEG written above is previewed and measured without the
        // metadata.
        TimgData exif;
        if (FindFileFormat(exifFile) == ioJPEG && exif.ProcessFile(exifFile) &&
            exif.HasExifSegment()) {
            stream.SetPosition(0);
            if (exif.WriteExifJpegStream(stream, withExif)) {
                newSize = withExif.Size();
                readFrom = &withExif;
            }
        }
    }
    readFrom->SetPosition(0);
    auto after = std::make_unique<TIEBitmap>();
    TIOParamsVals readParams;
    abort = false;
    offset = 50;
    entry->ReadProc(*readFrom, *after, readParams, false, record);
    if (!abort && after->Width() > 0)
        afterOut = std::move(after);
}

} // namespace

// Copied into the worker's function when a preview starts and called there before the encode, so
// it runs on the worker thread.
std::function<void()> TfIOPreviews::PreviewWorkerTestHook;

void TfIOPreviews::UpdatePreview() {
    // Callers may come here directly while a wait is running; stopping it prevents a second encode
    // for the same change.
    updateTimer_->stop();
    if (!activated_ || !params_ || !source_ || source_->Width() <= 0)
        return;
    // One at a time: the options of the moment are previewed once the running one has ended.
    if (job_) {
        rerun_ = true;
        return;
    }
    if (!workerSource_) {
        // The copy is made here, on the user-interface thread, and reused by all later previews
        // until SetSourceImage drops it.
        workerSource_ = std::make_shared<TIEBitmap>();
        workerSource_->Assign(source_);
    }
    // Held by both the worker's function and the window, so it lives until the later of the two
    // lets go of it.
    auto job = std::make_shared<TPreviewJob>();
    job->Source = workerSource_;
    job->Page = ActivePage();
    job->Params.Assign(*params_);
    // The controls go over the copied parameters and not into the caller's, which is what lets
    // Cancel simply close the window.
    ApplyPage(job->Page, job->Params);
    if (job->Page == pgJPEG && params_->EXIF_HasEXIFData)
        job->ExifFile = params_->FileName;
    const bool started = TWorkerKeeper::Start([job, hook = PreviewWorkerTestHook] {
        if (hook)
            hook();
        try {
            MakePreview(job->Page, *job->Source, job->Params, job->ExifFile, job->Progress,
                        job->After, job->NewSize);
        } catch (const std::exception&) {
            // The previous "After" picture stays.
        }
        // Reached after a caught exception too; otherwise PollPreview would wait for ever and each
        // later change would only set rerun_.
        job->Done = true;
    });
    // Leaving before job_ is set keeps the window from waiting for a worker that never started;
    // the next change tries again.
    if (!started)
        return;
    job_ = job;
    jobPoll_->start();
}

// Called by the poll timer on the user-interface thread. While the job runs it only moves the
// progress bar; once the job is done it takes over the results and starts the queued preview, if
// there is one.
void TfIOPreviews::PollPreview() {
    if (!job_) {
        jobPoll_->stop();
        return;
    }
    if (!job_->Done) {
        progress_->setValue(job_->Progress);
        progress_->show();
        return;
    }
    // job_ is emptied before UpdatePreview is called below, which would otherwise see a running
    // job and only queue itself again.
    const std::shared_ptr<TPreviewJob> job = std::move(job_);
    job_.reset();
    progress_->setValue(0);
    progress_->hide();
    // With nothing written, the former size stays on the screen; likewise the former picture stays
    // when none was read back.
    if (job->NewSize >= 0) {
        newSize_ = job->NewSize;
        sizeAfter_->setText(FormatFileSize(newSize_));
    }
    if (job->After)
        after_ = std::move(job->After);
    ShowImages();
    if (rerun_) {
        // However many changes came during the encode, they end in this one run with the latest
        // options. The poll timer keeps going for it; if no job starts, the next tick finds none
        // and stops the timer.
        rerun_ = false;
        UpdatePreview();
    } else {
        jobPoll_->stop();
    }
}

void TfIOPreviews::ShowImages() {
    const auto show = [](TImagoView* view, TIEBitmap* image) {
        if (!image || image->Width() <= 0) {
            view->ClearImage();
            return;
        }
        // Same size as before: the zoom and position stay.
        view->IEBitmap()->Assign(image);
        view->Update();
    };
    // The source goes into the left view once, before the first preview: from then on only the
    // worker reads it.
    if (!beforeShowsSource_) {
        show(before_, source_);
        beforeShowsSource_ = true;
    }
    show(afterView_, after_.get());
    // Assigning a picture may disturb the right view, so it is put back to the left one's zoom and
    // place.
    FollowView(before_);
    if (comparing_) {
        show(compareView_, after_.get());
        // The compare view is not part of FollowView and takes its zoom and place from the right
        // view here, zoom first.
        compareView_->SetZoom(afterView_->Zoom());
        compareView_->SetViewXY(afterView_->ViewX(), afterView_->ViewY());
    }
}

// A percentage at which the whole picture is visible: for a view of 300 x 220 and a picture of
// 1200 x 800 the ratios are 0.25 and 0.275, and the smaller gives 25. A picture that already fits,
// or none at all, gives 100.
double TfIOPreviews::PreviewFitZoom() const {
    TIEBitmap* image = before_->IEBitmap();
    if (!image || image->Width() <= 0 || image->Height() <= 0)
        return 100;
    const double w = before_->GetViewWidth(), h = before_->GetViewHeight();
    if (image->Width() <= w && image->Height() <= h)
        return 100;
    return std::min(5000.0, std::min(h / image->Height(), w / image->Width()) * 100);
}

// Only the left view is zoomed, about its middle; FollowView then brings the right one along and
// renews the label, even if the left zoom was already right.
void TfIOPreviews::ZoomViews(double zoom) {
    if (std::abs(before_->Zoom() - zoom) > 1e-6)
        before_->ZoomAt(before_->GetViewWidth() / 2, before_->GetViewHeight() / 2, zoom, true);
    FollowView(before_);
}

void TfIOPreviews::StepZoom(bool in) {
    const double fit = std::min(PreviewFitZoom(), 100.0);
    ZoomViews(in ? IENextZoomIn(fit, before_->Zoom()) : IENextZoomOut(fit, before_->Zoom()));
}

void TfIOPreviews::FollowView(TImagoView* from) {
    if (following_)
        return;
    // Changing the other view can signal ViewChanged, which leads back here; the flag ends that
    // loop.
    following_ = true;
    TImagoView* to = from == before_ ? afterView_ : before_;
    if (std::abs(to->Zoom() - from->Zoom()) > 1e-6)
        to->SetZoom(from->Zoom());
    // The position counts zoomed pixels, so it can be copied only after the zooms agree.
    if (to->ViewX() != from->ViewX() || to->ViewY() != from->ViewY())
        to->SetViewXY(from->ViewX(), from->ViewY());
    zoomLabel_->setText(QString::number(std::lround(before_->Zoom())) + QStringLiteral("%"));
    following_ = false;
}

// A negative answer from PreviewKeyZoom means that the key is not a zoom key; false then lets the
// event go on its normal way.
bool TfIOPreviews::ViewKey(int key, Qt::KeyboardModifiers modifiers) {
    const double zoom =
        PreviewKeyZoom(key, modifiers, std::min(PreviewFitZoom(), 100.0), before_->Zoom());
    if (zoom < 0)
        return false;
    ZoomViews(zoom);
    return true;
}

void TfIOPreviews::FullScreenCompare() {
    TIEBitmap* before = before_->IEBitmap();
    if (!before || before->Width() <= 0)
        return;
    // Starts a waiting preview at once but does not wait for it: the pictures and sizes handed
    // over below are those of the last finished one.
    if (updateTimer_->isActive())
        UpdatePreview();
    TMyFullPreview window(isVisible() ? this : nullptr);
    const double zoom = before_->Zoom() > 0 ? before_->Zoom() : 100;
    // Turns the middle of the view into picture pixels: position 100, view width 300 and zoom 50
    // give (100 + 150) * 100 / 50 = 500.
    window.CenterX =
        int32_t(std::lround((before_->ViewX() + before_->GetViewWidth() / 2.0) * 100.0 / zoom));
    window.CenterY =
        int32_t(std::lround((before_->ViewY() + before_->GetViewHeight() / 2.0) * 100.0 / zoom));
    window.StartZoom = std::max(zoom, 100.0);
    window.SetPictures(before, afterView_->IEBitmap());
    window.OldFileSize = sizeBefore_->text();
    window.NewFileSize = sizeAfter_->text();
    // Points to an object on the stack, so it is valid only during exec and is cleared right
    // after.
    fullPreview_ = &window;
    window.exec();
    fullPreview_ = nullptr;
    // Back at the comparison's zoom and place.
    following_ = true;
    before_->LockUpdate();
    afterView_->LockUpdate();
    // The reverse of the calculation before the window opened: centre 500 at zoom 50 gives 250,
    // less half of the view width of 300, so position 100.
    const int32_t x0 = int32_t(std::lround(window.ResultCenterX * window.ResultZoom / 100.0)) -
                       before_->GetViewWidth() / 2;
    const int32_t y0 = int32_t(std::lround(window.ResultCenterY * window.ResultZoom / 100.0)) -
                       before_->GetViewHeight() / 2;
    // Both views are set directly while following_ is on, so that a half-finished change of one is
    // not copied to the other.
    for (TImagoView* v : {before_, afterView_}) {
        v->SetZoom(window.ResultZoom);
        v->SetViewXY(x0, y0);
    }
    before_->UnlockUpdate();
    afterView_->UnlockUpdate();
    following_ = false;
    // The label was not renewed while following_ was on; this call does it and evens out any
    // difference left between the views.
    FollowView(before_);
}

bool TfIOPreviews::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == before_->viewport() || watched == afterView_->viewport()) &&
        (event->type() == QEvent::MouseButtonDblClick ||
         (event->type() == QEvent::MouseButtonPress &&
          static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton))) {
        // Put off until the mouse event has been dealt with, because FullScreenCompare runs an
        // event loop of its own.
        QTimer::singleShot(0, this, [this] { FullScreenCompare(); });
        return true;
    }
    if ((watched == before_ || watched == afterView_) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is removed so that keypad keys match the same combinations as those
        // of the main keyboard.
        if (ViewKey(key->key(), key->modifiers() & ~Qt::KeypadModifier))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Writes the page in front and nothing from the other tabs, then closes the window; the format of
// that page becomes the file type. Without parameters it only closes.
void TfIOPreviews::Accept() {
    if (params_) {
        const TPage page = ActivePage();
        const int32_t fileType = params_->FileType;
        ApplyPage(page, *params_);
        // The WebP page leaves the file type as it was.
        if (page == pgWEBP)
            params_->FileType = fileType;
    }
    done(QDialog::Accepted);
}

// Goes back to the values the window was opened with, as the parameters do not change before
// Accept. The WebP page is the exception and gets fixed defaults: quality mode, 90, sharp YUV on.
void TfIOPreviews::Reset() {
    ShowSnapshot();
    // With the signals blocked no handler schedules a preview, so one call at the end is enough,
    // but the enabled states must be set by hand.
    const QSignalBlocker b1(webpQuality_), b2(webpLossless_), b3(webpSharpYuv_),
        b4(webpQualityMode_);
    webpQualityMode_->setChecked(true);
    webpQuality_->setValue(90);
    webpQuality_->setEnabled(true);
    webpSharpYuv_->setChecked(true);
    webpSharpYuv_->setEnabled(true);
    UpdatePreview();
}

void TfIOPreviews::keyReleaseEvent(QKeyEvent* event) {
    // Accepts like the OK button. It acts when S is released, so Ctrl must still be held at that
    // moment and no other modifier may be down.
    if (event->key() == Qt::Key_S && event->modifiers() == Qt::ControlModifier) {
        Accept();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

// May be called before or after the window is first shown: the values are kept, and Activate
// applies them if the window is not filled yet.
void TfIOPreviews::SetSimplified(int32_t pageControlHeight, int32_t windowHeight) {
    simplified_ = true;
    compactPages_ = pageControlHeight;
    compactWindow_ = windowHeight;
    if (activated_)
        ApplyCompactForm();
}

void TfIOPreviews::ApplyCompactForm() {
    if (!simplified_)
        return;
    // The pages that show decide how much the option pages need; the pictures give up height
    // first.
    pages_->setMaximumHeight(std::max(compactPages_, pages_->minimumSizeHint().height()));
    for (TImagoView* v : {before_, afterView_})
        v->setMinimumHeight(kCompactViewHeight);
    // Makes the layout take in the new limits at once; otherwise the size hint used in the next
    // line could still be the old one.
    layout()->activate();
    // The height asked for is a wish: with 400 asked and a least height of 450, the window gets
    // 450.
    resize(width(), std::max(compactWindow_, minimumSizeHint().height()));
}

// Answers true only if the user confirmed; missing parameters or no page to show give false
// without opening the window. The parameters must be set before the pages, because ppAuto looks at
// their file type.
bool DoSavePreviews(const TIOPreviewsRequest& request) {
    if (!request.Params)
        return false;
    TfIOPreviews window(request.Owner);
    // A font description that cannot be read is passed over and the window keeps its default font.
    if (QFont font; !request.Font.isEmpty() && font.fromString(request.Font))
        window.setFont(font);
    window.SetDefaultLockPreview(request.DefaultLockPreview);
    window.SetPreviewCheckFlag(request.PreviewCheck);
    window.SetParams(request.Params);
    window.SetSourceImage(request.Image);
    if (!window.SetShownPages(request.Pages))
        return false;
    if (request.Simplified)
        window.SetSimplified(request.PageControlHeight, request.WindowHeight);
    // Called before exec, so the receiver gets a window that is set up but not yet visible, with
    // its controls still unfilled.
    if (request.OnShown)
        request.OnShown(&window);
    // Set before the window is shown, since Qt hides a visible window when its flags change.
    if (request.StayOnTop)
        window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return window.exec() == QDialog::Accepted;
}

namespace {
// The component's DoPreviews opens this window.
const bool kInstalled = [] {
    // Runs while the program's static objects are initialised and registers the window; the
    // constant exists only to have something to initialise.
    IOPreviewsWindows().SaveOptions = [](const TIOPreviewsRequest& request) {
        return DoSavePreviews(request);
    };
    return true;
}();
} // namespace

// The short form for callers with parameters at hand: the same order of calls, but no font,
// compact form or notice to the caller.
bool DoSavePreviews(TIOParamsVals& params, TIEBitmap* image, uint16_t pages, QWidget* owner) {
    TfIOPreviews window(owner);
    window.SetParams(&params);
    window.SetSourceImage(image);
    if (!window.SetShownPages(pages))
        return false;
    return window.exec() == QDialog::Accepted;
}

} // namespace orbipix

extern "C" {
// Referenced by the linker option of the library's target only.
extern const int orbipix_saveoptions_anchor;
// The linker takes an object file out of a static library only if something refers to it. A
// reference to this symbol brings in this one, and with it the initialiser above that registers
// the window.
const int orbipix_saveoptions_anchor = 0;
}
