#include "platform/lcms/lcmslib.h"

#include <dlfcn.h>

#include <QStringList>

namespace orbipix {

namespace {

template <typename F>
void Resolve(void* handle, const char* name, F& target, QStringList& missing) {
    target = reinterpret_cast<F>(dlsym(handle, name));
    if (target == nullptr)
        missing << QString::fromLatin1(name);
}

} // namespace

TLcmsLibrary::~TLcmsLibrary() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

std::shared_ptr<const TLcmsLibrary> TLcmsLibrary::Load(const QString& fileName, QString& problem) {
    void* handle = dlopen(fileName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        problem = why != nullptr ? QString::fromLocal8Bit(why) : fileName;
        return nullptr;
    }
    std::shared_ptr<TLcmsLibrary> library(new TLcmsLibrary);
    library->handle_ = handle;
    QStringList missing;
    TLcmsApi& a = library->api_;
    Resolve(handle, "cmsSetAdaptationState", a.SetAdaptationState, missing);
    Resolve(handle, "cmsOpenProfileFromMem", a.OpenProfileFromMem, missing);
    Resolve(handle, "cmsCreate_sRGBProfile", a.Create_sRGBProfile, missing);
    Resolve(handle, "cmsCreateTransform", a.CreateTransform, missing);
    Resolve(handle, "cmsCloseProfile", a.CloseProfile, missing);
    Resolve(handle, "cmsDoTransform", a.DoTransform, missing);
    Resolve(handle, "cmsDeleteTransform", a.DeleteTransform, missing);
    Resolve(handle, "cmsGetProfileInfoASCII", a.GetProfileInfoASCII, missing);
    if (!missing.isEmpty()) {
        problem = fileName + QStringLiteral(" lacks ") + missing.join(QStringLiteral(", "));
        return nullptr; // the destructor unloads it again
    }
    problem.clear();
    return library;
}

} // namespace orbipix
