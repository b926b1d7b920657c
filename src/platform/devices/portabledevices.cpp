/*
 * Reaches cameras and phones through libgphoto2, which is bound at run time, so a system without
 * it only loses this feature. A refresh turns the detected model and port pairs into device IDs;
 * listing splits such an ID again, opens the camera, walks its folders into an object list and
 * closes it. Reading, copying and deleting need the camera open, so OpenContent must come after
 * listing, and each object is addressed by the path the walk built. The function table and the
 * driver lists are shared by the whole process, while the context, the open camera and both result
 * lists belong to one instance.
 */
#include "platform/devices/portabledevices.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <gphoto2/gphoto2.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "platform/sharedlib/sharedlib.h"

namespace orbipix {

namespace {

// The model name of the library's driver that serves a folder as a camera.
constexpr const char* kFolderModel = "Directory Browse";
constexpr const char* kStandInVariable = "ORBIPIX_CAMERA_FOLDER";

// Each field takes its type from the library header's own prototype, so the compiler checks calls
// through the table as it would direct calls. A new call needs a field here and a line in the
// table inside GPhoto; without that line the pointer stays null.
struct TGPhotoCalls {
    decltype(::gp_context_new)* context_new = nullptr;
    decltype(::gp_context_unref)* context_unref = nullptr;
    decltype(::gp_abilities_list_detect)* abilities_list_detect = nullptr;
    decltype(::gp_list_new)* list_new = nullptr;
    decltype(::gp_list_free)* list_free = nullptr;
    decltype(::gp_list_reset)* list_reset = nullptr;
    decltype(::gp_list_count)* list_count = nullptr;
    decltype(::gp_list_get_name)* list_get_name = nullptr;
    decltype(::gp_list_get_value)* list_get_value = nullptr;
    decltype(::gp_abilities_list_new)* abilities_list_new = nullptr;
    decltype(::gp_abilities_list_free)* abilities_list_free = nullptr;
    decltype(::gp_abilities_list_load)* abilities_list_load = nullptr;
    decltype(::gp_abilities_list_lookup_model)* abilities_list_lookup_model = nullptr;
    decltype(::gp_abilities_list_get_abilities)* abilities_list_get_abilities = nullptr;
    decltype(::gp_port_info_list_new)* port_info_list_new = nullptr;
    decltype(::gp_port_info_list_free)* port_info_list_free = nullptr;
    decltype(::gp_port_info_list_load)* port_info_list_load = nullptr;
    decltype(::gp_port_info_list_lookup_path)* port_info_list_lookup_path = nullptr;
    decltype(::gp_port_info_list_get_info)* port_info_list_get_info = nullptr;
    decltype(::gp_camera_new)* camera_new = nullptr;
    decltype(::gp_camera_set_abilities)* camera_set_abilities = nullptr;
    decltype(::gp_camera_set_port_info)* camera_set_port_info = nullptr;
    decltype(::gp_camera_init)* camera_init = nullptr;
    decltype(::gp_camera_exit)* camera_exit = nullptr;
    decltype(::gp_camera_unref)* camera_unref = nullptr;
    decltype(::gp_camera_folder_list_files)* camera_folder_list_files = nullptr;
    decltype(::gp_camera_folder_list_folders)* camera_folder_list_folders = nullptr;
    decltype(::gp_camera_file_get_info)* camera_file_get_info = nullptr;
    decltype(::gp_camera_file_get)* camera_file_get = nullptr;
    decltype(::gp_camera_file_delete)* camera_file_delete = nullptr;
    decltype(::gp_file_new)* file_new = nullptr;
    decltype(::gp_file_new_from_fd)* file_new_from_fd = nullptr;
    decltype(::gp_file_unref)* file_unref = nullptr;
    decltype(::gp_file_get_data_and_size)* file_get_data_and_size = nullptr;
};

// The library's calls, bound on first use and kept for the process; null when unavailable.
const TGPhotoCalls* GPhoto(QString* problem = nullptr) {
    // The order of the three statics matters: the loader writes into calls and loadProblem, so
    // both must exist before loaded is initialised. The language runs that initialiser once, even
    // with several threads, so a failed load is remembered and not tried again in this process.
    static TGPhotoCalls calls;
    static QString loadProblem;
    static const bool loaded = [] {
        TGPhotoCalls& c = calls;
        const std::vector<TSymbolSlot> table = {
            {"gp_context_new", c.context_new},
            {"gp_context_unref", c.context_unref},
            {"gp_abilities_list_detect", c.abilities_list_detect},
            {"gp_list_new", c.list_new},
            {"gp_list_free", c.list_free},
            {"gp_list_reset", c.list_reset},
            {"gp_list_count", c.list_count},
            {"gp_list_get_name", c.list_get_name},
            {"gp_list_get_value", c.list_get_value},
            {"gp_abilities_list_new", c.abilities_list_new},
            {"gp_abilities_list_free", c.abilities_list_free},
            {"gp_abilities_list_load", c.abilities_list_load},
            {"gp_abilities_list_lookup_model", c.abilities_list_lookup_model},
            {"gp_abilities_list_get_abilities", c.abilities_list_get_abilities},
            {"gp_port_info_list_new", c.port_info_list_new},
            {"gp_port_info_list_free", c.port_info_list_free},
            {"gp_port_info_list_load", c.port_info_list_load},
            {"gp_port_info_list_lookup_path", c.port_info_list_lookup_path},
            {"gp_port_info_list_get_info", c.port_info_list_get_info},
            {"gp_camera_new", c.camera_new},
            {"gp_camera_set_abilities", c.camera_set_abilities},
            {"gp_camera_set_port_info", c.camera_set_port_info},
            {"gp_camera_init", c.camera_init},
            {"gp_camera_exit", c.camera_exit},
            {"gp_camera_unref", c.camera_unref},
            {"gp_camera_folder_list_files", c.camera_folder_list_files},
            {"gp_camera_folder_list_folders", c.camera_folder_list_folders},
            {"gp_camera_file_get_info", c.camera_file_get_info},
            {"gp_camera_file_get", c.camera_file_get},
            {"gp_camera_file_delete", c.camera_file_delete},
            {"gp_file_new", c.file_new},
            {"gp_file_new_from_fd", c.file_new_from_fd},
            {"gp_file_unref", c.file_unref},
            {"gp_file_get_data_and_size", c.file_get_data_and_size},
        };
        return LoadForProcess({QStringLiteral(ORBIPIX_GPHOTO2_LIBRARY)}, table, loadProblem);
    }();
    // Written on success as well, so a caller that passes its error text loses the previous
    // message.
    if (problem)
        *problem = loadProblem;
    return loaded ? &calls : nullptr;
}

// Runs a call that opens and closes the library's driver modules on a thread that ends with it.
// Closing a driver runs the finalisers of the libraries it brought in (the network camera
// driver's secure-connection library among them), and they touch their thread-local storage.
// The leak checker keeps a record of such blocks per thread and scans the records of the
// threads alive at exit; for a library since unloaded the record can hold bounds that were never
// real, and the scan faults. A thread that ends takes its records with it.
template <class TCall>
auto OnDriverThread(TCall call) {
    // The result is created before the call runs, so the call's return type must be
    // default-constructible and assignable.
    decltype(call()) result{};
    // The join comes before the result is read and before this frame ends; that is what allows the
    // thread to capture local variables by reference. The caller is blocked for the whole call.
    std::thread([&] { result = call(); }).join();
    return result;
}

// The drivers' abilities and the ports, loaded once: loading them opens every driver module.
struct TDriverLists {
    CameraAbilitiesList* Abilities = nullptr;
    GPPortInfoList* Ports = nullptr;
};

// Gives the shared lists, or null when loading failed. The outcome is fixed by the first call, so
// later calls neither retry nor use their context argument. The lists are not freed, because
// opening any camera looks its driver and port up in them.
const TDriverLists* DriverLists(GPContext* context) {
    static TDriverLists lists;
    // The calling thread waits inside this static's initialisation while the worker loads. The
    // worker must therefore not call DriverLists itself, or both would wait for each other.
    static const bool loaded = OnDriverThread([context] {
        const TGPhotoCalls* gp = GPhoto();
        if (!gp)
            return false;
        // The steps run in this order and stop at the first failure, since each list must exist
        // before it can be loaded. libgphoto2 reports errors as negative numbers, hence the
        // comparison with GP_OK.
        if (gp->abilities_list_new(&lists.Abilities) < GP_OK ||
            gp->abilities_list_load(lists.Abilities, context) < GP_OK ||
            gp->port_info_list_new(&lists.Ports) < GP_OK ||
            gp->port_info_list_load(lists.Ports) < GP_OK)
            return false;
        return true;
    });
    return loaded ? &lists : nullptr;
}

// A camera list that frees itself.
struct TList {
    const TGPhotoCalls& gp;
    CameraList* list = nullptr;
    // When the library cannot create the list the pointer stays null. Count then gives 0 and the
    // destructor does nothing, but code that hands the list to the library has to test it first.
    explicit TList(const TGPhotoCalls& calls) : gp(calls) { gp.list_new(&list); }
    ~TList() {
        if (list)
            gp.list_free(list);
    }
    // A negative error code is turned into 0, so loops over the list simply do not run.
    int Count() const { return list ? std::max(0, gp.list_count(list)) : 0; }
    // The index must be below Count. The text belongs to the list, so it is converted to a QString
    // of its own, which outlives the list.
    QString Name(int i) const {
        const char* text = nullptr;
        return gp.list_get_name(list, i, &text) >= GP_OK && text ? QString::fromUtf8(text)
                                                                 : QString();
    }
    QString Value(int i) const {
        const char* text = nullptr;
        return gp.list_get_value(list, i, &text) >= GP_OK && text ? QString::fromUtf8(text)
                                                                  : QString();
    }
};

// The root already ends in a slash and other folders do not: "/" and "DCIM" give "/DCIM", then
// "/DCIM" and "100CAM" give "/DCIM/100CAM".
QString JoinFolder(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// "/DCIM/100CAM/IMG_1.JPG" -> "/DCIM/100CAM" and "IMG_1.JPG".
bool SplitObjectId(const QString& objectId, QByteArray& folder, QByteArray& name) {
    const qsizetype slash = objectId.lastIndexOf(u'/');
    // An ID without a slash has no folder and one ending in a slash has no file name; both are
    // refused and leave the outputs untouched.
    if (slash < 0 || slash == objectId.size() - 1)
        return false;
    // A file directly in the root keeps the slash as its folder: "/A.JPG" has its last slash at 0
    // and gives "/" and "A.JPG", where left(0) would give an empty folder.
    folder = (slash == 0 ? QStringLiteral("/") : objectId.left(slash)).toUtf8();
    name = objectId.mid(slash + 1).toUtf8();
    return true;
}

} // namespace

// When a camera is open it belongs to currentDevice, because the device only changes in
// ListObjects, which reopens or closes the camera. The objects stay after the camera is closed, so
// they can be read without a connection.
struct TIEPortableDevices::Impl {
    std::vector<TIEPortableDevice> devices;
    bool devicesFilled = false;
    std::vector<TIEWPDObject> objects;
    QString currentDevice;
    QString lastError;
    GPContext* context = nullptr;
    Camera* camera = nullptr;

    // The camera goes first because closing it still uses the context. A context can only exist if
    // the library was loaded, so GPhoto is not null here.
    ~Impl() {
        CloseCamera();
        if (context)
            GPhoto()->context_unref(context);
    }

    // Created on first use and kept until destruction. Callers must have found GPhoto non-null
    // before, since it is dereferenced here without a test.
    GPContext* Context() {
        if (!context)
            context = GPhoto()->context_new();
        return context;
    }

    // Does nothing when no camera is open, so it may be called repeatedly. Clearing the pointer
    // also makes ContentOpen report false.
    void CloseCamera() {
        if (!camera)
            return;
        const TGPhotoCalls* gp = GPhoto();
        gp->camera_exit(camera, Context());
        gp->camera_unref(camera);
        camera = nullptr;
    }

    // The device ID is the driver's model name and the port, one a line.
    bool OpenCamera(const QString& deviceId) {
        // Any open camera is given up first, even if the new ID turns out to be unusable, so a
        // failed open leaves no camera open.
        CloseCamera();
        const TGPhotoCalls* gp = GPhoto();
        const QStringList parts = deviceId.split(u'\n');
        // Exactly two parts are accepted. An empty ID splits into one empty part, so opening
        // before a device was chosen fails here.
        if (!gp || parts.size() != 2)
            return false;
        const TDriverLists* lists = DriverLists(Context());
        bool ok = lists != nullptr;
        int model = -1;
        int port = -1;
        if (ok) {
            // Both lookups give an index into the shared lists, or a negative error. Index 0 is
            // valid, hence the test for at least 0.
            model =
                gp->abilities_list_lookup_model(lists->Abilities, parts[0].toUtf8().constData());
            port = gp->port_info_list_lookup_path(lists->Ports, parts[1].toUtf8().constData());
            ok = model >= 0 && port >= 0;
        }
        CameraAbilities modelAbilities{};
        GPPortInfo portInfo = nullptr;
        ok = ok &&
             gp->abilities_list_get_abilities(lists->Abilities, model, &modelAbilities) >= GP_OK &&
             gp->port_info_list_get_info(lists->Ports, port, &portInfo) >= GP_OK &&
             gp->camera_new(&camera) >= GP_OK;
        // The driver and the port have to be set before the camera is initialised, because they
        // tell the library which driver to start and where to connect.
        ok = ok && gp->camera_set_abilities(camera, modelAbilities) >= GP_OK &&
             gp->camera_set_port_info(camera, portInfo) >= GP_OK &&
             gp->camera_init(camera, Context()) >= GP_OK;
        // A camera that was created but not initialised is only released, without the exit call.
        // The pointer must be cleared, or CloseCamera would release it a second time.
        if (!ok) {
            if (camera)
                gp->camera_unref(camera);
            camera = nullptr;
            lastError = QStringLiteral("Unable to open device");
        }
        return ok;
    }

    // Adds the files of one folder to objects, then descends. Without full, files count only below
    // DCIM or PICTURES, and those names are sought in the root and one level below it:
    // "/store/DCIM" is found, "/a/b/DCIM" is not. Once inside such a folder the walk goes down
    // without a depth limit. In a full walk both flags stay false, so UnderDcim is false for each
    // object.
    void Walk(const QString& folder, int depth, bool inDcim, bool inPictures, bool full,
              const std::function<bool()>& keepGoing, bool& stop) {
        const TGPhotoCalls& gp = *GPhoto();
        const QByteArray path = folder.toUtf8();
        TList files(gp);
        // A folder whose files cannot be listed is not the end of the walk; its subfolders are
        // still tried.
        if (files.list &&
            gp.camera_folder_list_files(camera, path.constData(), files.list, Context()) >= GP_OK) {
            if (full || inDcim || inPictures) {
                for (int i = 0; i < files.Count(); ++i) {
                    TIEWPDObject object;
                    object.Name = object.OriginalFileName = files.Name(i);
                    object.ObjectID = JoinFolder(folder, object.Name);
                    object.UnderDcim = inDcim;
                    CameraFileInfo info{};
                    // If the details cannot be read the file is still listed, with size 0 and date
                    // 0.
                    if (gp.camera_file_get_info(camera, path.constData(),
                                                object.Name.toUtf8().constData(), &info,
                                                Context()) >= GP_OK) {
                        if (info.file.fields & GP_FILE_INFO_SIZE)
                            object.Size = int64_t(info.file.size);
                        const TDateTime modified =
                            (info.file.fields & GP_FILE_INFO_MTIME)
                                ? DateTimeOf(QDateTime::fromSecsSinceEpoch(info.file.mtime))
                                : 0;
                        // The creation date is passed as 0, so only the modification time can be
                        // chosen. A file without one gets the current time.
                        object.Date = ChooseObjectDate(0, modified);
                    }
                    objects.push_back(object);
                }
            }
        }
        // Asked once per folder, after its files were added and before its subfolders, so a
        // stopped walk keeps what it has found. The stop flag is shared by reference through the
        // recursion and ends the loops of all the folders above.
        if (keepGoing && !keepGoing()) {
            stop = true;
            return;
        }
        TList folders(gp);
        if (!folders.list || gp.camera_folder_list_folders(camera, path.constData(), folders.list,
                                                           Context()) < GP_OK)
            return;
        bool metDcim = false;
        bool metPictures = false;
        for (int i = 0; i < folders.Count() && !stop; ++i) {
            const QString name = folders.Name(i);
            const QString upper = name.toUpper();
            // "." and ".." would lead the recursion in circles or back up. Folders with THUMBNAIL
            // anywhere in their name, in any case, are left out even in a full walk.
            if (name.isEmpty() || name == u"." || name == u".." ||
                upper.contains(QStringLiteral("THUMBNAIL")))
                continue;
            const QString child = JoinFolder(folder, name);
            if (full) {
                Walk(child, depth + 1, false, false, true, keepGoing, stop);
            } else if (inDcim || inPictures) {
                // Below a picture folder the flags are handed down unchanged, so "/DCIM/100CAM"
                // still counts as being under DCIM.
                Walk(child, depth + 1, inDcim, inPictures, false, keepGoing, stop);
            } else if (upper == u"DCIM") {
                metDcim = true;
                Walk(child, depth + 1, true, false, false, keepGoing, stop);
            } else if (upper == u"PICTURES") {
                metPictures = true;
                Walk(child, depth + 1, false, true, false, keepGoing, stop);
            } else if (depth == 0) {
                Walk(child, depth + 1, false, false, false, keepGoing, stop);
            }
            // With both picture folders done, the remaining siblings are not visited. The two
            // marks are local to this call, so a device with two storages still has the second one
            // searched after the first had both.
            if (!full && !inDcim && !inPictures && metDcim && metPictures)
                break;
        }
    }
};

TIEPortableDevices::TIEPortableDevices() : impl_(std::make_unique<Impl>()) {}

TIEPortableDevices::~TIEPortableDevices() = default;

bool TIEPortableDevices::Available() {
    QString problem;
    const bool ok = GPhoto(&problem) != nullptr;
    if (!ok)
        impl_->lastError = problem;
    return ok;
}

QString TIEPortableDevices::LastError() const {
    return impl_->lastError;
}

// The comparison is exact, including case. With "Phone" and "Phone (2)" taken, n = 2 is refused
// and n = 3 gives "Phone (3)".
QString TIEPortableDevices::UniqueFriendlyName(const QString& name,
                                               const std::vector<QString>& taken) {
    auto isTaken = [&taken](const QString& text) {
        return std::find(taken.begin(), taken.end(), text) != taken.end();
    };
    if (!isTaken(name))
        return name;
    for (int n = 2; n <= 100; ++n) {
        const QString candidate = name + QStringLiteral(" (") + QString::number(n) + u')';
        if (!isTaken(candidate))
            return candidate;
    }
    return name;
}

// Taking the earlier date helps when a copy renewed one of the two: created 2021 and modified 2020
// give 2020. A date before 1985 is treated as unset: created 1980 and modified 2020 also give
// 2020.
TDateTime TIEPortableDevices::ChooseObjectDate(TDateTime created, TDateTime modified) {
    const TDateTime earliest = DateTimeOf(QDate(1985, 1, 1), QTime(0, 0));
    const bool createdOk = created >= earliest;
    const bool modifiedOk = modified >= earliest;
    if (createdOk && modifiedOk)
        return std::min(created, modified);
    if (createdOk)
        return created;
    if (modifiedOk)
        return modified;
    return Now();
}

// Closes the camera and empties both lists before anything can fail, so no device or object of the
// former state survives a failed refresh.
bool TIEPortableDevices::RefreshDevices() {
    impl_->CloseCamera();
    impl_->devices.clear();
    impl_->objects.clear();
    // Set before the attempt, so a failure counts as filled too: DeviceCount, GetDevice and
    // FindDeviceID then work on an empty list, and only another RefreshDevices tries again.
    impl_->devicesFilled = true;
    const TGPhotoCalls* gp = GPhoto(&impl_->lastError);
    if (!gp)
        return false;
    std::vector<std::pair<QString, QString>> found; // model, port
    TList detected(*gp);
    const TDriverLists* lists = DriverLists(impl_->Context());
    // Detection opens each port's driver (the USB one brings libusb) and closes it again.
    if (!lists || !detected.list ||
        OnDriverThread([&] {
            return gp->abilities_list_detect(lists->Abilities, lists->Ports, detected.list,
                                             impl_->Context());
        }) < GP_OK) {
        impl_->lastError = QStringLiteral("Failed to refresh device list");
        return false;
    }
    for (int i = 0; i < detected.Count(); ++i) {
        const QString port = detected.Value(i).trimmed();
        // Storage the system mounts is listed as a card already.
        if (port.isEmpty() || port.startsWith(QStringLiteral("disk:")))
            continue;
        found.emplace_back(detected.Name(i), port);
    }
    const QString standIn = qEnvironmentVariable(kStandInVariable);
    // Added after the filter above, which would otherwise drop it for its "disk:" port.
    if (!standIn.isEmpty() && QFileInfo(standIn).isDir())
        found.emplace_back(QString::fromLatin1(kFolderModel),
                           QStringLiteral("disk:") + QDir::cleanPath(standIn));
    std::vector<QString> names;
    for (const auto& [model, port] : found) {
        TIEPortableDevice device;
        // The format OpenCamera splits again: model, line break, port. Model "Phone" on port
        // "usb:001,004" gets the description "Phone (usb:001,004)".
        device.DeviceID = model + u'\n' + port;
        device.Description = model + QStringLiteral(" (") + port + u')';
        // A blank model name falls back to the port, so the user has something to tell devices
        // apart by.
        const QString base = model.trimmed().isEmpty() ? port : model.trimmed();
        device.FriendlyName = UniqueFriendlyName(base, names);
        // Each given name joins the taken ones, so a second "Phone" in the same list becomes
        // "Phone (2)".
        names.push_back(device.FriendlyName);
        impl_->devices.push_back(device);
    }
    return true;
}

int TIEPortableDevices::DeviceCount() {
    if (!impl_->devicesFilled)
        RefreshDevices();
    return int(impl_->devices.size());
}

// An index outside the list gives a device with empty fields. Indexes hold only until the next
// refresh, which rebuilds the list.
TIEPortableDevice TIEPortableDevices::GetDevice(int index) {
    if (!impl_->devicesFilled)
        RefreshDevices();
    if (index < 0 || size_t(index) >= impl_->devices.size())
        return {};
    return impl_->devices[size_t(index)];
}

// Returns the first device with exactly this name, or an empty string, which ListObjects would
// take as "keep the current device".
QString TIEPortableDevices::FindDeviceID(const QString& friendlyName) {
    if (!impl_->devicesFilled)
        RefreshDevices();
    for (const TIEPortableDevice& device : impl_->devices)
        if (device.FriendlyName == friendlyName)
            return device.DeviceID;
    return {};
}

// The old objects are dropped even if the device cannot be opened, so an empty list can mean
// failure as well as no pictures. An empty ID lists the current device again.
void TIEPortableDevices::ListObjects(const QString& deviceId, bool fullWalk,
                                     const std::function<bool()>& keepGoing) {
    impl_->objects.clear();
    if (!deviceId.isEmpty())
        impl_->currentDevice = deviceId;
    if (!GPhoto() || !impl_->OpenCamera(impl_->currentDevice))
        return;
    bool stop = false;
    impl_->Walk(QStringLiteral("/"), 0, false, false, fullWalk, keepGoing, stop);
    // The camera is not left open for reading; OpenContent has to be called after the walk. A
    // session that was open before is ended too.
    impl_->CloseCamera();
}

int TIEPortableDevices::ObjectCount() const {
    return int(impl_->objects.size());
}

TIEWPDObject TIEPortableDevices::GetObject(int index) const {
    if (index < 0 || size_t(index) >= impl_->objects.size())
        return {};
    return impl_->objects[size_t(index)];
}

// An open camera is reused. Otherwise the device last given to ListObjects is opened, so this
// fails before the first listing.
bool TIEPortableDevices::OpenContent() {
    if (impl_->camera)
        return true;
    return GPhoto() && impl_->OpenCamera(impl_->currentDevice);
}

void TIEPortableDevices::CloseContent() {
    impl_->CloseCamera();
}

bool TIEPortableDevices::ContentOpen() const {
    return impl_->camera != nullptr;
}

// Needs an open camera. The library first fetches the whole object into memory and the limit is
// checked afterwards, so it bounds what is returned, not what is transferred. An object above the
// limit gives nothing rather than a cut-off piece.
QByteArray TIEPortableDevices::ReadObject(const QString& objectId, bool thumbnail, int64_t limit) {
    const TGPhotoCalls* gp = GPhoto();
    QByteArray folder;
    QByteArray name;
    if (!gp || !impl_->camera || !SplitObjectId(objectId, folder, name))
        return {};
    CameraFile* file = nullptr;
    if (gp->file_new(&file) < GP_OK)
        return {};
    QByteArray bytes;
    if (gp->camera_file_get(impl_->camera, folder.constData(), name.constData(),
                            thumbnail ? GP_FILE_TYPE_PREVIEW : GP_FILE_TYPE_NORMAL, file,
                            impl_->Context()) >= GP_OK) {
        const char* data = nullptr;
        unsigned long size = 0;
        // The data belongs to the library's file object, so it is copied before that object is
        // released below.
        if (gp->file_get_data_and_size(file, &data, &size) >= GP_OK && data &&
            int64_t(size) <= limit)
            bytes = QByteArray(data, qsizetype(size));
    }
    gp->file_unref(file);
    return bytes;
}

bool TIEPortableDevices::CopyObjectToFile(const QString& objectId, int fd, int64_t expectedSize,
                                          const std::function<void(int)>& progress) {
    const TGPhotoCalls* gp = GPhoto();
    QByteArray folder;
    QByteArray name;
    if (!gp || !impl_->camera || fd < 0 || !SplitObjectId(objectId, folder, name))
        return false;
    // The library writes into its own copy of the descriptor, which it may close.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    CameraFile* file = nullptr;
    if (gp->file_new_from_fd(&file, own) < GP_OK) {
        ::close(own);
        return false;
    }
    const bool ok = gp->camera_file_get(impl_->camera, folder.constData(), name.constData(),
                                        GP_FILE_TYPE_NORMAL, file, impl_->Context()) >= GP_OK;
    gp->file_unref(file);
    if (::fcntl(own, F_GETFD) != -1)
        ::close(own);
    // Progress is reported once, after a successful copy. The expected size only decides whether
    // it is reported; it is not compared with the bytes written.
    if (ok && progress && expectedSize > 0)
        progress(100);
    return ok;
}

// Only the file on the device is removed. The object list keeps its entry until the next
// ListObjects, so indexes stay valid.
bool TIEPortableDevices::DeleteObject(const QString& objectId) {
    const TGPhotoCalls* gp = GPhoto();
    QByteArray folder;
    QByteArray name;
    if (!gp || !impl_->camera || !SplitObjectId(objectId, folder, name))
        return false;
    return gp->camera_file_delete(impl_->camera, folder.constData(), name.constData(),
                                  impl_->Context()) >= GP_OK;
}

} // namespace orbipix
