/*
 * Drives scanners through SANE: lists the devices, opens one, reads and writes its options as text
 * and collects scanned frames into pages. The methods that use the library take one process-wide
 * lock, and the SANE calls are made inside a floating-point guard. Acquire starts a page, ReadPage
 * turns its one or three frames into a single pixel buffer, and the page goes to the caller's
 * callback before the next one is started. Options and acquisition need an open device, and a run
 * that has tried to start the device ends with sane_cancel.
 */
#include "platform/scan/sanescanner.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <mutex>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include "platform/sharedlib/sharedlib.h"

namespace orbipix {

namespace {

// The scanner library and the drivers under it are bound when a scanner is first wanted, not at
// every program start.
#define ORBIPIX_SANE_CALLS(X)                                                                      \
    X(sane_init)                                                                                   \
    X(sane_get_devices)                                                                            \
    X(sane_open)                                                                                   \
    X(sane_close)                                                                                  \
    X(sane_get_option_descriptor)                                                                  \
    X(sane_control_option)                                                                         \
    X(sane_start)                                                                                  \
    X(sane_get_parameters)                                                                         \
    X(sane_read)                                                                                   \
    X(sane_cancel)                                                                                 \
    X(sane_strstatus)
ORBIPIX_LAZY_LIBRARY(TLibSane, LibSane, ORBIPIX_LIBSANE_LIBRARY, ORBIPIX_SANE_CALLS)

// Only reached once StartLibrary has succeeded: every caller is behind a started library or an
// open device.
const TLibSane& Sane() {
    return *LibSane();
}

// Read by any thread that asks whether a scan runs; the scan itself runs on one.
std::atomic<bool> acquiring{false};

// The library and its drivers are not made for calls from two threads at once (the device list
// is read on a worker of its own while a scan's worker may use a device), so every call through
// a scanner object holds this for its duration. It is never destroyed: a listing worker may still
// hold it while the program's statics go at exit.
std::recursive_mutex& SaneCalls() {
    // Recursive because locked methods call one another on the same thread: Open calls Close, and
    // Acquire calls OptionValue. A plain mutex would deadlock there.
    static auto* calls = new std::recursive_mutex;
    return *calls;
}

// Drivers may enable floating-point traps or leave flags behind; every call runs with all
// exceptions masked and the caller's environment restored.
class TFpuGuard {
public:
    // feholdexcept saves the environment, clears the flags and turns traps off in one step. It
    // returns 0 on success, and only then is there something for the destructor to put back.
    TFpuGuard() { held_ = feholdexcept(&env_) == 0; }
    ~TFpuGuard() {
        // fesetenv discards the flags a driver raised; feupdateenv would raise them again in the
        // caller's environment, where traps may be on.
        if (held_)
            fesetenv(&env_);
    }
    TFpuGuard(const TFpuGuard&) = delete;
    TFpuGuard& operator=(const TFpuGuard&) = delete;

private:
    fenv_t env_{};
    bool held_ = false;
};

// Holds the process-wide acquisition flag for one run, released on every way out.
class TBusyGuard {
public:
    TBusyGuard() {
        bool expected = false;
        // Test and claim are one atomic step: the exchange succeeds only if the flag was still
        // false, so of two rivals just one becomes the owner.
        owned_ = acquiring.compare_exchange_strong(expected, true);
    }
    ~TBusyGuard() {
        // A guard that did not get the flag must leave it alone, or it would end the busy state of
        // the run that holds it.
        if (owned_)
            acquiring.store(false);
    }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
    bool Owned() const { return owned_; }

private:
    bool owned_ = false;
};

// The library is started once per process and never shut down: started again after a shut-down
// it lists no devices, and drivers stay loaded for the next scan anyway.
bool StartLibrary() {
    // The outcome of the first attempt is kept, failure included; later calls return it without
    // touching the library.
    static const bool started = [] {
        if (!LibSane()) {
            qWarning("Scanners cannot be used: the scanner library cannot be loaded.");
            return false;
        }
        TFpuGuard fpu;
        SANE_Int version = 0;
        // The null argument means no authorisation callback, so a driver has no way to ask for a
        // user name and password.
        return Sane().sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }();
    return started;
}

SANE_Handle H(void* p) {
    return static_cast<SANE_Handle>(p);
}

QString StatusText(SANE_Status status) {
    TFpuGuard fpu;
    return QString::fromLocal8Bit(Sane().sane_strstatus(status));
}

QString Text(SANE_String_Const s) {
    return s ? QString::fromUtf8(s) : QString();
}

// Ten significant digits are enough to show the 1/65536 steps of a fixed-point value: 215.9 is
// stored as 14149222/65536 and comes out as 215.8999939.
QString NumberText(double v) {
    return QString::number(v, 'g', 10);
}

// The index of a named option, 0 when there is none (option 0 is the count, never a match).
SANE_Int FindOption(SANE_Handle handle, const QByteArray& name) {
    TFpuGuard fpu;
    // The library returns null for an index past the last option, which ends the search. The name
    // is tested for null first because a descriptor may have none.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(handle, i);
        if (!d)
            return 0;
        if (d->name && name == d->name)
            return i;
    }
}

// Renders the current value by the option's type. Inactive options cannot be read and buttons and
// groups hold no value, so these give empty text before the driver is asked; a failed read gives
// the same.
QString ValueText(SANE_Handle handle, SANE_Int index, const SANE_Option_Descriptor& d) {
    if (!SANE_OPTION_IS_ACTIVE(d.cap) || d.size <= 0 || d.type == SANE_TYPE_BUTTON ||
        d.type == SANE_TYPE_GROUP)
        return {};
    // Room for the whole value (vectors and strings), zeroed so a string always ends.
    std::vector<char> buffer(size_t(d.size) + sizeof(SANE_Word), 0);
    SANE_Status status;
    {
        TFpuGuard fpu;
        status = Sane().sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(),
                                            nullptr);
    }
    if (status != SANE_STATUS_GOOD)
        return {};
    SANE_Word word;
    // Copied out because a char buffer need not be used as a SANE_Word. The extra word of room
    // keeps this copy inside the buffer even for a string option of size 1.
    std::memcpy(&word, buffer.data(), sizeof word);
    switch (d.type) {
    case SANE_TYPE_BOOL:
        return word ? QStringLiteral("yes") : QStringLiteral("no");
    case SANE_TYPE_INT:
        return QString::number(word);
    case SANE_TYPE_FIXED:
        return NumberText(SANE_UNFIX(word));
    case SANE_TYPE_STRING:
        // The text ends at its first zero byte or at d.size, whichever comes first, so a value
        // without a terminator is still bounded.
        return QString::fromUtf8(buffer.data(), int(strnlen(buffer.data(), size_t(d.size))));
    default:
        return {};
    }
}

// Accepts the "yes" and "no" that ValueText writes, so a value read can be set again. Unknown text
// returns false and leaves value untouched.
bool ParseBool(const QString& text, bool& value) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1")) {
        value = true;
        return true;
    }
    if (t == QLatin1String("no") || t == QLatin1String("false") || t == QLatin1String("0")) {
        value = false;
        return true;
    }
    return false;
}

// Checks a frame's parameters against what the layer can hold; empty when they are usable.
QString CheckParameters(const SANE_Parameters& p, int64_t maxBytes) {
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
        return QStringLiteral("Unsupported sample depth %1.").arg(p.depth);
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0)
        return QStringLiteral("The device reported an empty line.");
    const int64_t channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    // Bits are rounded up to whole bytes: 10 one-bit grey pixels need (10 + 7) / 8 = 2 bytes, 100
    // RGB pixels at depth 16 need (4800 + 7) / 8 = 600. Longer lines are accepted, since drivers
    // may pad them.
    const int64_t needed = (int64_t(p.pixels_per_line) * channels * p.depth + 7) / 8;
    if (p.bytes_per_line < needed)
        return QStringLiteral("The device reported %1 bytes for a line of %2 pixels.")
            .arg(p.bytes_per_line)
            .arg(p.pixels_per_line);
    // -1 is how SANE reports a height not known in advance; it is let through here, and ReadPage
    // applies maxBytes while the data comes in.
    if (p.lines == 0 || p.lines < -1)
        return QStringLiteral("The device reported a page of %1 lines.").arg(p.lines);
    if (p.lines > 0 && int64_t(p.lines) * p.bytes_per_line > maxBytes)
        return QStringLiteral("The page is too large.");
    return {};
}

} // namespace

// The library starts with the first call that needs it, on the caller's thread: starting it loads
// every driver, and network ones look for their hosts, so a window that only makes a scanner
// object does not wait for that.
TSaneScanner::TSaneScanner() = default;

bool TSaneScanner::Ready() const {
    return StartLibrary();
}

TSaneScanner::~TSaneScanner() {
    Close();
}

bool TSaneScanner::Busy() {
    // Reads the atomic without the lock, so asking does not wait for the scan that holds it.
    return acquiring;
}

bool TSaneScanner::Devices(std::vector<TSaneDevice>& devices, bool localOnly) {
    const std::lock_guard calls(SaneCalls());
    // A scan on another thread is waited out at the lock above. The flag is seen set here only
    // when a callback of the running scan asks for the list on its own thread.
    if (!Ready() || acquiring)
        return false;
    const SANE_Device** list = nullptr;
    SANE_Status status;
    {
        TFpuGuard fpu;
        status = Sane().sane_get_devices(&list, localOnly ? SANE_TRUE : SANE_FALSE);
    }
    if (status != SANE_STATUS_GOOD || !list) {
        lastError_ = StatusText(status);
        return false;
    }
    // Cleared only after the library has answered, so a failed call leaves the caller's earlier
    // list in place. The library owns its own list, hence the strings are copied.
    devices.clear();
    for (; *list; ++list) {
        const SANE_Device* d = *list;
        // SANE takes an empty name as a request for the first available device, so such an entry
        // could not be opened as itself.
        if (!d->name || !*d->name)
            continue;
        devices.push_back({Text(d->name), Text(d->vendor), Text(d->model), Text(d->type)});
    }
    return true;
}

bool TSaneScanner::Open(const QString& deviceName) {
    const std::lock_guard calls(SaneCalls());
    // The old device goes first, so after a failed Open the scanner holds no device rather than
    // the previous one.
    Close();
    if (!Ready())
        return false;
    SANE_Handle handle = nullptr;
    SANE_Status status;
    {
        TFpuGuard fpu;
        status = Sane().sane_open(deviceName.toUtf8().constData(), &handle);
    }
    if (status != SANE_STATUS_GOOD || !handle) {
        lastError_ = StatusText(status);
        return false;
    }
    handle_ = handle;
    return true;
}

void TSaneScanner::Close() {
    const std::lock_guard calls(SaneCalls());
    // Makes a second Close harmless, and keeps the destructor of a scanner that was never opened
    // away from a library that may not be loaded.
    if (!handle_)
        return;
    TFpuGuard fpu;
    Sane().sane_close(H(handle_));
    handle_ = nullptr;
}

// Takes a snapshot in plain data that does not point into the driver. Setting one option can
// change the values, limits or activity of others, so a list taken before SetOption may be out of
// date after it.
std::vector<TSaneOptionInfo> TSaneScanner::Options() {
    const std::lock_guard calls(SaneCalls());
    std::vector<TSaneOptionInfo> options;
    if (!handle_)
        return options;
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d;
        {
            TFpuGuard fpu;
            d = Sane().sane_get_option_descriptor(H(handle_), i);
        }
        if (!d)
            break;
        TSaneOptionInfo o;
        o.Name = d->name ? QByteArray(d->name) : QByteArray();
        o.Title = Text(d->title);
        switch (d->type) {
        case SANE_TYPE_BOOL:
            o.Kind = TSaneOptionInfo::Bool;
            break;
        case SANE_TYPE_INT:
            o.Kind = TSaneOptionInfo::Int;
            break;
        case SANE_TYPE_FIXED:
            o.Kind = TSaneOptionInfo::Fixed;
            break;
        case SANE_TYPE_STRING:
            o.Kind = TSaneOptionInfo::String;
            break;
        case SANE_TYPE_BUTTON:
            o.Kind = TSaneOptionInfo::Button;
            break;
        default:
            o.Kind = TSaneOptionInfo::Group;
            break;
        }
        o.Unit = int32_t(d->unit);
        o.Active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.Settable = SANE_OPTION_IS_SETTABLE(d->cap);
        const bool fixed = d->type == SANE_TYPE_FIXED;
        // A constraint's words have the option's own type: the word 65536 is 1.0 for a fixed-point
        // option and 65536 for an integer one.
        auto number = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            o.HasRange = true;
            o.Min = number(d->constraint.range->min);
            o.Max = number(d->constraint.range->max);
            o.Quant = number(d->constraint.range->quant);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            // The first word is the count; a negative or absurd one is taken as none.
            const SANE_Word count = d->constraint.word_list[0];
            // The values start at element 1. A negative count runs no round at all, and a count of
            // 5000 yields the first 4096 values.
            for (SANE_Word k = 1; k <= count && k <= 4096; ++k)
                o.Numbers.push_back(number(d->constraint.word_list[k]));
        } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
            // A string list carries no count; a null pointer ends it.
            for (int k = 0; d->constraint.string_list[k] && k < 4096; ++k)
                o.Texts << Text(d->constraint.string_list[k]);
        }
        o.Value = ValueText(H(handle_), i, *d);
        options.push_back(std::move(o));
    }
    return options;
}

QString TSaneScanner::OptionValue(const QByteArray& name) {
    const std::lock_guard calls(SaneCalls());
    if (!handle_)
        return {};
    const SANE_Int index = FindOption(H(handle_), name);
    if (index == 0)
        return {};
    const SANE_Option_Descriptor* d;
    {
        TFpuGuard fpu;
        d = Sane().sane_get_option_descriptor(H(handle_), index);
    }
    return d ? ValueText(H(handle_), index, *d) : QString();
}

// Turns the text into the option's binary form and sends it. An unknown, inactive or read-only
// option or unusable text returns false before the device is asked and leaves lastError_ as it
// was; only a refusal by the driver sets it.
bool TSaneScanner::SetOption(const QByteArray& name, const QString& value) {
    const std::lock_guard calls(SaneCalls());
    if (!handle_)
        return false;
    const SANE_Int index = FindOption(H(handle_), name);
    if (index == 0)
        return false;
    const SANE_Option_Descriptor* d;
    {
        TFpuGuard fpu;
        d = Sane().sane_get_option_descriptor(H(handle_), index);
    }
    if (!d || !SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size <= 0)
        return false;
    std::vector<char> buffer(size_t(d->size) + sizeof(SANE_Word), 0);
    SANE_Word word = 0;
    bool ok = true;
    switch (d->type) {
    case SANE_TYPE_BOOL: {
        bool b = false;
        ok = ParseBool(value, b);
        word = b ? SANE_TRUE : SANE_FALSE;
        break;
    }
    case SANE_TYPE_INT: {
        const double v = value.trimmed().toDouble(&ok);
        // Keeps the rounded result inside a 32-bit word: 299.6 becomes 300, while text such as
        // "nan" or "3e9" is refused.
        ok = ok && std::isfinite(v) && std::fabs(v) < 2147483647.0;
        if (ok)
            word = SANE_Word(std::lround(v));
        break;
    }
    case SANE_TYPE_FIXED: {
        const double v = value.trimmed().toDouble(&ok);
        // A fixed-point word has 16 fraction bits, which leaves 15 bits and the sign for the whole
        // part; larger values would overflow it. 8.5 is stored as 8.5 * 65536 = 557056.
        ok = ok && std::isfinite(v) && std::fabs(v) < 32767.0;
        if (ok)
            word = SANE_FIX(v);
        break;
    }
    case SANE_TYPE_STRING: {
        const QByteArray text = value.toUtf8();
        // The option's size includes the terminating zero: with size 6, "Color" fits and "Colour"
        // is refused. The terminator itself comes from the zeroed buffer.
        if (text.size() >= d->size)
            return false;
        std::memcpy(buffer.data(), text.constData(), size_t(text.size()));
        break;
    }
    default:
        return false;
    }
    if (!ok)
        return false;
    // A string is already in the buffer and must not be overwritten. With 4-byte words, a 12-byte
    // option gets the value at offsets 0, 4 and 8.
    if (d->type != SANE_TYPE_STRING) {
        // A vector option takes the value in every element.
        for (size_t k = 0; k + sizeof word <= size_t(d->size); k += sizeof word)
            std::memcpy(buffer.data() + k, &word, sizeof word);
    }
    SANE_Status status;
    {
        TFpuGuard fpu;
        // The null argument gives up the driver's report on whether it adjusted the value or
        // changed other options; a caller that needs the outcome reads the option back.
        status = Sane().sane_control_option(H(handle_), index, SANE_ACTION_SET_VALUE, buffer.data(),
                                            nullptr);
    }
    if (status != SANE_STATUS_GOOD) {
        lastError_ = StatusText(status);
        return false;
    }
    return true;
}

// Expects the caller to have started the first frame; only the later frames are started here. The
// page is filled in only when the result is Done, so after another result it holds nothing usable.
TSaneEnd TSaneScanner::ReadPage(TSanePage& page, const std::function<bool(int)>& progress,
                                int64_t maxBytes) {
    // Three-pass devices send red, green and blue as frames of their own; the planes are
    // interleaved into one RGB page.
    std::vector<QByteArray> planes;
    SANE_Parameters first{};
    for (int frame = 0;; ++frame) {
        if (frame > 0) {
            SANE_Status status;
            {
                TFpuGuard fpu;
                status = Sane().sane_start(H(handle_));
            }
            if (status != SANE_STATUS_GOOD) {
                lastError_ = StatusText(status);
                return status == SANE_STATUS_CANCELLED ? TSaneEnd::Cancelled : TSaneEnd::Failed;
            }
        }
        SANE_Parameters p{};
        SANE_Status status;
        {
            TFpuGuard fpu;
            // Asked after the start of each frame, because before it SANE gives only an estimate.
            status = Sane().sane_get_parameters(H(handle_), &p);
        }
        if (status != SANE_STATUS_GOOD) {
            lastError_ = StatusText(status);
            return TSaneEnd::Failed;
        }
        if (const QString bad = CheckParameters(p, maxBytes); !bad.isEmpty()) {
            lastError_ = bad;
            return TSaneEnd::Failed;
        }
        const bool planar = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN ||
                            p.format == SANE_FRAME_BLUE;
        if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && !planar) {
            lastError_ = QStringLiteral("Unsupported frame format.");
            return TSaneEnd::Failed;
        }
        // Later frames must be single-colour ones with the first frame's line layout, since the
        // planes are interleaved with shared offsets. The line count may differ; the shortest
        // plane decides below.
        if (frame == 0)
            first = p;
        else if (p.pixels_per_line != first.pixels_per_line || p.depth != first.depth ||
                 p.bytes_per_line != first.bytes_per_line || !planar || frame > 2) {
            lastError_ = QStringLiteral("The frames of a page do not match.");
            return TSaneEnd::Failed;
        }
        // Interleaving moves whole bytes per sample, and at depth 1 the sample size 1 / 8 would
        // come to 0.
        if (planar && p.depth == 1) {
            lastError_ = QStringLiteral("Unsupported sample depth 1 for separate colour frames.");
            return TSaneEnd::Failed;
        }

        // -1 stands for an unknown height: the loop then reads until the end-of-frame status,
        // checks maxBytes at each chunk and reports no progress, as there is no total to measure
        // against.
        const int64_t expected = p.lines > 0 ? int64_t(p.lines) * p.bytes_per_line : -1;
        QByteArray data;
        if (expected > 0)
            data.reserve(qsizetype(expected));
        std::vector<SANE_Byte> chunk(65536);
        int lastPercent = -1;
        bool done = false;
        while (!done) {
            SANE_Int length = 0;
            {
                TFpuGuard fpu;
                status =
                    Sane().sane_read(H(handle_), chunk.data(), SANE_Int(chunk.size()), &length);
            }
            if (status == SANE_STATUS_EOF)
                break;
            if (status == SANE_STATUS_CANCELLED)
                return TSaneEnd::Cancelled;
            // Running out of documents in the middle of a page counts as a jam; before a page
            // starts, Acquire takes the same status as the normal end of the feeder.
            if (status == SANE_STATUS_JAMMED || status == SANE_STATUS_NO_DOCS)
                return TSaneEnd::Jammed;
            if (status != SANE_STATUS_GOOD) {
                lastError_ = StatusText(status);
                return TSaneEnd::Failed;
            }
            // A driver may claim more than it was given room for; never trust the length.
            length = std::clamp<SANE_Int>(length, 0, SANE_Int(chunk.size()));
            int64_t take = length;
            // With 1000 bytes expected and 900 held, a read of 200 gives take = 100 and ends the
            // loop.
            if (expected >= 0) {
                // Bytes past the announced page are dropped; the page is complete.
                take = std::min<int64_t>(take, expected - data.size());
                done = data.size() + take >= expected;
            } else if (data.size() + take > maxBytes) {
                lastError_ = QStringLiteral("The page is too large.");
                return TSaneEnd::Failed;
            }
            data.append(reinterpret_cast<const char*>(chunk.data()), qsizetype(take));
            if (progress && expected > 0) {
                // Three-pass pages give each frame a third of the scale. Halfway through the
                // second frame, base is 33 and the share 500 * 33 / 1000 = 16, so 49 is reported;
                // such a page ends at 99.
                const int base = planar ? frame * 100 / 3 : 0;
                const int span = planar ? 100 / 3 : 100;
                const int percent = base + int(data.size() * span / expected);
                // One percent can span many chunks, so the callback is called only when the figure
                // changes; that is also when the caller gets a chance to stop.
                if (percent != lastPercent) {
                    lastPercent = percent;
                    if (!progress(percent))
                        return TSaneEnd::Cancelled;
                }
            }
        }
        // The height comes from the data received, not from the announced line count: 1050 bytes
        // at 100 per line make 10 lines, and the 50 left over are cut off.
        const int64_t lines = data.size() / p.bytes_per_line;
        if (lines <= 0) {
            lastError_ = QStringLiteral("The device delivered no image data.");
            return TSaneEnd::Failed;
        }
        data.truncate(qsizetype(lines * p.bytes_per_line));
        // Grey and RGB pages consist of one frame and are finished here. Their rows keep the
        // device's padding, so BytesPerLine may be more than Width needs.
        if (!planar) {
            page.Width = p.pixels_per_line;
            page.Height = int32_t(lines);
            page.Depth = p.depth;
            page.Channels = p.format == SANE_FRAME_RGB ? 3 : 1;
            page.BytesPerLine = p.bytes_per_line;
            page.Data = std::move(data);
            return TSaneEnd::Done;
        }
        planes.resize(3);
        // Stored by colour, not by order of arrival. If a colour comes twice it replaces the
        // earlier plane, and the one that is missing stays empty and is found below.
        planes[p.format == SANE_FRAME_RED     ? 0
               : p.format == SANE_FRAME_GREEN ? 1
                                              : 2] = std::move(data);
        if (p.last_frame)
            break;
    }
    // Interleave the planes, over the lines that all of them hold.
    const int32_t sampleBytes = first.depth / 8;
    int64_t lines = -1;
    for (const QByteArray& plane : planes) {
        if (plane.isEmpty()) {
            lastError_ = QStringLiteral("A colour frame is missing.");
            return TSaneEnd::Failed;
        }
        const int64_t n = plane.size() / first.bytes_per_line;
        lines = lines < 0 ? n : std::min(lines, n);
    }
    page.Width = first.pixels_per_line;
    page.Height = int32_t(lines);
    page.Depth = first.depth;
    page.Channels = 3;
    // The new rows are packed without the padding of the planes: 100 pixels at depth 16 take 100 *
    // 3 * 2 = 600 bytes.
    page.BytesPerLine = page.Width * 3 * sampleBytes;
    page.Data = QByteArray(qsizetype(int64_t(page.BytesPerLine) * lines), '\0');
    for (int64_t y = 0; y < lines; ++y) {
        char* out = page.Data.data() + y * page.BytesPerLine;
        for (int c = 0; c < 3; ++c) {
            const char* in = planes[size_t(c)].constData() + y * first.bytes_per_line;
            // At depth 16, the green sample (c = 1) of pixel 2 goes from offset 4 of its plane's
            // row to offset (2 * 3 + 1) * 2 = 14 of the page's row. Samples are copied as bytes,
            // so their byte order is kept.
            for (int32_t x = 0; x < page.Width; ++x)
                std::memcpy(out + (int64_t(x) * 3 + c) * sampleBytes, in + int64_t(x) * sampleBytes,
                            size_t(sampleBytes));
        }
    }
    return TSaneEnd::Done;
}

// Holds the lock for the whole run, callbacks included, so scanner calls from other threads wait
// until it ends. Both callbacks run on the calling thread.
TSaneEnd TSaneScanner::Acquire(bool batch, const std::function<bool(TSanePage&)>& onPage,
                               const std::function<bool(int)>& progress, int64_t maxBytes) {
    const std::lock_guard calls(SaneCalls());
    if (!handle_) {
        lastError_ = QStringLiteral("No device is open.");
        return TSaneEnd::Failed;
    }
    TBusyGuard busy;
    // Other threads are held back by the lock, so the call turned away here is a nested one: a
    // callback of the running scan that calls Acquire again, which the recursive lock lets
    // through.
    if (!busy.Owned())
        return TSaneEnd::Busy;
    lastError_.clear();
    // The resolution the pages are scanned at, for their DPI.
    double dpi = OptionValue(SANE_NAME_SCAN_RESOLUTION).toDouble();
    // A missing or unreadable option gives empty text, which converts to 0, so the separate
    // horizontal resolution is tried next. If that is missing too, dpi stays 0 for unknown.
    if (dpi <= 0)
        dpi = OptionValue(SANE_NAME_SCAN_X_RESOLUTION).toDouble();
    TSaneEnd end = TSaneEnd::Done;
    for (int pageNo = 0;; ++pageNo) {
        SANE_Status status;
        {
            TFpuGuard fpu;
            status = Sane().sane_start(H(handle_));
        }
        // A feeder that was empty from the start ends the same way as one that ran out; only
        // whether onPage was called tells the two apart.
        if (status == SANE_STATUS_NO_DOCS) {
            end = TSaneEnd::NoDocs;
            break;
        }
        if (status == SANE_STATUS_CANCELLED) {
            end = TSaneEnd::Cancelled;
            break;
        }
        if (status == SANE_STATUS_JAMMED) {
            end = TSaneEnd::Jammed;
            break;
        }
        if (status != SANE_STATUS_GOOD) {
            lastError_ = StatusText(status);
            end = TSaneEnd::Failed;
            break;
        }
        TSanePage page;
        end = ReadPage(page, progress, maxBytes);
        if (end != TSaneEnd::Done)
            break;
        page.Dpi = dpi;
        // The page is not used again after this call, so the callback may move its data out.
        if (!onPage(page)) {
            end = TSaneEnd::Cancelled;
            break;
        }
        if (!batch)
            break;
    }
    TFpuGuard fpu;
    // Reached from each break of the loop, after a complete page as well: SANE needs the cancel to
    // end the acquisition and make the device ready for other work. The result in end is already
    // settled and does not change.
    Sane().sane_cancel(H(handle_));
    return end;
}

bool SaneScanArea(const std::vector<TSaneOptionInfo>& options, double& widthMm, double& heightMm) {
    // -1 marks a corner not found. The far limits of the bottom-right corner give the size,
    // whatever area is currently set: limits of 215.9 and 297 give 215.9 by 297.
    double maxX = -1, maxY = -1;
    for (const TSaneOptionInfo& o : options) {
        if (!o.HasRange)
            continue;
        if (o.Name == SANE_NAME_SCAN_BR_X)
            maxX = o.Max;
        else if (o.Name == SANE_NAME_SCAN_BR_Y)
            maxY = o.Max;
    }
    // Both limits are needed; when one is missing or not positive, the caller's width and height
    // stay as they were.
    if (maxX <= 0 || maxY <= 0)
        return false;
    widthMm = maxX;
    heightMm = maxY;
    return true;
}

} // namespace orbipix
