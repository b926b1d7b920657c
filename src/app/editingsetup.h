// The editing windows' place in the main window: the Resize and Crop commands open them over
// the viewer's picture.
#pragma once

#include <functional>

#include "ui/controls/windowtheme.h"

class QDialog;

namespace orbipix {

class TFImageViewer;
class TMForm;

// The theme the settings choose, as the editing windows take it.
TWindowTheme EditingWindowTheme(TMForm& form);

// Registers the Resize and Crop commands in the main window's command table.
void SetupEditingWindows(TMForm& form, TFImageViewer& viewer);

// The handler of a command that opens a window on the shown picture: a picture still loading
// is waited for by a hand-back, never by the window's thread.
std::function<void()> OnLoadedPicture(TFImageViewer& viewer, std::function<void()> open);

// Shows a tool window modal over the main window without blocking the caller; the window frees
// itself when it closes.
void OpenModal(QDialog* window);

} // namespace orbipix
