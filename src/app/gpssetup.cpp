#include "app/gpssetup.h"

#include <functional>
#include <memory>

#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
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

// Asks the desktop whether it has a program for placemark files without waiting for the
// answer: `answered` is called once, on the window's thread, when the query ends (or cannot).
void AskForKmlProgram(QObject* context, std::function<void(bool)> answered) {
    auto* process = new QProcess(context);
    auto once = std::make_shared<std::function<void(bool)>>(std::move(answered));
    const auto finish = [process, once](bool has) {
        if (*once) {
            auto call = std::move(*once);
            *once = nullptr;
            call(has);
        }
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [process, finish](int code) {
        finish(code == 0 && !process->readAllStandardOutput().trimmed().isEmpty());
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [finish](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             finish(false);
                     });
    // A query that never ends is given up after a while: the globe then opens on the web.
    QTimer::singleShot(10000, process, [process, finish] {
        process->kill();
        finish(false);
    });
    process->start(QStringLiteral("xdg-mime"),
                   {QStringLiteral("query"), QStringLiteral("default"),
                    QStringLiteral("application/vnd.google-earth.kml+xml")});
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
    form.Commands().SetHandler(TViewerCommand::GpsGlobe, [&form, &viewer, placemarks] {
        if (!HasGpsPosition(viewer))
            return;
        TInfoPanel* panel = viewer.InfoPanel();
        const double lat = panel->GpsLatitude();
        const double lon = panel->GpsLongitude();
        const QString file = WritePlacemarkFile(viewer.CurrentFile(), lat, lon);
        if (file.isEmpty())
            return;
        QPointer<TMForm> alive(&form);
        AskForKmlProgram(&form, [alive, placemarks, file, lat, lon](bool hasProgram) {
            if (hasProgram && alive) {
                placemarks->append(file);
                QDesktopServices::openUrl(QUrl::fromLocalFile(file));
            } else {
                QFile::remove(file);
                if (alive)
                    QDesktopServices::openUrl(WebGlobeUrl(lat, lon));
            }
        });
    });
}

} // namespace orbipix
