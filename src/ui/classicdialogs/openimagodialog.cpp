#include "ui/classicdialogs/openimagodialog.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/fastresample.h"
#include "imaging/view/imagoview.h"
#include "ui/classicdialogs/largepreview.h"

namespace orbipix {

namespace {

bool previewOn = true;
bool classicDialogs = false;

QString FrameCountText(int32_t frames) {
    return frames > 1 ? QStringLiteral("   %1 frames").arg(frames) : QString();
}

} // namespace

bool UseClassicFileDialogs() {
    return classicDialogs;
}
void SetUseClassicFileDialogs(bool on) {
    classicDialogs = on;
}

QString PreviewFileSize(int64_t bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes < int64_t(1024) * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 2);
    return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024.0 * 1024.0), 0, 'f', 2);
}

TOpenPreview MakeOpenPreview(const QString& path, int32_t width, int32_t height) {
    TOpenPreview preview;
    const QFileInfo info(path);
    if (!info.isFile() || width <= 0 || height <= 0)
        return preview;
    try {
        TIEBitmap full;
        TImagoIO io;
        io.AttachIEBitmap(&full);
        io.LoadFromFile(path);
        if (io.AbortFlag() || full.IsEmpty())
            return preview;
        if (full.PixelFormat() != ie24RGB)
            full.ConvertToPixelFormat(ie24RGB);
        // Fitted inside the preview, never enlarged.
        const double scale =
            std::min({1.0, double(width) / full.Width(), double(height) / full.Height()});
        const int32_t w = std::max(1, int32_t(std::lround(full.Width() * scale)));
        const int32_t h = std::max(1, int32_t(std::lround(full.Height() * scale)));
        auto small = std::make_shared<TIEBitmap>(w, h, ie24RGB);
        if (w == full.Width() && h == full.Height())
            small->Assign(&full);
        else
            FastLinearResample(&full, small.get());
        const TIOParamsVals& p = io.IOParams();
        const bool jpeg = p.FileType == ioJPEG;
        const int32_t pw = jpeg && p.JPEG_OriginalWidth > 0 ? p.JPEG_OriginalWidth : p.Width;
        const int32_t ph = jpeg && p.JPEG_OriginalHeight > 0 ? p.JPEG_OriginalHeight : p.Height;
        const QString kind = jpeg                   ? QStringLiteral("JPEG")
                             : p.FileType == ioTIFF ? QStringLiteral("TIFF")
                                                    : info.suffix().toUpper().left(10);
        int32_t frames = 1;
        if (p.FileType == ioGIF)
            frames = p.GIF_ImageCount;
        else if (p.FileType == ioTIFF)
            frames = p.TIFF_ImageCount;
        preview.Picture = std::move(small);
        preview.Line1 = QStringLiteral("%1 x %2   %3 bit   %4")
                            .arg(pw)
                            .arg(ph)
                            .arg(p.SamplesPerPixel * p.BitsPerSample)
                            .arg(kind);
        preview.Line2 = info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        preview.Line3 = PreviewFileSize(info.size()) + FrameCountText(frames);
    } catch (...) {
        preview = TOpenPreview();
    }
    return preview;
}

bool TOpenImagoDialog::PreviewOn() {
    return previewOn;
}
void TOpenImagoDialog::SetPreviewOn(bool on) {
    previewOn = on;
}

TOpenImagoDialog::TOpenImagoDialog(QWidget* owner)
    : QFileDialog(owner), alive_(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("OpenImagoDialog"));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);

    PicturePanel = new QWidget(this);
    PicturePanel->setObjectName(QStringLiteral("PicturePanel"));
    auto* column = new QVBoxLayout(PicturePanel);
    column->setContentsMargins(0, 0, 0, 0);
    PreviewButton = new QToolButton(PicturePanel);
    PreviewButton->setObjectName(QStringLiteral("PreviewButton"));
    PreviewButton->setText(QStringLiteral("Preview"));
    PreviewButton->setToolTip(QStringLiteral("Preview"));
    PreviewButton->setCheckable(true);
    PreviewButton->setChecked(previewOn);
    column->addWidget(PreviewButton, 0, Qt::AlignRight);
    ImagoView = new TImagoView(PicturePanel);
    ImagoView->setObjectName(QStringLiteral("ImagoView"));
    ImagoView->SetBackground(TColor(0xFFFFFF));
    ImagoView->SetScrollBars(ssNone);
    ImagoView->SetBorderStyle(bsNone);
    ImagoView->SetMouseInteract(miScroll);
    ImagoView->SetCenter(true);
    ImagoView->setFixedSize(IEScaleByDPI(168), IEScaleByDPI(126));
    ImagoView->viewport()->installEventFilter(this);
    column->addWidget(ImagoView);
    for (QLabel** label : {&PicLabel1, &PicLabel2, &PicLabel3}) {
        *label = new QLabel(PicturePanel);
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->setFixedWidth(IEScaleByDPI(168));
        column->addWidget(*label);
    }
    PicLabel1->setObjectName(QStringLiteral("PicLabel1"));
    PicLabel2->setObjectName(QStringLiteral("PicLabel2"));
    PicLabel3->setObjectName(QStringLiteral("PicLabel3"));
    column->addStretch();
    // Beside the chooser, over its full height.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(PicturePanel, 0, grid->columnCount(), grid->rowCount(), 1);

    connect(this, &QFileDialog::currentChanged, this, &TOpenImagoDialog::SelectionChanged);
    // What is typed in the name box counts as chosen: the folder shown and the first name.
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, [this] {
            const QString typed = TypedPath();
            if (!typed.isEmpty())
                SelectionChanged(typed);
        });
    connect(PreviewButton, &QToolButton::toggled, this, [this](bool on) {
        previewOn = on;
        ImagoView->setVisible(on);
        if (on) {
            lastPreviewFile_.clear();
            const QStringList chosen = selectedFiles();
            const QString typed = TypedPath();
            SelectionChanged(!typed.isEmpty()   ? typed
                             : chosen.isEmpty() ? QString()
                                                : chosen.first());
        } else {
            ClearPreview();
        }
    });
    ImagoView->setVisible(previewOn);
}

void TOpenImagoDialog::ShowLargePreview() {
    if (lastPreviewFile_.isEmpty() || !shown_)
        return;
    TLargePreview window(this, lastPreviewFile_, shown_.get());
    largePreview_ = &window;
    window.exec();
    largePreview_ = nullptr;
}

bool TOpenImagoDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ImagoView->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        QTimer::singleShot(0, this, [this] { ShowLargePreview(); });
        return true;
    }
    return QFileDialog::eventFilter(watched, event);
}

QString TOpenImagoDialog::TypedPath() const {
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QString first = name ? name->text().trimmed() : QString();
    if (first.startsWith(QLatin1Char('"')))
        first = first.mid(1).section(QLatin1Char('"'), 0, 0);
    if (first.isEmpty())
        return QString();
    return QFileInfo(first).isAbsolute() ? first : directory().filePath(first);
}

TOpenImagoDialog::~TOpenImagoDialog() {
    *alive_ = false;
    ImagoView->SetExternalBitmap(nullptr);
}

void TOpenImagoDialog::ClearPreview() {
    ++serial_;
    busy_ = false;
    lastPreviewFile_.clear();
    ImagoView->SetExternalBitmap(nullptr);
    ImagoView->ClearImage();
    shown_.reset();
    for (QLabel* l : {PicLabel1, PicLabel2, PicLabel3})
        l->clear();
}

void TOpenImagoDialog::SelectionChanged(const QString& path) {
    if (!previewOn || !PreviewEnabled)
        return;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ClearPreview();
        return;
    }
    if (path == lastPreviewFile_)
        return;
    lastPreviewFile_ = path;
    const uint64_t serial = ++serial_;
    busy_ = true;
    const int32_t w = ImagoView->viewport()->width(), h = ImagoView->viewport()->height();
    std::shared_ptr<bool> alive = alive_;
    QThreadPool::globalInstance()->start([this, alive, serial, path, w, h] {
        TOpenPreview preview = MakeOpenPreview(path, w, h);
        QMetaObject::invokeMethod(
            qApp,
            [this, alive, serial, path, p = std::move(preview)]() mutable {
                if (*alive)
                    Shown(serial, path, std::move(p));
            },
            Qt::QueuedConnection);
    });
}

void TOpenImagoDialog::Shown(uint64_t serial, const QString& path, TOpenPreview preview) {
    if (serial != serial_)
        return; // another file was chosen meanwhile
    busy_ = false;
    if (!preview.Picture) {
        ClearPreview();
        return;
    }
    shown_ = std::move(preview.Picture);
    ImagoView->SetExternalBitmap(shown_.get());
    ImagoView->SetZoom(100);
    ImagoView->Update();
    PicLabel1->setText(preview.Line1);
    PicLabel2->setText(preview.Line2);
    PicLabel3->setText(preview.Line3);
    lastPreviewFile_ = path;
}

} // namespace orbipix
