// The GPS commands of the viewer (the web map, the globe through a KML placemark) put in the
// main window's command table.
#pragma once

namespace orbipix {

class TMForm;
class TFImageViewer;

void SetupGpsCommands(TMForm& form, TFImageViewer& viewer);

} // namespace orbipix
