// The filter operations of TImagoProc.
#include <cmath>

#include <QLocale>

#include "imaging/container/iehelpers.h"
#include "imaging/processing/filters/gaussblur.h"
#include "imaging/processing/filters/skew.h"
#include "imaging/processing/filters/softshadow.h"
#include "imaging/processing/imagoproc.h"

namespace orbipix {

void TImagoProc::Blur(double radius) {
    QLocale locale;
    // The undo caption takes the decimal sign of the user's locale but no thousands separators, so
    // 1234.5 is not shown as 1,234.5 in English.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEMask* mask = nullptr;
    TIEBitmap* bitmap = nullptr;
    // On false the method leaves without the matching End call; on success the mask obtained here
    // must reach EndSelectionProcessing.
    if (!BeginSelectionProcessing(IEFormatBit(ie8g) | IEFormatBit(ie24RGB),
                                  QStringLiteral("Blur ") + locale.toString(radius, 'g', 15), x1,
                                  y1, x2, y2, mask, bitmap))
        return;
    GaussianBlurBitmap(bitmap, this, OnProgress, radius);
    EndSelectionProcessing(bitmap, mask);
}

void TImagoProc::AddSoftShadow(double radius, int32_t dx, int32_t dy, bool enlarge,
                               TColor shadowColor, int32_t intensity) {
    if (!PrepareWorkBitmap(0))
        return;
    // The undo state has to be saved before the shadow changes the pixels.
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("AddSoftShadow"));
    // Intensity is a percentage and lightening runs against it: 100 gives 0, the full shadow
    // colour, 60 gives 102 and 0 gives 255, which is white.
    const auto lightening = int32_t(std::nearbyint((100.0 - intensity) * 255 / 100));
    AddSoftShadowBitmap(*work_, dx, dy, lightening, this, OnProgress, ColorToRGBTriple(shadowColor),
                        enlarge, radius);
    UpdateAttached();
}

double TImagoProc::SkewDetection(int32_t resampleWidth, int32_t angleRange, bool edgeDetect) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEMask* mask = nullptr;
    TIEBitmap* bitmap = nullptr;
    // Detection only reads the pixels, so no undo step is made here and nothing is merged back at
    // the end.
    if (!BeginSelectionProcessingNoUndo(IEFormatBit(ie1g) | IEFormatBit(ie24RGB), x1, y1, x2, y2,
                                        mask, bitmap))
        return 0;
    const double angle =
        SkewDetectionBitmap(*bitmap, resampleWidth, angleRange, edgeDetect, OnProgress, this);
    EndSelectionProcessingNoMerge(bitmap);
    return angle;
}

} // namespace orbipix
