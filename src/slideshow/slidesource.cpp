/*
 * Gives the slide show its pictures out of the image viewer. Questions about the list pass
 * straight through, and a step or jump moves the viewer and then calls FinishPendingLoad, so
 * Picture and DateTaken are meant to be asked after it, as both read whatever the viewer holds at
 * that moment.
 */
#include "slideshow/slidesource.h"

#include "common/systemhelpers.h"
#include "imaging/container/iedraw.h"
#include "imaging/exif/exifvalues.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"

namespace orbipix {

int TViewerSlideSource::FileCount() const {
    return viewer_.FileList().Count();
}

int TViewerSlideSource::CurrentIndex() const {
    return viewer_.CurrentIndex();
}

bool TViewerSlideSource::HasNextEntry() const {
    return viewer_.HasNextEntry();
}

bool TViewerSlideSource::HasPreviousEntry() const {
    return viewer_.HasPreviousEntry();
}

void TViewerSlideSource::ShowNextImage() {
    viewer_.ShowNextImage(true);
    viewer_.FinishPendingLoad(true);
}

void TViewerSlideSource::ShowPreviousImage() {
    viewer_.ShowPreviousImage(true);
    viewer_.FinishPendingLoad(true);
}

bool TViewerSlideSource::ShowImageAtIndex(int index) {
    if (index < 0 || index >= FileCount())
        return false;
    viewer_.JumpToIndex(index);
    viewer_.FinishPendingLoad(true);
    // The viewer's own index decides: a jump that ends on another file reports false, as does an
    // index outside the list.
    return viewer_.CurrentIndex() == index;
}

QImage TViewerSlideSource::Picture() {
    TIEBitmap* bitmap = viewer_.Imago() ? viewer_.Imago()->GetIEBitmap() : nullptr;
    if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1)
        return {};
    return IEBitmapToQImage(*bitmap).convertToFormat(QImage::Format_RGB888);
}

// The EXIF date wins; without one the file's last write time stands in, and without file info the
// result is an invalid date.
QDateTime TViewerSlideSource::DateTaken() {
    const QString& file = viewer_.CurrentFile();
    if (!file.isEmpty()) {
        const TDateTime taken = ExifDateTaken(file);
        if (taken > 0)
            return WallClockOf(taken);
    }
    if (const TMyFileInfo* info = viewer_.GetFileInfo(viewer_.CurrentIndex()))
        return info->LastWrite;
    return {};
}

} // namespace orbipix
