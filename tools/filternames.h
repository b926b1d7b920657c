// The names of the resampling filters as the tool reads them ("rfNone" .. "rfIEBestBic").
#pragma once

#include <QString>

#include "imaging/container/iedefs.h"

namespace orbipix::tool {

// The filter of a name (exact spelling); a usage error otherwise.
TResampleFilter ParseFilter(const QString& name);

} // namespace orbipix::tool
