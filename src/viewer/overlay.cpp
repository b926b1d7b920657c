// What the frame draws over the picture in the view's back buffer: the file name and zoom in
// full screen, the page of a multi-page file, and the notice for a picture that could not be
// decoded for want of a codec. Drawing into the back buffer puts picture and text on the
// screen in one copy, so the text never flickers.
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/ieview.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewer/touch/viewertouch.h"
#include "viewer/viewerhost.h"

namespace orbipix {
namespace {

// The size is in points, so its height in pixels follows the resolution of the buffer; the notices
// below therefore measure their text instead of assuming a line height.
QFont OverlayFont(const QString& family, bool bold) {
    QFont font(family);
    font.setPointSize(10);
    font.setBold(bold);
    // Crisp glyphs over any picture.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Looks at UTF-16 units: U+00E9 stays within Latin-1, U+0141 does not, and a character beyond the
// basic plane counts because both its surrogates are above 0xFF. An empty text gives false.
bool HasNonLatin1(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return true;
    return false;
}

} // namespace

// Handles the view's paint event, so any other sender is ignored. It first settles which of the
// four texts apply and returns before a painter is made when none does; the blocks that follow
// then draw over one another in order.
void TFImageViewer::ImagoDrawBackBuffer(void* sender) {
    if (!form_.IsReady || sender != imago_)
        return;
    try {
        // The bands come before the settings test and the early return, so they appear on frames
        // without any text too.
        if (touch_)
            touch_->DrawSwipeBands(imago_->BackBufferForOverlay());
        TProgramSettings* s = Settings();
        if (!s)
            return;
        const TIOParamsVals& p = imago_->GetIO()->IOParams();
        TIEBitmap* bmp = imago_->IEBitmap();
        const bool fileShown = !FCurrentFile.isEmpty();
        // A bitmap of at most 1 x 1 counts as no picture, just as a null one does; one of 1 x 200
        // would count as a picture.
        const bool heicMissing = p.FileType == ioHEIF && fileShown &&
                                 (bmp == nullptr || (bmp->Width() <= 1 && bmp->Height() <= 1));
        const bool fullName = form_.IsFullScreen && s->DisplayFilenameInFull();
        // Hangs on the same setting as the file name but not on full screen, so the page number
        // shows in a window as well.
        const bool pages = s->DisplayFilenameInFull() && fileShown && p.FileType == ioTIFF &&
                           p.TIFF_ImageCount > 1;
        // A file that gave no picture is told where the picture would be.
        const bool problem = loadProblem_ != TLoadProblem::None && fileShown && !heicMissing;
        if (!heicMissing && !fullName && !pages && !problem)
            return;
        // A painter cannot begin on a null image, and every rectangle below is derived from the
        // buffer's size.
        QImage& buffer = imago_->BackBufferForOverlay();
        if (buffer.isNull())
            return;
        QPainter painter(&buffer);
        const int32_t vw = buffer.width(), vh = buffer.height();
        const bool transparent = s->FilenameInFullTransparent();
        // In opaque mode drawText fills the area behind the glyphs with the background brush; in
        // transparent mode the picture shows between them.
        const auto setBackground = [&] {
            if (transparent) {
                painter.setBackgroundMode(Qt::TransparentMode);
            } else {
                painter.setBackgroundMode(Qt::OpaqueMode);
                painter.setBackground(IEToQColor(s->FilenameInFullBKColor()));
            }
        };
        // Has to come before every text, because it paints over the whole buffer.
        if (heicMissing)
            painter.fillRect(buffer.rect(), Qt::black);
        if (fullName) {
            // The zoom is rounded to a whole number, with halves going to the even neighbour in
            // the default rounding mode: 66.67 gives "67%" and 12.5 gives "12%".
            const QString text = status_.Caption + QStringLiteral("   ") +
                                 QString::number(std::nearbyint(imago_->Zoom()), 'f', 0) +
                                 QLatin1Char('%');
            const bool bold = s->FilenameInFullBold();
            painter.setFont(OverlayFont(HasNonLatin1(status_.Caption) ? QStringLiteral("Tahoma")
                                                                      : QStringLiteral("Verdana"),
                                        bold));
            setBackground();
            const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
            // Three dark copies, shifted one pixel right, down and both ways, form a shadow under
            // the coloured text drawn last at (4, 2). With an opaque background each copy would
            // bring its own filled box, so they are left out then.
            if (bold && transparent) {
                painter.setPen(QColor(0x20, 0x20, 0x20));
                painter.drawText(QRect(QPoint(5, 2), QPoint(vw - 5, 101)), flags, text);
                painter.drawText(QRect(QPoint(5, 3), QPoint(vw - 5, 101)), flags, text);
                painter.drawText(QRect(QPoint(4, 3), QPoint(vw - 5, 101)), flags, text);
            }
            painter.setPen(IEToQColor(s->FilenameInFullColor()));
            painter.drawText(QRect(QPoint(4, 2), QPoint(vw - 6, 100)), flags, text);
        }
        if (pages) {
            painter.setFont(OverlayFont(QStringLiteral("Verdana"), true));
            setBackground();
            painter.setPen(Qt::red);
            // The index counts from 0: index 0 of 3 pages reads "Page: 1 of 3".
            const QString text = QStringLiteral("Page: ") + QString::number(p.TIFF_ImageIndex + 1) +
                                 QStringLiteral(" of ") + QString::number(p.TIFF_ImageCount);
            // In full screen the line starts at 20 to stay below the first line of the file name
            // at 2. The lower limit of 1 keeps the rectangle valid in a buffer narrower than 9
            // pixels.
            const QPoint at(9, form_.IsFullScreen ? 20 : 5);
            painter.drawText(QRect(at, QSize(std::max(1, vw - at.x()), std::max(1, vh - at.y()))),
                             Qt::AlignLeft | Qt::AlignTop, text);
        }
        if (problem) {
            painter.setFont(OverlayFont(QStringLiteral("Verdana"), true));
            painter.setBackgroundMode(Qt::TransparentMode);
            painter.setPen(Qt::red);
            const QString text = FileNameForDisplay(ExtractNameW(FCurrentFile)) +
                                 QStringLiteral("\n\n") + LoadProblemText(loadProblem_);
            const int32_t left = 10, right = std::max(11, vw - 20);
            // Measured with the width and wrapping used for drawing, so the height is that of the
            // wrapped lines. A width of 800 gives 10 to 780; a width of 25 gives 10 to 11, still
            // one pixel wide.
            const QRect measure = painter.fontMetrics().boundingRect(
                QRect(left, 0, right - left, vh), Qt::TextWordWrap | Qt::AlignHCenter, text);
            // Below the part of a cut picture that could be read; alone, in the middle.
            const bool part = !imago_->IsEmpty();
            // With a height of 600 and a text of 60 the top is 530 under a partial picture and 270
            // without one. In a view too low for the text, 0 keeps its beginning visible.
            const int32_t top = part ? std::max(0, vh - measure.height() - 10)
                                     : std::max(0, vh / 2 - measure.height() / 2);
            painter.drawText(QRect(left, top, right - left, std::max(1, vh - top)),
                             Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, text);
        }
        if (heicMissing) {
            painter.setFont(OverlayFont(QStringLiteral("Verdana"), true));
            painter.setBackgroundMode(Qt::TransparentMode);
            painter.setPen(Qt::red);
            const QString text = QStringLiteral(
                "Viewing HEIC/HEIF requires a HEIF decoder:\n\n"
                "The libheif library with its HEVC decoder plug-in\n\n"
                "Install them from your distribution's packages (for example libheif1 and "
                "libheif-plugin-libde265).");
            const int32_t left = 10, right = std::max(11, vw - 20);
            const QRect measure = painter.fontMetrics().boundingRect(
                QRect(left, 0, right - left, vh), Qt::TextWordWrap | Qt::AlignHCenter, text);
            // Centred by the measured height; a text taller than the view starts at the top edge.
            const int32_t top = std::max(0, vh / 2 - measure.height() / 2);
            painter.drawText(QRect(left, top, right - left, std::max(1, vh - top)),
                             Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, text);
        }
    } catch (...) {
        // The picture itself is painted already; a missing hint text is redrawn with the next
        // paint.
    }
}

} // namespace orbipix
