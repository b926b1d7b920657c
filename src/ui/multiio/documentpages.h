// The pages of a PDF or PostScript file as pictures, rendered by the system's renderers run as
// programs (poppler's pdfinfo and pdftoppm, Ghostscript in its safe mode) with argument lists,
// never through a shell, into a private temporary folder; bounded in pages, pixels and time.
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>
#include <QString>

namespace orbipix {

struct TDocumentPageLimits {
    int32_t MaxPages = 500;         // pages beyond are left out
    int64_t MaxPixels = 64LL << 20; // a larger page refuses the file
    int32_t Dpi = 96;               // pixels per inch of the rendered pages
    int32_t TimeoutMs = 120000;     // for each renderer run
};

// Calls onPage for every page in order (a 24-bit picture). False with `error` set when the file
// cannot be rendered, a renderer is missing, runs too long or a page is too large (then before
// any page is handed on), or when a rendered page cannot be read (the pages before it were).
bool RenderDocumentPages(const QString& fileName, bool postScript,
                         const std::function<void(const QImage& page)>& onPage, QString* error,
                         const TDocumentPageLimits& limits = {});

} // namespace orbipix
