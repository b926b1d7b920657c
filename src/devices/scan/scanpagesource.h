// The multi-image component's pages from the machine's scanners, through the SANE acquisition
// layer. Both of the component's ways end in SANE here: api 0 scans with the component's scanner
// parameters as they are (their feeder choice included); api 1 scans as the device is set up,
// every page of its feeder when its source is one, else one page. Runs on the calling thread, as
// the scanner library's calls must stay on one thread.
#pragma once

#include "devices/scan/saneacquisition.h"
#include "ui/multiio/iemio.h"

namespace orbipix {

class TSanePageSource : public IPageSource {
public:
    IScanAcquisition* Acquisition() override { return &acquisition_; }
    // Pages go to page with their resolution and size in their parameters. The progress
    // record's event hears each page's percentage; its abort flag stops the scan. False when
    // the device failed, was busy or the scan was cancelled before any page came.
    bool
    Acquire(int api, TIETWainParams& params, TIOProgressRecord& progress,
            const std::function<void(TIEBitmap& page, TIOParamsVals& pageParams)>& page) override;
    // How the last acquisition ended, and the device's message when it failed.
    TSaneAcquireResult LastResult() const { return last_; }

private:
    TSaneAcquisition acquisition_;
    TSaneAcquireResult last_;
};

} // namespace orbipix
