/*
 * Turns a PDF or PostScript file into page images by running external programs and reading the PPM
 * files they leave in a temporary folder. For a PDF, pdfinfo first reports the page count and
 * sizes, which are checked before pdftoppm renders; PostScript goes straight to Ghostscript, so
 * its pages are measured only by the size of the files written. The pages then reach the callback
 * one by one, in order. The calling thread is blocked throughout, and the folder is deleted on
 * return.
 */
#include "ui/multiio/documentpages.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace orbipix {

namespace {

bool Fail(QString* error, const QString& why) {
    if (error != nullptr)
        *error = why;
    return false;
}

// Runs program with arguments; its standard output in `out`. False when it cannot start, fails
// or outlives the limit (it is then killed).
bool Run(const QString& program, const QStringList& arguments, int32_t timeoutMs, QByteArray* out,
         QString* error) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return Fail(error, QStringLiteral("%1 is needed to read this file").arg(program));
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(path, arguments);
    if (!process.waitForStarted())
        return Fail(error, QStringLiteral("%1 could not be started").arg(program));
    // The limit covers one run, not the whole job: a PDF needs two runs and can take up to twice
    // as long. After the kill, the second wait lets the process end before the QProcess is
    // destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return Fail(error, QStringLiteral("%1 took too long to read this file").arg(program));
    }
    // A crashed process has no meaningful exit code, so both tests are needed. The message carries
    // at most 200 characters of the program's error output.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return Fail(
            error,
            QStringLiteral("The file cannot be read: %1")
                .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed().left(200)));
    if (out != nullptr)
        *out = process.readAllStandardOutput();
    return true;
}

} // namespace

bool RenderDocumentPages(const QString& fileName, bool postScript,
                         const std::function<void(const QImage& page)>& onPage, QString* error,
                         const TDocumentPageLimits& limits) {
    const QFileInfo info(fileName);
    if (!info.isFile())
        return Fail(error, QStringLiteral("File not found: %1").arg(fileName));
    QTemporaryDir folder;
    if (!folder.isValid())
        return Fail(error, QStringLiteral("No temporary folder for the pages"));
    // A name starting with "-" must not read as an option.
    const QString input = info.absoluteFilePath();
    const QString dpi = QString::number(limits.Dpi);
    int32_t pages = limits.MaxPages;
    if (!postScript) {
        QByteArray report;
        // The last page -1 makes pdfinfo print a numbered size line for each page, the form the
        // pattern below matches, instead of the first page's size alone.
        if (!Run(QStringLiteral("pdfinfo"), {QStringLiteral("-l"), QStringLiteral("-1"), input},
                 limits.TimeoutMs, &report, error))
            return false;
        const QString text = QString::fromLatin1(report);
        const auto count = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                              QRegularExpression::MultilineOption)
                               .match(text);
        // A count too big for an int converts to 0 and is refused here too.
        if (!count.hasMatch() || count.captured(1).toInt() <= 0)
            return Fail(error, QStringLiteral("The file holds no pages"));
        // A longer document is cut short without an error: with a limit of 200, a file of 500
        // pages yields its first 200.
        pages = std::min(pages, count.captured(1).toInt());
        // Every page's size, before anything is rendered.
        QRegularExpression sizes(
            QStringLiteral("^Page\\s+(\\d+) size:\\s+([\\d.]+) x ([\\d.]+) pts"),
            QRegularExpression::MultilineOption);
        for (auto it = sizes.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(1).toInt() > pages)
                continue;
            // Sizes come in points, 72 to the inch: 612 x 792 at 150 dpi gives 1275 x 1650, or
            // 2103750 pixels.
            const double w = m.captured(2).toDouble() / 72 * limits.Dpi,
                         h = m.captured(3).toDouble() / 72 * limits.Dpi;
            // Written as a negation so that a product that is not a number is refused as well.
            if (!(w * h <= double(limits.MaxPixels)))
                return Fail(error,
                            QStringLiteral("Page %1 is too large to show").arg(m.captured(1)));
        }
        if (!Run(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), dpi, QStringLiteral("-f"), QStringLiteral("1"),
                  QStringLiteral("-l"), QString::number(pages), input,
                  folder.filePath(QStringLiteral("page"))},
                 limits.TimeoutMs, nullptr, error))
            return false;
    } else {
        if (!Run(
                QStringLiteral("gs"),
                {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                 QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=ppmraw"),
                 QStringLiteral("-r") + dpi, QStringLiteral("-dLastPage=%1").arg(pages),
                 QStringLiteral("-sOutputFile=") + folder.filePath(QStringLiteral("page-%06d.ppm")),
                 QStringLiteral("--"), input},
                limits.TimeoutMs, nullptr, error))
            return false;
    }
    // The renderers number pages with zeros in front, so names sort in page order.
    const QFileInfoList files =
        QDir(folder.path()).entryInfoList({QStringLiteral("page-*.ppm")}, QDir::Files, QDir::Name);
    // The size test below allows three bytes a pixel and 64 for the PPM header: a limit of 1000
    // pixels accepts files up to 3064 bytes.
    if (files.isEmpty())
        return Fail(error, QStringLiteral("The file holds no pages"));
    // A page that is too large refuses the file before any page is read.
    for (const QFileInfo& file : files)
        if (file.size() > limits.MaxPixels * 3 + 64)
            return Fail(error, QStringLiteral("A page is too large to show"));
    for (const QFileInfo& file : files) {
        const QImage page(file.absoluteFilePath(), "PPM");
        // Pages before the unreadable one have already gone to the callback, so a caller that gets
        // false may hold part of the document.
        if (page.isNull())
            return Fail(error, QStringLiteral("A page could not be read"));
        onPage(page.convertToFormat(QImage::Format_RGB32));
    }
    return true;
}

} // namespace orbipix
