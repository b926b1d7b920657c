// The viewer frame's switch between the image view and the animated-picture control.
#include <QFileInfo>

#include "common/programsettings.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/ieview.h"
#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
#include "viewer/imageviewer.h"

namespace orbipix {

bool TFImageViewer::SwitchGifPic(const QString& fileName, bool unknown) {
    const TIOParamsVals& p = imago_->GetIO()->IOParams();
    bool animated = false;
    if (!unknown && p.FileType == ioGIF && p.GIF_ImageCount > 1 && !IsArchiveMode() &&
        QFileInfo(fileName).isFile()) {
        if (TProgramSettings* s = Settings())
            gifPic_->SetBackground(IEToQColor(s->NormalBKColor()));
        animated = gifPic_->PlayGifFile(fileName);
    }
    if (animated) {
        if (imago_->isVisible())
            imago_->hide();
        if (gifPic_->isHidden()) {
            gifPic_->show();
            gifPic_->setFocus();
        }
    } else if (!gifPic_->isHidden() || gifPic_->IsPlaying()) {
        // Whatever plays stops here, its thread joined, before the next picture shows.
        gifPic_->ClearGifPicture();
        gifPic_->hide();
        imago_->show();
        imago_->setFocus();
    }
    return animated;
}

} // namespace orbipix
