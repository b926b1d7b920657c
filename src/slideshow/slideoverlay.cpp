/*
 * Composes the overlay's text, reads photo dates and paints the text onto a slide.
 * BuildOverlayText separates its lines with a carriage return and DrawOverlay splits at the same
 * character, so the two must agree. DrawOverlay renders the lines twice, once over a copy of the
 * covered pixels for the colour and once in white on black for the opacity, then joins both in one
 * bitmap, adds the shadow and blends the result onto the slide.
 */
#include "slideshow/slideoverlay.h"

#include <algorithm>
#include <cstring>

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include "common/programsettings.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/filters/softshadow.h"

namespace orbipix {
namespace {

constexpr int32_t kTextX = -10, kTextY = -4; // the overlay's offset from its corner
constexpr int32_t kLayerOpacity = 178;       // of 255

QFont OverlayFont() {
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(16);
    font.setBold(true);
    return font;
}

} // namespace

QString BuildOverlayText(const TOverlayFields& fields) {
    QString text;
    if (fields.ShowNumber)
        text = QStringLiteral("%1 / %2").arg(fields.Number).arg(fields.Total);
    if (fields.ShowDate) {
        // Added even when no valid date follows: "3 / 12" then stands above a blank line, at the
        // same height as on slides that have a date.
        text += QLatin1Char('\r');
        if (fields.Taken.isValid())
            text += fields.Taken.toString(QStringLiteral("yyyy-MM-dd ")) +
                    QLocale().toString(fields.Taken.time(), QLocale::ShortFormat);
    }
    return text;
}

QDateTime ParseExifDateTime(const QString& text) {
    // The fields are cut out at fixed places, so all 19 characters must be there; the separators
    // are not checked and anything longer is ignored.
    if (text.size() < 19)
        return {};
    bool ok[6] = {};
    const int year = text.mid(0, 4).toInt(&ok[0]), month = text.mid(5, 2).toInt(&ok[1]);
    const int day = text.mid(8, 2).toInt(&ok[2]), hour = text.mid(11, 2).toInt(&ok[3]);
    const int minute = text.mid(14, 2).toInt(&ok[4]), second = text.mid(17, 2).toInt(&ok[5]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Catches text that is numeric but no date, such as all zeros, since month 0 and day 0 do not
    // exist.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QPoint OverlayPosition(int32_t overlayWidth, int32_t overlayHeight, int32_t pictureWidth,
                       int32_t pictureHeight) {
    // A 200 x 50 overlay on a 1920 x 1080 picture goes to 1710, 1026. The result is negative when
    // the overlay is larger than the picture.
    return {pictureWidth - overlayWidth + kTextX, pictureHeight - overlayHeight + kTextY};
}

void StoreOverlaySettings(TProgramSettings& s) {
    // DrawOverlay does not read these values back: its font comes from OverlayFont and its colours
    // are fixed there, so a change of look has to be made in both places.
    s.SetSS_Text(QByteArray());
    s.SetSS_TextAlign(2);    // right-aligned
    s.SetSS_TextPosition(6); // bottom right
    s.SetSS_TextShadow(true);
    s.SetSS_TextColor(clWhite);
    s.SetSS_TextX(kTextX);
    s.SetSS_TextY(kTextY);
    s.SetSS_TextBackground(false);
    s.SetSS_TextBackgroundColor(clRed);
    s.SetSS_TextRound(true);
    s.SetSS_TextFont(QByteArrayLiteral("Verdana"));
    s.SetSS_TextStyle(TFontStyles{fsBold});
    s.SetSS_TextSize(16);
    s.SetSS_TextTrans(80);
}

void DrawOverlay(QImage& slide, const QString& text, int32_t dpi) {
    if (text.trimmed().isEmpty() || slide.isNull())
        return;
    const int32_t d = dpi >= 192 ? 2 : 1;
    const QFont font = OverlayFont();
    const QFontMetrics metrics(font);
    // Lines wrap at the picture's width less the margins, never below 100 pixels.
    const int32_t wrap = std::max(slide.width() - 8 + kTextX - 2, 100);
    const QStringList lines = text.split(QLatin1Char('\r'));
    std::vector<QRect> sizes;
    int32_t width = 0, height = 0;
    for (const QString& line : lines) {
        // A blank line is measured as a space so that it keeps a line's height.
        const QString measured = line.trimmed().isEmpty() ? QStringLiteral(" ") : line;
        const QRect r =
            metrics.boundingRect(QRect(0, 0, wrap, 0), Qt::AlignRight | Qt::TextWordWrap, measured);
        sizes.push_back(r);
        width = std::max(width, r.width());
        // The 3 pixels between lines must match the step in drawLines, or the last line would run
        // out of the bitmap.
        height += r.height() + (sizes.size() > 1 ? 3 : 0);
    }
    const int32_t margin = 3;
    // The text box in drawLines is ow - 6 wide, 5 pixels more than the widest measured line: a
    // width of 100 gives ow 111 and a box of 105.
    const int32_t ow = margin + width + 8, oh = height + margin + 6;
    const QPoint at = OverlayPosition(ow, oh, slide.width(), slide.height());
    auto drawLines = [&](QPainter& painter, QColor colour, int32_t offset) {
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(colour);
        int32_t top = 2 + offset;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const QRect box(3 + offset, top, ow - 6, sizes[i].height());
            painter.drawText(box, Qt::AlignRight | Qt::TextWordWrap, lines[qsizetype(i)]);
            top += sizes[i].height() + 3;
        }
    };

    // The text over the part of the slide it covers, so that the glyphs' soft edges blend with
    // the picture; the black copy beside them shows only under those edges.
    QImage overlay(ow, oh, QImage::Format_BGR888);
    QImage mask(ow, oh, QImage::Format_RGB888);
    if (overlay.isNull() || mask.isNull())
        return;
    overlay.fill(Qt::black);
    mask.fill(Qt::black);
    {
        QPainter painter(&overlay);
        // On a slide smaller than the overlay only the shared part is copied. With a slide 60 wide
        // and an overlay 111 wide, x is -61, so slide columns 0 to 49 land at overlay column 61
        // and the rest stays black.
        const QRect covered = QRect(at, overlay.size()).intersected(slide.rect());
        painter.drawImage(covered.topLeft() - at, slide, covered);
        drawLines(painter, Qt::black, d);
        drawLines(painter, Qt::white, 0);
    }
    {
        QPainter painter(&mask);
        drawLines(painter, Qt::white, 0);
    }
    // Opaque only on the glyphs, with a soft black shadow cast by them.
    TIEBitmap layer(ow, oh, ie24RGB);
    TIEBitmap& alpha = *layer.GetAlphaChannel();
    for (int32_t y = 0; y < oh; ++y) {
        // Copied row by row, as QImage pads its rows to four bytes and ow * 3 need not be a
        // multiple of that.
        std::memcpy(layer.Scanline(y), overlay.constScanLine(y), size_t(ow) * 3);
        // The first byte of each mask pixel becomes the opacity: 0 away from the glyphs,
        // in-between values on their soft edges.
        const uchar* in = mask.constScanLine(y);
        uint8_t* out = alpha.Scanline(y);
        for (int32_t x = 0; x < ow; ++x)
            out[x] = in[x * 3];
    }
    alpha.SetFull(false);
    AddSoftShadowBitmap(layer, d, d, 0, nullptr, {}, TRGB{}, false, d);
    QImage shown = IEBitmapToQImage(layer).convertToFormat(QImage::Format_ARGB32);
    shown.setAlphaChannel(IEBitmapToQImage(*layer.GetAlphaChannel()));
    QPainter painter(&slide);
    // 178 of 255 is about 70 percent, and it applies to the text and its shadow together.
    painter.setOpacity(kLayerOpacity / 255.0);
    painter.drawImage(at, shown);
}

} // namespace orbipix
