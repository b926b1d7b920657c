/*
 * Passes printer operations on to a function table obtained from a shared module that is loaded at
 * run time. Module() fetches the table once and keeps either it or the reason it could not be had;
 * a TPrinter copies both and, given a table, creates its own opaque printer through it. From then
 * on the printer handle alone decides: without it the setters do nothing and the getters return
 * null, zero, false or empty values. The static queries need no printer and use the table
 * directly.
 */
#include "platform/print/printer.h"

#include "platform/print/printcalls.h"
#include "platform/sharedlib/sharedlib.h"

namespace orbipix {
namespace {

struct TModule {
    const print::TPrintCalls* Calls = nullptr;
    QString Problem;
};

// Loaded with the first printer and kept for the rest of the process.
const TModule& Module() {
    // A local static is initialised once, even when several threads arrive together. A failed load
    // is kept as well, so it is not tried again in this process.
    static const TModule module = [] {
        TModule m;
        m.Calls = LoadModuleCalls<print::TPrintCalls>(
            QStringLiteral("liborbipix_print_qt.so"), QStringLiteral(ORBIPIX_MODULE_DIR),
            "OrbipixPrintCalls", print::kPrintCallsVersion, m.Problem);
        if (!m.Calls)
            m.Problem = QStringLiteral("The printing library cannot be loaded: ") + m.Problem;
        return m;
    }();
    return module;
}

} // namespace

TPrinter::TPrinter() {
    const TModule& module = Module();
    calls_ = module.Calls;
    problem_ = module.Problem;
    if (calls_)
        printer_ = calls_->Create();
}

TPrinter::~TPrinter() {
    // A printer can only have come from calls_, so testing printer_ covers both pointers, here and
    // in the methods below.
    if (printer_)
        calls_->Destroy(printer_);
}

QPaintDevice* TPrinter::Device() const {
    return printer_ ? calls_->Device(printer_) : nullptr;
}

QPageLayout TPrinter::PageLayout() const {
    return printer_ ? calls_->PageLayout(printer_) : QPageLayout();
}

int32_t TPrinter::Resolution() const {
    return printer_ ? calls_->Resolution(printer_) : 0;
}

void TPrinter::SetFullPage(bool on) {
    if (printer_)
        calls_->SetFullPage(printer_, on);
}

void TPrinter::SetPdfOutput(bool pdf) {
    if (printer_)
        calls_->SetPdfOutput(printer_, pdf);
}

void TPrinter::SetOutputFileName(const QString& fileName) {
    if (printer_)
        calls_->SetOutputFileName(printer_, fileName);
}

void TPrinter::SetPrinterName(const QString& name) {
    if (printer_)
        calls_->SetPrinterName(printer_, name);
}

void TPrinter::SetPageSize(const QPageSize& size) {
    if (printer_)
        calls_->SetPageSize(printer_, size);
}

void TPrinter::SetPageOrientation(QPageLayout::Orientation orientation) {
    if (printer_)
        calls_->SetPageOrientation(printer_, orientation);
}

void TPrinter::SetDocName(const QString& name) {
    if (printer_)
        calls_->SetDocName(printer_, name);
}

bool TPrinter::NewPage() {
    return printer_ && calls_->NewPage(printer_);
}

bool TPrinter::Abort() {
    return printer_ && calls_->Abort(printer_);
}

bool TPrinter::PageSetup(QWidget* parent) {
    return printer_ && calls_->PageSetup(printer_, parent);
}

QStringList TPrinter::PrinterNames() {
    const TModule& module = Module();
    return module.Calls ? module.Calls->PrinterNames() : QStringList();
}

QString TPrinter::DefaultPrinterName() {
    const TModule& module = Module();
    return module.Calls ? module.Calls->DefaultPrinterName() : QString();
}

} // namespace orbipix
