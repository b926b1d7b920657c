// The call table between TPrinter and the module that holds Qt Print Support (module/): the
// printing library is loaded when a printer is first wanted instead of at every program start.
#pragma once

#include <cstdint>

#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>

class QPaintDevice;
class QWidget;

namespace orbipix::print {

// Raised whenever a call's meaning changes, so that a stale module left in the build folder is
// refused instead of called.
constexpr int32_t kPrintCallsVersion = 1;

struct TPrintCalls {
    int32_t Version;
    void* (*Create)(); // at high resolution
    void (*Destroy)(void* printer);
    QPaintDevice* (*Device)(void* printer);
    QPageLayout (*PageLayout)(void* printer);
    int32_t (*Resolution)(void* printer);
    void (*SetFullPage)(void* printer, bool on);
    void (*SetPdfOutput)(void* printer, bool pdf);
    void (*SetOutputFileName)(void* printer, const QString& fileName);
    void (*SetPrinterName)(void* printer, const QString& name);
    void (*SetPageSize)(void* printer, const QPageSize& size);
    void (*SetPageOrientation)(void* printer, QPageLayout::Orientation orientation);
    void (*SetDocName)(void* printer, const QString& name);
    bool (*NewPage)(void* printer);
    bool (*Abort)(void* printer);
    // The system's page set-up dialog, modal; true when accepted.
    bool (*PageSetup)(void* printer, QWidget* parent);
    QStringList (*PrinterNames)();
    QString (*DefaultPrinterName)();
};

} // namespace orbipix::print

// The module's one export.
extern "C" const orbipix::print::TPrintCalls* OrbipixPrintCalls();
