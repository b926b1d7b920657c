/*
 * Runs TIEPortableDevices against a temporary folder in place of a phone. PhoneFixture names the
 * folder in an environment variable, Find refreshes the devices and keeps the matching ID, and
 * ListObjects then fills the list that ObjectCount and GetObject read. Copying, reading and
 * deleting follow OpenContent, and their results are checked on the disk itself.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/devices/portabledevices.h"
#include "support/cameralibraryleaks.h"

namespace orbipix {
namespace {

// Returns void because ASSERT_TRUE needs it; a failed open leaves this helper but not the calling
// test. The file is closed on return, so the bytes are there for the next listing.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList Ids(const TIEPortableDevices& devices) {
    QStringList ids;
    for (int i = 0; i < devices.ObjectCount(); ++i)
        ids << devices.GetObject(i).ObjectID;
    // Sorted so that the comparison does not hang on the order of the walk.
    ids.sort();
    return ids;
}

// A folder served by the library's folder driver stands in for a phone.
struct PhoneFixture {
    // Declared before `devices`, so the folder is removed only after `devices` is destroyed.
    QTemporaryDir dir;
    TIEPortableDevices devices;
    QString id;

    // The variable belongs to the whole process, so two fixtures must not live at once. It is set
    // after `devices` is constructed but before Find refreshes.
    PhoneFixture() { qputenv("ORBIPIX_CAMERA_FOLDER", dir.path().toUtf8()); }
    ~PhoneFixture() { qunsetenv("ORBIPIX_CAMERA_FOLDER"); }
    bool Find() {
        if (!devices.Available() || !devices.RefreshDevices())
            return false;
        for (int i = 0; i < devices.DeviceCount(); ++i)
            if (devices.GetDevice(i).DeviceID.endsWith(dir.path()))
                id = devices.GetDevice(i).DeviceID;
        return !id.isEmpty();
    }
};

TEST(PortableDevices, RestrictedWalkThenFullWalk) {
    PhoneFixture f;
    Write(f.dir.path() + QStringLiteral("/DCIM/Camera/IMG_0001.JPG"), "jpeg bytes");
    Write(f.dir.path() + QStringLiteral("/DCIM/.thumbnails/t.jpg"), "thumb");
    Write(f.dir.path() + QStringLiteral("/Pictures/Screenshots/s.png"), "png");
    Write(f.dir.path() + QStringLiteral("/Android/data/x.jpg"), "hidden away");
    ASSERT_TRUE(f.Find()) << f.devices.LastError().toStdString();
    EXPECT_EQ(f.devices.FindDeviceID(QStringLiteral("Directory Browse")).isEmpty(), false);

    f.devices.ListObjects(f.id, false);
    EXPECT_EQ(Ids(f.devices), QStringList({QStringLiteral("/DCIM/Camera/IMG_0001.JPG"),
                                           QStringLiteral("/Pictures/Screenshots/s.png")}));
    for (int i = 0; i < f.devices.ObjectCount(); ++i) {
        const TIEWPDObject object = f.devices.GetObject(i);
        EXPECT_EQ(object.UnderDcim, object.ObjectID.startsWith(QStringLiteral("/DCIM/")));
        if (object.UnderDcim) {
            // "jpeg bytes" is 10 bytes long.
            EXPECT_EQ(object.Size, 10);
        }
        EXPECT_GT(object.Date, 0);
    }
    f.devices.ListObjects(f.id, true);
    // Three of the four files written. The new listing replaces the first; added to it, the count
    // would be 5.
    EXPECT_EQ(f.devices.ObjectCount(), 3);
}

TEST(PortableDevices, CopyReadAndDelete) {
    PhoneFixture f;
    Write(f.dir.path() + QStringLiteral("/DCIM/100CAM/IMG_0001.JPG"), "0123456789");
    ASSERT_TRUE(f.Find());
    f.devices.ListObjects(f.id, false);
    ASSERT_EQ(f.devices.ObjectCount(), 1);
    const QString object = f.devices.GetObject(0).ObjectID;
    EXPECT_FALSE(f.devices.CopyObjectToFile(object, -1, 10, {})); // not open yet
    ASSERT_TRUE(f.devices.OpenContent());
    EXPECT_EQ(f.devices.ReadObject(object, false, 1000), QByteArray("0123456789"));
    // The limit of 5 is below the object's 10 bytes: the result is empty, not the first 5.
    EXPECT_TRUE(f.devices.ReadObject(object, false, 5).isEmpty());

    const QString target = f.dir.path() + QStringLiteral("/copy.jpg");
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Starts at -1 so that the 100 expected below can only come from the callback.
    int percent = -1;
    EXPECT_TRUE(f.devices.CopyObjectToFile(object, fd, 10, [&](int p) { percent = p; }));
    // fcntl gives -1 for a closed descriptor, so this shows that the copy left closing to the
    // caller.
    EXPECT_EQ(::fcntl(fd, F_GETFD) != -1, true) << "the caller's descriptor stays open";
    ::close(fd);
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("0123456789"));
    EXPECT_EQ(percent, 100);

    EXPECT_FALSE(f.devices.DeleteObject(QStringLiteral("/DCIM/100CAM/missing.jpg")));
    EXPECT_TRUE(f.devices.DeleteObject(object));
    EXPECT_FALSE(QFileInfo::exists(f.dir.path() + QStringLiteral("/DCIM/100CAM/IMG_0001.JPG")));
    f.devices.CloseContent();
}

TEST(PortableDevices, NamesAndDates) {
    std::vector<QString> taken;
    for (int i = 0; i < 3; ++i)
        taken.push_back(TIEPortableDevices::UniqueFriendlyName(QStringLiteral("Phone"), taken));
    EXPECT_EQ(taken, (std::vector<QString>{QStringLiteral("Phone"), QStringLiteral("Phone (2)"),
                                           QStringLiteral("Phone (3)")}));
    const TDateTime old = DateTimeOf(QDate(1980, 1, 1), QTime(0, 0));
    const TDateTime may = DateTimeOf(QDate(2021, 5, 3), QTime(0, 0));
    EXPECT_EQ(TIEPortableDevices::ChooseObjectDate(old, may), may);
    // With 1980 on both sides neither date is used: the result is later than the start of 2024.
    EXPECT_GT(TIEPortableDevices::ChooseObjectDate(old, old), DateTimeOf(QDate(2024, 1, 1), {}));
}

} // namespace
} // namespace orbipix
