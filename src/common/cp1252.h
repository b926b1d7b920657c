// The code page of the narrow texts that the program's own files hold (Windows-1252).
#pragma once

#include <QByteArray>
#include <QString>

namespace orbipix {

// Every byte has a character: the five bytes that Windows-1252 leaves undefined map to the
// control characters of the same number, so any narrow text survives a round trip.
QString Cp1252ToUnicode(const QByteArray& narrow);
// Characters that the code page lacks become "?" (one per character, also outside the BMP).
QByteArray UnicodeToCp1252(const QString& wide);

} // namespace orbipix
