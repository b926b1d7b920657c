// The helpers that take QImages, apart from the others so that programs without Qt GUI (the
// command-line tool) link those alone.
#include <QImage>

#include "imaging/container/iehelpers.h"

namespace orbipix {

void ExpandBWTBitmapTo24(const QImage& source, QImage& target, TIOProgressRecord& progress) {
    target = QImage(source.width(), source.height(), QImage::Format_BGR888);
    if (target.isNull() || source.format() != QImage::Format_Mono)
        return;
    progress.per1 = 100.0 / (source.height() + 0.5);
    for (int y = 0; y < source.height(); ++y) {
        ExpandBitRowTo24(source.constScanLine(y), target.scanLine(y), source.width());
        progress.ReportRow(y + 1);
    }
}

void CopyVclBitmap(const QImage& source, QImage& target) {
    target = source.isNull()
                 ? QImage(1, 1,
                          source.format() == QImage::Format_Invalid ? QImage::Format_BGR888
                                                                    : source.format())
                 : source.copy();
}

} // namespace orbipix
