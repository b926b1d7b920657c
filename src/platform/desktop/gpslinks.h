// A photo's GPS position shown outside the program: the web map's address, the web globe's
// address, and the KML placemark file that a globe program opens.
#pragma once

#include <QString>
#include <QUrl>

namespace orbipix {

// Signed, with "." as the decimal separator whatever the user's locale.
QString FormatCoordinate(double degrees, int decimals);

QUrl WebMapUrl(double latitude, double longitude);
QUrl WebGlobeUrl(double latitude, double longitude);

// The placemark's text: 18 lines, each ending in CR LF. The file's name and path are escaped
// for the XML and the HTML of the description, so that no name changes the document.
QString PlacemarkText(const QString& filePath, double latitude, double longitude);

// Writes the placemark as UTF-16 little-endian with its byte-order mark into a new file of the
// temporary folder ("QNLU_" + a unique part + ".kml", created exclusively); its path, or empty
// when it could not be written (nothing is left behind then).
QString WritePlacemarkFile(const QString& filePath, double latitude, double longitude);

} // namespace orbipix
