// A printer, or a PDF file to print to. The printing library is loaded with the first printer
// made; when it cannot be, the printer is not valid (Problem says why), paints nothing and
// ignores its settings.
#pragma once

#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>

class QPaintDevice;
class QWidget;

namespace orbipix {

namespace print {
struct TPrintCalls;
}

class TPrinter {
public:
    TPrinter(); // at high resolution
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    bool IsValid() const { return printer_ != nullptr; }
    const QString& Problem() const { return problem_; }

    // What a painter paints the pages on; null when not valid.
    QPaintDevice* Device() const;
    QPageLayout PageLayout() const;
    int32_t Resolution() const;
    void SetFullPage(bool on);
    // To a PDF file (named by SetOutputFileName) or to the printer named by SetPrinterName.
    void SetPdfOutput(bool pdf);
    void SetOutputFileName(const QString& fileName);
    void SetPrinterName(const QString& name);
    void SetPageSize(const QPageSize& size);
    void SetPageOrientation(QPageLayout::Orientation orientation);
    void SetDocName(const QString& name);
    bool NewPage();
    bool Abort();
    // The system's page set-up dialog, modal; true when accepted.
    bool PageSetup(QWidget* parent);

    // The system's printers, and its default one (empty when none or not loadable).
    static QStringList PrinterNames();
    static QString DefaultPrinterName();

private:
    const print::TPrintCalls* calls_ = nullptr;
    void* printer_ = nullptr;
    QString problem_;
};

} // namespace orbipix
