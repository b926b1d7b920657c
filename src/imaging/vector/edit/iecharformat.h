// The character formats moved to the vector layer's base, where the text layout reads them too.
#pragma once

#include "imaging/vector/iecharformat.h"
