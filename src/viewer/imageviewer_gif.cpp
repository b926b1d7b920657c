// The viewer frame's switch between the image view and the animated-picture control.
#include <QFileInfo>

#include "common/programsettings.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/ieview.h"
#include "imaging/view/imagoview.h"
#include "viewer/archive/memberpath.h"
#include "viewer/gifhost.h"
#include "viewer/imageviewer.h"

namespace orbipix {

bool TFImageViewer::SwitchGifPic(const QString& fileName, bool unknown) {
    const TIOParamsVals& p = imago_->GetIO()->IOParams();
    bool animated = false;
    if (!unknown && p.FileType == ioGIF && p.GIF_ImageCount > 1 &&
        (IsMemberPath(fileName) || QFileInfo(fileName).isFile())) {
        if (TProgramSettings* s = Settings())
            gifPic_->SetBackground(IEToQColor(s->NormalBKColor()));
        // Read on a worker: the view keeps showing the first frame until the animation plays.
        gifPic_->LoadGifFile(fileName);
        animated = true;
    }
    if (animated) {
        if (!gifPic_->isHidden()) {
            gifPic_->hide();
            imago_->show();
            imago_->setFocus();
        }
    } else if (!gifPic_->isHidden() || gifPic_->IsPlaying() || gifPic_->IsLoading()) {
        // Whatever plays stops here, its thread joined, before the next picture shows.
        gifPic_->ClearGifPicture();
        gifPic_->hide();
        imago_->show();
        imago_->setFocus();
    }
    return animated;
}

void TFImageViewer::GifPicLoaded(bool playing) {
    if (!playing || gifPic_->GifFile() != CurrentFile())
        return;
    imago_->hide();
    gifPic_->show();
    gifPic_->setFocus();
    // The zoom box has nothing to zoom while the animation shows.
    emit StatusChanged();
}

bool TFImageViewer::ShowsAnimation() const {
    return gifPic_ && gifPic_->isVisible() && gifPic_->IsPlaying();
}

void TFImageViewer::ReplayGif() {
    if (!ShowsAnimation() || IsArchiveMode() || gifPic_->GifFile().isEmpty() ||
        !QFileInfo(gifPic_->GifFile()).isFile())
        return;
    gifPic_->Restart();
}

} // namespace orbipix
