// The font helpers, apart from the text keys so that programs without Qt GUI (the command-line
// tool) link those alone.
#include "common/textkeys.h"

namespace orbipix {

void SetFontAntialiased(QFont& font) {
    font.setStyleStrategy(QFont::PreferAntialias);
}

void ApplyUIFontToFonts(const QString& uiFontName, int uiFontSize,
                        std::initializer_list<QFont*> fonts) {
    if (uiFontName.isEmpty())
        return;
    for (QFont* f : fonts)
        if (f) {
            f->setFamily(uiFontName);
            if (uiFontSize > 0)
                f->setPointSize(uiFontSize);
        }
}

} // namespace orbipix
