// What the import needs of cameras and phones: the list of connected devices, the objects of one
// device, and copying and deleting an object. The platform layer implements these.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "common/systemhelpers.h"

namespace orbipix {

// One device from which files are copied.
class TImportDevice {
public:
    virtual ~TImportDevice() = default;
    // Opens the device for reading and deleting objects.
    virtual bool OpenContent() = 0;
    virtual void CloseContent() = 0;
    // Writes the object to out; progress gets 0..100. False on any failure.
    virtual bool CopyObjectToFile(const QString& objectId, QIODevice& out, int64_t expectedSize,
                                  const std::function<void(int)>& progress) = 0;
    virtual bool DeleteObject(const QString& objectId) = 0;
    // The object's thumbnail (or, with whole set, its whole file) as encoded bytes; empty when
    // there is none. At most limit bytes are read.
    virtual QByteArray ReadObject(const QString& objectId, bool whole, int64_t limit) = 0;
};

// A file found on a device.
struct TPortableObject {
    QString ObjectID;
    // The name as the device reports it; the import makes one file-name component of it.
    QString OriginalFileName;
    int64_t Size = 0;
    TDateTime Date = 0;
    // Found below a folder named DCIM.
    bool UnderDcim = false;
};

// The connected devices.
class TImportDeviceList {
public:
    virtual ~TImportDeviceList() = default;
    // Looks for devices again; false when the system could not be asked.
    virtual bool RefreshDevices() = 0;
    virtual int DeviceCount() const = 0;
    // Unique among the listed devices.
    virtual QString FriendlyName(int index) const = 0;
    // The identifier of the device of that friendly name, empty when there is none.
    virtual QString FindDeviceID(const QString& friendlyName) const = 0;
    // The device's files; without fullWalk only below DCIM and PICTURES folders near the top.
    // keepGoing is asked now and then and may stop the walk.
    virtual bool ListObjects(const QString& deviceId, bool fullWalk,
                             std::vector<TPortableObject>& objects,
                             const std::function<bool()>& keepGoing = {}) = 0;
    // The device for copies; owned by the list, valid until the next refresh.
    virtual TImportDevice* Device(const QString& deviceId) = 0;
};

} // namespace orbipix
