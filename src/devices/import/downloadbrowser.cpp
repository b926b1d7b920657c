/*
 * Lets the user narrow a list of importable files down to the wanted ones in a modal grid. The
 * caller fills the grid through AppendImage and afterwards reads Result and SelectedIndexes, whose
 * numbers are the positions of those calls. The list widget itself holds the selection; buttons,
 * keys, mouse and touch change it there, and ShowCount brings the label and the OK button into
 * line, directly or by way of Timer1. Touch events are taken from the viewport by eventFilter and
 * turned by HandleTouch into scrolling, a tap or a swipe. With null settings nothing is restored
 * or saved.
 */
#include "devices/import/downloadbrowser.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTouchEvent>
#include <QVBoxLayout>

#include "common/programsettings.h"
#include "common/texthelpers.h"
#include "common/widefiles.h"

namespace orbipix {

namespace {

constexpr int kThumb = 120;
constexpr int kCaptionWidth = 110;
// A horizontal swipe selects once it is this long (not scaled, as finger distances).
constexpr int kSwipeLength = 45;

// Centres the picture on a fixed grey square, so that icons of any shape line up in the grid. A
// null image leaves the plain square.
QIcon ThumbIcon(const QImage& thumbnail) {
    QImage canvas(kThumb, kThumb, QImage::Format_RGB32);
    canvas.fill(QColor(238, 238, 238));
    if (!thumbnail.isNull()) {
        // Only pictures over 112 pixels on a side are scaled, and small ones are never enlarged. A
        // 400x300 image becomes 112x84 and is drawn at (4, 18).
        const QImage fitted = thumbnail.width() > kThumb - 8 || thumbnail.height() > kThumb - 8
                                  ? thumbnail.scaled(kThumb - 8, kThumb - 8, Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation)
                                  : thumbnail;
        QPainter painter(&canvas);
        painter.drawImage((kThumb - fitted.width()) / 2, (kThumb - fitted.height()) / 2, fitted);
    }
    // The selection shows as the item's frame; the picture itself keeps its colours.
    QIcon icon;
    const QPixmap pixmap = QPixmap::fromImage(canvas);
    icon.addPixmap(pixmap, QIcon::Normal);
    // Without a pixmap of its own for the Selected mode, Qt would derive a tinted one from the
    // normal picture.
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

} // namespace

QString TDownloadBrowser::ThumbCaption(const QString& name, TDateTime date, bool showName,
                                       const QFontMetrics& metrics) {
    if (!showName)
        return FormatDateTimeW(QStringLiteral("yyyy-mm-dd hh:nn"), date);
    const QString whole = ExtractNameW(name);
    if (metrics.horizontalAdvance(whole) <= kCaptionWidth)
        return whole;
    // The base name is cut and the extension kept, so the file type stays readable in a shortened
    // caption.
    const QString base = ExtractNameNoExtW(whole);
    const QString ext = ExtractExtW(whole);
    const QString tail = QStringLiteral("..") + ext;
    QString taken;
    for (const QChar ch : base) {
        // The tail is measured along with the text taken so far. At 8 pixels a character and a
        // tail of 6 characters, the limit of 104 pixels leaves room for 7 characters of the base.
        // If the tail alone is too wide, the caption is just the tail.
        if (metrics.horizontalAdvance(taken + ch + tail) > kCaptionWidth - 6)
            break;
        taken += ch;
    }
    return taken + tail;
}

TDownloadBrowser::TDownloadBrowser(TProgramSettings* settings, QWidget* owner)
    : TTntForm(owner), settings_(settings) {
    setObjectName(QStringLiteral("TDownloadBrowser"));
    setWindowTitle(QStringLiteral("Which files do you want to download?"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Tip: To select multiple files, hold the Shift or "
                                             "Ctrl keys while selecting."),
                              this),
                   1);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(Label2);
    layout->addLayout(top);

    MView1 = new QListWidget(this);
    MView1->setObjectName(QStringLiteral("MView1"));
    MView1->setViewMode(QListView::IconMode);
    MView1->setResizeMode(QListView::Adjust);
    MView1->setMovement(QListView::Static);
    MView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    MView1->setIconSize(QSize(kThumb, kThumb));
    // The grid cell is larger than the icon by 14 pixels across and 34 down; the extra height
    // holds the caption line.
    MView1->setGridSize(QSize(kThumb + 14, kThumb + 34));
    MView1->setUniformItemSizes(true);
    MView1->setWordWrap(false);
    // The thumbnails on the lists' colour of the theme; the chosen ones green.
    MView1->setStyleSheet(QStringLiteral("QListWidget::item:selected { background: rgb(46,211,49);"
                                         " color: black; }"));
    // Touch events go to the viewport and not to the list around it, so both the attribute and the
    // event filter have to be set there.
    MView1->viewport()->setAttribute(Qt::WA_AcceptTouchEvents, true);
    MView1->viewport()->installEventFilter(this);
    layout->addWidget(MView1, 1);

    auto* bottom = new QHBoxLayout;
    BntAll = new QPushButton(QStringLiteral("All"), this);
    BntNone = new QPushButton(QStringLiteral("None"), this);
    ChkFilename = new QRadioButton(QStringLiteral("Filename"), this);
    ChkDateTime = new QRadioButton(QStringLiteral("Date Time"), this);
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntAll->setObjectName(QStringLiteral("BntAll"));
    BntNone->setObjectName(QStringLiteral("BntNone"));
    ChkFilename->setObjectName(QStringLiteral("ChkFilename"));
    ChkDateTime->setObjectName(QStringLiteral("ChkDateTime"));
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    BntOK->setDefault(true);
    bottom->addWidget(BntAll);
    bottom->addWidget(BntNone);
    bottom->addSpacing(30);
    bottom->addWidget(new QLabel(QStringLiteral("Show:"), this));
    bottom->addWidget(ChkFilename);
    bottom->addWidget(ChkDateTime);
    bottom->addStretch();
    bottom->addWidget(BntOK);
    bottom->addWidget(BntCancel);
    layout->addLayout(bottom);
    resize(708, 534);

    // The radio button is checked before its signal is connected, so the initial choice does not
    // run ChkFilenameClick. Null settings mean file names.
    const bool showName = !settings_ || settings_->MCShowFilename();
    (showName ? ChkFilename : ChkDateTime)->setChecked(true);
    // One connection is enough: the two buttons exclude each other, so choosing either one toggles
    // ChkFilename.
    connect(ChkFilename, &QRadioButton::toggled, this, &TDownloadBrowser::ChkFilenameClick);
    connect(BntAll, &QPushButton::clicked, this, [this] {
        MView1->selectAll();
        ShowCount();
    });
    connect(BntNone, &QPushButton::clicked, this, [this] {
        MView1->clearSelection();
        ShowCount();
    });
    connect(BntOK, &QPushButton::clicked, this, [this] {
        // The count is taken while the selection is certainly still the one the user confirmed.
        // Every other way of closing leaves result_ false.
        result_ = SelectedCount() > 0;
        accept();
    });
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Setting the interval restarts the running timer, so a burst of selection changes ends in a
    // single ShowCount 50 ms after the last one.
    connect(MView1, &QListWidget::itemSelectionChanged, this, [this] { Timer1.setInterval(50); });
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        // Falls back to the slow beat of one second after a quick refresh.
        if (Timer1.interval() < 1000)
            Timer1.setInterval(1000);
        if (isVisible())
            ShowCount();
    });
    Timer1.start();
}

// Adds to images_ and to the list in the same step, because ChkFilenameClick pairs the two by
// index. The item is owned by MView1, which it is appended to on construction.
void TDownloadBrowser::AppendImage(const QImage& thumbnail, const QString& name, TDateTime date) {
    images_.push_back({name, date});
    auto* item = new QListWidgetItem(
        ThumbIcon(thumbnail),
        ThumbCaption(name, date, ChkFilename->isChecked(), MView1->fontMetrics()), MView1);
    item->setToolTip(name);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

// Selects just the rows present at the time of the call, so it belongs after the last AppendImage.
void TDownloadBrowser::SelectAll() {
    MView1->selectAll();
    ShowCount();
}

int TDownloadBrowser::SelectedCount() const {
    return int(MView1->selectedItems().size());
}

// Walks the rows instead of using selectedItems, which gives ascending indexes whatever order the
// user clicked in.
std::vector<int> TDownloadBrowser::SelectedIndexes() const {
    std::vector<int> indexes;
    for (int i = 0; i < MView1->count(); ++i)
        if (MView1->item(i)->isSelected())
            indexes.push_back(i);
    return indexes;
}

// Disabling OK at a count of zero keeps the dialog from being confirmed with nothing chosen.
// CountText needs its %1% placeholder for the number to appear.
void TDownloadBrowser::ShowCount() {
    const int count = SelectedCount();
    Label2->setText(FillMessagePlaceholdersW(CountText, QString::number(count)));
    BntOK->setEnabled(count > 0);
}

// Rebuilds the captions from images_, since a shortened caption no longer holds the full name.
void TDownloadBrowser::ChkFilenameClick() {
    const bool showName = ChkFilename->isChecked();
    for (int i = 0; i < MView1->count() && size_t(i) < images_.size(); ++i)
        MView1->item(i)->setText(ThumbCaption(images_[size_t(i)].Name, images_[size_t(i)].Date,
                                              showName, MView1->fontMetrics()));
}

void TDownloadBrowser::showEvent(QShowEvent* event) {
    TTntForm::showEvent(event);
    ShowCount();
    if (settings_ && settings_->MCMaximized())
        setWindowState(windowState() | Qt::WindowMaximized);
}

// accept and reject both end up here, so the view settings are saved on cancelling too.
void TDownloadBrowser::done(int result) {
    if (settings_) {
        settings_->SetMCShowFilename(ChkFilename->isChecked());
        settings_->SetMCMaximized(isMaximized());
    }
    TTntForm::done(result);
}

void TDownloadBrowser::keyPressEvent(QKeyEvent* event) {
    // The modifiers must be exactly Ctrl; Ctrl+Shift+A goes on to the base class. Going through
    // click() runs the same handler as the button, including ShowCount.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_A) {
        BntAll->click();
        return;
    }
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_D) {
        BntNone->click();
        return;
    }
    TTntForm::keyPressEvent(event);
}

bool TDownloadBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MView1->viewport()) {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            // HandleTouch returns true in every case, so the list never acts on a touch event by
            // itself.
            return HandleTouch(event);
        case QEvent::MouseMove:
            if (!MView1->hasFocus())
                MView1->setFocus();
            break;
        default:
            break;
        }
    }
    return TTntForm::eventFilter(watched, event);
}

// Handles a thumbnail reached by the swipe. Only the last one is remembered, so swiping back onto
// an earlier thumbnail toggles it again.
void TDownloadBrowser::SwipeHit(QListWidgetItem* item) {
    if (item == lastHit_) {
        // Still on the same thumbnail: the travel starts again from the finger, and a further
        // swipe of full length is needed before the next hit.
        leftTravel_ = rightTravel_ = 0;
        segmentStart_ = segmentEnd_;
        return;
    }
    ++imagesHit_;
    if (imagesHit_ == 1) {
        firstHit_ = item;
        // A first thumbnail that is already selected is left alone for now. Whether it gets
        // unselected is decided by the second hit, or by EndSwipe if there is none.
        if (!item->isSelected()) {
            selectionMade_ = true;
            item->setSelected(true);
        }
    } else {
        // Like a Ctrl click: the image changes its state.
        item->setSelected(!item->isSelected());
        if (imagesHit_ == 2 && !selectionMade_) {
            // The swipe began on a selected image: it unselects.
            selectionMade_ = true;
            // With the first two both selected, the second has just been switched off and the
            // first follows. If the second was unselected, it has been switched on and the first
            // stays selected.
            if (!item->isSelected() && firstHit_)
                firstHit_->setSelected(false);
        }
    }
    ShowCount();
    lastHit_ = item;
}

void TDownloadBrowser::EndSwipe() {
    if (imagesHit_ == 1 && lastHit_ && !selectionMade_) {
        // A short swipe over one selected thumbnail unselects it.
        selectionMade_ = true;
        lastHit_->setSelected(false);
        imagesHit_ = 0;
        ShowCount();
    }
    leftTravel_ = rightTravel_ = verticalTravel_ = 0;
    lastHit_ = nullptr;
}

// Follows the first touch point only and keeps the state of one gesture from TouchBegin to its
// end.
bool TDownloadBrowser::HandleTouch(QEvent* event) {
    auto* touch = static_cast<QTouchEvent*>(event);
    if (touch->points().isEmpty())
        return true;
    const QPoint point = touch->points().first().position().toPoint();
    if (event->type() == QEvent::TouchBegin) {
        touching_ = true;
        anchorSet_ = true;
        touchDown_ = anchor_ = segmentStart_ = segmentEnd_ = point;
        leftTravel_ = rightTravel_ = verticalTravel_ = movedTotal_ = 0;
        lastHit_ = firstHit_ = nullptr;
        imagesHit_ = 0;
        selectionMade_ = false;
        // Qt sends the updates and the end of a touch only to a widget that accepted its
        // beginning.
        event->accept();
        return true;
    }
    if (!touching_)
        return true;
    if (event->type() == QEvent::TouchUpdate && anchorSet_) {
        const int dx = anchor_.x() - point.x();
        const int dy = anchor_.y() - point.y();
        movedTotal_ += std::abs(dx) + std::abs(dy);
        // A move counts as horizontal when it is at least twice as wide as high: 12 by 6 swipes,
        // 10 by 6 scrolls. The scroll bar moves against the finger, so the content follows it.
        if (std::abs(dx) < 2 * std::abs(dy)) {
            QScrollBar* bar = MView1->verticalScrollBar();
            bar->setValue(bar->value() + dy);
            verticalTravel_ += std::abs(dy);
        } else {
            if (dx < 0)
                leftTravel_ += -dx;
            else
                rightTravel_ += dx;
            segmentEnd_ = point;
            // Travel in both directions cancels out to 0, so rubbing back and forth selects
            // nothing.
            const int swipe =
                leftTravel_ > 0 && rightTravel_ > 0 ? 0 : std::max(leftTravel_, rightTravel_);
            // Scrolling earlier in the same touch holds the swipe back: at a swipe of 50, a
            // vertical travel of 4 passes and 5 does not.
            if (swipe > kSwipeLength && verticalTravel_ * 10 < swipe) {
                // The probe point closes in on the finger by halves. From x 100 to 150 it tests
                // 125; with the finger at 165 it then tests 145, so thumbnails between two updates
                // are less easily jumped over.
                segmentStart_ = (segmentStart_ + segmentEnd_) / 2;
                if (QListWidgetItem* item = MView1->itemAt(segmentStart_))
                    SwipeHit(item);
            }
        }
        anchor_ = point;
        return true;
    }
    if (event->type() == QEvent::TouchEnd) {
        touching_ = false;
        if (imagesHit_ == 0 && movedTotal_ < 10) {
            // A tap near the touch point toggles one thumbnail and keeps the others.
            if (QListWidgetItem* item = MView1->itemAt(touchDown_)) {
                item->setSelected(!item->isSelected());
                ShowCount();
            }
        }
        EndSwipe();
        return true;
    }
    // A cancelled touch ends like a swipe but is never taken for a tap.
    touching_ = false;
    EndSwipe();
    return true;
}

} // namespace orbipix
