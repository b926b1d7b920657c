// The colour transforms of QImages, apart from the rest so that programs without Qt GUI (the
// command-line tool) link the rest alone.
#include <QImage>

#include "imaging/cms/iecms.h"

namespace orbipix {

void ApplyCMSTransformToBitmap(QImage& bitmap, const TCMSTransform* transform, bool singleThread) {
    ApplyCMSTransformToBitmapRect(bitmap, QRect(0, 0, bitmap.width(), bitmap.height()), transform,
                                  singleThread);
}

void ApplyCMSTransformToBitmapRect(QImage& bitmap, QRect rect, const TCMSTransform* transform,
                                   bool singleThread) {
    if (bitmap.format() != QImage::Format_BGR888)
        return;
    ApplyCMSTransformToBGRRect(
        bitmap.width(), bitmap.height(), [&bitmap] { return bitmap.bits(); }, bitmap.bytesPerLine(),
        rect, transform, singleThread);
}

} // namespace orbipix
