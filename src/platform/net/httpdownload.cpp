/*
 * Passes HttpGet on to the function table of a module loaded on first use. Module() keeps the
 * outcome of that load, either the table or the text saying why there is none.
 */
#include "platform/net/httpdownload.h"

#include "platform/net/httpcalls.h"
#include "platform/sharedlib/sharedlib.h"

namespace orbipix::net {

namespace {

const QString kModuleFile = QStringLiteral("liborbipix_net_http.so");

// The download module, loaded with the first download and kept for the rest of the process.
struct TModule {
    const THttpCalls* Calls = nullptr;
    QString Problem;
};

const TModule& Module() {
    // C++ initialises this once even when several threads arrive together. A failed load is kept
    // too, so later downloads report the same problem without a new try.
    static const TModule module = [] {
        TModule m;
        m.Calls = LoadModuleCalls<THttpCalls>(kModuleFile, QStringLiteral(ORBIPIX_MODULE_DIR),
                                              "OrbipixHttpCalls", kHttpCallsVersion, m.Problem);
        return m;
    }();
    return module;
}

} // namespace

THttpResult HttpGet(const QString& host, uint16_t port, const QByteArray& path,
                    const QByteArray& userAgent, const THttpLimits& limits,
                    const THttpProgress& progress, const THttpAbortQuery& aborted) {
    const TModule& module = Module();
    if (module.Calls == nullptr) {
        // Ok stays false and Status 0, like a download that got no answer.
        THttpResult result;
        result.Error = QStringLiteral("The network library cannot be loaded: ") + module.Problem;
        return result;
    }
    return module.Calls->Get(host, port, path, userAgent, limits, progress, aborted);
}

} // namespace orbipix::net
