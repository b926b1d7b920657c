// Font styles as flags, apart from the geometry so that programs without Qt GUI (the
// command-line tool) link that alone.
#include <QFont>

#include "imaging/container/iegeometry.h"

namespace orbipix {

int32_t IELogFontToStyles(const QFont* font) {
    if (font == nullptr)
        return 0;
    return (font->weight() >= QFont::Bold ? 1 : 0) | (font->italic() ? 2 : 0) |
           (font->underline() ? 4 : 0) | (font->strikeOut() ? 8 : 0);
}

} // namespace orbipix
