/*
 * Prepares both forms of the message while the error is constructed, so reading it later through
 * what() converts nothing.
 */
#include "common/exceptions.h"

#include <cstring>

namespace orbipix {

Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toStdString()) {}

EOSError::EOSError(int errorCode)
    : Exception(QStringLiteral("System Error. Code: %1.\n%2")
                    .arg(errorCode)
                    .arg(QString::fromLocal8Bit(std::strerror(errorCode)))),
      errorCode_(errorCode) {}

} // namespace orbipix
