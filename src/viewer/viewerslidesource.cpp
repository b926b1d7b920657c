#include "viewer/viewerslidesource.h"

#include <algorithm>
#include <utility>

#include "common/programsettings.h"
#include "common/systemhelpers.h"
#include "common/widefiles.h"
#include "imaging/container/iedraw.h"
#include "imaging/exif/exifvalues.h"
#include "imaging/view/imagoview.h"
#include "viewer/archive/archivemembers.h"
#include "viewer/imageviewer.h"

namespace orbipix {

namespace {

// A copy of the picture with its transparency where it has any and keepAlpha is set.
QImage PictureOf(TIEBitmap& bitmap, bool keepAlpha) {
    QImage picture = IEBitmapToQImage(bitmap);
    if (!keepAlpha || !bitmap.HasAlphaChannel() || bitmap.GetAlphaChannel()->Full())
        return picture;
    // The show lays it on its own background.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    picture.setAlphaChannel(
        IEBitmapToQImage(*bitmap.GetAlphaChannel()).convertToFormat(QImage::Format_Grayscale8));
    return picture;
}

} // namespace

TViewerSlideSource::TViewerSlideSource(TFImageViewer& viewer, const TProgramSettings* settings)
    : viewer_(viewer), settings_(settings) {
    shown_ = QObject::connect(&viewer_, &TFImageViewer::ImageShown, &viewer_, [this] {
        if (std::exchange(clearWholeStep_, false))
            viewer_.WholeImageStep = false;
        if (PictureReady)
            PictureReady();
    });
}

TViewerSlideSource::~TViewerSlideSource() {
    QObject::disconnect(shown_);
    viewer_.SetSlideMaker({}, 0);
    if (clearWholeStep_)
        viewer_.WholeImageStep = false;
}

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
}

void TViewerSlideSource::ShowPreviousImage(bool firstPage) {
    // The viewer reads the flag when it asks for the decode and again when it takes the
    // picture from a cache, so it stays set until the picture is shown.
    viewer_.WholeImageStep = firstPage;
    clearWholeStep_ = true;
    viewer_.ShowPreviousImage(true);
    if (!viewer_.IsLoadPending() && std::exchange(clearWholeStep_, false))
        viewer_.WholeImageStep = false;
}

bool TViewerSlideSource::ShowImageAtIndex(int index) {
    if (index < 0 || index >= FileCount())
        return false;
    viewer_.JumpToIndex(index);
    return viewer_.CurrentIndex() == index;
}

bool TViewerSlideSource::IsLoading() const {
    // A page step decodes on a worker like a load: its page comes with the picture's signal.
    return viewer_.IsLoadPending() || viewer_.IsPageLoadPending();
}

void TViewerSlideSource::Preload(int index) {
    if (const TMyFileInfo* info = viewer_.FileList().Get(index))
        viewer_.PreloadForSlideShow(info->Path);
}

QImage TViewerSlideSource::Picture() {
    TIEBitmap* bitmap = viewer_.Imago() ? viewer_.Imago()->GetIEBitmap() : nullptr;
    // The empty stand-in of a file that gave no picture is no picture.
    if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1 || viewer_.Imago()->IsEmpty())
        return {};
    // One copy here, of a picture that came without its slide; the show scales it on its worker.
    return PictureOf(*bitmap, true);
}

void TViewerSlideSource::SetSlideMaker(std::function<QImage(const QImage& picture)> make, int tag) {
    if (!make) {
        viewer_.SetSlideMaker({}, 0);
        return;
    }
    viewer_.SetSlideMaker(
        [make = std::move(make)](TIEBitmap& bitmap, const TIOParamsVals& params) -> QImage {
            // The picture as the viewer shows it: BMP and TGA without their alpha; a metafile is
            // laid on paper by the viewer, whose own picture the show then copies.
            if (params.FileType == ioWMF && bitmap.HasAlphaChannel())
                return {};
            if (bitmap.Width() < 2 && bitmap.Height() < 2)
                return {};
            const bool dropsAlpha = params.FileType == ioBMP || params.FileType == ioTGA;
            return make(PictureOf(bitmap, !dropsAlpha));
        },
        tag);
}

QImage TViewerSlideSource::ReadySlide(int tag) {
    return viewer_.SlideOfShownPicture(tag);
}

bool TViewerSlideSource::ReloadForSlide() {
    return viewer_.ReloadForSlideShow();
}

QString TViewerSlideSource::Problem() {
    if (viewer_.LoadProblem() == TLoadProblem::None || viewer_.CurrentFile().isEmpty())
        return {};
    return FileNameForDisplay(ExtractNameW(viewer_.CurrentFile())) + QStringLiteral("\n\n") +
           LoadProblemText(viewer_.LoadProblem());
}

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

bool TViewerSlideSource::StepPage(bool forward) {
    if (!viewer_.Imago() || !viewer_.IsMultiPageImage())
        return false;
    const TIOParamsVals& p = viewer_.Imago()->GetIO()->IOParams();
    const bool more = forward ? p.TIFF_ImageIndex < p.TIFF_ImageCount - 1 : p.TIFF_ImageIndex > 0;
    return more && (forward ? viewer_.ShowNextPage() : viewer_.ShowPreviousPage());
}

bool TViewerSlideSource::IsArchiveMode() const {
    return viewer_.IsArchiveMode();
}

bool TViewerSlideSource::ArchiveAutoJump() const {
    return settings_ && settings_->ZipAutoJump();
}

int TViewerSlideSource::ArchiveFolderAfter(bool forward, bool wrap) const {
    const TArchiveListing* listing = viewer_.ArchiveListing();
    if (!listing)
        return -1;
    const std::vector<int32_t> folders = listing->FoldersWithMembers();
    const auto at = std::find(folders.begin(), folders.end(), viewer_.CurrentArchiveFolder());
    if (at == folders.end() || folders.size() < 2)
        return -1;
    if (forward)
        return at + 1 != folders.end() ? *(at + 1) : wrap ? folders.front() : -1;
    return at != folders.begin() ? *(at - 1) : wrap ? folders.back() : -1;
}

bool TViewerSlideSource::HasArchiveFolder(bool forward) const {
    return ArchiveFolderAfter(forward, false) >= 0;
}

bool TViewerSlideSource::GoToArchiveFolder(bool forward, bool wrap) {
    const int folder = ArchiveFolderAfter(forward, wrap);
    if (folder < 0)
        return false;
    const TArchiveListing* listing = viewer_.ArchiveListing();
    const int count = int(listing->Nodes[size_t(folder)].Members.size());
    viewer_.ShowArchiveFolder(folder, forward ? 0 : count - 1);
    return viewer_.CurrentArchiveFolder() == folder;
}

} // namespace orbipix
