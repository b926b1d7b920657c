// The display colour profile cache: the sRGB-to-monitor transform of the monitor under a window,
// found once per monitor and built once per profile, so that a paint only looks it up. Used on
// the user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

class QWindow;

namespace orbipix {

class TCMSTransform;

// Where monitors and their profiles come from: the desktop in the viewer, a stand-in in the tests.
class TDisplayProfileProvider {
public:
    virtual ~TDisplayProfileProvider() = default;
    // The monitor showing the window (the nearest one), -1 when there is none.
    virtual int32_t MonitorFromWindow(const QWindow* window) = 0;
    // The monitor's ICC profile file, empty when it has none.
    virtual QString MonitorProfileFileName(int32_t monitor) = 0;
    // The bytes of a profile file named by MonitorProfileFileName; empty when it is missing.
    virtual QByteArray ReadProfile(const QString& fileName) = 0;
    // Starts finding every monitor's profile without waiting, so that the first paint does not
    // wait for it (called when the cache is switched on).
    virtual void StartLookup() {}
};

// Replaces the provider (nullptr restores the default one). Frees the cache.
void SetDisplayProfileProvider(std::unique_ptr<TDisplayProfileProvider> provider);

// What SetDisplayProfileProvider(nullptr) restores and the cache starts with. The programs that
// show windows install the desktop's (InstallDesktopDisplayProfiles, imaging/cms/desktop), so
// that the others do not load the desktop's libraries (D-Bus, X); without it no monitor is known.
using TDisplayProfileProviderFactory = std::unique_ptr<TDisplayProfileProvider> (*)();
void SetDefaultDisplayProfileProvider(TDisplayProfileProviderFactory factory);

// One entry of the monitor table; -1 for an empty entry.
struct TIEMonitorICCName {
    int32_t Monitor = -1;
    QString Key;
};
inline constexpr int32_t kMonitorICCEntries = 10;

// Switches the cache on (creating the table and the list the first time) or off (keeping them).
void SetUseDisplayProfile(bool on);
bool UseDisplayProfile();
// Switches the cache off and frees every transform and the list.
void FreeDisplayProfiles();
// The transform for the monitor of the window, nullptr when there is none (no profile, an sRGB
// profile, no engine, an error).
const TCMSTransform* GetDisplayProfileForWindow(const QWindow* window);
QString GetMonitorProfileFileName(int32_t monitor);
// The transform recorded for the key, nullptr when absent or recorded without one.
const TCMSTransform* FindDisplayTransform(const QString& key);
// Builds and records the transform of one profile file under the key (once per key).
const TCMSTransform* LoadDisplayTransform(const QString& fileName, const QString& key);
// The key of a profile file: its file-name part, trimmed, upper case.
QString DisplayProfileKey(const QString& fileName);

// State for inspection.
struct TDisplayProfileState {
    bool ListExists = false;
    std::array<TIEMonitorICCName, kMonitorICCEntries> Monitors;
    int32_t NextPosition = 0;
    int32_t Keys = 0;       // keys in the profile list
    int32_t Transforms = 0; // of them with a transform
};
TDisplayProfileState DisplayProfileState();

} // namespace orbipix
