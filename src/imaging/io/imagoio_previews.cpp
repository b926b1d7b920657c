// The component's save-options window: its events, its settings and its compact form.
#include <QGuiApplication>
#include <QScreen>

#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

// Runs the save-options dialog through window functions held in one process-wide set, which starts
// on first use and is shared by all components. DoPreviews offers the job to the OnDoPreviews
// handler first, then waits for background work, and only then touches the target. PDF goes to its
// own setup window; other types get a request built from the component's settings. Unset window
// functions are skipped and the result is false.
TIOPreviewsWindows& IOPreviewsWindows() {
    static TIOPreviewsWindows windows;
    return windows;
}

bool TImagoIO::DoPreviews(uint16_t pages, QWidget* owner) {
    if (OnDoPreviews) {
        bool handled = false;
        OnDoPreviews(this, handled);
        if (handled)
            return true;
    }
    if (IsIOThreadBusy())
        WaitForIOThread(false);
    const TIOPreviewsWindows& windows = IOPreviewsWindows();
    if (params_->FileType == ioPDF) {
        if (params_->PDF_Tolvex_AdvancedOptions && windows.PdfSetup)
            windows.PdfSetup(*params_, target_, owner);
        return false;
    }
    if (!PrepareTarget() || !windows.SaveOptions)
        return false;
    // The window previews a 24-bit picture; the caller's image keeps its own pixel format.
    TIEBitmap converted;
    // The request carries a bare pointer, so the converted copy has to live until SaveOptions
    // returns.
    TIEBitmap* image = target_;
    if (image->PixelFormat() != ie24RGB && image->PixelFormat() != ie1g && !image->IsEmpty()) {
        converted.Assign(image);
        converted.ConvertToPixelFormat(ie24RGB);
        image = &converted;
    }
    TIOPreviewsRequest request;
    request.Params = params_.get();
    request.Image = image;
    request.Pages = pages;
    request.Owner = owner;
    request.DefaultLockPreview = (PreviewsParams & IOPreviewsItem(ioppDefaultLockPreview)) != 0;
    request.Simplified = SimplifiedParamsDialogs;
    if (SimplifiedParamsDialogs) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double ppi = screen ? screen->logicalDotsPerInch() : 96.0;
        // Sizes follow the screen's logical density: at 96 dots per inch they come to 122 and 360
        // pixels.
        request.PageControlHeight = int32_t(ppi * 1.2708333333333333);
        request.WindowHeight = int32_t(ppi * 3.75);
    }
    request.PreviewCheck = previewCheck_;
    request.Font = PreviewFont;
    request.StayOnTop = FormsStayOnTop.load();
    request.OnShown = [this](QWidget* window) {
        if (OnIOPreview)
            OnIOPreview(this, window);
    };
    const bool confirmed = windows.SaveOptions(request);
    // Runs whether or not the user confirmed.
    UpdateTarget();
    return confirmed;
}

} // namespace orbipix
