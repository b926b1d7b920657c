// Camera RAW files through the viewer's load, pre-load and full-resolution swap (rawload.h).
#include "common/programsettings.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_registry.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {

TRawRequest TFImageViewer::RawRequestFor(TRawStage stage) const {
    TRawRequest request = RawRequestFromSettings(Settings(), stage);
    request.Target = ShownScaleInput();
    return request;
}

void TFImageViewer::ShowRawTipOnce(const QString& fileName) {
    try {
        TProgramSettings* s = Settings();
        if (!s || !s->RawShowRawTips() || !IsCameraRawExtension(ExtractFileExt(fileName)))
            return;
        s->SetRawShowRawTips(false);
        const QString breaks = QStringLiteral("\r\r");
        const QString text =
            QStringLiteral("This is the first time that you are viewing a digital camera (Canon, "
                           "Nikon ... etc) RAW image in Quarnlite.") +
            breaks + QStringLiteral("Did you know?") + breaks +
            QStringLiteral("   - The settings for RAW images control the way (speed and quality) "
                           "RAW images are displayed.") +
            breaks +
            QStringLiteral("   - To view / change the settings for RAW images, go to \"RAW\" tab "
                           "in the \"Settings\" (Press F12).") +
            breaks +
            QStringLiteral("   - To view the actual (full) size of the RAW image if the current "
                           "one is not in full size, press A.");
        // Shown without a wait of its own: the load has ended and the window goes on answering.
        form_.ShowMessageBoxNoWait(text, mtInformation, QString(), DialogOwnerWindow());
    } catch (...) {
        // The tip is only advice: the picture is shown all the same.
    }
}

} // namespace orbipix
