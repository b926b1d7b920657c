// The scanner parameters' acquisition layer on SANE: the installed scanners as sources, their
// capabilities read from the option descriptors, and the acquisition of pages (one from a
// flatbed, a whole batch from a feeder) converted to pictures of the image container.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QString>

#include "imaging/io/scan/ietwainparams.h"
#include "platform/scan/sanescanner.h"

namespace orbipix {

class TIEBitmap;

// Converts a page into a 1-bit (black and white pages) or a 24-bit picture; 16-bit samples keep
// their high byte. The device's 1 = black becomes the container's 0 = black. False for a page
// whose data does not cover its rows (nothing is then read past the data).
bool SanePageToBitmap(const TSanePage& page, TIEBitmap& bitmap);

// What an acquisition asks of the user before it starts (the device's own dialog elsewhere):
// the options are those of the open device; the answer sets them through setOption and returns
// false to cancel. preview scans the whole bed at a low resolution (a null image when it
// fails) and leaves the device's options as they were.
using TSaneOptionsAsker = std::function<bool(
    const std::vector<TSaneOptionInfo>& options,
    const std::function<bool(const QByteArray& name, const QString& value)>& setOption,
    const std::function<QImage()>& preview)>;

struct TSaneAcquireResult {
    int32_t Pages = 0;
    TSaneEnd End = TSaneEnd::Done;
    QString Error; // the device's message when End is Failed
};

// A reading of the device list on the process's one listing worker, so that the list (network
// drivers take seconds to give it) never holds a window and two readings never overlap. done
// runs on receiver's thread with the devices (ok false: they could not be listed). Destroying
// the reading drops its answer: a reading not yet begun is skipped, one under way ends on the
// worker and its list goes nowhere.
class TSaneDeviceReading {
public:
    using TDone = std::function<void(bool ok, std::vector<TSaneDevice> devices)>;
    TSaneDeviceReading(QObject* receiver, TDone done);
    ~TSaneDeviceReading();
    TSaneDeviceReading(const TSaneDeviceReading&) = delete;
    TSaneDeviceReading& operator=(const TSaneDeviceReading&) = delete;

    // Test hook, taken when a reading is made: run by the worker before it reads the list;
    // stopped tells that nobody waits for the answer any more.
    static std::function<void(const std::function<bool()>& stopped)> TestHook;

private:
    struct TRequest;
    std::shared_ptr<TRequest> request_;
};

class TSaneAcquisition : public IScanAcquisition {
public:
    TSaneAcquisition();
    ~TSaneAcquisition() override;

    bool GetSourceList(std::vector<TTwainIdentity>& sources) override;
    // The devices as a reading handed them back; sources gets them as the parameters list them.
    void SetDevices(std::vector<TSaneDevice> devices, std::vector<TTwainIdentity>& sources);
    bool GetCapabilities(TIETWainParams& params) override;
    void FreeResources(TIETWainParams& params) override;

    // The text a user knows a source by: vendor, model and the device name; empty past the end.
    QString SourceTitle(int32_t index) const;
    int32_t SourceCount() const { return int32_t(devices_.size()); }

    // Scans from the selected source of params with the options the parameters ask for
    // (resolution, mode, depth, area, source, adjustments), then asks the user (when asker is
    // set and the parameters want the dialog). Each page goes to onPage with its resolution;
    // onPage answers false to stop. progress (0..100 of the current page) answers false to
    // stop as well.
    TSaneAcquireResult Acquire(TIETWainParams& params,
                               const std::function<bool(TIEBitmap& page, double dpi)>& onPage,
                               const std::function<bool(int)>& progress = {},
                               const TSaneOptionsAsker& asker = {});

private:
    bool OpenSelected(TIETWainParams& params);
    QImage PreviewScan();

    std::unique_ptr<TSaneScanner> scanner_;
    std::vector<TSaneDevice> devices_;
};

// The scanner parameters that SANE carries in options some backends offer, beyond resolution,
// mode, depth, area, source, brightness, contrast and threshold: the parameter and the option
// names that carry it, in the order they are looked for. Parameters with no option in any
// backend (orientation, X and Y scaling, supported sizes, automatic brightness, indicators) are
// not in the table: they keep their defaults.
struct TSaneCapabilityOption {
    const char* Parameter;
    std::vector<QByteArray> Options;
};
const std::vector<TSaneCapabilityOption>& SaneCapabilityOptions();
// Reads the parameters of the table from the options a device reports (those it does not offer
// keep their defaults): gamma, rotation, highlight, shadow, filter (drop-out colour), the
// automatic deskew, border (crop), rotate and blank-page options, feeder loaded and paper
// detection.
void ReadSaneCapabilities(const std::vector<TSaneOptionInfo>& options, TTwainValues& values);
// What the parameters ask of the options the device offers, as option name and value.
std::vector<std::pair<QByteArray, QString>>
SaneCapabilityValues(const std::vector<TSaneOptionInfo>& options, const TTwainValues& values);

// The value of the device's "source" option that a feeder or flatbed choice means, from the
// texts the device offers; empty when it offers none that fits.
QString SaneSourceValue(const QStringList& offered, bool feeder, bool duplex);
// True when a value of the "source" option names a document feeder.
bool SaneSourceIsFeeder(const QString& value);

} // namespace orbipix
