// TImagoMIO: the input and output side of a thumbnail grid. It keeps one parameter set for every
// image of the grid, in the grid's order (following the grid's inserts, deletes and moves), lets
// image 0's save options be handed to all, and takes scanned pages into the grid at the selected
// place. The scanner itself is reached through a narrow page source, which the acquisition
// layer provides.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QString>
#include <QTemporaryFile>

#include "imaging/container/iedefs.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/scan/ietwainparams.h"

class QObject;

namespace orbipix {

class TIEBitmap;
class TStream;
class TImagoMView;
struct TIEChangeListener;

// Where acquired pages come from: api 0 the scanner's own interface, 1 the system's image
// acquisition. Acquire hands every page to `page` and returns false when the acquisition failed.
class IPageSource {
public:
    virtual ~IPageSource() = default;
    // The layer that lists the sources and reads their capabilities for the component's
    // scanner parameters; null when the source has none.
    virtual IScanAcquisition* Acquisition() { return nullptr; }
    virtual bool
    Acquire(int api, TIETWainParams& params, TIOProgressRecord& progress,
            const std::function<void(TIEBitmap& page, TIOParamsVals& pageParams)>& page) = 0;
};

class TImagoMIO {
public:
    explicit TImagoMIO(IPageSource* source = nullptr);
    ~TImagoMIO();
    TImagoMIO(const TImagoMIO&) = delete;
    TImagoMIO& operator=(const TImagoMIO&) = delete;

    TImagoMView* AttachedMView() const { return view_; }
    // Leaves the previous grid; with a grid, follows its changes and makes as many parameter
    // sets as it has images.
    void SetAttachedMView(TImagoMView* view);

    // The parameters of image index; nullptr when out of range.
    TIOParamsVals* GetParams(int32_t index);
    int32_t ParamsCount() const { return int32_t(params_.size()); }
    // Every image's save options become those of image 0.
    void CopyFirstParamsToAll();

    // Every page of a multi-page file (TIFF pages, GIF frames as the viewer composes them, PDF
    // and PostScript pages rendered at 96 pixels an inch, or the one image of any other format)
    // appended to the grid, with its parameters. Returns the number of pages added; 0 with
    // `error` set when the file cannot be read.
    int32_t LoadFromFile(const QString& fileName, QString* error = nullptr);
    // Writes every image of the grid, in the grid's order, as one file of the extension's kind:
    // TIFF pages, PDF or PostScript pages (with the save options of image 0), or the frames of
    // an animated GIF looping for ever (each frame's GIF_DELAYTIME, in hundredths of a second,
    // and replacing the one before). The file takes the place of an old one only once written
    // whole.
    // False with `error` set otherwise (other kinds, a failed write).
    bool SaveToFile(const QString& fileName, QString* error = nullptr);

    // The save-options window for image index's parameters (-1: image 0's, which all images take
    // over once it is confirmed), showing pages (the ppXXX bits of the format registry), over the
    // grid's window, modal. It previews a 24-bit copy of that image's picture. True when closed
    // with OK; false without a grid, a picture or a page to show, or without the window (a program
    // that links no save-options window).
    bool ShowOptionsDialog(int32_t index, uint16_t pages);

    // Acquires pages into the grid at the selected image (appended when none is selected).
    bool AcquireImages(int api);
    // The same on a worker, so that the grid's thread goes on while the device scans: pages,
    // progress and then done(result) arrive on the thread that made the component, and go in
    // as AcquireImages puts them. The scanner parameters belong to the worker until done. False
    // without a grid or a source, or while an acquisition runs (done is then not called).
    bool AcquireImagesAsync(int api, std::function<void(bool ok)> done);
    bool Acquiring() const { return worker_.joinable(); }
    // Asks the running acquisition to stop after the page being read; its pages so far stay.
    void AbortAcquisition() { aborting_ = true; }
    TIETWainParams& TWainParams() { return *twain_; }
    // New scanner parameters with their defaults (not while a scan runs on the worker).
    void ResetAcquireParams();
    // Handles one acquired page: tiny pages are ignored; OnAcquireBitmap may take it over;
    // otherwise it is inserted at the insertion place and the place moves on.
    virtual void DoAcquiredBitmap(TIEBitmap& page, TIOParamsVals& pageParams);
    // OnProgress with 100, then OnFinishWork.
    void DoFinishWork();
    // Set by whoever runs an acquisition elsewhere; AcquireImages then returns true at once.
    void SetBusy(bool busy) { busy_ = busy; }

    TIEProgressEvent OnProgress;
    std::function<void(void* Sender, TIEBitmap& page, bool& handled, TIOParamsVals*& params)>
        OnAcquireBitmap;
    std::function<void(void* Sender)> OnFinishWork;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    bool SimplifiedParamsDialogs = true;
    TMsgLanguage MsgLanguage = msSystem;
    TIOPreviewsParams PreviewsParams = 0;
    // As the single-image component's: QFont::toString() text.
    QString PreviewFont;
    TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;

private:
    int32_t LoadDocumentPages(const QString& fileName, bool postScript, QString* error);
    bool WriteFramesAsGif(TStream& stream, QString* error);
    bool WritePagesAsPs(TStream& stream, QString* error);
    static bool PutInPlace(const QString& work, const QString& fileName, QTemporaryFile& temporary,
                           QString* error);
    void Detach();
    void GridChanged(int32_t flag);
    void ApplyChange(int32_t kind, int32_t index, int32_t target);
    void MatchCount();

    IPageSource* source_;
    TImagoMView* view_ = nullptr;
    TIEChangeListener* listener_ = nullptr;
    std::vector<std::unique_ptr<TIOParamsVals>> params_;
    std::unique_ptr<TIETWainParams> twain_;
    int32_t insertAt_ = 0;
    std::atomic<bool> aborting_{false};
    bool busy_ = false;
    // The worker of AcquireImagesAsync, and the object on whose thread its results arrive
    // (going with the component, it takes undelivered ones along).
    std::thread worker_;
    std::unique_ptr<QObject> deliveries_;
};

// Makes the pixels square when the two resolutions differ: a landscape page's height, else the
// width, is scaled (truncated) so that both resolutions become the other's; filtered resizes go
// through a fast linear filter on a 24-bit copy.
void AdjustPageDpi(TIEBitmap& page, TIOParamsVals& params, bool filtered);

} // namespace orbipix
