// Cameras and phones as an import source: the connected devices, one device's picture files
// (walked below DCIM and PICTURES first), reading, copying and deleting a file. Every call
// reports failure by its result and never throws. User-interface thread only.
//
// The environment variable ORBIPIX_CAMERA_FOLDER names a folder that is offered as one more
// camera, served by the library's folder driver, so that the whole path can be exercised
// without a device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "common/systemhelpers.h"

namespace orbipix {

struct TIEPortableDevice {
    QString DeviceID;
    // Unique among the listed devices: "Phone", "Phone (2)", ...
    QString FriendlyName;
    QString Description;
};

struct TIEWPDObject {
    // The folder and name on the device.
    QString ObjectID;
    QString Name;
    QString OriginalFileName;
    bool IsFolder = false;
    int64_t Size = 0;
    TDateTime Date = 0;
    bool UnderDcim = false;
};

class TIEPortableDevices {
public:
    TIEPortableDevices();
    ~TIEPortableDevices();
    TIEPortableDevices(const TIEPortableDevices&) = delete;
    TIEPortableDevices& operator=(const TIEPortableDevices&) = delete;

    // Whether the camera library could be loaded.
    bool Available();
    QString LastError() const;

    bool RefreshDevices();
    int DeviceCount();
    TIEPortableDevice GetDevice(int index);
    QString FindDeviceID(const QString& friendlyName);

    // Rebuilds the object list of the device (which becomes the current one). Without fullWalk
    // only files below DCIM and PICTURES folders are taken. keepGoing is asked after each folder
    // and may stop the walk.
    void ListObjects(const QString& deviceId, bool fullWalk,
                     const std::function<bool()>& keepGoing = {});
    int ObjectCount() const;
    TIEWPDObject GetObject(int index) const;

    // Opens the current device for reading, copying and deleting.
    bool OpenContent();
    void CloseContent();
    bool ContentOpen() const;
    // The object's preview picture (or its whole file), at most limit bytes; empty on failure.
    QByteArray ReadObject(const QString& objectId, bool thumbnail, int64_t limit);
    // Writes the object's file to fd; progress gets 0..100.
    bool CopyObjectToFile(const QString& objectId, int fd, int64_t expectedSize,
                          const std::function<void(int)>& progress);
    bool DeleteObject(const QString& objectId);

    // Makes name unique among taken: "name (2)" up to "name (100)", else name itself.
    static QString UniqueFriendlyName(const QString& name, const std::vector<QString>& taken);
    // The earlier of the two dates on or after 1985-01-01; now when neither is.
    static TDateTime ChooseObjectDate(TDateTime created, TDateTime modified);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orbipix
