// Qt Print Support's printer behind the print call table.
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/print/printcalls.h"

namespace orbipix::print {
namespace {

// Undoes the conversion of the table's create entry, which hands the QPrinter out as void*. The
// cast checks nothing, so only a handle from that entry may come in here.
QPrinter* P(void* printer) {
    return static_cast<QPrinter*>(printer);
}

// Filled by position, so the order must stay that of the fields of TPrintCalls. The lambdas
// capture nothing, which lets them convert to plain function pointers; the printer comes in as an
// argument instead.
const TPrintCalls kCalls = {
    kPrintCallsVersion,
    []() -> void* { return new QPrinter(QPrinter::HighResolution); },
    [](void* p) { delete P(p); },
    [](void* p) -> QPaintDevice* { return P(p); },
    [](void* p) { return P(p)->pageLayout(); },
    [](void* p) { return int32_t(P(p)->resolution()); },
    [](void* p, bool on) { P(p)->setFullPage(on); },
    [](void* p, bool pdf) {
        P(p)->setOutputFormat(pdf ? QPrinter::PdfFormat : QPrinter::NativeFormat);
    },
    [](void* p, const QString& fileName) { P(p)->setOutputFileName(fileName); },
    [](void* p, const QString& name) { P(p)->setPrinterName(name); },
    [](void* p, const QPageSize& size) { P(p)->setPageSize(size); },
    [](void* p, QPageLayout::Orientation o) { P(p)->setPageOrientation(o); },
    [](void* p, const QString& name) { P(p)->setDocName(name); },
    [](void* p) { return P(p)->newPage(); },
    [](void* p) { return P(p)->abort(); },
    [](void* p, QWidget* parent) {
        // The dialog works on the caller's printer itself, and exec blocks until the user closes
        // it; cancelling gives false.
        QPageSetupDialog dialog(P(p), parent);
        return dialog.exec() == QDialog::Accepted;
    },
    [] { return QPrinterInfo::availablePrinterNames(); },
    [] { return QPrinterInfo::defaultPrinterName(); },
};

} // namespace
} // namespace orbipix::print

extern "C" __attribute__((visibility("default"))) const orbipix::print::TPrintCalls*
OrbipixPrintCalls() {
    return &orbipix::print::kCalls;
}
