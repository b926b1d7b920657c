// What the viewer frame needs of the window that hosts it (the main window implements it): the
// program's state that the frame reads, the modal flag it sets while a dialog of its own runs,
// and the few services it calls. Owned by the viewer, so that the viewer depends on no window.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "common/widgets/messager.h"
#include "imaging/container/iedefs.h"

namespace orbipix {

class TProgramSettings;

// The host's state, kept current by the host.
struct TViewerHostState {
    // The window's deferred start has run: input and timers may act.
    bool IsReady = false;
    bool IsFullScreen = false;
    bool IsSlideShowRunning = false;
    // Set while a modal dialog is up; the wheel is ignored meanwhile.
    bool IsModalDialogOpen = false;
    // Stepping and the commands that change the file are refused.
    bool IsLockedMode = false;
    // Width of the vertical scroll bar, in pixels.
    int32_t VScrollWidth = 17;
};

class TViewerHost : public TViewerHostState {
public:
    virtual ~TViewerHost() = default;

    // The window: the frame's status bar, caption and screen, and the owner of its dialogs.
    virtual QMainWindow* HostWindow() = 0;
    virtual TProgramSettings* Settings() const = 0;
    // The filter the settings choose for showing pictures scaled.
    virtual TResampleFilter ViewerResampleFilter() const = 0;

    virtual void ShowHourglass() = 0;
    virtual void ShowHourglassAlways() = 0;
    virtual void RestoreDefaultCursor() = 0;
    // The program's message box with stay-on-top suspended; 0 when the box failed.
    virtual int ShowMessageBox(const QString& text, TMsgDlgType kind, const QString& caption,
                               QWidget* owner, TMsgDlgButtons buttons) = 0;
    // The same box with an OK button, shown without waiting for it: the caller goes on at once.
    virtual void ShowMessageBoxNoWait(const QString& text, TMsgDlgType kind, const QString& caption,
                                      QWidget* owner) = 0;
    // The folders the archive history is read from (the first that holds it) and written to;
    // none: no history is kept.
    virtual std::vector<QString> ArchiveHistoryFolders() const { return {}; }
    // Other instances may write the archive history meanwhile: it is read again before writing.
    virtual bool ArchiveHistoryShared() const { return false; }
    // Around a dialog of the frame's own: the window stops staying on top meanwhile.
    virtual void SuspendTopMost() = 0;
    virtual void RestoreTopMost() = 0;
};

} // namespace orbipix
