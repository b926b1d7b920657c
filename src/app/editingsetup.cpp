/*
 * Opens the resize and crop windows over the viewer's picture. A command's handler first waits for
 * the picture through OnLoadedPicture, then the open function checks the view, fills an opener
 * structure with data and callbacks, and shows the window with OpenModal. The callbacks hold the
 * viewer by reference, so it must outlive the windows. The drawing board's setup uses the modal
 * and loaded-picture helpers too.
 */
#include "app/editingsetup.h"

#include <memory>

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include "app/mainshell.h"
#include "app/mform.h"
#include "app/toollaunch.h"
#include "common/programsettings.h"
#include "editing/cropboard/cropboard.h"
#include "editing/resize/resizeimage.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewer/saveas/saveas.h"

namespace orbipix {
void OpenModal(QDialog* window) {
    ShowModalOwned(window);
}

TWindowTheme EditingWindowTheme(TMForm& form) {
    TWindowTheme theme;
    const int32_t index =
        form.Settings() ? NormalizedTheme(form.Settings()->Dark1Skin()) : int32_t(kThemeBright);
    // The bright theme is the default-built TWindowTheme, so nothing is filled in.
    if (index == kThemeBright)
        return theme;
    theme.Skin = index == kThemeDark ? csDark : csGray;
    const TThemeColors colours = ThemeColorsFor(index);
    // The window background comes from the theme's Panel colour, not from its Window colour.
    theme.Window = colours.Panel;
    theme.Text = colours.Text;
    return theme;
}

namespace {

void OpenResize(TMForm& form, TFImageViewer& viewer) {
    TImagoView* view = viewer.Imago();
    if (!view || view->IsEmpty() || form.IsLockedMode)
        return;
    TResizeOpener opener;
    opener.View = view;
    opener.Settings = form.Settings();
    opener.FullWidth = viewer.ReducedOrigWidth();
    opener.FullHeight = viewer.ReducedOrigHeight();
    if (QScreen* screen = form.screen() ? form.screen() : QGuiApplication::primaryScreen()) {
        opener.ScreenSize = screen->size();
        opener.Monitor = screen->geometry();
    }
    opener.Theme = EditingWindowTheme(form);
    opener.CompletePendingRender = [&viewer] { viewer.CompletePendingRender(); };
    opener.PictureChanged = [&viewer] {
        viewer.ShownPictureEdited();
        viewer.ZoomToBestFit();
    };
    opener.WriteFileDpi = [&viewer](int32_t dpi) {
        // An archive member has no file of its own to write into.
        if (!viewer.IsArchiveMode() && !viewer.CurrentFile().isEmpty())
            viewer.WriteFileDpi(viewer.CurrentFile(), dpi, dpi);
    };
    OpenModal(new TResizeImage(std::move(opener), &form));
}

void OpenCropBoard(TMForm& form, TFImageViewer& viewer) {
    TImagoView* view = viewer.Imago();
    if (!view || view->IsEmpty())
        return;
    viewer.CompletePendingRender();
    TCropOpener opener;
    opener.View = view;
    opener.Settings = form.Settings();
    opener.CurrentFile = viewer.CurrentFile();
    opener.CurrentFolder = viewer.CurrentFolder();
    // In locked mode the board opens with no unsaved changes reported, whatever the undo state.
    opener.HasUnsavedChanges = !form.IsLockedMode && viewer.CanUndo();
    opener.PictureChanged = [&viewer] {
        viewer.ShownPictureEdited();
        viewer.ZoomToBestFit();
    };
    opener.FileSaved = [&viewer](const QString& file) { viewer.NoteFileSaved(file); };
    opener.ReloadCurrent = [&viewer] { viewer.ReloadCurrentImage(); };
    // Held by the callback through a shared pointer, so it outlives this function and goes when
    // the last copy of the callback does.
    auto saver = std::make_shared<TSaveAsCommand>(viewer, form);
    opener.SaveJpegWithMetadata = [saver](TImagoView& picture, const QString& source,
                                          const QString& target, QString* error) {
        return saver->SaveJpegKeepingExif(picture, source, target, error);
    };
    opener.IsSupportedExtension = [&viewer](const QString& upper) {
        return viewer.IsSupportedExtension(upper);
    };
    opener.StepImage = [&viewer](bool forward, std::function<void()> shown) {
        if (forward)
            viewer.ShowNextImage(false);
        else
            viewer.ShowPreviousImage(false);
        // The step may only start a load, so shown waits until the picture is there and its
        // pending render is complete; calling it directly could leave the board with the old
        // picture.
        viewer.RunOnLoadedPicture([&viewer, shown = std::move(shown)] {
            viewer.CompletePendingRender();
            shown();
        });
    };
    // Fills in the facts that change with the picture, so that the board can read them again after
    // a step.
    opener.ReadFacts = [&viewer](TCropOpener& o) {
        o.CurrentFile = viewer.CurrentFile();
        o.CurrentFolder = viewer.CurrentFolder();
        o.HasUnsavedChanges = viewer.CanUndo();
    };
    opener.HasNext = [&viewer](bool forward) {
        return forward ? viewer.HasNextEntry() : viewer.HasPreviousEntry();
    };
    opener.ChooseFile = [](QWidget* owner, const QString& offered) {
        return QFileDialog::getSaveFileName(
            owner, QStringLiteral("Crop to File"), offered,
            QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.tif *.tiff *.webp *.gif *.pdf);;"
                           "All files (*)"),
            nullptr, QFileDialog::DontUseNativeDialog);
    };
    const int32_t theme =
        NormalizedTheme(form.Settings() ? form.Settings()->Dark1Skin() : int32_t(kThemeBright));
    // The dark theme puts 0x48 in all three channels, a gray of 72, while the gray theme gets
    // black; with the bright theme the opener's own background stays.
    if (theme != kThemeBright)
        opener.ImageBackground = theme == kThemeDark ? TColor(0x484848) : TColor(0);
    opener.Theme = EditingWindowTheme(form);
    OpenModal(new TCropBoard(std::move(opener), &form));
}

} // namespace

std::function<void()> OnLoadedPicture(TFImageViewer& viewer, std::function<void()> open) {
    // open stays in the closure, so the command can run many times. The checks inside it run after
    // the wait and see the picture as it is then, not as it was when the command came.
    return [&viewer, open = std::move(open)] { viewer.RunOnLoadedPicture(open); };
}

void SetupEditingWindows(TMForm& form, TFImageViewer& viewer) {
    form.Commands().SetHandler(
        TViewerCommand::ResizeWindow,
        OnLoadedPicture(viewer, [&form, &viewer] { OpenResize(form, viewer); }));
    form.Commands().SetHandler(TViewerCommand::CropBoard, OnLoadedPicture(viewer, [&form, &viewer] {
                                   OpenCropBoard(form, viewer);
                               }));
}

} // namespace orbipix
