// Camera RAW files through the viewer's load, pre-load and full-resolution swap (rawload.h).
#include "common/programsettings.h"
#include "viewer/imageviewer.h"

namespace orbipix {

TRawRequest TFImageViewer::RawRequestFor(TRawStage stage) const {
    TRawRequest request = RawRequestFromSettings(Settings(), stage);
    request.Target = ShownScaleInput();
    return request;
}

} // namespace orbipix
