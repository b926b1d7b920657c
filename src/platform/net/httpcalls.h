// The call table between HttpGet and the module that holds Qt Network (module/): Qt Network and
// the libraries under it are loaded with the first download instead of at every program start.
#pragma once

#include <cstdint>

#include "platform/net/httpdownload.h"

namespace orbipix::net {

// Raised whenever a call's meaning or the structures passed change, so that a stale module left
// in the build folder is refused instead of called.
constexpr int32_t kHttpCallsVersion = 1;

struct THttpCalls {
    int32_t Version;
    THttpResult (*Get)(const QString& host, uint16_t port, const QByteArray& path,
                       const QByteArray& userAgent, const THttpLimits& limits,
                       const THttpProgress& progress, const THttpAbortQuery& aborted);
};

} // namespace orbipix::net

// The module's one export.
extern "C" const orbipix::net::THttpCalls* OrbipixHttpCalls();
