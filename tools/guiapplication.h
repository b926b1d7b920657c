// Which runs of the tool start a Qt GUI application, and which need the tool's GUI program. Most
// commands decode, encode and compute with the image libraries alone and start a plain core
// application, which loads no platform plugin and so starts faster; text in enhanced metafiles is
// drawn only with a GUI application's fonts, and the settings read the screen.
#pragma once

#include <QStringList>

namespace orbipix::tool {

// arguments: the tool's arguments without the program name, as RunTool takes them. True for
// commands that may need the GUI (and for unknown ones), and for the others when one of their
// arguments names an enhanced metafile.
bool NeedsGuiApplication(const QStringList& arguments);

// Which runs the plain orbipix-tool, built without Qt GUI, hands to orbipix-tool-gui: those that
// need the GUI application, the commands that draw (frames, transition), and any argument that
// is a metafile (by its name or its content) or an address, whose content is known only once it
// is fetched. Same arguments as NeedsGuiApplication.
bool NeedsGuiProgram(const QStringList& arguments);

} // namespace orbipix::tool
