// Cameras and phones of the platform layer as the import sees them.
#pragma once

#include <memory>

#include "devices/import/importdevice.h"

namespace orbipix {

// Declared only, which keeps the platform header out of this one; the destructor must then be
// defined where the type is complete.
class TIEPortableDevices;

class TPortableDeviceList : public TImportDeviceList {
public:
    TPortableDeviceList();
    ~TPortableDeviceList() override;

    bool RefreshDevices() override;
    int DeviceCount() const override;
    QString FriendlyName(int index) const override;
    QString FindDeviceID(const QString& friendlyName) const override;
    bool ListObjects(const QString& deviceId, bool fullWalk, std::vector<TPortableObject>& objects,
                     const std::function<bool()>& keepGoing = {}) override;
    TImportDevice* Device(const QString& deviceId) override;

private:
    class TDevice;
    std::unique_ptr<TIEPortableDevices> devices_;
    // Holds a reference to *devices_, so it is declared after it and is destroyed first.
    std::unique_ptr<TDevice> device_;
};

} // namespace orbipix
