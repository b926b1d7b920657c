// The viewer frame's side of the information panel: when it is filled, the window that hosts
// it in windowed mode, and the file and folder labels.
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/widgets/windowhelpers.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/skin.h"
#include "viewer/imageviewer.h"
#include "viewer/infopanel.h"
#include "viewer/viewerhost.h"

namespace orbipix {

void TFImageViewer::CreateInfoPanel() {
    UpdateEXIFTableTimer = new QTimer(this);
    UpdateEXIFTableTimer->setObjectName(QStringLiteral("UpdateEXIFTableTimer"));
    UpdateEXIFTableTimer->setSingleShot(true);
    UpdateEXIFTableTimer->setInterval(150);
    connect(UpdateEXIFTableTimer, &QTimer::timeout, this,
            &TFImageViewer::UpdateEXIFTableTimerTimer);
    // The grid follows each load a little later, so that stepping stays quick.
    connect(this, &TFImageViewer::ImageShown, UpdateEXIFTableTimer, qOverload<>(&QTimer::start));
    // The keys' "Image Properties" (I) and "File Properties" (Alt+I).
    connect(this, &TFImageViewer::CommandRequested, this, [this](TViewerCommand command) {
        if (command == TViewerCommand::ImageProperties)
            ToggleImageProperties();
        else if (command == TViewerCommand::FileProperties)
            Info_FileNameClick();
    });
}

TInfoPanel* TFImageViewer::InfoPanel() {
    // Made when first needed: start-up does not wait for a panel that is rarely opened.
    if (infoPanel_)
        return infoPanel_;
    infoPanel_ = new TInfoPanel(this);
    infoPanel_->hide();
    infoPanel_->SetExifStale(true);
    infoPanel_->ApplyTheme(CurrentSkin());
    connect(infoPanel_, &TInfoPanel::FileNameClicked, this, &TFImageViewer::Info_FileNameClick);
    connect(infoPanel_, &TInfoPanel::FolderNameClicked, this, &TFImageViewer::Info_FolderNameClick);
    // The GPS bar's buttons do what their keys do.
    connect(infoPanel_, &TInfoPanel::ShowInMapsClicked, this,
            [this] { emit CommandRequested(TViewerCommand::GpsWebMap); });
    connect(infoPanel_, &TInfoPanel::ShowInGlobeClicked, this,
            [this] { emit CommandRequested(TViewerCommand::GpsGlobe); });
    connect(infoPanel_, &TInfoPanel::GpsFormatClicked, this, [this] {
        if (TProgramSettings* s = Settings())
            s->SetGpsFormat(s->GpsFormat() % 3 + 1);
        FillExifTable();
    });
    return infoPanel_;
}

void TFImageViewer::UpdateEXIFTableTimerTimer() {
    // A panel not made yet is filled when it is.
    if (!infoPanel_)
        return;
    if (infoPanel_->isVisible())
        FillExifTable();
    else
        infoPanel_->SetExifStale(true);
}

void TFImageViewer::FillExifTable() {
    TInfoPanelInput in;
    in.Params = &imago_->GetIO()->IOParams();
    in.CurrentFile = FCurrentFile;
    in.FolderText = FCurrentFolder;
    in.FileName = FCurrentImageInfo.FileName;
    in.FormatName = FCurrentImageInfo.FormatName;
    in.FileSize = FCurrentImageInfo.FileSize;
    in.DateText = FCurrentImageInfo.DateText;
    in.Width = FCurrentImageInfo.Width;
    in.Height = FCurrentImageInfo.Height;
    if (const TProgramSettings* s = Settings()) {
        in.GpsFormat = s->GpsFormat();
        in.GpsDFormat = s->GpsDFormat();
    }
    if (in.FileName.isEmpty())
        UpdateStatusInfo();
    in.PrintSize = status_.InfoPrintSize;
    InfoPanel()->FillExifTable(in);
    FCurrentImageInfo.Comment = infoPanel_->Comment();
}

void TFImageViewer::ApplyTheme(bool dark) {
    const TSkin& skin = CurrentSkin();
    if (infoPanel_)
        infoPanel_->ApplyTheme(dark ? skin : TSkin());
    if (FPropertiesWindow)
        FPropertiesWindow->ApplyTheme(dark);
}

void TFImageViewer::ToggleImageProperties() {
    if (FPropertiesWindow && FPropertiesWindow->isVisible()) {
        FPropertiesWindow->close();
        return;
    }
    if (FCurrentFile.isEmpty())
        return;
    if (!FPropertiesWindow) {
        FPropertiesWindow = new TMyImageProperties(window());
        FPropertiesWindow->HostPanel(InfoPanel());
        FPropertiesWindow->ApplyTheme(CurrentSkin().On());
        connect(FPropertiesWindow, &QDialog::finished, this, [this] {
            if (TProgramSettings* s = Settings()) {
                s->SetProWX(FPropertiesWindow->x());
                s->SetProWY(FPropertiesWindow->y());
            }
        });
        // The remembered place when it is still on the main window's monitor; else beside the
        // picture.
        const TProgramSettings* s = Settings();
        const QScreen* screen =
            window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
        const QPoint remembered = s ? QPoint(s->ProWX(), s->ProWY()) : QPoint();
        if (s && s->ProWX() != TProgramSettings::kNoPlaceRemembered && screen &&
            IsRememberedPlaceOnMonitor(remembered, screen->geometry())) {
            FPropertiesWindow->move(remembered);
        } else if (screen) {
            const QWidget* view = imago_;
            const QRect shown(view->mapToGlobal(QPoint(0, 0)), view->size());
            FPropertiesWindow->move(PlaceBesideView(shown,
                                                    FPropertiesWindow->frameGeometry().size(),
                                                    screen->availableGeometry(), ScaleByDPI(3)));
        }
    }
    if (InfoPanel()->ExifStale())
        FillExifTable();
    FPropertiesWindow->show();
}

void TFImageViewer::Info_FileNameClick() {
    const QString name =
        FCurrentImageInfo.FileName.isEmpty() ? FCurrentFile : FCurrentImageInfo.FileName;
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    // Modeless, as a file's properties sheet is: the viewer stays usable beside it.
    auto* dialog = new TFilePropertiesDialog(name, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void TFImageViewer::Info_FolderNameClick() {
    OpenContainingFolder();
}

} // namespace orbipix
