// The names of the pixel formats as the tool reads and prints them ("ie24RGB", ...).
#pragma once

#include <optional>

#include <QString>

#include "imaging/container/ieutils.h"

namespace orbipix::tool {

QString PixelFormatName(TIEPixelFormat format);
// The format of a name (exact spelling); none for an unknown name or "ieNull".
std::optional<TIEPixelFormat> PixelFormatFromName(const QString& name);

} // namespace orbipix::tool
