// Scanners through SANE: the devices of the machine, one device's options (as descriptors and
// as text values) and the acquisition of a page or of a feeder batch into plain pixel rows. The
// layer owns the library's start-up and shut-down (counted, so sessions may overlap) and a
// process-wide busy flag that keeps two acquisitions from running at once. Every call into a
// driver runs with floating-point exceptions masked, and calls of all objects are serialized, so
// that a device list read on one worker never overlaps a scan on another. All calls on one object
// come from one thread at a time (a scan's worker, say); Busy may be asked from any.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orbipix {

struct TSaneDevice {
    QString Name; // what opens it, e.g. "test:0"
    QString Vendor;
    QString Model;
    QString Type; // "flatbed scanner", "virtual device", ...
};

// One option of a device, as its descriptor gives it.
struct TSaneOptionInfo {
    enum TKind { Bool, Int, Fixed, String, Button, Group };
    QByteArray Name;
    QString Title;
    TKind Kind = Int;
    int32_t Unit = 0; // SANE_Unit: 3 dpi, 4 percent, 5 mm
    bool Active = false;
    bool Settable = false;
    // The constraint: a list of numbers, a list of texts or a range.
    std::vector<double> Numbers;
    QStringList Texts;
    bool HasRange = false;
    double Min = 0, Max = 0, Quant = 0;
    QString Value; // the current value as text (the first element of a vector)
};

// One page as the device delivered it: rows of BytesPerLine bytes, each holding Width pixels of
// Channels samples (1 grey, 3 red green blue) of Depth bits (1, 8 or 16; 16-bit samples in the
// machine's byte order). At depth 1 a set bit is black, as the device sends it.
struct TSanePage {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Depth = 8;
    int32_t Channels = 1;
    int32_t BytesPerLine = 0;
    QByteArray Data;
    double Dpi = 0; // the device's resolution when it has one, else 0
};

// How an acquisition ended.
enum class TSaneEnd {
    Done,      // the single page was read (flatbed)
    NoDocs,    // the feeder is empty: the normal end of a batch
    Cancelled, // cancelled by the caller or the device
    Jammed,    // paper jam or double feed: ends like a cancel
    Failed,    // a device or data error; see LastError
    Busy       // another acquisition runs
};

class TSaneScanner {
public:
    // The library is started by the first call that needs it (Ready included), not here.
    TSaneScanner();
    ~TSaneScanner();
    TSaneScanner(const TSaneScanner&) = delete;
    TSaneScanner& operator=(const TSaneScanner&) = delete;

    // Starts the library when the process has not yet; false when it could not be started.
    bool Ready() const;

    // The devices of the machine (local ones only when localOnly); false when they could not be
    // listed (or an acquisition runs).
    bool Devices(std::vector<TSaneDevice>& devices, bool localOnly = false);

    bool Open(const QString& deviceName);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

    std::vector<TSaneOptionInfo> Options();
    // Sets an option by its name from text ("300", "Color", "yes"); numbers are rounded to the
    // option's kind and clamped by the device. False when the device has no such settable
    // option or refuses the value.
    bool SetOption(const QByteArray& name, const QString& value);
    // The current value of an option as text; empty when there is none.
    QString OptionValue(const QByteArray& name);

    // Reads pages. With batch set, pages are read until the feeder is empty (or the caller
    // stops); else one page. onPage gets each page; its false answer ends the batch (Cancelled).
    // progress gets the percentage of the current page (0..100) and may stop the run by
    // answering false. A page bigger than maxBytes fails the run.
    TSaneEnd Acquire(bool batch, const std::function<bool(TSanePage&)>& onPage,
                     const std::function<bool(int)>& progress = {},
                     int64_t maxBytes = int64_t(1) << 31);

    QString LastError() const { return lastError_; }

    // True while an acquisition of any scanner object runs.
    static bool Busy();

private:
    TSaneEnd ReadPage(TSanePage& page, const std::function<bool(int)>& progress, int64_t maxBytes);

    void* handle_ = nullptr;
    QString lastError_;
};

// The frame a device is asked to scan, in millimetres, from the options it reports; false when
// it has no area options.
bool SaneScanArea(const std::vector<TSaneOptionInfo>& options, double& widthMm, double& heightMm);

} // namespace orbipix
