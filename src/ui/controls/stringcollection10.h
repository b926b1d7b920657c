// Ten texts a window keeps together (its translatable messages); no behaviour of its own.
#pragma once

#include <QString>

namespace orbipix {

struct TMyStringCollection10 {
    QString S01, S02, S03, S04, S05, S06, S07, S08, S09, S10;
};

} // namespace orbipix
