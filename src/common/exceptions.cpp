#include "common/exceptions.h"

namespace orbipix {

Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toStdString()) {}

} // namespace orbipix
