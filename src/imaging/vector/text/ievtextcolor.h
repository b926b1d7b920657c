// Colours of the records (red in the low byte) as the painter takes them.
#pragma once

#include <QColor>

#include "imaging/container/iedefs.h"

namespace orbipix {

inline QColor IEVToQColor(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace orbipix
