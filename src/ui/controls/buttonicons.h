// The program's numbered button icons: the windows give a button icon N of the shared icon
// collection; here each number maps onto a picture of the desktop's symbolic icon theme (Debian's
// adwaita-icon-theme), drawn in the current theme's text colour, so that it reads on the bright,
// gray and dark faces alike and follows a theme change at the next paint.
// User-interface thread only.
#pragma once

#include <cstdint>

#include <QIcon>
#include <QString>

class QWidget;

namespace orbipix {

// The symbolic icon name of a numbered icon; empty for a number without a picture.
QString CollectionIconName(int32_t index);

// The file of the symbolic icon of that name, of the smallest size at least as large as wanted
// (else the largest there is); empty when the theme has none.
QString SymbolicIconFile(const QString& name, int32_t size);

// Icon index, drawn in the theme's text colour; a null icon for a number without a picture.
QIcon CollectionIcon(int32_t index);

// A push or tool button gets icon index; a picture label gets its picture when the index has
// one; any other control is left alone.
void AssignButtonIcon(QWidget* control, int32_t index);

} // namespace orbipix
