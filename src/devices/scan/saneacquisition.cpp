/*
 * Runs SANE scanners behind parameters shaped like TWAIN's. A device list is stored in devices_,
 * and the selected source of the parameters is an index into it. GetCapabilities opens that
 * device, translates its options into parameter values and closes it again. Acquire goes the other
 * way: it opens the device, sends the values as options, may let a dialog change them and passes
 * each page on as a bitmap. TSaneDeviceReading reads a device list on a worker thread and answers
 * through the receiver's event loop.
 */
#include "devices/scan/saneacquisition.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <sane/saneopts.h>

#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

// An inactive option counts as missing. The result points into the given vector and is valid only
// until that vector is changed or replaced.
const TSaneOptionInfo* Find(const std::vector<TSaneOptionInfo>& options, const char* name) {
    for (const TSaneOptionInfo& o : options)
        if (o.Name == name && o.Active)
            return &o;
    return nullptr;
}

// A numeric option into a capability list: its word list as items, or its range, and its
// current value.
void ReadNumbers(const TSaneOptionInfo* o, TIEDoubleList& list) {
    // Cleared first, so that an option the device lacks leaves an empty list and not the values of
    // an earlier device.
    list.Clear();
    if (!o)
        return;
    for (double v : o->Numbers)
        list.AddValue(v);
    if (o->HasRange) {
        list.SetRangeMin(o->Min);
        list.SetRangeMax(o->Max);
        list.SetRangeStep(o->Quant);
    }
    bool ok = false;
    const double current = o->Value.toDouble(&ok);
    if (ok)
        list.SetCurrentValue(current);
}

QByteArray Latin1Cut(const QString& text) {
    // Latin-1 uses one byte per character, so the cut at 33 bytes cannot split one.
    return text.toLatin1().left(33);
}

// The first option of the names that the device offers (active), or nullptr.
const TSaneOptionInfo* FindAny(const std::vector<TSaneOptionInfo>& options,
                               const std::vector<QByteArray>& names) {
    // The order of the names ranks them: with {"swdeskew", "deskew"} the first wins when both are
    // active, wherever the device lists them.
    for (const QByteArray& name : names)
        if (const TSaneOptionInfo* o = Find(options, name.constData()))
            return o;
    return nullptr;
}

const std::vector<QByteArray>& OptionsOf(const char* parameter) {
    for (const TSaneCapabilityOption& c : SaneCapabilityOptions())
        if (std::strcmp(c.Parameter, parameter) == 0)
            return c.Options;
    // An unknown parameter gets an empty list, with which FindAny finds nothing. It is static
    // because a reference to it is returned.
    static const std::vector<QByteArray> none;
    return none;
}

bool IsYes(const QString& value) {
    return value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           value == QLatin1String("1") ||
           value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The filter codes (the value + 1 kept by the parameters) and the drop-out colours of the
// backends that have one.
constexpr std::pair<uint8_t, const char*> kFilterColours[] = {
    {1, "Red"}, {2, "Green"}, {3, "Blue"}, {4, "None"}};

// The process's one worker for device lists: its own for the whole run, ended (after the reading
// it is in, if any) when the program ends.
class TListingWorker {
public:
    static TListingWorker& Get() {
        // Built at the first call and destroyed at program exit, where the destructor waits for
        // the thread.
        static TListingWorker worker;
        return worker;
    }
    void Queue(std::function<void()> task) {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
        // The thread starts with the first task. The check is made under the lock, so two callers
        // cannot both start one.
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
        changed_.notify_one();
    }
    ~TListingWorker() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
            // Tasks that have not begun are dropped; the join below waits just for the one that is
            // running.
            tasks_.clear();
        }
        changed_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock guard(lock_);
                // The condition is tested under the lock before each wait, so a task queued before
                // the thread got here is not missed and a spurious wake-up does no harm.
                changed_.wait(guard, [this] { return stop_ || !tasks_.empty(); });
                if (stop_)
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Run without the lock, so Queue does not block its caller while a slow device list is
            // being read.
            task();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::thread thread_;
};

// Guards every reading's receiver. One for all, and static: the posted answer takes it before it
// reads its own captures, which Qt's event queue hands over with locks the race checker cannot
// see.
std::mutex& ReadingLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

// Shared by the reading object, the worker's task and the posted answer, and so outlives whichever
// of them goes first. Receiver doubles as the cancel flag and is touched under ReadingLock once
// the task is queued.
struct TSaneDeviceReading::TRequest {
    QObject* Receiver = nullptr; // null once the answer is no longer wanted
    TDone Done;
    bool Wanted() {
        std::lock_guard guard(ReadingLock());
        return Receiver != nullptr;
    }
};

std::function<void(const std::function<bool()>& stopped)> TSaneDeviceReading::TestHook;

TSaneDeviceReading::TSaneDeviceReading(QObject* receiver, TDone done)
    : request_(std::make_shared<TRequest>()) {
    request_->Receiver = receiver;
    request_->Done = std::move(done);
    // The task holds the request and not the reading object, which may therefore be destroyed at
    // any time. The hook is copied here, so a later change of TestHook does not affect a task
    // already queued.
    TListingWorker::Get().Queue([request = request_, hook = TestHook] {
        const auto stopped = [&request] { return !request->Wanted(); };
        // A reading given up while it waited in the queue ends here, before the slow search for
        // devices.
        if (stopped())
            return;
        if (hook)
            hook(stopped);
        if (stopped())
            return;
        std::vector<TSaneDevice> devices;
        // The task uses a scanner object of its own and shares none with a TSaneAcquisition.
        TSaneScanner scanner;
        const bool ok = scanner.Devices(devices);
        // Posted under the lock, so that the receiver cannot go between the look and the post;
        // a call still queued when it goes is dropped with it.
        std::lock_guard guard(ReadingLock());
        if (!request->Receiver)
            return;
        // The queued call runs in the receiver's thread, so done may touch objects that live
        // there.
        QMetaObject::invokeMethod(
            request->Receiver,
            [request, ok, devices = std::move(devices)]() mutable {
                TDone done;
                {
                    std::lock_guard guard(ReadingLock());
                    if (!request->Receiver)
                        return;
                    // Taking Done and clearing Receiver under one lock makes the answer happen
                    // once at most and settles the race with the destructor: whichever gets the
                    // lock first wins.
                    done = std::move(request->Done);
                    request->Receiver = nullptr;
                }
                // Unlocked: the answer may end the reading itself.
                done(ok, std::move(devices));
            },
            Qt::QueuedConnection);
    });
}

// Does not wait for the worker. A device search already under way runs to its end, but its result
// finds no receiver and is thrown away.
TSaneDeviceReading::~TSaneDeviceReading() {
    std::lock_guard guard(ReadingLock());
    request_->Receiver = nullptr;
    request_->Done = nullptr;
}

// Ties each parameter to the option names that may carry it, the preferred name first. Reading and
// sending both look names up here, so they agree on the option. OptionsOf matches the parameter by
// its exact spelling, and a name changed here alone would silently switch that capability off.
const std::vector<TSaneCapabilityOption>& SaneCapabilityOptions() {
    static const std::vector<TSaneCapabilityOption> table = {
        {"Gamma", {SANE_NAME_ANALOG_GAMMA}},
        {"Rotation", {"rotate", "rotation"}},
        {"Highlight", {SANE_NAME_HIGHLIGHT, SANE_NAME_WHITE_LEVEL}},
        {"Shadow", {SANE_NAME_SHADOW, SANE_NAME_BLACK_LEVEL}},
        {"Filter", {"dropoutcolor", "dropout"}},
        {"AutoDeskew", {"swdeskew", "deskew"}},
        {"AutoBorderDetection", {"swcrop", "crop"}},
        {"AutoRotate", {"swrotate", "auto-rotate"}},
        {"AutoDiscardBlankPages", {"swskip", "blank-page-skip"}},
        {"FeederLoaded", {SANE_NAME_PAGE_LOADED}},
    };
    return table;
}

// Mostly overwrites just the values for which the device has a usable option, so the caller must
// set defaults first, as GetCapabilities does. Rotation and the two paper values are exceptions
// and are written in any case.
void ReadSaneCapabilities(const std::vector<TSaneOptionInfo>& options, TTwainValues& v) {
    bool ok = false;
    if (const TSaneOptionInfo* o = FindAny(options, OptionsOf("Gamma"))) {
        const double g = o->Value.toDouble(&ok);
        // A gamma that is not a number, or is zero or negative, leaves the default in place.
        if (ok && g > 0)
            v.Gamma = g;
    }
    ReadNumbers(FindAny(options, OptionsOf("Rotation")), v.Rotation);
    for (const auto& [name, field] :
         {std::pair{"Highlight", &v.Highlight}, std::pair{"Shadow", &v.Shadow}})
        if (const TSaneOptionInfo* o = FindAny(options, OptionsOf(name))) {
            const double value = o->Value.toDouble(&ok);
            if (ok)
                *field = value;
        }
    if (const TSaneOptionInfo* o = FindAny(options, OptionsOf("Filter")))
        for (const auto& [code, colour] : kFilterColours)
            if (o->Value.compare(QLatin1String(colour), Qt::CaseInsensitive) == 0)
                v.Filter = code;
    for (const auto& [name, field] : {std::pair{"AutoDeskew", &v.AutoDeskew},
                                      std::pair{"AutoBorderDetection", &v.AutoBorderDetection},
                                      std::pair{"AutoRotate", &v.AutoRotate}})
        if (const TSaneOptionInfo* o = FindAny(options, OptionsOf(name)))
            *field = IsYes(o->Value);
    // A blank-page threshold above 0 is the device discarding blank pages by itself.
    if (const TSaneOptionInfo* o = FindAny(options, OptionsOf("AutoDiscardBlankPages")))
        v.AutoDiscardBlankPages = o->Value.toDouble() > 0 ? -1 : 0;
    // A paper sensor: the device can tell whether the feeder holds paper.
    const TSaneOptionInfo* loaded = FindAny(options, OptionsOf("FeederLoaded"));
    v.PaperDetectable = loaded != nullptr;
    v.FeederLoaded = loaded != nullptr && IsYes(loaded->Value);
}

// The reverse of ReadSaneCapabilities. It only builds option names with their values, and the
// caller sends them. A value that means "not set", such as a highlight of -1 or filter 0, produces
// no pair, so the device keeps its own setting.
std::vector<std::pair<QByteArray, QString>>
SaneCapabilityValues(const std::vector<TSaneOptionInfo>& options, const TTwainValues& v) {
    std::vector<std::pair<QByteArray, QString>> out;
    // Options the device offers as read-only are left out here, since setting them could only
    // fail.
    auto settable = [&](const char* parameter) -> const TSaneOptionInfo* {
        const TSaneOptionInfo* o = FindAny(options, OptionsOf(parameter));
        return o != nullptr && o->Settable ? o : nullptr;
    };
    if (const TSaneOptionInfo* o = settable("Gamma"); o && v.Gamma > 0)
        out.emplace_back(o->Name, QString::number(v.Gamma));
    // Sent only when a caller has changed the current value, because GetCapabilities clears the
    // change marks after reading.
    if (const TSaneOptionInfo* o = settable("Rotation");
        o && (v.Rotation.Changed() & ieclCurrentValue))
        out.emplace_back(o->Name, QString::number(v.Rotation.CurrentValue()));
    for (const auto& [name, value] :
         {std::pair{"Highlight", v.Highlight}, std::pair{"Shadow", v.Shadow}})
        if (const TSaneOptionInfo* o = settable(name); o && value >= 0)
            out.emplace_back(o->Name, QString::number(value));
    // Sends the device's own spelling of the colour: filter 2 stands for "Green", and a device
    // that offers "green" gets "green". A colour it does not offer is not sent.
    if (const TSaneOptionInfo* o = settable("Filter"); o && v.Filter > 0)
        for (const auto& [code, colour] : kFilterColours)
            if (code == v.Filter)
                for (const QString& offered : o->Texts)
                    if (offered.compare(QLatin1String(colour), Qt::CaseInsensitive) == 0)
                        out.emplace_back(o->Name, offered);
    for (const auto& [name, value] : {std::pair{"AutoDeskew", v.AutoDeskew},
                                      std::pair{"AutoBorderDetection", v.AutoBorderDetection},
                                      std::pair{"AutoRotate", v.AutoRotate}})
        if (const TSaneOptionInfo* o = settable(name))
            out.emplace_back(o->Name, value ? QStringLiteral("yes") : QStringLiteral("no"));
    // -2 leaves the device's own setting; otherwise a default threshold, or off.
    if (const TSaneOptionInfo* o = settable("AutoDiscardBlankPages");
        o && v.AutoDiscardBlankPages != -2) {
        // The threshold is fitted to the device's range: with a range of 0 to 5 the 10 becomes 5.
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        double on = 10;
        if (o->HasRange)
            on = std::clamp(on, o->Min, std::max(o->Min, o->Max));
        out.emplace_back(o->Name, QString::number(v.AutoDiscardBlankPages == 0 ? 0.0 : on));
    }
    return out;
}

// Picks the first fitting text. From "Flatbed", "ADF Front" and "ADF Duplex" it returns "Flatbed"
// without the feeder, "ADF Front" for the feeder and "ADF Duplex" for both sides. A duplex request
// falls back to a one-sided feeder. Empty means that nothing fits.
QString SaneSourceValue(const QStringList& offered, bool feeder, bool duplex) {
    auto pick = [&](auto&& fits) -> QString {
        for (const QString& s : offered)
            if (fits(s))
                return s;
        return {};
    };
    if (!feeder)
        return pick([](const QString& s) { return !SaneSourceIsFeeder(s); });
    if (duplex) {
        const QString both = pick([](const QString& s) {
            return SaneSourceIsFeeder(s) &&
                   s.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
        });
        if (!both.isEmpty())
            return both;
    }
    return pick([](const QString& s) {
        return SaneSourceIsFeeder(s) && !s.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
    });
}

// A source named just "Duplex" counts as a feeder too, and SaneSourceValue relies on that when it
// looks for a flatbed.
bool SaneSourceIsFeeder(const QString& value) {
    return value.contains(QLatin1String("ADF"), Qt::CaseInsensitive) ||
           value.contains(QLatin1String("feeder"), Qt::CaseInsensitive) ||
           value.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
}

// Turns a raw page into a 1-bit or 24-bit bitmap. Accepts grey or colour at 8 or 16 bits and a
// single channel at 1 bit; other layouts return false before the bitmap is touched.
bool SanePageToBitmap(const TSanePage& page, TIEBitmap& bitmap) {
    if (page.Width <= 0 || page.Height <= 0 || (page.Channels != 1 && page.Channels != 3) ||
        (page.Depth != 1 && page.Depth != 8 && page.Depth != 16) ||
        (page.Depth == 1 && page.Channels != 1))
        return false;
    // Rounded up to whole bytes: 10 pixels of 1 bit need 2. Computed in 64 bits so that a large
    // page cannot overflow.
    const int64_t rowBytes = (int64_t(page.Width) * page.Channels * page.Depth + 7) / 8;
    // A line may be longer than its pixels need, but not shorter, and the data must cover all
    // lines; the loops below read without further checks.
    if (page.BytesPerLine < rowBytes || page.Data.size() < int64_t(page.BytesPerLine) * page.Height)
        return false;
    const bool bits = page.Depth == 1;
    if (!bitmap.Allocate(page.Width, page.Height, bits ? ie1g : ie24RGB))
        return false;
    // 16-bit samples come in the machine's byte order; the high byte is the one kept.
    const int step = page.Depth / 8;
    // A little-endian 16-bit sample has its high byte second, so the offset is 1. For 8-bit
    // samples it is 0 and step is 1.
    const int high = step == 2 ? (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 1 : 0) : 0;
    for (int32_t y = 0; y < page.Height; ++y) {
        const auto* in = reinterpret_cast<const uint8_t*>(page.Data.constData()) +
                         int64_t(y) * page.BytesPerLine;
        uint8_t* out = bitmap.Scanline(y);
        if (bits) {
            for (int64_t k = 0; k < rowBytes; ++k)
                out[k] = uint8_t(~in[k]);
            continue;
        }
        for (int32_t x = 0; x < page.Width; ++x) {
            uint8_t* px = out + int64_t(x) * 3;
            if (page.Channels == 1) {
                // Grey goes into all three channels, which is why grey pages also come out as
                // 24-bit bitmaps.
                px[0] = px[1] = px[2] = in[int64_t(x) * step + high];
            } else {
                // SANE delivers red, green, blue and the bitmap stores blue first. With 16-bit
                // little-endian samples, red is read from s[1], green from s[3] and blue from
                // s[5].
                const uint8_t* s = in + int64_t(x) * 3 * step;
                px[2] = s[high];
                px[1] = s[step + high];
                px[0] = s[2 * step + high];
            }
        }
    }
    return true;
}

TSaneAcquisition::TSaneAcquisition() : scanner_(std::make_unique<TSaneScanner>()) {}

TSaneAcquisition::~TSaneAcquisition() = default;

bool TSaneAcquisition::GetSourceList(std::vector<TTwainIdentity>& sources) {
    std::vector<TSaneDevice> devices;
    // On failure both the caller's list and the devices known so far stay as they were.
    if (!scanner_->Devices(devices))
        return false;
    SetDevices(std::move(devices), sources);
    return true;
}

// Fills sources in the same order as devices_, so a position in the one is valid in the other.
// OpenSelected and SourceTitle depend on this.
void TSaneAcquisition::SetDevices(std::vector<TSaneDevice> devices,
                                  std::vector<TTwainIdentity>& sources) {
    devices_ = std::move(devices);
    sources.clear();
    for (const TSaneDevice& d : devices_)
        sources.push_back(MakeTwainIdentity(
            Latin1Cut(d.Vendor), Latin1Cut(d.Type),
            Latin1Cut(d.Model + QLatin1String(" (") + d.Name + QLatin1Char(')'))));
}

QString TSaneAcquisition::SourceTitle(int32_t index) const {
    if (index < 0 || size_t(index) >= devices_.size())
        return {};
    const TSaneDevice& d = devices_[size_t(index)];
    // The trim removes the blank that an empty vendor or model would leave.
    return (d.Vendor + QLatin1Char(' ') + d.Model).trimmed() + QLatin1String(" (") + d.Name +
           QLatin1Char(')');
}

bool TSaneAcquisition::OpenSelected(TIETWainParams& params) {
    // An unknown selection opens nothing: scanning from another device than the chosen one
    // would surprise the user.
    const int32_t index = params.SelectedSource();
    // The list is read on demand, so a selection made earlier can be used before anyone has asked
    // for the sources. The identities are not needed here, only devices_ is.
    if (devices_.empty()) {
        std::vector<TTwainIdentity> ignored;
        GetSourceList(ignored);
    }
    if (index < 0 || size_t(index) >= devices_.size())
        return false;
    // Checked before opening, so the call fails at once. Acquire asks Busy again to tell this case
    // from other failures.
    if (TSaneScanner::Busy())
        return false;
    return scanner_->Open(devices_[size_t(index)].Name);
}

// Leaves the device closed on every path. The values are written only after a successful open, so
// a failure keeps the earlier ones.
bool TSaneAcquisition::GetCapabilities(TIETWainParams& params) {
    if (!OpenSelected(params))
        return false;
    const std::vector<TSaneOptionInfo> options = scanner_->Options();
    TTwainValues& v = params.Values();
    ReadNumbers(Find(options, SANE_NAME_SCAN_RESOLUTION), v.XResolution);
    // Neither a word list nor a range was found, so the option for the horizontal resolution alone
    // is tried.
    if (v.XResolution.Count() == 0 && v.XResolution.RangeMax() == 0)
        ReadNumbers(Find(options, SANE_NAME_SCAN_X_RESOLUTION), v.XResolution);
    ReadNumbers(Find(options, SANE_NAME_SCAN_Y_RESOLUTION), v.YResolution);
    // A device with a single resolution option has no vertical one; both directions then share the
    // same values.
    if (v.YResolution.Count() == 0 && v.YResolution.RangeMax() == 0)
        v.YResolution.Assign(&v.XResolution);
    v.XScaling.Clear();
    v.XScaling.AddValue(1.0);
    v.YScaling.Clear();
    v.YScaling.AddValue(1.0);
    ReadNumbers(Find(options, SANE_NAME_BRIGHTNESS), v.Brightness);
    ReadNumbers(Find(options, SANE_NAME_CONTRAST), v.Contrast);
    ReadNumbers(Find(options, SANE_NAME_THRESHOLD), v.Threshold);
    v.Rotation.Clear();
    v.Gamma = 2.2;
    // These values mean "not set" to SaneCapabilityValues. They stand unless ReadSaneCapabilities
    // finds an option for them below, and it must therefore run later.
    v.Highlight = v.Shadow = -1.0;
    v.Filter = 0;
    v.AutoDiscardBlankPages = -2;
    // Modes as pixel types: black and white 0, grey 1, colour 2.
    v.PixelType.Clear();
    if (const TSaneOptionInfo* mode = Find(options, SANE_NAME_SCAN_MODE)) {
        auto typeOf = [](const QString& m) {
            if (m.compare(QLatin1String(SANE_VALUE_SCAN_MODE_LINEART), Qt::CaseInsensitive) == 0 ||
                m.compare(QLatin1String(SANE_VALUE_SCAN_MODE_HALFTONE), Qt::CaseInsensitive) == 0)
                return 0;
            if (m.compare(QLatin1String(SANE_VALUE_SCAN_MODE_GRAY), Qt::CaseInsensitive) == 0)
                return 1;
            if (m.compare(QLatin1String(SANE_VALUE_SCAN_MODE_COLOR), Qt::CaseInsensitive) == 0)
                return 2;
            return -1;
        };
        // Line art and halftone both give 0, so the search by value keeps the type from being
        // listed twice. Modes with other names give -1 and are left out.
        for (const QString& m : mode->Texts)
            if (typeOf(m) >= 0 && v.PixelType.IndexOfValue(typeOf(m)) < 0)
                v.PixelType.AddValue(typeOf(m));
        if (typeOf(mode->Value) >= 0)
            v.PixelType.SetCurrentValue(typeOf(mode->Value));
    }
    v.BitDepth.Clear();
    if (const TSaneOptionInfo* depth = Find(options, SANE_NAME_BIT_DEPTH)) {
        for (double d : depth->Numbers)
            v.BitDepth.AddValue(int32_t(d));
        v.BitDepth.SetCurrentValue(depth->Value.toInt());
    }
    double w = 0, h = 0;
    if (SaneScanArea(options, w, h)) {
        // The scan area comes in millimetres and is kept in inches: 215.9 becomes 8.5.
        v.PhysicalWidth = w / 25.4;
        v.PhysicalHeight = h / 25.4;
    } else {
        v.PhysicalWidth = v.PhysicalHeight = 0;
    }
    const TSaneOptionInfo* source = Find(options, SANE_NAME_SCAN_SOURCE);
    const QStringList offered = source ? source->Texts : QStringList();
    v.FeederEnabled = source && SaneSourceIsFeeder(source->Value);
    // Asking for duplex may return a one-sided feeder, so a result alone proves nothing; its text
    // must also say duplex. A device offering just "ADF" ends with false.
    v.DuplexSupported =
        !SaneSourceValue(offered, true, true).isEmpty() &&
        SaneSourceValue(offered, true, true).contains(QLatin1String("duplex"), Qt::CaseInsensitive);
    v.DuplexEnabled =
        source && source->Value.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
    v.AutoFeed = v.FeederEnabled;
    v.AutoDeskew = v.AutoBorderDetection = v.AutoBright = v.AutoRotate = false;
    ReadSaneCapabilities(options, v);
    // Lists are sent back only when a caller changes them after this read.
    for (TIEList* list : std::initializer_list<TIEList*>{
             &v.XResolution, &v.YResolution, &v.XScaling, &v.YScaling, &v.PixelType, &v.BitDepth,
             &v.Orientation, &v.Contrast, &v.Brightness, &v.SupportedSizes, &v.Threshold,
             &v.Rotation})
        list->SetChanged(0);
    scanner_->Close();
    return true;
}

// Works on the device that is already open, as it is while the dialog of Acquire is shown. It
// scans the whole area coarsely and then restores the options. The picture is null when nothing
// could be scanned.
QImage TSaneAcquisition::PreviewScan() {
    if (!scanner_->IsOpen())
        return {};
    // The options a preview changes, to be put back afterwards.
    const QByteArray changed[] = {SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_TL_X,
                                  SANE_NAME_SCAN_TL_Y,       SANE_NAME_SCAN_BR_X,
                                  SANE_NAME_SCAN_BR_Y,       SANE_NAME_PREVIEW};
    // Read before anything is changed. An option the device lacks gives an empty value and is
    // skipped when restoring.
    std::vector<std::pair<QByteArray, QString>> before;
    for (const QByteArray& name : changed)
        before.emplace_back(name, scanner_->OptionValue(name));
    const std::vector<TSaneOptionInfo> options = scanner_->Options();
    // A preview from the feeder would draw in a sheet that the real scan then misses.
    if (SaneSourceIsFeeder(scanner_->OptionValue(SANE_NAME_SCAN_SOURCE)))
        return {};
    if (const TSaneOptionInfo* o = Find(options, SANE_NAME_SCAN_RESOLUTION)) {
        // About 50 dpi: enough to draw an area on, quick on any device.
        double dpi = 50;
        if (!o->Numbers.empty()) {
            // Starts from the lowest resolution and moves to the lowest one of at least 50. From
            // 25, 75 and 150 it takes 75; from 20 and 40, where none reaches 50, it stays at 20.
            dpi = *std::min_element(o->Numbers.begin(), o->Numbers.end());
            for (double v : o->Numbers)
                if (v >= 50 && (dpi < 50 || v < dpi))
                    dpi = v;
        } else if (o->HasRange) {
            dpi = std::clamp(50.0, o->Min, std::max(o->Min, o->Max));
        }
        scanner_->SetOption(SANE_NAME_SCAN_RESOLUTION, QString::number(dpi));
    }
    for (const char* corner : {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y})
        if (Find(options, corner))
            scanner_->SetOption(corner, QStringLiteral("0"));
    // With the top left corner at 0, the largest bottom right corner opens the full area.
    for (const char* corner : {SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y})
        if (const TSaneOptionInfo* o = Find(options, corner); o && o->HasRange)
            scanner_->SetOption(corner, QString::number(o->Max));
    if (Find(options, SANE_NAME_PREVIEW))
        scanner_->SetOption(SANE_NAME_PREVIEW, QStringLiteral("yes"));
    QImage picture;
    scanner_->Acquire(false, [&](TSanePage& page) {
        TIEBitmap bitmap;
        if (SanePageToBitmap(page, bitmap))
            picture = IEBitmapToQImage(bitmap).copy();
        // False ends the scan after this one page.
        return false;
    });
    // The corners go back in an order the device accepts whatever the preview left.
    for (const auto& [name, value] : before)
        if (!value.isEmpty())
            scanner_->SetOption(name, value);
    // The second pass catches values refused in the first because another one still had its
    // preview setting, such as a corner that lay beyond its opposite.
    for (const auto& [name, value] : before)
        if (!value.isEmpty())
            scanner_->SetOption(name, value);
    return picture;
}

void TSaneAcquisition::FreeResources(TIETWainParams&) {
    scanner_->Close();
}

// Runs one whole scan on the selected device and closes it on every path after opening. The order
// matters: parameters are sent first, then the dialog may override them, and only then is the
// source read to choose between a single page and a batch.
TSaneAcquireResult TSaneAcquisition::Acquire(
    TIETWainParams& params, const std::function<bool(TIEBitmap& page, double dpi)>& onPage,
    const std::function<bool(int)>& progress, const TSaneOptionsAsker& asker) {
    TSaneAcquireResult result;
    params.EnsureCapabilities();
    if (!OpenSelected(params)) {
        result.End = TSaneScanner::Busy() ? TSaneEnd::Busy : TSaneEnd::Failed;
        result.Error = scanner_->LastError();
        return result;
    }
    std::vector<TSaneOptionInfo> options = scanner_->Options();
    // Points into options, which is replaced before the dialog opens, so it may be used only up to
    // there.
    const TSaneOptionInfo* source = Find(options, SANE_NAME_SCAN_SOURCE);
    for (const TSaneOption& o : SaneOptionsOf(params)) {
        if (o.Name == SANE_NAME_SCAN_SOURCE) {
            if (!source)
                continue;
            // The source is not sent as the parameters word it, but as the matching text from the
            // device's own list. Without a match the device keeps its current source.
            const QString value = SaneSourceValue(source->Texts, params.Values().FeederEnabled,
                                                  params.Values().DuplexEnabled);
            if (!value.isEmpty())
                scanner_->SetOption(o.Name, value);
            continue;
        }
        // A value the device refuses keeps its own setting, as a refused capability does.
        scanner_->SetOption(o.Name, QString::fromLatin1(o.Value));
    }
    for (const auto& [name, value] : SaneCapabilityValues(options, params.Values()))
        scanner_->SetOption(name, value);
    if (asker && params.Values().VisibleDialog) {
        // Read again because setting one option can change which others are active and what ranges
        // they have; the dialog must show the present state.
        options = scanner_->Options();
        const bool go = asker(
            options,
            [this](const QByteArray& name, const QString& value) {
                return scanner_->SetOption(name, value);
            },
            [this] { return PreviewScan(); });
        if (!go) {
            scanner_->Close();
            result.End = TSaneEnd::Cancelled;
            return result;
        }
        // The source chosen there is the one of later scans without the dialog (the second
        // side of a duplex run).
        const QString chosen = scanner_->OptionValue(SANE_NAME_SCAN_SOURCE);
        if (!chosen.isEmpty()) {
            params.Values().FeederEnabled = SaneSourceIsFeeder(chosen);
            params.Values().DuplexEnabled =
                chosen.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
        }
    }
    // Asked from the device and not taken from the parameters, since it may have refused the
    // source or the dialog may have changed it.
    const bool batch = SaneSourceIsFeeder(scanner_->OptionValue(SANE_NAME_SCAN_SOURCE));
    result.End = scanner_->Acquire(
        batch,
        [&](TSanePage& page) {
            TIEBitmap bitmap;
            if (!SanePageToBitmap(page, bitmap))
                return true; // a page that cannot be read is skipped; the batch goes on
            // Counted before the page is handed over, so the page at which the caller stops is
            // included, while skipped pages are not.
            ++result.Pages;
            return onPage(bitmap, page.Dpi);
        },
        progress);
    if (result.End == TSaneEnd::Failed)
        result.Error = scanner_->LastError();
    scanner_->Close();
    return result;
}

} // namespace orbipix
