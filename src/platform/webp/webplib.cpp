/*
 * Binds libwebp and its demux library at run time and hands out tables of their functions. The two
 * bindings are independent and live for the whole process; a load has to succeed before WebPApi or
 * WebPAnimApi returns a table. Unloading clears that table in place, so a pointer obtained earlier
 * then leads to null entries. The sharp YUV encoding drives libwebp's full encoder through such a
 * table, given by the caller.
 */
#include "platform/webp/webplib.h"

#include <mutex>

#include <webp/encode.h>

#include "platform/sharedlib/sharedlib.h"

namespace orbipix {

namespace {

// One bound library: the loader, the call table filled from it and why the last load failed,
// under one lock.
template <typename Api>
struct TBindingOf {
    // Held inside each method below, but not while a caller uses the table that Bound returns;
    // such use has to be over before Unload.
    std::mutex lock;
    TSharedLibrary library;
    Api api{};
    QString problem;

    // Opens the library with the call table that callsOf gives for api; the binding holds only
    // when all of them are there.
    template <typename CallsOf>
    bool Load(const QString& fileName, CallsOf callsOf) {
        std::lock_guard guard(lock);
        // A library that is already bound stays, whatever fileName says; another one can be loaded
        // only after Unload.
        if (library.IsOpen())
            return true;
        // callsOf pairs symbol names with the members of api that receive the addresses. Bound
        // goes by IsOpen and not by these members, so a table left from a failed load is not
        // handed out.
        library = TSharedLibrary::Open({fileName}, callsOf(api), problem);
        return library.IsOpen();
    }
    void Unload() {
        std::lock_guard guard(lock);
        library.Close();
        // The addresses pointed into the library just closed.
        api = {};
    }
    const Api* Bound() {
        std::lock_guard guard(lock);
        return library.IsOpen() ? &api : nullptr;
    }
    QString Problem() {
        // The text is returned as a copy made under the lock, so a later load cannot change it in
        // the caller's hands.
        std::lock_guard guard(lock);
        return problem;
    }
};

TBindingOf<TWebPApi>& Binding() {
    static TBindingOf<TWebPApi> binding;
    return binding;
}
TBindingOf<TWebPAnimApi>& DemuxBinding() {
    static TBindingOf<TWebPAnimApi> binding;
    return binding;
}

} // namespace

bool LoadWebPLibrary(const QString& fileName) {
    // Several names end in Internal because libwebp's public forms, such as WebPGetFeatures and
    // WebPConfigInit, are inline functions in its headers; the library exports the versions that
    // take an ABI number.
    return Binding().Load(fileName, [](TWebPApi& a) -> std::vector<TSymbolSlot> {
        return {
            {"WebPGetInfo", a.GetInfo},
            {"WebPGetFeaturesInternal", a.GetFeaturesInternal},
            {"WebPDecodeBGRInto", a.DecodeBGRInto},
            {"WebPDecodeBGRAInto", a.DecodeBGRAInto},
            {"WebPInitDecoderConfigInternal", a.InitDecoderConfigInternal},
            {"WebPDecode", a.Decode},
            {"WebPFreeDecBuffer", a.FreeDecBuffer},
            {"WebPEncodeBGR", a.EncodeBGR},
            {"WebPEncodeBGRA", a.EncodeBGRA},
            {"WebPEncodeLosslessBGR", a.EncodeLosslessBGR},
            {"WebPEncodeLosslessBGRA", a.EncodeLosslessBGRA},
            {"WebPFree", a.Free},
            {"WebPIDecode", a.IDecode},
            {"WebPIUpdate", a.IUpdate},
            {"WebPIDecGetRGB", a.IDecGetRGB},
            {"WebPIDelete", a.IDelete},
            {"WebPConfigInitInternal", a.ConfigInitInternal},
            {"WebPPictureInitInternal", a.PictureInitInternal},
            {"WebPPictureImportBGR", a.PictureImportBGR},
            {"WebPPictureImportBGRA", a.PictureImportBGRA},
            {"WebPEncode", a.Encode},
            {"WebPPictureFree", a.PictureFree},
            {"WebPMemoryWriterInit", a.MemoryWriterInit},
            {"WebPMemoryWrite", a.MemoryWrite},
        };
    });
}

void UnloadWebPLibrary() {
    Binding().Unload();
}

const TWebPApi* WebPApi() {
    return Binding().Bound();
}

QString WebPLibraryProblem() {
    return Binding().Problem();
}

bool LoadWebPDemuxLibrary(const QString& fileName) {
    return DemuxBinding().Load(fileName, [](TWebPAnimApi& a) -> std::vector<TSymbolSlot> {
        return {
            {"WebPAnimDecoderOptionsInitInternal", a.OptionsInitInternal},
            {"WebPAnimDecoderNewInternal", a.NewInternal},
            {"WebPAnimDecoderGetInfo", a.GetInfo},
            {"WebPAnimDecoderGetNext", a.GetNext},
            {"WebPAnimDecoderDelete", a.Delete},
        };
    });
}

size_t WebPEncodeSharpYuv(const TWebPApi& api, const uint8_t* pixels, int width, int height,
                          int stride, bool alpha, float quality, uint8_t** out) {
    *out = nullptr;
    WebPConfig config;
    WebPPicture picture;
    // The ABI version lets the library refuse structures laid out differently from the header used
    // here. Nothing has been allocated yet, so a plain return is enough.
    if (!api.ConfigInitInternal(&config, WEBP_PRESET_DEFAULT, quality, WEBP_ENCODER_ABI_VERSION) ||
        !api.PictureInitInternal(&picture, WEBP_ENCODER_ABI_VERSION))
        return 0;
    config.use_sharp_yuv = 1;
    // The picture stays in RGB until the encoder converts it, the sharp way.
    picture.use_argb = 1;
    // The size has to be set before the import, which allocates the picture's pixels from it.
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    // Initialising leaves the writer empty, with null memory. MemoryWrite finds it through
    // custom_ptr and grows its buffer as the encoder delivers bytes.
    api.MemoryWriterInit(&writer);
    picture.writer = api.MemoryWrite;
    picture.custom_ptr = &writer;
    const bool imported = alpha ? api.PictureImportBGRA(&picture, pixels, stride) != 0
                                : api.PictureImportBGR(&picture, pixels, stride) != 0;
    const bool encoded = imported && api.Encode(&config, &picture) != 0;
    // Frees the picture's pixels, not the writer's buffer, and is needed whether or not the
    // encoding succeeded.
    api.PictureFree(&picture);
    if (!encoded) {
        // A failed encoding may have written some bytes already; if it wrote none, mem is null,
        // which Free accepts.
        api.Free(writer.mem);
        return 0;
    }
    *out = writer.mem;
    return writer.size;
}

void UnloadWebPDemuxLibrary() {
    DemuxBinding().Unload();
}

const TWebPAnimApi* WebPAnimApi() {
    return DemuxBinding().Bound();
}

QString WebPDemuxLibraryProblem() {
    return DemuxBinding().Problem();
}

} // namespace orbipix
