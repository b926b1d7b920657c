/*
 * Connects the Print, E-mail and Wallpaper commands to functions that copy what their window needs
 * from the viewer and the main window into an opener struct, then show that window modally. Each
 * function gives up silently when there is no picture, and completes a pending render before it
 * reads the bitmap. The handlers hold references to the form and the viewer, so both must be alive
 * whenever a command runs.
 */
#include "app/outputsetup.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/editingsetup.h"
#include "app/mform.h"
#include "editing/email/emailwindow.h"
#include "editing/print/printwindow.h"
#include "editing/wallpaper/wallpaperimage.h"
#include "editing/wallpaper/wallpaperwindow.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagevaluehelpers.h"
#include "imaging/view/imagoview.h"
#include "ui/classicdialogs/openimagodialog.h"
#include "ui/filedialogs/filedialoghelpers.h"
#include "viewer/imageviewer.h"

namespace orbipix {
namespace {

// The shown picture as printed: its selected part when it has a selection, alpha on white.
TPrintPicture ShownPicture(TImagoView& view) {
    // An absent or empty bitmap gives back a default picture with a null image, so callers that
    // need pixels check the view first.
    TPrintPicture picture;
    TIEBitmap* bitmap = view.IEBitmap();
    if (!bitmap || bitmap->IsEmpty())
        return picture;
    if (view.Selected()) {
        TIEBitmap part;
        view.CopySelectionToBitmap(part);
        if (!part.IsEmpty())
            picture.Image = IEBitmapToQImage(part);
    }
    // Still null here means no selection, or a selection whose copy came out empty; both fall back
    // to the whole bitmap.
    if (picture.Image.isNull())
        picture.Image = IEBitmapToQImage(*bitmap);
    picture.DpiX = view.DpiX();
    picture.DpiY = view.DpiY();
    return picture;
}

void OpenPrint(TMForm& form, TFImageViewer& viewer) {
    TImagoView* view = viewer.Imago();
    if (!view || view->IsEmpty())
        return;
    // Has to come before ShownPicture, which reads the view's bitmap as it stands at that moment.
    viewer.CompletePendingRender();
    TPrintOpener opener;
    opener.Settings = form.Settings();
    opener.CurrentFile = viewer.CurrentFile();
    opener.CurrentFolder = viewer.CurrentFolder();
    opener.CurrentPicture = ShownPicture(*view);
    TPrintItem item;
    item.Path = opener.CurrentFile;
    item.Pages = ViewPageCount(*view);
    // The item carries pixels only when there is no file to name; otherwise the path and page
    // count identify it, and the shown pixels travel in CurrentPicture alone.
    if (item.Path.isEmpty())
        item.Picture = opener.CurrentPicture;
    opener.Items.push_back(item);
    // Several files at once, of the types the registry reads.
    opener.ChooseFiles = [&form](QWidget* owner, const QString& folder) {
        // Decided at each call, so the choice of dialog is not fixed when the print window opens.
        // Both branches report a cancelled dialog as an empty list.
        if (UseClassicFileDialogs()) {
            TOpenImagoDialog classic(owner);
            classic.Options = {ofHideReadOnly, ofAllowMultiSelect};
            // The automatic filter it was made with.
            classic.AutoSetFilter = false;
            classic.Title = QStringLiteral("Add");
            classic.SetInitialDir(folder);
            return classic.Execute() ? classic.GetLongFiles() : QStringList();
        }
        TFileOpenDialog dialog(owner);
        SetImageFileFilters(dialog, true, ifmImagesAndRaw, QStringLiteral("Add"));
        dialog.SetDefaultFolder(folder);
        if (!ExecuteVistaFileDialog(dialog, owner, false, form.Settings()))
            return QStringList();
        return dialog.GetLongFiles();
    };
    // Qt returns an empty string when the user cancels, and that is passed on unchanged.
    opener.ChoosePdfFile = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("Print to PDF file"),
                                            QDir::homePath(), QStringLiteral("PDF (*.pdf)"),
                                            nullptr, QFileDialog::DontUseNativeDialog);
    };
    OpenModal(new TPrintWindow(std::move(opener), &form));
}

void OpenWallpaper(TMForm& form, TFImageViewer& viewer) {
    TImagoView* view = viewer.Imago();
    if (!view || view->IsEmpty() || !view->IEBitmap())
        return;
    viewer.CompletePendingRender();
    TWallpaperOpener opener;
    opener.Settings = form.Settings();
    // The whole picture: a selection is not what covers the desktop.
    opener.Picture = IEBitmapToQImage(*view->IEBitmap());
    // Without a primary screen the three geometry fields keep their defaults.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Qt reports screen geometry in device-independent pixels, while a wallpaper has to cover
        // physical ones. A 1920 x 1080 geometry at ratio 1.5 becomes 2880 x 1620, and the work
        // area is scaled by the same factor so that it stays comparable with the bounds.
        const qreal ratio = screen->devicePixelRatio();
        opener.ScreenSize = screen->geometry().size() * ratio;
        opener.ScreenBounds = QRect(screen->geometry().topLeft() * ratio, opener.ScreenSize);
        opener.WorkArea = QRect(screen->availableGeometry().topLeft() * ratio,
                                screen->availableGeometry().size() * ratio);
    }
    opener.WallpaperFile = WallpaperFileName(form.SettingsFolder, form.LocalSettingsFolder);
    OpenModal(new TWallpaperWindow(std::move(opener), &form));
}

void OpenEmail(TMForm& form, TFImageViewer& viewer) {
    TImagoView* view = viewer.Imago();
    // Locked mode blocks E-mail here; Print and Wallpaper have no such test in their functions.
    if (!view || view->IsEmpty() || form.IsLockedMode)
        return;
    viewer.CompletePendingRender();
    TEmailOpener opener;
    opener.Settings = form.Settings();
    // Taken once, so that the image and its resolution come from the same reading of the view. As
    // with printing, a selection limits what is sent.
    const TPrintPicture shown = ShownPicture(*view);
    opener.Picture = shown.Image;
    opener.DpiX = int32_t(shown.DpiX);
    opener.DpiY = int32_t(shown.DpiY);
    opener.CurrentFile = viewer.CurrentFile();
    opener.EmailFolder = EmailFolderOf(form);
    // The opener is copied, not moved as for the other windows, because its EmailFolder is read
    // again for the connection below.
    auto* window = new TEmailWindow(opener, &form);
    // The mail program reads the attachment after the hand-over; once it is old it goes, even
    // when no later send comes to find it.
    QObject::connect(window, &TEmailWindow::Sent, &form, [&form, folder = opener.EmailFolder] {
        // The extra 60 seconds put the cleanup safely past the keep time: a keep time of 600
        // seconds would give a delay of 660,000 ms. The timer's context is the main window, so
        // closing the e-mail window does not cancel it, while destroying the main window does.
        QTimer::singleShot((kEmailAttachmentKeepSeconds + 60) * 1000, &form,
                           [&form, folder] { RemoveOldEmailAttachmentsLater(folder, &form); });
    });
    OpenModal(window);
}

} // namespace

// A local folder that is empty or only blanks counts as not set, and the general settings folder
// is used. If that is empty too, the result is relative to the current directory, which is why the
// start-up cleanup first checks that a folder is set.
QString EmailFolderOf(const TMForm& form) {
    const QString settings = form.LocalSettingsFolder.trimmed().isEmpty()
                                 ? form.SettingsFolder
                                 : form.LocalSettingsFolder;
    return QDir(settings).filePath(QStringLiteral("Email"));
}

// Needs the form's folders filled in beforehand, since the cleanup works out its folder at once;
// the handlers work theirs out when a command runs.
void SetupOutputWindows(TMForm& form, TFImageViewer& viewer) {
    // Attachments left by an earlier run that are old by now.
    if (!form.SettingsFolder.isEmpty() || !form.LocalSettingsFolder.isEmpty())
        RemoveOldEmailAttachmentsLater(EmailFolderOf(form), &form);
    form.Commands().SetHandler(TViewerCommand::Print,
                               [&form, &viewer] { OpenPrint(form, viewer); });
    form.Commands().SetHandler(TViewerCommand::Email,
                               [&form, &viewer] { OpenEmail(form, viewer); });
    form.Commands().SetHandler(TViewerCommand::Wallpaper,
                               [&form, &viewer] { OpenWallpaper(form, viewer); });
}

} // namespace orbipix
