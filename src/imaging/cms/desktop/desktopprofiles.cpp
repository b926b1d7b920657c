/*
 * Connects the colour management's provider interface to the platform layer's desktop calls.
 * Installing only registers a factory; the display-profile cache builds the provider when it next
 * needs one, and each method then forwards to a System function.
 */
#include "imaging/cms/desktop/desktopprofiles.h"

#include <memory>

#include "imaging/cms/iedisplayprofile.h"
#include "platform/displayprofile/displayprofile.h"

namespace orbipix {

namespace {

// The desktop's monitors and profiles through the platform layer.
class TSystemProvider final : public TDisplayProfileProvider {
public:
    int32_t MonitorFromWindow(const QWindow* window) override {
        return SystemMonitorFromWindow(window);
    }
    QString MonitorProfileFileName(int32_t monitor) override {
        return SystemMonitorProfileName(monitor);
    }
    QByteArray ReadProfile(const QString& fileName) override {
        return SystemReadMonitorProfile(fileName);
    }
    void StartLookup() override { SystemStartMonitorProfileLookup(); }
};

std::unique_ptr<TDisplayProfileProvider> MakeSystemProvider() {
    return std::make_unique<TSystemProvider>();
}

} // namespace

void InstallDesktopDisplayProfiles() {
    // The same function is passed every time, so a repeated install returns early.
    SetDefaultDisplayProfileProvider(MakeSystemProvider);
}

} // namespace orbipix
