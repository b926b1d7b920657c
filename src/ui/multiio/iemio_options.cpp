// The component's save-options window for one image of the grid, or for all of them.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "imaging/container/ieutils.h"
#include "ui/multiio/iemio.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {

bool TImagoMIO::ShowOptionsDialog(int32_t index, uint16_t pages) {
    if (view_ == nullptr)
        return false;
    const bool all = index == -1;
    const int32_t edited = all ? 0 : index;
    TIOParamsVals* params = GetParams(edited);
    const TIOPreviewsWindows& windows = IOPreviewsWindows();
    if (params == nullptr || !windows.SaveOptions)
        return false;
    if (view_->ImageCount() > 0 && view_->SelectedImage() < 0)
        view_->SetSelectedImage(0);
    // The window previews the picture whose options it edits, from a copy in 24 bits: the
    // grid's own keeps its pixel format.
    TIEBitmap picture;
    try {
        TIEBitmap* stored = view_->GetImageBitmap(edited);
        if (stored == nullptr)
            return false;
        picture.Assign(stored);
        view_->ReleaseImageBitmap(stored, false);
        if (picture.IsEmpty())
            return false;
        if (picture.PixelFormat() != ie24RGB && picture.PixelFormat() != ie1g)
            picture.ConvertToPixelFormat(ie24RGB);
    } catch (const std::exception&) {
        return false;
    }
    TIOPreviewsRequest request;
    request.Params = params;
    request.Image = &picture;
    request.Pages = pages;
    request.Owner = view_->window();
    request.DefaultLockPreview = (PreviewsParams & IOPreviewsItem(ioppDefaultLockPreview)) != 0;
    request.Simplified = SimplifiedParamsDialogs;
    if (SimplifiedParamsDialogs) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double ppi = screen ? screen->logicalDotsPerInch() : 96.0;
        request.PageControlHeight = int32_t(ppi * 1.2708333333333333);
        request.WindowHeight = int32_t(ppi * 3.4375);
    }
    request.Font = PreviewFont;
    request.StayOnTop = FormsStayOnTop.load();
    bool confirmed = false;
    try {
        confirmed = windows.SaveOptions(request);
    } catch (const std::exception&) {
        // The window could not be made: the parameters are as they were.
        confirmed = false;
    }
    // A cancelled window changes no image's options, image 0's included.
    if (all && confirmed)
        CopyFirstParamsToAll();
    view_->Update();
    return confirmed;
}

} // namespace orbipix
