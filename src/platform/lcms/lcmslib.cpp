/*
 * Opens the colour engine from the file name given and ties the addresses of its calls to one
 * shared object, so they stay usable for as long as a caller holds the pointer.
 */
#include "platform/lcms/lcmslib.h"

namespace orbipix {

std::shared_ptr<const TLcmsLibrary> TLcmsLibrary::Load(const QString& fileName, QString& problem) {
    // Plain new, because make_shared cannot reach the private constructor.
    std::shared_ptr<TLcmsLibrary> library(new TLcmsLibrary);
    TLcmsApi& a = library->api_;
    library->library_ = TSharedLibrary::Open({fileName},
                                             {
                                                 {"cmsSetAdaptationState", a.SetAdaptationState},
                                                 {"cmsOpenProfileFromMem", a.OpenProfileFromMem},
                                                 {"cmsCreate_sRGBProfile", a.Create_sRGBProfile},
                                                 {"cmsCreateTransform", a.CreateTransform},
                                                 {"cmsCloseProfile", a.CloseProfile},
                                                 {"cmsDoTransform", a.DoTransform},
                                                 {"cmsDeleteTransform", a.DeleteTransform},
                                                 {"cmsGetProfileInfoASCII", a.GetProfileInfoASCII},
                                             },
                                             problem);
    // Returning here destroys the half-filled object, so a caller does not get a table with
    // unresolved calls.
    if (!library->library_.IsOpen())
        return nullptr;
    return library;
}

} // namespace orbipix
