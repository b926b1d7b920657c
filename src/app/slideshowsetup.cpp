/*
 * Runs the viewer's pictures as a slide show, from the command through the options window to the
 * show itself. The command opens the options window; when that finishes with Play requested, its
 * choices go to StartSlideShow, which builds a picture source over the viewer and starts the show.
 * Both steps are gated by ShowableViewer and return null when it refuses. The IsSlideShowRunning
 * flag on the form is the shared state: it is set before the show starts and cleared by its
 * Finished signal.
 */
#include "app/slideshowsetup.h"

#include <memory>

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>

#include "app/commandtable.h"
#include "app/mform.h"
#include "app/settingssetup.h"
#include "app/settingswindow/optionsform.h"
#include "imaging/view/ietransitioneffects.h"
#include "slideshow/slideshowsettings.h"
#include "slideshow/slideshowwindow.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercursors.h"
#include "viewer/viewerslidesource.h"

namespace orbipix {
namespace {

QStringList SongPaths(TMForm& form) {
    QStringList songs;
    for (const TSlideShowMP3& song : form.SettingsStore().MusicList)
        songs.append(song.Path);
    return songs;
}

// Keeps the order of SongPaths, so an index into one list fits the other. A song with no name is
// shown by its file name: "/music/a.mp3" gives "a.mp3".
QStringList SongNames(TMForm& form) {
    QStringList names;
    for (const TSlideShowMP3& song : form.SettingsStore().MusicList)
        names.append(song.Name.isEmpty() ? QFileInfo(song.Path).fileName() : song.Name);
    return names;
}

TFImageViewer* ShowableViewer(TMForm& form) {
    auto* frame = form.ImageViewer();
    if (!frame || frame->FileList().Count() == 0 || form.IsSlideShowRunning)
        return nullptr;
    return frame;
}

// Tells once when the settings window hides (it hides on OK, Cancel, Esc and its close box).
class THideWatch : public QObject {
public:
    THideWatch(TFOptions* window, std::function<void()> hidden)
        : QObject(window), hidden_(std::move(hidden)) {
        window->installEventFilter(this);
    }
    // Works once: the callback is moved to a local and the member emptied before it runs, so
    // another hide before the deferred deletion finds nothing to call. False lets the event go on
    // to the window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && hidden_) {
            auto run = std::move(hidden_);
            hidden_ = nullptr;
            watched->removeEventFilter(this);
            deleteLater();
            run();
        }
        return false;
    }

private:
    std::function<void()> hidden_;
};

// Returns at once; the answer comes through closed when the window hides. Its arguments are
// whether the window's Tag is 1 and the top-level row of the selected song, or -1 for none. If the
// settings window can't be had, closed is not called.
void ShowMusicPage(TMForm& form, QWidget* owner, std::function<void(bool, int)> closed) {
    TFOptions* options = ShowSettings(form, TFOptions::PageMusic);
    if (!options)
        return;
    // Over the options window, on its monitor.
    if (owner && owner->screen())
        options->move(owner->screen()->availableGeometry().center() - options->rect().center());
    options->raise();
    new THideWatch(options, [options, closed = std::move(closed)] {
        auto* songs = options->Control<QTreeWidget>("ListViewMp3");
        int selected = -1;
        // An item can be current without being selected, so both are checked.
        if (songs && songs->currentItem() && songs->currentItem()->isSelected())
            selected = songs->indexOfTopLevelItem(songs->currentItem());
        closed(options->Tag() == 1, selected);
    });
}

} // namespace

TFSlideShow* StartSlideShow(TMForm& form, const TSlideShowOptions& options) {
    TFImageViewer* frame = ShowableViewer(form);
    if (!frame)
        return nullptr;
    auto source = std::make_shared<TViewerSlideSource>(*frame, form.Settings());
    auto* show = new TFSlideShow(*source, options, &form);
    show->setAttribute(Qt::WA_DeleteOnClose);
    show->setWindowModality(Qt::ApplicationModal);
    form.IsSlideShowRunning = true;
    // Covered by the show, the viewer's view is not painted for each of its pictures.
    if (frame->Imago())
        frame->Imago()->setUpdatesEnabled(false);
    // The source lives as long as the show; the viewer shows its picture again afterwards.
    QObject::connect(show, &TFSlideShow::Finished, &form, [&form, frame, source] {
        form.IsSlideShowRunning = false;
        if (frame->Imago()) {
            frame->Imago()->setUpdatesEnabled(true);
            frame->Imago()->Update();
        }
    });
    show->Start(&form);
    return show;
}

TFSlideShow* StartSlideShow(TMForm& form) {
    TSlideShowOptions options = SlideShowOptionsFromSettings(*form.Settings(), SongPaths(form));
    options.Filter = GetViewerResampleFilter();
    options.Settings = form.Settings();
    return StartSlideShow(form, options);
}

TSlideShowSettings* OpenSlideShowSettings(TMForm& form) {
    // The options window is a child of the form, so findChild finds one that is still open and a
    // repeated command opens no second.
    if (!ShowableViewer(form) || form.findChild<TSlideShowSettings*>())
        return nullptr;
    TSlideShowSettingsHost host;
    // Reads the list at each call, so songs changed on the music page show up the next time it is
    // asked for.
    host.MusicList = [&form] { return SongNames(form); };
    host.RestorePointers = LoadCustomCursors;
    host.ShowMusicSettings = [&form](QWidget* owner, std::function<void(bool, int)> closed) {
        ShowMusicPage(form, owner, std::move(closed));
    };
    auto* window = new TSlideShowSettings(*form.Settings(), std::move(host), &form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    QObject::connect(window, &QDialog::finished, &form, [&form, window] {
        // StartSlideShow checks the viewer again; if its list has become empty meanwhile, no show
        // opens.
        if (window->PlayRequested())
            StartSlideShow(form, window->OptionsFromControls(SongPaths(form)));
    });
    window->show();
    return window;
}

void SetupSlideShow(TMForm& form) {
    InstallTransitionEngine();
    form.Commands().SetHandler(TViewerCommand::SlideShow, [&form] { OpenSlideShowSettings(form); });
}

} // namespace orbipix
