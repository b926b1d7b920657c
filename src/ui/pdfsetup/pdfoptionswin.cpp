/*
 * Runs a modal window that edits the page set-up of a PDF beside a live preview. The controls hold
 * the state: FormShow fills them from the parameters on the first show, ShownSetup reads them
 * back, and OK writes them out. A changed choice goes through SchedulePreview, whose timer folds a
 * burst of edits into one UpdatePreviewNow; that lays out the pages, adjusts the page controls and
 * hands the shown page to the pane. SetParams and SetSourceImage must come before the first show.
 * While ready_ is false, changes to the controls start no update.
 */
#include "ui/pdfsetup/pdfoptionswin.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

namespace {

// Delays of a preview update after a margin edit and after any other change.
constexpr int kMarginDelayMs = 500;
constexpr int kChangeDelayMs = 50;

// A margin edit's text as inches: "," or "." as the decimal separator, anything else 0.
double MarginOf(const QString& text) {
    bool ok = false;
    const double v =
        QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::max(0.0, v) : 0.0;
}

QString MarginText(double inches) {
    return QString::number(std::max(0.0, inches), 'f', 2);
}

} // namespace

// The preview: the page on a grey ground with the picture (or the page's rows of it) where the
// file puts it, the printable area dashed, and the footer items as place-holder letters.
class TPdfPreviewPane : public QWidget {
public:
    explicit TPdfPreviewPane(QWidget* parent) : QWidget(parent) {
        setMinimumSize(120, 120);
        // Promises Qt that paintEvent covers the whole pane, so no background is cleared first;
        // the grey fill there keeps the promise even without a page.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // The page shown: the layout, which page of it, the picture and the footer texts.
    void Show(const TPdfPageLayout& layout, int page, const QImage& picture,
              const QString& pageText, const QString& dateText) {
        // page must be an index into layout.Pages unless that is empty, since paintEvent indexes
        // with it directly. QImage shares its data until written, so keeping the picture copies no
        // pixels.
        layout_ = layout;
        page_ = page;
        picture_ = picture;
        pageText_ = pageText;
        dateText_ = dateText;
        update();
    }
    // An empty layout makes paintEvent stop after the grey ground, so page_ and the texts can keep
    // their old values.
    void Clear() {
        layout_ = {};
        picture_ = {};
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        if (layout_.Pages.empty() || layout_.PageWidth <= 0 || layout_.PageHeight <= 0)
            return;
        // The smaller ratio makes the whole page fit with 4 pixels free at each end of the tighter
        // direction. A page of 850 by 1100 in a pane of 308 by 408 gives min(300/850, 400/1100),
        // about 0.353: it is drawn 300 wide from x = 4 and about 388 high from y = 10.
        const double scale =
            std::min((width() - 8.0) / layout_.PageWidth, (height() - 8.0) / layout_.PageHeight);
        if (scale <= 0)
            return;
        const QRectF page((width() - layout_.PageWidth * scale) / 2,
                          (height() - layout_.PageHeight * scale) / 2, layout_.PageWidth * scale,
                          layout_.PageHeight * scale);
        const auto onPage = [&](double x, double y, double w, double h) {
            return QRectF(page.left() + x * scale, page.top() + y * scale, w * scale, h * scale);
        };
        p.fillRect(page, Qt::white);
        // A slice says where on the page its part of the picture lies and which rows it takes, so
        // the source rectangle has the full width but just those rows. They are rows of the
        // picture the layout was made for.
        const TPdfPageSlice& slice = layout_.Pages[size_t(page_)];
        if (!picture_.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(onPage(slice.X, slice.Y, slice.Width, slice.Height), picture_,
                        QRectF(0, slice.FirstRow, picture_.width(), slice.RowCount));
        }
        QRectF printable = page;
        const TPdfPaper& paper = layout_.Paper;
        if (layout_.HasPaper)
            printable =
                onPage(paper.Left, paper.Top, paper.PrintableWidth(), paper.PrintableHeight());
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(printable.adjusted(0, 0, -1, -1));
        if (!layout_.HasPaper)
            return;
        // The footer's texts are place-holders at preview size: one letter per character.
        QFont font(QStringLiteral("Tahoma"));
        // setPixelSize needs a size above 0, hence the floor: a scale of 0.2 would give 2 and
        // becomes 3.
        font.setPixelSize(std::max(3, int(std::lround(8 * scale))));
        p.setFont(font);
        p.setPen(Qt::black);
        const QRectF below(printable.left(), printable.bottom() + 1, printable.width(),
                           std::max(1.0, page.bottom() - printable.bottom() - 1));
        if (!pageText_.isEmpty())
            p.drawText(below, Qt::AlignHCenter | Qt::AlignTop,
                       QString(pageText_.size(), QLatin1Char('K')));
        if (!dateText_.isEmpty())
            p.drawText(below.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignTop,
                       QString(dateText_.size(), QLatin1Char('K')));
    }

private:
    TPdfPageLayout layout_;
    int page_ = 0;
    QImage picture_;
    QString pageText_, dateText_;
};

TPDFOptionsWin::TPDFOptionsWin(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("PDF Page Setup"));
    setObjectName(QStringLiteral("PDFOptionsWin"));
    updateTimer_.setSingleShot(true);
    connect(&updateTimer_, &QTimer::timeout, this, [this] { UpdatePreviewNow(); });
    BuildControls();
    resize(616, 444);
}

TPDFOptionsWin::~TPDFOptionsWin() = default;

QWidget* TPDFOptionsWin::Preview() const {
    return preview_;
}

void TPDFOptionsWin::SetSourceImage(TIEBitmap* image) {
    // An empty picture counts as none, so other methods need only test image_ for null. The
    // conversion is done once here, and preview updates start from source_.
    image_ = image && !image->IsEmpty() ? image : nullptr;
    source_ = image_ ? IEBitmapToQImage(*image_).convertToFormat(QImage::Format_RGB32) : QImage();
}

// Widgets made without a parent get one from their layout, so Qt deletes them with the window and
// the member pointers need no delete.
void TPDFOptionsWin::BuildControls() {
    auto* root = new QHBoxLayout(this);

    // Left: the preview with its page controls.
    auto* previewGroup = new QGroupBox(QStringLiteral("Preview"));
    auto* previewBox = new QGridLayout(previewGroup);
    preview_ = new TPdfPreviewPane(previewGroup);
    preview_->setObjectName(QStringLiteral("ImagoPreview"));
    noPreview_ = new QLabel(QStringLiteral("No Preview"));
    noPreview_->setObjectName(QStringLiteral("NoPreview"));
    noPreview_->setAlignment(Qt::AlignCenter);
    noPreview_->hide();
    pageList_ = new QScrollBar(Qt::Vertical);
    pageList_->setObjectName(QStringLiteral("PageList"));
    pageList_->hide();
    pageSN_ = new QLabel;
    pageSN_->setObjectName(QStringLiteral("PageSN"));
    pageSN_->setAlignment(Qt::AlignCenter);
    prev_ = new QPushButton(QStringLiteral("< Prev"));
    prev_->setObjectName(QStringLiteral("BntPrev"));
    next_ = new QPushButton(QStringLiteral("Next >"));
    next_->setObjectName(QStringLiteral("BntNext"));
    for (QPushButton* b : {prev_, next_}) {
        b->setAutoDefault(false);
        b->hide();
    }
    pageSN_->hide();
    previewBox->addWidget(preview_, 0, 0, 1, 3);
    previewBox->addWidget(noPreview_, 0, 0, 1, 3);
    previewBox->addWidget(pageList_, 0, 3);
    previewBox->addWidget(prev_, 1, 0);
    previewBox->addWidget(pageSN_, 1, 1);
    previewBox->addWidget(next_, 1, 2);
    previewBox->setRowStretch(0, 1);
    previewBox->setColumnStretch(1, 1);
    root->addWidget(previewGroup, 1);

    // Right: the choices, then the buttons.
    auto* side = new QVBoxLayout;
    root->addLayout(side);

    auto* pageGroup = new QGroupBox(QStringLiteral("Page Size"));
    auto* pageBox = new QVBoxLayout(pageGroup);
    pageSizeList_ = new QComboBox;
    pageSizeList_->setObjectName(QStringLiteral("PageSizeList"));
    pageSizeList_->addItems(
        {QStringLiteral("(Like Image)"), QStringLiteral("A4"), QStringLiteral("Letter")});
    sizeLabel_ = new QLabel;
    sizeLabel_->setObjectName(QStringLiteral("PageSizeLabel"));
    pageBox->addWidget(pageSizeList_);
    pageBox->addWidget(sizeLabel_);
    side->addWidget(pageGroup);

    orientationGroup_ = new QGroupBox(QStringLiteral("Orientation"));
    auto* orientationBox = new QHBoxLayout(orientationGroup_);
    portrait_ = new QRadioButton(QStringLiteral("Portrait"));
    portrait_->setObjectName(QStringLiteral("PDF_Portrait"));
    landscape_ = new QRadioButton(QStringLiteral("Landscape"));
    landscape_->setObjectName(QStringLiteral("PDF_Landscape"));
    orientationBox->addWidget(portrait_);
    orientationBox->addWidget(landscape_);
    side->addWidget(orientationGroup_);

    marginGroup_ = new QGroupBox(QStringLiteral("Margins (inches)"));
    auto* marginBox = new QGridLayout(marginGroup_);
    // This order is the index into edits_, arrows_ and marginLabels_; the margin arrays in
    // FormShow and ShownSetup must list their fields in the same order.
    static const char* const captions[4] = {"Top", "Left", "Right", "Bottom"};
    for (int i = 0; i < 4; ++i) {
        edits_[i] = new QLineEdit;
        edits_[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edits_[i]->setMaximumWidth(56);
        marginLabels_[i] = new QLabel(QString::fromLatin1(captions[i]));
        auto* arrows = new QVBoxLayout;
        arrows->setSpacing(0);
        for (int a = 0; a < 2; ++a) {
            auto* b = new QToolButton;
            b->setObjectName(QStringLiteral("UpDown%1").arg(i + 1) +
                             (a == 0 ? QStringLiteral("Up") : QStringLiteral("Down")));
            b->setArrowType(a == 0 ? Qt::UpArrow : Qt::DownArrow);
            b->setFixedSize(16, 11);
            // A held arrow repeats its clicked signal, and each step restarts the margin delay, so
            // the preview follows once the button is let go.
            b->setAutoRepeat(true);
            b->setFocusPolicy(Qt::NoFocus);
            connect(b, &QToolButton::clicked, this,
                    [this, i, a] { StepMargin(i, a == 0 ? 0.01 : -0.01); });
            arrows_[i][a] = b;
            arrows->addWidget(b);
        }
        // textEdited reports typing but not setText, so FormShow, StepMargin and BntResetClick can
        // fill an edit without coming back here; the latter two schedule the update themselves.
        connect(edits_[i], &QLineEdit::textEdited, this,
                [this] { SchedulePreview(kMarginDelayMs); });
        // Top and bottom on the first line, left and right on the second.
        static const int places[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
        const int row = places[i][0], col = places[i][1];
        marginBox->addWidget(edits_[i], row, col);
        marginBox->addLayout(arrows, row, col + 1);
        marginBox->addWidget(marginLabels_[i], row + 1, col, 1, 2);
    }
    side->addWidget(marginGroup_);

    auto* twoGroups = new QHBoxLayout;
    positionGroup_ = new QGroupBox(QStringLiteral("Position"));
    auto* positionBox = new QVBoxLayout(positionGroup_);
    centered_ = new QCheckBox(QStringLiteral("Centered"));
    centered_->setObjectName(QStringLiteral("PosCentered"));
    positionBox->addWidget(centered_);
    positionBox->addStretch();
    twoGroups->addWidget(positionGroup_);
    footerGroup_ = new QGroupBox(QStringLiteral("Footer"));
    auto* footerBox = new QVBoxLayout(footerGroup_);
    showPageN_ = new QCheckBox(QStringLiteral("Page # / Total #"));
    showPageN_->setObjectName(QStringLiteral("ChkShowPageN"));
    showDate_ = new QCheckBox(QStringLiteral("Date"));
    showDate_->setObjectName(QStringLiteral("ChkShowDate"));
    showTime_ = new QCheckBox(QStringLiteral("Time"));
    showTime_->setObjectName(QStringLiteral("ChkShowTime"));
    for (QCheckBox* c : {showPageN_, showDate_, showTime_})
        footerBox->addWidget(c);
    twoGroups->addWidget(footerGroup_);
    side->addLayout(twoGroups);

    auto* qualityGroup = new QGroupBox(QStringLiteral("Image Quality"));
    auto* qualityBox = new QHBoxLayout(qualityGroup);
    qualityList_ = new QComboBox;
    qualityList_->setObjectName(QStringLiteral("QualityList"));
    qualityList_->addItems(
        {QStringLiteral("FlateDecode (Lossless)"), QStringLiteral("JPEG (High quality)"),
         QStringLiteral("JPEG (Medium quality)"), QStringLiteral("JPEG (Low quality)")});
    imgGray_ = new QCheckBox(QStringLiteral("Grayscale"));
    imgGray_->setObjectName(QStringLiteral("ImgGray"));
    imgGray_->setToolTip(imgGray_->text());
    qualityBox->addWidget(qualityList_, 1);
    qualityBox->addWidget(imgGray_);
    side->addWidget(qualityGroup);
    side->addStretch();

    auto* buttons = new QHBoxLayout;
    reset_ = new QPushButton(QStringLiteral("Reset"));
    reset_->setObjectName(QStringLiteral("BntReset"));
    ok_button_ = new QPushButton(QStringLiteral("OK"));
    ok_button_->setObjectName(QStringLiteral("BntOK"));
    ok_button_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("ButtonCancel"));
    reset_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    buttons->addWidget(reset_);
    buttons->addStretch();
    buttons->addWidget(ok_button_);
    buttons->addWidget(cancel_);
    side->addLayout(buttons);

    connect(ok_button_, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(reset_, &QPushButton::clicked, this, [this] { BntResetClick(); });
    // The label and the enabled groups follow at once, the preview after the delay. Choosing an
    // orientation toggles both radio buttons and runs this twice, but the restarted timer leaves
    // one update.
    const auto changed = [this] {
        UpdateSizeLabelAndStates();
        SchedulePreview(kChangeDelayMs);
    };
    connect(pageSizeList_, &QComboBox::currentIndexChanged, this, changed);
    connect(qualityList_, &QComboBox::currentIndexChanged, this, changed);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             imgGray_, landscape_, portrait_, centered_, showPageN_, showDate_, showTime_})
        connect(b, &QAbstractButton::toggled, this, changed);
    connect(pageList_, &QScrollBar::valueChanged, this, [this] { UpdatePreviewNow(); });
    connect(prev_, &QPushButton::clicked, this, [this] { GoToPage(ShownPage() - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { GoToPage(ShownPage() + 1); });
    // The filter sits on the application because a key press goes to the focused child, not to the
    // dialog. Qt drops it when the window is destroyed.
    qApp->installEventFilter(this);
}

void TPDFOptionsWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Hiding and showing the window again keeps what the user has entered, as the parameters are
    // loaded on the first show alone.
    if (!ready_)
        FormShow();
    SchedulePreview(kChangeDelayMs);
}

void TPDFOptionsWin::FormShow() {
    noPreview_->setVisible(!image_);
    preview_->setVisible(image_ != nullptr);
    if (params_) {
        TIOParamsVals& p = *params_;
        // Indexes outside the lists are written back as the first entry.
        if (p.PDF_Tolvex_PageSize < 0 || p.PDF_Tolvex_PageSize > 2)
            p.PDF_Tolvex_PageSize = 0;
        if (p.PDF_Tolvex_Quality < 0 || p.PDF_Tolvex_Quality > 3)
            p.PDF_Tolvex_Quality = 0;
        const TPdfPageSetup s = TPdfPageSetup::FromParams(p);
        // Keeps the lists from running the change handler while the other controls are still
        // unfilled; the label and states are refreshed once at the end.
        const QSignalBlocker b1(pageSizeList_), b2(qualityList_);
        pageSizeList_->setCurrentIndex(s.PageSize);
        qualityList_->setCurrentIndex(s.Quality);
        imgGray_->setChecked(s.Gray);
        // Margins are stored in thousandths of an inch: 300 is shown as "0.30", and ShownSetup
        // turns that back into 300.
        const int32_t margins[4] = {s.Top, s.Left, s.Right, s.Bottom};
        for (int i = 0; i < 4; ++i)
            edits_[i]->setText(MarginText(margins[i] / 1000.0));
        landscape_->setChecked(s.Landscape);
        portrait_->setChecked(!s.Landscape);
        centered_->setChecked(s.Centered);
        showPageN_->setChecked(s.ShowPageN);
        showDate_->setChecked(s.ShowDate);
        showTime_->setChecked(s.ShowTime);
    }
    ready_ = true;
    UpdateSizeLabelAndStates();
}

// Builds the set-up from the controls alone, so the label, the preview and OK work from the same
// values. A list without a current entry has index -1 and counts as its first entry.
TPdfPageSetup TPDFOptionsWin::ShownSetup() const {
    TPdfPageSetup s;
    s.PageSize = std::max(0, pageSizeList_->currentIndex());
    s.Quality = std::clamp(qualityList_->currentIndex(), 0, 3);
    s.Gray = imgGray_->isChecked();
    int32_t* margins[4] = {&s.Top, &s.Left, &s.Right, &s.Bottom};
    // The cap of 1e6 inches keeps the product at 1e9 or below, which fits int32_t.
    for (int i = 0; i < 4; ++i)
        *margins[i] = int32_t(std::lround(std::min(MarginOf(edits_[i]->text()), 1e6) * 1000));
    s.Landscape = landscape_->isChecked();
    s.Centered = centered_->isChecked();
    s.ShowPageN = showPageN_->isChecked();
    s.ShowDate = showDate_->isChecked();
    s.ShowTime = showTime_->isChecked();
    return s;
}

// The size comes from the paper if the set-up has one, otherwise from the picture's pixels at
// kPdfScreenPpi; with neither, the label is empty. Disabling a group also disables the controls in
// it, but they keep their values.
void TPDFOptionsWin::UpdateSizeLabelAndStates() {
    const TPdfPageSetup s = ShownSetup();
    TPdfPaper paper;
    QString text;
    if (PdfPaperOf(s, paper))
        text = QStringLiteral("%1 x %2 inches")
                   .arg(paper.WidthInches, 0, 'f', 1)
                   .arg(paper.HeightInches, 0, 'f', 1);
    else if (image_)
        text = QStringLiteral("%1 x %2 inches")
                   .arg(image_->Width() / kPdfScreenPpi, 0, 'f', 1)
                   .arg(image_->Height() / kPdfScreenPpi, 0, 'f', 1);
    sizeLabel_->setText(text);
    const bool page = s.HasPage();
    for (QWidget* w :
         {static_cast<QWidget*>(positionGroup_), static_cast<QWidget*>(footerGroup_),
          static_cast<QWidget*>(marginGroup_), static_cast<QWidget*>(orientationGroup_)})
        w->setEnabled(page);
}

// Works from the edit's text and tidies it on the way: "0,3" stepped up becomes "0.31", an
// unreadable text counts as 0 and becomes "0.01", and stepping down stops at "0.00".
void TPDFOptionsWin::StepMargin(int index, double delta) {
    const double v = std::max(0.0, MarginOf(edits_[index]->text()) + delta);
    edits_[index]->setText(MarginText(v));
    SchedulePreview(kMarginDelayMs);
}

// QTimer::start restarts a running timer, so the latest change sets the delay for all that are
// pending: a box ticked just after a margin edit brings the update forward to 50 ms.
void TPDFOptionsWin::SchedulePreview(int ms) {
    if (ready_)
        updateTimer_.start(ms);
}

int32_t TPDFOptionsWin::ShownPage() const {
    return layout_.Several ? pageList_->value() : 0;
}

void TPDFOptionsWin::GoToPage(int page) {
    if (!layout_.Several)
        return;
    // Requests beyond either end stop there: with three pages, 3 becomes 2 and -1 becomes 0.
    // setValue signals only when the value changes, and that signal redraws the preview.
    pageList_->setValue(std::clamp(page, 0, int(layout_.Pages.size()) - 1));
}

void TPDFOptionsWin::UpdatePreviewNow() {
    // A direct call, from the scroll bar for example, takes the place of the pending one, since
    // the set-up is read afresh here.
    updateTimer_.stop();
    if (!isVisible() || !image_)
        return;
    // Override cursors stack up in Qt, so this call needs its restoreOverrideCursor at the end:
    // nothing inside the try returns, and a std::exception is caught before it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        int32_t tallest = 0;
        for (const QScreen* screen : QGuiApplication::screens())
            tallest = std::max(tallest, screen->geometry().height());
        SetPdfTallestScreen(tallest);
        const TPdfPageSetup s = ShownSetup();
        // Filled as a local so that a layout that fails leaves layout_, the page controls and the
        // preview as they were.
        TPdfPageLayout layout;
        if (PdfLayoutPages(s, image_->Width(), image_->Height(), tallest, PdfRowNoiseOf(*image_),
                           layout)) {
            layout_ = layout;
            // The scroll bar must follow the new layout before ShownPage is read. If page 5 of 5
            // was shown (value 4) and the new layout has 3 pages, the smaller range moves the
            // value to 2, a valid index for the pane.
            UpdatePageControls();
            QImage shown = source_;
            if (s.Gray)
                shown = shown.convertToFormat(QImage::Format_Grayscale8);
            QString pageText, dateText;
            PdfFooterTexts(s, ShownPage(), int32_t(layout_.Pages.size()), created_, pageText,
                           dateText);
            if (!layout_.Several && s.ShowPageN)
                pageText = QStringLiteral("1/1");
            preview_->Show(layout_, ShownPage(), shown, pageText, dateText);
        }
    } catch (const std::exception&) {
        // The previous preview stays.
    }
    QApplication::restoreOverrideCursor();
}

void TPDFOptionsWin::UpdatePageControls() {
    const int pages = int(layout_.Pages.size());
    const bool several = layout_.Several && pages > 1;
    {
        // Changing the range can move the value, whose signal would call UpdatePreviewNow again
        // from within itself.
        const QSignalBlocker block(pageList_);
        pageList_->setRange(0, std::max(0, pages - 1));
        pageList_->setPageStep(1);
    }
    for (QWidget* w : {static_cast<QWidget*>(pageList_), static_cast<QWidget*>(pageSN_),
                       static_cast<QWidget*>(prev_), static_cast<QWidget*>(next_)})
        w->setVisible(several);
    pageSN_->setText(several ? QStringLiteral("%1 / %2").arg(ShownPage() + 1).arg(pages)
                             : QString());
    prev_->setEnabled(ShownPage() > 0);
    next_->setEnabled(ShownPage() + 1 < pages);
}

bool TPDFOptionsWin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Up and Down in a margin edit step it.
    for (int i = 0; i < 4; ++i)
        if (watched == edits_[i] && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
            key->modifiers() == Qt::NoModifier) {
            StepMargin(i, key->key() == Qt::Key_Up ? 0.01 : -0.01);
            return true;
        }
    // Home, End, Page Up and Page Down turn the pages unless a margin edit or the page-size
    // list has the focus.
    QWidget* focus = QApplication::focusWidget();
    // These keys have a use of their own there: Home and End move the cursor in an edit and the
    // selection in the list.
    const bool editing = focus == pageSizeList_ ||
                         std::find(std::begin(edits_), std::end(edits_), focus) != std::end(edits_);
    if (image_ && !editing && key->modifiers() == Qt::NoModifier) {
        const int pages = int(layout_.Pages.size());
        // The keys are consumed even with a single page, where GoToPage does nothing.
        switch (key->key()) {
        case Qt::Key_Home:
            GoToPage(0);
            return true;
        case Qt::Key_End:
            GoToPage(pages - 1);
            return true;
        case Qt::Key_PageUp:
            GoToPage(ShownPage() - 1);
            return true;
        case Qt::Key_PageDown:
            GoToPage(ShownPage() + 1);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPDFOptionsWin::BntOKClick() {
    if (params_) {
        // The controls are read at this moment, so a margin typed less than 500 ms ago counts even
        // though the preview has not caught up.
        TPdfPageSetup s = ShownSetup();
        if (s.PageSize < 0 || s.PageSize > 2)
            s.PageSize = params_->PDF_Tolvex_PageSize;
        s.ToParams(*params_);
    }
    // Set before the window closes, because Confirmed is read after exec returns; Cancel and
    // Escape end in reject and leave it false.
    ok_ = true;
    accept();
}

// Changes the controls only; the parameters follow if OK is pressed. With ready_ false the signals
// of the single controls cannot start the timer, and one update is scheduled at the end.
void TPDFOptionsWin::BntResetClick() {
    ready_ = false;
    pageSizeList_->setCurrentIndex(TPdfPageSetup::psLetter);
    qualityList_->setCurrentIndex(0);
    imgGray_->setChecked(false);
    for (QLineEdit* e : edits_)
        e->setText(QStringLiteral("0.30"));
    // The two radio buttons share a parent and exclude each other, so this also clears Portrait.
    landscape_->setChecked(true);
    centered_->setChecked(true);
    for (QCheckBox* c : {showPageN_, showDate_, showTime_})
        c->setChecked(false);
    ready_ = true;
    UpdateSizeLabelAndStates();
    SchedulePreview(kChangeDelayMs);
}

// exec blocks until the window closes, so params and image need to outlive just this call.
bool ShowPdfPageSetup(TIOParamsVals& params, TIEBitmap* image, QWidget* owner) {
    TPDFOptionsWin window(owner);
    window.SetParams(&params);
    window.SetSourceImage(image);
    window.exec();
    return window.Confirmed();
}

namespace {
// The IO component's DoPreviews opens this window for a PDF.
const bool installed = [] {
    // Runs as a static initialiser, so nobody has to register the window by hand. The hook passes
    // no result on, unlike ShowPdfPageSetup itself.
    IOPreviewsWindows().PdfSetup = [](TIOParamsVals& params, TIEBitmap* image, QWidget* owner) {
        ShowPdfPageSetup(params, image, owner);
    };
    return true;
}();
} // namespace

} // namespace orbipix

extern "C" {
// Referenced by the linker option of the library's target only.
extern const int orbipix_pdfsetup_anchor;
// A const at namespace scope has internal linkage unless declared extern first, so the declaration
// above is what lets the linker see the symbol. Pulling it in brings this object file along, and
// with it the registration.
const int orbipix_pdfsetup_anchor = 0;
}
