#include "slideshow/slideoverlay.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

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
        text += QLatin1Char('\r');
        if (fields.Taken.isValid())
            text += fields.Taken.toString(QStringLiteral("yyyy-MM-dd ")) +
                    QLocale().toString(fields.Taken.time(), QLocale::ShortFormat);
    }
    return text;
}

QDateTime ParseExifDateTime(const QString& text) {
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
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QPoint OverlayPosition(int32_t overlayWidth, int32_t overlayHeight, int32_t pictureWidth,
                       int32_t pictureHeight) {
    return {pictureWidth - overlayWidth + kTextX, pictureHeight - overlayHeight + kTextY};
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
        const QString measured = line.trimmed().isEmpty() ? QStringLiteral(" ") : line;
        const QRect r =
            metrics.boundingRect(QRect(0, 0, wrap, 0), Qt::AlignRight | Qt::TextWordWrap, measured);
        sizes.push_back(r);
        width = std::max(width, r.width());
        height += r.height() + (sizes.size() > 1 ? 3 : 0);
    }
    const int32_t margin = 3;
    const int32_t ow = margin + width + 8, oh = height + margin + 6;
    const QPoint at = OverlayPosition(ow, oh, slide.width(), slide.height());

    QPainter painter(&slide);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setOpacity(kLayerOpacity / 255.0);
    auto drawLines = [&](QColor colour, int32_t offset) {
        painter.setPen(colour);
        int32_t top = at.y() + 2 + offset;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const QRect box(at.x() + 3 + offset, top, ow - 6, sizes[i].height());
            painter.drawText(box, Qt::AlignRight | Qt::TextWordWrap, lines[qsizetype(i)]);
            top += sizes[i].height() + 3;
        }
    };
    drawLines(Qt::black, d);
    drawLines(Qt::white, 0);
}

} // namespace orbipix
