#include "platform/webp/webplib.h"

#include <mutex>

#include "platform/sharedlib/sharedlib.h"

namespace orbipix {

namespace {

template <typename Api>
struct TBindingOf {
    std::mutex lock;
    TSharedLibrary library;
    Api api{};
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

template <typename Binding>
void UnloadLocked(Binding& b) {
    b.library.Close();
    b.api = {};
}

// Opens the library with the call table that callsOf gives for the binding's api; the binding
// holds only when all of them are there, and problem says why not.
template <typename Binding, typename CallsOf>
bool LoadBinding(Binding& b, const QString& fileName, CallsOf callsOf) {
    std::lock_guard guard(b.lock);
    if (b.library.IsOpen())
        return true;
    b.library = TSharedLibrary::Open({fileName}, callsOf(b.api), b.problem);
    return b.library.IsOpen();
}

} // namespace

bool LoadWebPLibrary(const QString& fileName) {
    return LoadBinding(Binding(), fileName, [](TWebPApi& a) -> std::vector<TSymbolSlot> {
        return {
            {"WebPGetInfo", a.GetInfo},
            {"WebPGetFeaturesInternal", a.GetFeaturesInternal},
            {"WebPDecodeBGRInto", a.DecodeBGRInto},
            {"WebPDecodeBGRAInto", a.DecodeBGRAInto},
            {"WebPEncodeBGR", a.EncodeBGR},
            {"WebPEncodeBGRA", a.EncodeBGRA},
            {"WebPEncodeLosslessBGR", a.EncodeLosslessBGR},
            {"WebPEncodeLosslessBGRA", a.EncodeLosslessBGRA},
            {"WebPFree", a.Free},
        };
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
    return b.library.IsOpen() ? &b.api : nullptr;
}

QString WebPLibraryProblem() {
    TBinding& b = Binding();
    std::lock_guard guard(b.lock);
    return b.problem;
}

bool LoadWebPDemuxLibrary(const QString& fileName) {
    return LoadBinding(DemuxBinding(), fileName, [](TWebPAnimApi& a) -> std::vector<TSymbolSlot> {
        return {
            {"WebPAnimDecoderOptionsInitInternal", a.OptionsInitInternal},
            {"WebPAnimDecoderNewInternal", a.NewInternal},
            {"WebPAnimDecoderGetInfo", a.GetInfo},
            {"WebPAnimDecoderGetNext", a.GetNext},
            {"WebPAnimDecoderDelete", a.Delete},
        };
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
    return b.library.IsOpen() ? &b.api : nullptr;
}

QString WebPDemuxLibraryProblem() {
    TDemuxBinding& b = DemuxBinding();
    std::lock_guard guard(b.lock);
    return b.problem;
}

} // namespace orbipix
