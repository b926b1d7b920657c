/*
 * Loads picture pages from files and prints a list of them as one job on a worker thread. Start
 * gives the worker a shared state block, Run walks copies, items and pages and paints each page
 * through DrawPrintPage, and the outcome comes back to Done as a posted call. The worker reaches
 * the job object only through a QPointer inside posted calls, so a job that shares its printer may
 * be destroyed while the worker is still printing. The atomic Cancel flag is read between items,
 * and Working, kept under the lock, tells Wait when the worker has finished with the printer.
 */
#include "editing/print/printjob.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QPointer>

#include "common/workerkeeper.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

// Failure shows in the null picture, not in the text: a successful load leaves *error untouched,
// and some failures set no text.
TPrintPicture LoadPrintPage(const QString& path, int32_t page, QString* error) {
    TPrintPicture result;
    try {
        TIEBitmap bitmap;
        std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&bitmap);
        TIOParamsVals& p = io->IOParams();
        // The page is set before the load, which takes it from these parameters; a negative number
        // counts as the first page.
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
        // error stays empty and the picture null: the caller prints the page empty.
    }
    return result;
}

// A TIFF or GIF count of 0 or 1 falls through to the final return, so the result is at least 1.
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
        // A file that cannot be probed prints as one page.
    }
    return 1;
}

QString PrintJobTitle(const QDateTime& when, int32_t imageCount) {
    return QStringLiteral("Quarnlite Orbipix %1 - %2 Image(s)")
        .arg(when.toString(QStringLiteral("yyyy-MM-dd HH_mm_ss")))
        .arg(imageCount);
}

std::function<void()> TPrintJob::PageTestHook;

TPrintJob::TPrintJob(std::shared_ptr<TPrinter> printer, TPrintRun run, QObject* parent)
    : QObject(parent), state_(std::make_shared<TState>()) {
    state_->Printer = std::move(printer);
    state_->Run = std::move(run);
}

// The empty deleter lets the state hold a borrowed printer like a shared one without ever deleting
// it.
TPrintJob::TPrintJob(TPrinter& printer, TPrintRun run, QObject* parent)
    : TPrintJob(std::shared_ptr<TPrinter>(&printer, [](TPrinter*) {}), std::move(run), parent) {
    borrowed_ = true;
}

// Cancel is set before the wait, so a borrowed printer is waited for no longer than the item in
// progress. Without a running worker Wait returns at once.
TPrintJob::~TPrintJob() {
    state_->Cancel.store(true);
    // A borrowed printer goes with its owner; a shared one stays with the worker.
    if (borrowed_)
        Wait();
}

void TPrintJob::Start() {
    if (running_)
        return;
    running_ = true;
    state_->Cancel.store(false);
    state_->PageHook = PageTestHook;
    {
        // Working is set before the worker exists; set by the worker itself, a Wait right after
        // Start could see false and return too early.
        std::lock_guard guard(state_->Lock);
        state_->Working = true;
    }
    QPointer<TPrintJob> self(this);
    const bool started = TWorkerKeeper::Start([state = state_, self] {
        auto report = [self](int percent) {
            TWorkerKeeper::Post(qApp, [self, percent] {
                if (self && self->running_)
                    emit self->Progress(percent);
            });
        };
        bool cancelled = false;
        int pages = 0;
        QString error;
        Run(*state, report, &cancelled, &pages, &error);
        {
            // Cleared only after Run has ended its painter, so the printer is free once Wait
            // returns. Finished may still be queued at that moment.
            std::lock_guard guard(state->Lock);
            state->Working = false;
        }
        state->Ended.notify_all();
        TWorkerKeeper::Post(qApp, [self, cancelled, pages, error] {
            if (self)
                self->Done(cancelled, pages, error);
        });
    });
    if (!started) {
        {
            std::lock_guard guard(state_->Lock);
            state_->Working = false;
        }
        // Queued, so that Finished arrives after Start has returned, as it does for a job that
        // ran; running_ stays true until then.
        QMetaObject::invokeMethod(
            this,
            [this] { Done(false, 0, QStringLiteral("The printer could not start the job.")); },
            Qt::QueuedConnection);
    }
}

void TPrintJob::Wait() {
    std::unique_lock guard(state_->Lock);
    state_->Ended.wait(guard, [this] { return !state_->Working; });
}

// running_ is cleared before the signal, so a slot connected to Finished can call Start again.
void TPrintJob::Done(bool cancelled, int pages, const QString& error) {
    running_ = false;
    emit Finished(cancelled, pages, error);
}

void TPrintJob::Run(TState& state, const std::function<void(int)>& report, bool* cancelledOut,
                    int* pagesOut, QString* errorOut) {
    TPrinter& printer = *state.Printer;
    const TPrintRun& run = state.Run;
    int pages = 0;
    bool cancelled = false;
    QString error;
    const int32_t count = int32_t(run.Items.size());
    // 0 copies print as 1, and 900 as 500.
    const int32_t copies = std::clamp(run.Copies, 1, 500);
    printer.SetDocName(run.Title);
    QPainter painter;
    // The empty list is tested first, so no job is opened on the printer for it.
    if (count == 0 || !printer.Device() || !painter.begin(printer.Device())) {
        error = count == 0           ? QStringLiteral("No image is listed in the list.")
                : !printer.IsValid() ? printer.Problem()
                                     : QStringLiteral("The printer could not start the job.");
    } else {
        const int32_t dpi = printer.Resolution();
        const QSizeF paper = printer.PageLayout().fullRect(QPageLayout::Inch).size();
        bool first = true;
        try {
            for (int32_t copy = 0; copy < copies && !cancelled; ++copy) {
                for (int32_t i = 0; i < count; ++i) {
                    if (state.Cancel.load()) {
                        cancelled = true;
                        break;
                    }
                    if (run.CurrentPageOnly && i != run.CurrentIndex)
                        continue;
                    const TPrintItem& item = run.Items[size_t(i)];
                    const int32_t itemPages =
                        run.CurrentPageOnly || !item.Picture.IsNull() ? 1 : std::max(1, item.Pages);
                    for (int32_t page = 0; page < itemPages; ++page) {
                        // Beginning the painter already opened the first sheet, so a new one is
                        // asked for before each later page and no blank sheet trails the job.
                        if (!first)
                            printer.NewPage();
                        first = false;
                        if (state.PageHook)
                            state.PageHook();
                        try {
                            const TPrintPicture picture = item.Picture.IsNull()
                                                              ? LoadPrintPage(item.Path, page)
                                                              : item.Picture;
                            DrawPrintPage(painter, dpi, paper, run.Layout, picture);
                        } catch (...) {
                            // A page that cannot be read or drawn stays empty; the run goes on.
                        }
                        // Empty sheets count too: a page that failed to load or draw still used
                        // its sheet.
                        ++pages;
                    }
                    // Progress moves per item, not per page. With 4 items and 2 copies, finishing
                    // the second item of the second copy gives 1 + 4 * 1 + 1 = 6 of 8, or 75
                    // percent.
                    const int done = run.CurrentPageOnly ? copy + 1 : i + count * copy + 1;
                    const int total = run.CurrentPageOnly ? copies : copies * count;
                    report(std::clamp(done * 100 / total, 0, 100));
                }
            }
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Abort must come before painter.end, which would otherwise close the job as a finished
        // one.
        if (cancelled)
            printer.Abort();
        painter.end();
    }
    *cancelledOut = cancelled;
    *pagesOut = pages;
    *errorOut = error;
}

} // namespace orbipix
