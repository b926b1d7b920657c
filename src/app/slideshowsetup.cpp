#include "app/slideshowsetup.h"

#include <memory>

#include "app/commandtable.h"
#include "app/mform.h"
#include "imaging/view/ietransitioneffects.h"
#include "slideshow/slideshowwindow.h"
#include "viewer/imageviewer.h"

namespace orbipix {

TFSlideShow* StartSlideShow(TMForm& form) {
    auto* frame = dynamic_cast<TFImageViewer*>(form.Viewer());
    if (!frame || frame->FileList().Count() == 0 || form.IsSlideShowRunning)
        return nullptr;
    QStringList songs;
    for (const TSlideShowMP3& song : form.SettingsStore().MusicList)
        songs.append(song.Path);
    auto source = std::make_shared<TViewerSlideSource>(*frame);
    auto* show =
        new TFSlideShow(*source, SlideShowOptionsFromSettings(*form.Settings(), songs), &form);
    show->setAttribute(Qt::WA_DeleteOnClose);
    show->setWindowModality(Qt::ApplicationModal);
    form.IsSlideShowRunning = true;
    // The source lives as long as the show; the viewer shows its picture again afterwards.
    QObject::connect(show, &TFSlideShow::Finished, &form, [&form, frame, source] {
        form.IsSlideShowRunning = false;
        if (frame->Imago())
            frame->Imago()->Update();
    });
    show->Start(&form);
    return show;
}

void SetupSlideShow(TMForm& form) {
    InstallTransitionEngine();
    form.Commands().SetHandler(TViewerCommand::SlideShow, [&form] { StartSlideShow(form); });
}

} // namespace orbipix
