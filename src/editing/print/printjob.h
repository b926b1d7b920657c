// A print run: every page of every listed picture (or only the current one), copies times, laid
// out by the print layout, as one job on a printer (a PDF file included). The pages are read and
// drawn on a worker thread, one at a time, so a large picture or a long list never freezes the
// window; progress and the end come back as queued calls. Cancel stops before the next picture or
// copy (all pages of the picture being printed still print) and aborts the job. A job that shares
// its printer is never waited for: dropped while it runs, it is cancelled and its worker ends on
// its own, keeping the printer until then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QObject>
#include <QString>

#include "editing/print/printlayout.h"
#include "platform/print/printer.h"

namespace orbipix {

// One entry of the print list: a file and its page count, or a picture held in memory (a scanned
// page, or the viewer's own shown picture with its unsaved edits).
struct TPrintItem {
    QString Path;
    int32_t Pages = 1;
    TPrintPicture Picture; // used instead of the file when not null
};

// Page `page` (0-based) of a file: the picture and its resolution; null with error set on failure.
TPrintPicture LoadPrintPage(const QString& path, int32_t page, QString* error = nullptr);
// The number of pages of a file (multi-page TIFF and GIF; 1 for everything else).
int32_t PrintPageCount(const QString& path);

struct TPrintRun {
    std::vector<TPrintItem> Items;
    int32_t Copies = 1;
    // Only item CurrentIndex, one page.
    bool CurrentPageOnly = false;
    int32_t CurrentIndex = 0;
    TPrintLayout Layout;
    QString Title;
};

// "<prefix> yyyy-mm-dd hh_nn_ss - N Image(s)".
QString PrintJobTitle(const QDateTime& when, int32_t imageCount);

class TPrintJob : public QObject {
    Q_OBJECT
public:
    // The printer is painted on the worker thread only while running. A shared printer is kept
    // by the worker until it ends; a borrowed one must outlive the job, whose end then waits.
    TPrintJob(std::shared_ptr<TPrinter> printer, TPrintRun run, QObject* parent = nullptr);
    TPrintJob(TPrinter& printer, TPrintRun run, QObject* parent = nullptr);
    ~TPrintJob() override;

    // Finished follows with an error when no worker can be had.
    void Start();
    void Cancel() { state_->Cancel.store(true); }
    bool IsRunning() const { return running_; }
    // Blocks until the worker ends (tests).
    void Wait();
    // Called on the worker before each page of a job started while it is set (tests).
    static std::function<void()> PageTestHook;

signals:
    // 0..100, on the owner's thread.
    void Progress(int percent);
    // pagesPrinted: pages handed to the printer; error empty unless the job could not start.
    void Finished(bool cancelled, int pagesPrinted, const QString& error);

private:
    // What the worker uses: it may outlive the job.
    struct TState {
        std::shared_ptr<TPrinter> Printer;
        TPrintRun Run;
        std::atomic<bool> Cancel{false};
        std::mutex Lock;
        std::condition_variable Ended;
        bool Working = false; // guarded by Lock
        std::function<void()> PageHook;
    };
    // Draws every page; progress is called on the worker.
    static void Run(TState& state, const std::function<void(int)>& progress, bool* cancelled,
                    int* pages, QString* error);
    void Done(bool cancelled, int pages, const QString& error);

    std::shared_ptr<TState> state_;
    bool borrowed_ = false;
    bool running_ = false;
};

} // namespace orbipix
