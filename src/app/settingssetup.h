// The settings window's place in the main window: who opens it (F12, the Settings command, the
// external-programs command) and what it reaches of the main window.
#pragma once

#include <functional>
#include <memory>

namespace orbipix {

class TFileAssociations;
class TMForm;
class TFOptions;

// Makes the associations the settings window edits (the desktop's, unless replaced: tests).
using TAssociationsFactory = std::function<std::shared_ptr<TFileAssociations>(TMForm& form)>;
TAssociationsFactory SetAssociationsFactory(TAssociationsFactory factory);

// Registers the settings commands in the main window's command table.
void SetupSettingsWindow(TMForm& form);
// Shows the settings window on the page (-1: the page shown last), creating it on first use.
TFOptions* ShowSettings(TMForm& form, int page);

} // namespace orbipix
