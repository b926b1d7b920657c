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
    static const TModule module = [] {
        TModule m;
        const THttpCalls* (*entry)() = nullptr;
        TSharedLibrary library =
            TSharedLibrary::Open(ModuleCandidates(kModuleFile, QStringLiteral(ORBIPIX_MODULE_DIR)),
                                 {{"OrbipixHttpCalls", entry}}, m.Problem);
        if (!library.IsOpen())
            return m;
        const THttpCalls* calls = entry();
        if (calls == nullptr || calls->Version != kHttpCallsVersion) {
            m.Problem = kModuleFile + QStringLiteral(" is of another version than the program");
            return m;
        }
        library.KeepLoaded();
        m.Calls = calls;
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
        THttpResult result;
        result.Error = QStringLiteral("The network library cannot be loaded: ") + module.Problem;
        return result;
    }
    return module.Calls->Get(host, port, path, userAgent, limits, progress, aborted);
}

} // namespace orbipix::net
