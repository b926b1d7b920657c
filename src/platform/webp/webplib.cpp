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

} // namespace

bool LoadWebPLibrary(const QString& fileName) {
    TBinding& b = Binding();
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
    TWebPApi& a = b.api;
    Resolve(b.handle, "WebPGetInfo", a.GetInfo, missing);
    Resolve(b.handle, "WebPGetFeaturesInternal", a.GetFeaturesInternal, missing);
    Resolve(b.handle, "WebPDecodeBGRInto", a.DecodeBGRInto, missing);
    Resolve(b.handle, "WebPDecodeBGRAInto", a.DecodeBGRAInto, missing);
    Resolve(b.handle, "WebPEncodeBGR", a.EncodeBGR, missing);
    Resolve(b.handle, "WebPEncodeBGRA", a.EncodeBGRA, missing);
    Resolve(b.handle, "WebPEncodeLosslessBGR", a.EncodeLosslessBGR, missing);
    Resolve(b.handle, "WebPEncodeLosslessBGRA", a.EncodeLosslessBGRA, missing);
    Resolve(b.handle, "WebPFree", a.Free, missing);
    if (!missing.isEmpty()) {
        b.problem = fileName + QStringLiteral(" lacks ") + missing.join(QStringLiteral(", "));
        UnloadLocked(b);
        return false;
    }
    b.bound = true;
    b.problem.clear();
    return true;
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
    TDemuxBinding& b = DemuxBinding();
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
    TWebPAnimApi& a = b.api;
    Resolve(b.handle, "WebPAnimDecoderOptionsInitInternal", a.OptionsInitInternal, missing);
    Resolve(b.handle, "WebPAnimDecoderNewInternal", a.NewInternal, missing);
    Resolve(b.handle, "WebPAnimDecoderGetInfo", a.GetInfo, missing);
    Resolve(b.handle, "WebPAnimDecoderGetNext", a.GetNext, missing);
    Resolve(b.handle, "WebPAnimDecoderDelete", a.Delete, missing);
    if (!missing.isEmpty()) {
        b.problem = fileName + QStringLiteral(" lacks ") + missing.join(QStringLiteral(", "));
        UnloadLocked(b);
        return false;
    }
    b.bound = true;
    b.problem.clear();
    return true;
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
