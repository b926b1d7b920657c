/*
 * Fixes up vector object records: face names in the 32-byte font field, corner order, the release
 * of what a record owns, and the starting values of a layer's defaults.
 */
#include "imaging/vector/ievectrecord.h"

#include <algorithm>
#include <cstring>

namespace orbipix {

QByteArray TLogFontA::FaceName() const {
    const auto end = std::find(lfFaceName.begin(), lfFaceName.end(), '\0');
    return QByteArray(lfFaceName.data(), qsizetype(end - lfFaceName.begin()));
}

void TLogFontA::SetFaceName(const QByteArray& face) {
    // Filling first wipes the rest of a longer old face and leaves the last byte NUL whatever is
    // copied: a 40-byte face is cut to 31 bytes.
    lfFaceName.fill('\0');
    std::memcpy(lfFaceName.data(), face.constData(),
                std::min<size_t>(size_t(face.size()), lfFaceName.size() - 1));
}

void TIEVObjectRecord::OrderCorners() {
    if (X1 > X2)
        std::swap(X1, X2);
    if (Y1 > Y2)
        std::swap(Y1, Y2);
}

void TIEVObjectRecord::ClearOwnedParts() {
    StyleText.clear();
    ExtraText.clear();
    ExtraText2.clear();
    FontName.clear();
    LineText.clear();
    LogFont.reset();
    Text.reset();
    CharFormats.clear();
    Formats.clear();
    TextPath.clear();
    Points.clear();
    PointsFrame = TIEVRect{};
    Closed = 0;
    DrawPoints.clear();
}

bool IEVIsDirectedKind(TIEVObjectKind kind) {
    return kind == ovkLINE || kind == ovkRULER || kind == ovkPOLYLINE || kind == ovkLABELLINE;
}

TIEVObjectRecord IEVDefaultRecord(TColor penColor, int32_t creationDpi, TIEUnits rulerUnit) {
    TIEVObjectRecord r;
    TLogFontA font;
    // A negative height asks for character height without internal leading: 8 * 96 / 72 is 10.67,
    // rounded to 11.
    font.lfHeight = -11; // 8 points at 96 DPI
    font.lfWeight = 400;
    font.lfCharSet = 1; // the default character set
    font.SetFaceName(QByteArrayLiteral("Arial"));
    r.LogFont = font;
    r.PenColor = penColor;
    r.CreationDpi = creationDpi;
    r.RulerUnit = rulerUnit;
    return r;
}

} // namespace orbipix
