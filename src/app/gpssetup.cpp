#include "app/gpssetup.h"

#include <memory>

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "app/commandtable.h"
#include "app/mform.h"
#include "imaging/view/imagoview.h"
#include "platform/desktop/gpslinks.h"
#include "viewer/imageviewer.h"
#include "viewer/infopanel.h"

namespace orbipix {
namespace {

// The shown image has a GPS position (its panel row shows the GPS buttons).
bool HasGpsPosition(TFImageViewer& viewer) {
    if (viewer.Imago()->IsEmpty())
        return false;
    // Filled from the shown image now: the panel is filled only while someone looks at it.
    TInfoPanel* panel = viewer.InfoPanel();
    viewer.FillExifTable();
    return panel->GEPanel() && !panel->GEPanel()->isHidden();
}

// Whether the desktop has a program for placemark files.
bool HasKmlProgram() {
    QProcess process;
    process.start(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"),
                   QStringLiteral("application/vnd.google-earth.kml+xml")});
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitCode() == 0 && !process.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

void SetupGpsCommands(TMForm& form, TFImageViewer& viewer) {
    // The placemarks written in this run go when the main window does.
    auto placemarks = std::make_shared<QStringList>();
    QObject::connect(&form, &QObject::destroyed, [placemarks] {
        for (const QString& file : *placemarks)
            QFile::remove(file);
    });
    form.Commands().SetHandler(TViewerCommand::GpsWebMap, [&viewer] {
        if (!HasGpsPosition(viewer))
            return;
        TInfoPanel* panel = viewer.InfoPanel();
        QDesktopServices::openUrl(WebMapUrl(panel->GpsLatitude(), panel->GpsLongitude()));
    });
    form.Commands().SetHandler(TViewerCommand::GpsGlobe, [&viewer, placemarks] {
        if (!HasGpsPosition(viewer))
            return;
        TInfoPanel* panel = viewer.InfoPanel();
        const double lat = panel->GpsLatitude();
        const double lon = panel->GpsLongitude();
        const QString file = WritePlacemarkFile(viewer.CurrentFile(), lat, lon);
        if (file.isEmpty())
            return;
        if (HasKmlProgram()) {
            placemarks->append(file);
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
        } else {
            QFile::remove(file);
            QDesktopServices::openUrl(WebGlobeUrl(lat, lon));
        }
    });
}

} // namespace orbipix
