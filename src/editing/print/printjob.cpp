#include "editing/print/printjob.h"

#include <algorithm>

#include <QDateTime>
#include <QPainter>
#include <QThread>

#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

TPrintPicture LoadPrintPage(const QString& path, int32_t page, QString* error) {
    TPrintPicture result;
    try {
        TIEBitmap bitmap;
        std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&bitmap);
        TIOParamsVals& p = io->IOParams();
        p.SetImageIndex(std::max(0, page));
        io->LoadFromFileDetect(path);
        if (io->AbortFlag() || bitmap.IsEmpty()) {
            if (error)
                *error = io->ErrorText();
            return result;
        }
        result.Image = IEBitmapToQImage(bitmap);
        result.DpiX = p.DpiX;
        result.DpiY = p.DpiY;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return result;
}

int32_t PrintPageCount(const QString& path) {
    try {
        TIEBitmap bitmap;
        std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&bitmap);
        io->ParamsFromFile(path);
        const TIOParamsVals& p = io->IOParams();
        if (p.FileType == ioTIFF && p.TIFF_ImageCount > 1)
            return p.TIFF_ImageCount;
        if (p.FileType == ioGIF && p.GIF_ImageCount >= 2)
            return p.GIF_ImageCount;
    } catch (...) {
    }
    return 1;
}

QString PrintJobTitle(const QDateTime& when, int32_t imageCount) {
    return QStringLiteral("Quarnlite Orbipix %1 - %2 Image(s)")
        .arg(when.toString(QStringLiteral("yyyy-MM-dd HH_mm_ss")))
        .arg(imageCount);
}

TPrintJob::TPrintJob(TPrinter& printer, TPrintRun run, QObject* parent)
    : QObject(parent), printer_(printer), run_(std::move(run)) {}

TPrintJob::~TPrintJob() {
    cancel_.store(true);
    Wait();
}

void TPrintJob::Start() {
    if (running_)
        return;
    running_ = true;
    cancel_.store(false);
    thread_.reset(QThread::create([this] { Run(); }));
    thread_->start();
}

void TPrintJob::Wait() {
    if (thread_)
        thread_->wait();
}

void TPrintJob::Run() {
    int pages = 0;
    bool cancelled = false;
    QString error;
    const int32_t count = int32_t(run_.Items.size());
    const int32_t copies = std::clamp(run_.Copies, 1, 500);
    auto report = [this](int percent) {
        QMetaObject::invokeMethod(
            this, [this, percent] { emit Progress(percent); }, Qt::QueuedConnection);
    };
    printer_.SetDocName(run_.Title);
    QPainter painter;
    if (count == 0 || !printer_.Device() || !painter.begin(printer_.Device())) {
        error = count == 0            ? QStringLiteral("No image is listed in the list.")
                : !printer_.IsValid() ? printer_.Problem()
                                      : QStringLiteral("The printer could not start the job.");
    } else {
        const double dpi = printer_.Resolution();
        const QSizeF paper = printer_.PageLayout().fullRect(QPageLayout::Inch).size();
        bool first = true;
        try {
            for (int32_t copy = 0; copy < copies && !cancelled; ++copy) {
                for (int32_t i = 0; i < count; ++i) {
                    if (cancel_.load()) {
                        cancelled = true;
                        break;
                    }
                    if (run_.CurrentPageOnly && i != run_.CurrentIndex)
                        continue;
                    const TPrintItem& item = run_.Items[size_t(i)];
                    const int32_t itemPages = run_.CurrentPageOnly || !item.Picture.IsNull()
                                                  ? 1
                                                  : std::max(1, item.Pages);
                    for (int32_t page = 0; page < itemPages; ++page) {
                        if (!first)
                            printer_.NewPage();
                        first = false;
                        // A page that cannot be read or drawn stays empty; the run goes on.
                        try {
                            const TPrintPicture picture = item.Picture.IsNull()
                                                              ? LoadPrintPage(item.Path, page)
                                                              : item.Picture;
                            DrawPrintPage(painter, dpi, paper, run_.Layout, picture);
                        } catch (...) {
                        }
                        ++pages;
                    }
                    const int done = run_.CurrentPageOnly ? copy + 1 : i + count * copy + 1;
                    const int total = run_.CurrentPageOnly ? copies : copies * count;
                    report(std::clamp(done * 100 / total, 0, 100));
                }
            }
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (cancelled)
            printer_.Abort();
        painter.end();
    }
    QMetaObject::invokeMethod(
        this,
        [this, cancelled, pages, error] {
            running_ = false;
            if (thread_)
                thread_->wait();
            emit Finished(cancelled, pages, error);
        },
        Qt::QueuedConnection);
}

} // namespace orbipix
