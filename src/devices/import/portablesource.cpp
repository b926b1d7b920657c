/*
 * Adapts the platform's portable devices to the interfaces the import works with.
 * TPortableDeviceList passes listing calls to its TIEPortableDevices object, and the nested
 * TDevice passes content calls to that same object. Both therefore share one state, including
 * which device is current.
 */
#include "devices/import/portablesource.h"

#include <QFileDevice>

#include "platform/devices/portabledevices.h"

namespace orbipix {

// The device being imported from: the platform object with its current device.
class TPortableDeviceList::TDevice : public TImportDevice {
public:
    explicit TDevice(TIEPortableDevices& devices) : devices_(devices) {}

    bool OpenContent() override { return devices_.OpenContent(); }
    void CloseContent() override { devices_.CloseContent(); }
    bool CopyObjectToFile(const QString& objectId, QIODevice& out, int64_t expectedSize,
                          const std::function<void(int)>& progress) override {
        auto* file = qobject_cast<QFileDevice*>(&out);
        if (file && file->handle() >= 0) {
            // The platform code writes straight to the file descriptor, so bytes still in Qt's
            // buffer must go out first or they would land after the object's data.
            file->flush();
            return devices_.CopyObjectToFile(objectId, file->handle(), expectedSize, progress);
        }
        // A target without a descriptor, such as a memory buffer, gets the object in one piece
        // from memory. Progress is not reported on this route, and an empty read counts as
        // failure.
        const QByteArray bytes = devices_.ReadObject(objectId, false, INT32_MAX);
        return !bytes.isEmpty() && out.write(bytes) == bytes.size();
    }
    bool DeleteObject(const QString& objectId) override { return devices_.DeleteObject(objectId); }
    QByteArray ReadObject(const QString& objectId, bool whole, int64_t limit) override {
        // The platform call's flag has the opposite sense, hence the negation.
        return devices_.ReadObject(objectId, !whole, limit);
    }

private:
    TIEPortableDevices& devices_;
};

TPortableDeviceList::TPortableDeviceList()
    : devices_(std::make_unique<TIEPortableDevices>()),
      device_(std::make_unique<TDevice>(*devices_)) {}

TPortableDeviceList::~TPortableDeviceList() = default;

bool TPortableDeviceList::RefreshDevices() {
    return devices_->Available() && devices_->RefreshDevices();
}

int TPortableDeviceList::DeviceCount() const {
    return devices_->DeviceCount();
}

QString TPortableDeviceList::FriendlyName(int index) const {
    return devices_->GetDevice(index).FriendlyName;
}

QString TPortableDeviceList::FindDeviceID(const QString& friendlyName) const {
    return devices_->FindDeviceID(friendlyName);
}

bool TPortableDeviceList::ListObjects(const QString& deviceId, bool fullWalk,
                                      std::vector<TPortableObject>& objects,
                                      const std::function<bool()>& keepGoing) {
    devices_->ListObjects(deviceId, fullWalk, keepGoing);
    // Appends to objects without clearing it, and leaves folders out.
    for (int i = 0; i < devices_->ObjectCount(); ++i) {
        const TIEWPDObject object = devices_->GetObject(i);
        if (object.IsFolder)
            continue;
        objects.push_back(
            {object.ObjectID, object.OriginalFileName, object.Size, object.Date, object.UnderDcim});
    }
    return true;
}

TImportDevice* TPortableDeviceList::Device(const QString& deviceId) {
    // The same TDevice serves every non-empty ID and stays owned by this list, so callers must not
    // delete it or keep it longer than the list.
    return deviceId.isEmpty() ? nullptr : device_.get();
}

} // namespace orbipix
