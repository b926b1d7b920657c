/*
 * Opens the settings window for two commands and supplies it with callbacks and paths from the
 * main window. One window is kept as a named child of the form and reused, so what it was given at
 * creation stays in force until it is destroyed.
 */
#include "app/settingssetup.h"

#include <QCoreApplication>

#include "app/mform.h"
#include "app/settingswindow/associations.h"
#include "app/settingswindow/optionsform.h"
#include "imaging/processing/ieprocstate.h"
#include "viewer/viewercommand.h"

namespace orbipix {
namespace {

// A function-local static is built on first use, so it is ready even if called while other static
// objects are being set up.
TAssociationsFactory& AssociationsFactory() {
    static TAssociationsFactory factory;
    return factory;
}

} // namespace

// Hands back the previous factory so that the caller can reinstall it; an empty one selects the
// desktop's associations.
TAssociationsFactory SetAssociationsFactory(TAssociationsFactory factory) {
    TAssociationsFactory old = std::move(AssociationsFactory());
    AssociationsFactory() = std::move(factory);
    return old;
}

TFOptions* ShowSettings(TMForm& form, int page) {
    auto* window = form.findChild<TFOptions*>(QStringLiteral("FOptions"));
    if (!window) {
        TOptionsHost host;
        host.Host = &form;
        host.Store = &form.SettingsStore();
        // Looked up at each call, because the viewer frame can still be absent when the window is
        // made.
        host.Viewer = [&form] { return form.ImageViewer(); };
        host.ApplyTopMost = [&form] { form.ApplyTopMost(); };
        host.ProgramFolder = form.ProgramFolder;
        host.ProgramFile = QCoreApplication::applicationFilePath();
        host.SystemScaler = WICScalerAvailable;
        // Chosen only at creation, so a factory set later does not affect an existing window. The
        // file name is appended directly, which relies on SettingsFolder ending in a separator.
        host.Associations = AssociationsFactory()
                                ? AssociationsFactory()(form)
                                : std::shared_ptr<TFileAssociations>(CreateDesktopAssociations(
                                      form.SettingsStore().SettingsFolder +
                                      QStringLiteral("QNOXAssociations.txt")));
        window = new TFOptions(std::move(host), &form);
    }
    window->ShowPage(page);
    return window;
}

void SetupSettingsWindow(TMForm& form) {
    form.Commands().SetHandler(TViewerCommand::Settings, [&form] { ShowSettings(form, -1); });
    form.Commands().SetHandler(TViewerCommand::ExternalProgramSettings,
                               [&form] { ShowSettings(form, TFOptions::PageExternalPrograms); });
}

} // namespace orbipix
