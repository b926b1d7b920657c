#include "imaging/cms/iedisplayprofile.h"

#include <utility>
#include <vector>

#include <QFileInfo>

#include "imaging/cms/iecms.h"

namespace orbipix {

namespace {

// Without the desktop's provider (a program that shows no window) no monitor is known.
class TNoMonitors final : public TDisplayProfileProvider {
public:
    int32_t MonitorFromWindow(const QWindow*) override { return -1; }
    QString MonitorProfileFileName(int32_t) override { return {}; }
    QByteArray ReadProfile(const QString&) override { return {}; }
};

TDisplayProfileProviderFactory& DefaultFactory() {
    static TDisplayProfileProviderFactory factory = nullptr;
    return factory;
}

struct TProfileItem {
    QString Key;
    std::unique_ptr<TCMSTransform> Transform; // null: no transform for this key
};

struct TCache {
    bool on = false;
    bool listExists = false;
    std::array<TIEMonitorICCName, kMonitorICCEntries> monitors;
    int32_t next = 0;
    std::vector<TProfileItem> list;
    std::unique_ptr<TDisplayProfileProvider> provider;
    bool providerIsDefault = false; // made by the default factory, not set by a caller
};

TCache& Cache() {
    static TCache cache;
    return cache;
}

TDisplayProfileProvider& Provider() {
    TCache& c = Cache();
    if (!c.provider) {
        const TDisplayProfileProviderFactory factory = DefaultFactory();
        c.provider = factory != nullptr ? factory() : std::make_unique<TNoMonitors>();
        c.providerIsDefault = true;
    }
    return *c.provider;
}

TProfileItem* Find(const QString& key) {
    for (TProfileItem& item : Cache().list)
        if (item.Key.compare(key, Qt::CaseInsensitive) == 0)
            return &item;
    return nullptr;
}

// The entry at the next position takes the monitor, and the position advances.
void Remember(int32_t monitor, const QString& key) {
    TCache& c = Cache();
    if (c.next > kMonitorICCEntries - 1)
        c.next = 0;
    c.monitors[size_t(c.next)] = TIEMonitorICCName{monitor, key};
    ++c.next;
}

} // namespace

void SetDefaultDisplayProfileProvider(TDisplayProfileProviderFactory factory) {
    if (DefaultFactory() == factory)
        return;
    DefaultFactory() = factory;
    // A provider the caller set stays; one made by the old default gives way to the new.
    if (Cache().provider && Cache().providerIsDefault)
        SetDisplayProfileProvider(nullptr);
}

void SetDisplayProfileProvider(std::unique_ptr<TDisplayProfileProvider> provider) {
    const bool wasOn = Cache().on;
    FreeDisplayProfiles();
    Cache().providerIsDefault = false;
    Cache().provider = std::move(provider);
    if (wasOn)
        SetUseDisplayProfile(true);
}

void SetUseDisplayProfile(bool on) {
    TCache& c = Cache();
    if (on && !c.listExists) {
        c.next = 0;
        c.monitors.fill(TIEMonitorICCName{});
        c.list.clear();
        c.listExists = true;
    }
    if (on && !c.on) {
        try {
            Provider().StartLookup();
        } catch (...) {
            // Without the lookup no monitor has a profile: pictures are shown uncorrected, as with
            // the switch off.
        }
    }
    c.on = on;
}

bool UseDisplayProfile() {
    return Cache().on;
}

void FreeDisplayProfiles() {
    TCache& c = Cache();
    if (!c.listExists)
        return;
    c.on = false;
    c.list.clear(); // each transform deletes itself through the engine
    c.listExists = false;
}

QString DisplayProfileKey(const QString& fileName) {
    return QFileInfo(fileName).fileName().trimmed().toUpper();
}

QString GetMonitorProfileFileName(int32_t monitor) {
    try {
        return Provider().MonitorProfileFileName(monitor);
    } catch (...) {
        return {};
    }
}

const TCMSTransform* FindDisplayTransform(const QString& key) {
    const TProfileItem* item = Find(key);
    return item != nullptr ? item->Transform.get() : nullptr;
}

const TCMSTransform* LoadDisplayTransform(const QString& fileName, const QString& key) {
    TCache& c = Cache();
    if (!c.listExists)
        return nullptr;
    if (const TProfileItem* item = Find(key))
        return item->Transform.get();
    std::unique_ptr<TCMSTransform> transform;
    // A monitor named as sRGB needs no conversion; the engine judges the profile's description.
    if (!key.contains(QLatin1String("SRGB COLOR SPACE"))) {
        try {
            const QByteArray bytes = Provider().ReadProfile(fileName);
            if (!bytes.isEmpty())
                transform = CreateDisplayTransform(bytes);
        } catch (...) {
            transform.reset();
        }
    }
    c.list.push_back(TProfileItem{key, std::move(transform)});
    return c.list.back().Transform.get();
}

const TCMSTransform* GetDisplayProfileForWindow(const QWindow* window) {
    try {
        TCache& c = Cache();
        if (!c.listExists)
            return nullptr;
        const int32_t monitor = Provider().MonitorFromWindow(window);
        if (monitor < 0)
            return nullptr;
        const TIEMonitorICCName* match = nullptr;
        for (const TIEMonitorICCName& entry : c.monitors)
            if (entry.Monitor == monitor)
                match = &entry;
        if (match != nullptr)
            return match->Key.isEmpty() ? nullptr : FindDisplayTransform(match->Key);
        const QString fileName = GetMonitorProfileFileName(monitor);
        const QString key = fileName.isEmpty() ? QString() : DisplayProfileKey(fileName);
        if (key.isEmpty()) {
            // Not asked again while its entry lasts.
            Remember(monitor, QString());
            return nullptr;
        }
        const TCMSTransform* transform = LoadDisplayTransform(fileName, key);
        Remember(monitor, key);
        return transform;
    } catch (...) {
        return nullptr;
    }
}

TDisplayProfileState DisplayProfileState() {
    const TCache& c = Cache();
    TDisplayProfileState s;
    s.ListExists = c.listExists;
    s.Monitors = c.monitors;
    s.NextPosition = c.next;
    s.Keys = int32_t(c.list.size());
    for (const TProfileItem& item : c.list)
        if (item.Transform)
            ++s.Transforms;
    return s;
}

} // namespace orbipix
