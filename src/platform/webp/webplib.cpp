#include "platform/webp/webplib.h"

#include <mutex>

#include <dlfcn.h>

namespace orbipix {

namespace {

template <typename Api>
struct TBindingOf {
    std::mutex lock;
    void* handle = nullptr;
    Api api{};
    bool bound = false;
    QString problem;
};
using TBinding = TBindingOf<TWebPApi>;
using TDemuxBinding = TBindingOf<TWebPAnimApi>;

TBinding& Binding() {
    static TBinding binding;
    return binding;
}
TDemuxBinding& DemuxBinding() {
    static TDemuxBinding binding;
    return binding;
}

template <typename F>
void Resolve(void* handle, const char* name, F& target, QStringList& missing) {
    target = reinterpret_cast<F>(dlsym(handle, name));
    if (target == nullptr)
        missing << QString::fromLatin1(name);
}

template <typename Binding>
void UnloadLocked(Binding& b) {
    b.bound = false;
    b.api = {};
    if (b.handle != nullptr)
        dlclose(b.handle);
    b.handle = nullptr;
}

// Opens the library and resolves every call through resolveAll; the binding holds only when
// all of them are there, and problem says why not.
template <typename Binding, typename ResolveAll>
bool LoadBinding(Binding& b, const QString& fileName, ResolveAll resolveAll) {
    std::lock_guard guard(b.lock);
    if (b.bound)
        return true;
    b.handle = dlopen(fileName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (b.handle == nullptr) {
        const char* why = dlerror();
        b.problem = why != nullptr ? QString::fromLocal8Bit(why) : fileName;
        return false;
    }
    QStringList missing;
    resolveAll(b.handle, b.api, missing);
    if (!missing.isEmpty()) {
        b.problem = fileName + QStringLiteral(" lacks ") + missing.join(QStringLiteral(", "));
        UnloadLocked(b);
        return false;
    }
    b.bound = true;
    b.problem.clear();
    return true;
}

} // namespace

bool LoadWebPLibrary(const QString& fileName) {
    return LoadBinding(Binding(), fileName, [](void* h, TWebPApi& a, QStringList& missing) {
        Resolve(h, "WebPGetInfo", a.GetInfo, missing);
        Resolve(h, "WebPGetFeaturesInternal", a.GetFeaturesInternal, missing);
        Resolve(h, "WebPDecodeBGRInto", a.DecodeBGRInto, missing);
        Resolve(h, "WebPDecodeBGRAInto", a.DecodeBGRAInto, missing);
        Resolve(h, "WebPEncodeBGR", a.EncodeBGR, missing);
        Resolve(h, "WebPEncodeBGRA", a.EncodeBGRA, missing);
        Resolve(h, "WebPEncodeLosslessBGR", a.EncodeLosslessBGR, missing);
        Resolve(h, "WebPEncodeLosslessBGRA", a.EncodeLosslessBGRA, missing);
        Resolve(h, "WebPFree", a.Free, missing);
    });
}

void UnloadWebPLibrary() {
    TBinding& b = Binding();
    std::lock_guard guard(b.lock);
    UnloadLocked(b);
}

const TWebPApi* WebPApi() {
    TBinding& b = Binding();
    std::lock_guard guard(b.lock);
    return b.bound ? &b.api : nullptr;
}

QString WebPLibraryProblem() {
    TBinding& b = Binding();
    std::lock_guard guard(b.lock);
    return b.problem;
}

bool LoadWebPDemuxLibrary(const QString& fileName) {
    return LoadBinding(
        DemuxBinding(), fileName, [](void* h, TWebPAnimApi& a, QStringList& missing) {
            Resolve(h, "WebPAnimDecoderOptionsInitInternal", a.OptionsInitInternal, missing);
            Resolve(h, "WebPAnimDecoderNewInternal", a.NewInternal, missing);
            Resolve(h, "WebPAnimDecoderGetInfo", a.GetInfo, missing);
            Resolve(h, "WebPAnimDecoderGetNext", a.GetNext, missing);
            Resolve(h, "WebPAnimDecoderDelete", a.Delete, missing);
        });
}

void UnloadWebPDemuxLibrary() {
    TDemuxBinding& b = DemuxBinding();
    std::lock_guard guard(b.lock);
    UnloadLocked(b);
}

const TWebPAnimApi* WebPAnimApi() {
    TDemuxBinding& b = DemuxBinding();
    std::lock_guard guard(b.lock);
    return b.bound ? &b.api : nullptr;
}

QString WebPDemuxLibraryProblem() {
    TDemuxBinding& b = DemuxBinding();
    std::lock_guard guard(b.lock);
    return b.problem;
}

} // namespace orbipix
