// A print run: every page of every listed picture (or only the current one), copies times, laid
// out by the print layout, as one job on a printer (a PDF file included). The pages are read and
// drawn on a worker thread, one at a time, so a large picture or a long list never freezes the
// window; progress and the end come back as queued calls. Cancel stops before the next picture or
// copy (all pages of the picture being printed still print) and aborts the job.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "editing/print/printlayout.h"
#include "platform/print/printer.h"

class QThread;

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
    // The printer must outlive the job; it is painted on the worker thread only while running.
    TPrintJob(TPrinter& printer, TPrintRun run, QObject* parent = nullptr);
    ~TPrintJob() override;

    void Start();
    void Cancel() { cancel_.store(true); }
    bool IsRunning() const { return running_; }
    // Blocks until the worker ends (tests and window close).
    void Wait();

signals:
    // 0..100, on the owner's thread.
    void Progress(int percent);
    // pagesPrinted: pages handed to the printer; error empty unless the job could not start.
    void Finished(bool cancelled, int pagesPrinted, const QString& error);

private:
    void Run();

    TPrinter& printer_;
    TPrintRun run_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    std::unique_ptr<QThread> thread_;
};

} // namespace orbipix
