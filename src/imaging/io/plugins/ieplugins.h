// Image-format plug-ins: libraries of our own that decode (and possibly encode) formats for the
// program through the C interface of iexplugin_abi.h. Each format a library offers becomes a
// registry row with a code from 4096 up, whose read and write procedures call into the library.
// Libraries load only from the program's plug-in folder, by absolute path.
#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

namespace orbipix {

// The program's plug-in folder: lib/orbipix/plugins beside the folder of the executable, as an
// absolute path. Never the working folder.
QString PluginFolder();

// Loads the library (a bare file name inside the plug-in folder, or an absolute path that lies
// there) and registers every format it offers. Returns the code of the last format registered,
// or 0 when the library was refused; problem then says why.
int32_t LoadIEXPlugin(const QString& fileName, QString* problem = nullptr);
// Loads every "*.so" of the plug-in folder once (later calls do nothing); returns the codes
// registered by this call.
std::vector<int32_t> LoadIEXPluginFolder(QStringList* problems = nullptr);
// Unregisters every plug-in format and releases its library.
void UnloadIEXPlugins();
// Number of plug-in formats registered.
int IEXPluginCount();

} // namespace orbipix
