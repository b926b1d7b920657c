// Small text routines: the keys under which wide (Unicode) names are filed in lists keyed by
// 8-bit texts, colours written as six hexadecimal digits, font adjustments and the unit words
// of paper sizes. "ANSI" texts here are Latin-1.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <QByteArray>
#include <QFont>
#include <QString>

#include "common/graphicstypes.h"

namespace orbipix {

// A name that survives a round trip through Latin-1 is its own key; any other gets a digest
// of its UTF-16LE bytes followed by its upper-case extension. useEquals picks the separator.
QByteArray WideNameToAnsiKey(const QString& name, bool useEquals);
// The folder lists' key of a file name. File names differ by letter case here, so the key is
// made from the exact name.
QByteArray FileNameKey(const QString& name);
// As WideNameToAnsiKey over the whole text, with no extension and no separator.
QByteArray WideTextToAnsiKey(const QString& text);
QByteArray TextKeyLower(const QString& text);
// Two decimal numbers from the text's UTF-16LE bytes; empty for an empty text.
QByteArray NumericTextKey(const QString& text);
bool HasNonAnsiChars(const QString& text);
// A member name of an archive as a relative file name: "?" becomes "_", and leading slashes
// and "." and ".." parts are dropped, so that it stays inside the folder it is put in.
QString SanitizeArchiveName(const QString& name);
// False when the name holds any of \ / : * ? " < > |.
bool IsValidFileName(const QString& name);
QByteArray RepeatText(const QByteArray& text, int count);

// Red, green and blue as two upper-case hexadecimal digits each.
QByteArray ColorToHexRGB(TColor colour);
// Six characters: red, green, blue (a character that is no hexadecimal digit counts as 0);
// any other length gives white.
TColor HexRGBToColor(const QByteArray& text);
// One upper-case hexadecimal digit of the value clamped to 0..15.
QByteArray NibbleToHex(int value);
// The value of a one-character hexadecimal text, else fallback.
int HexDigitValue(const QByteArray& text, int fallback);

void SetFontAntialiased(QFont& font);
// When uiFontName is not empty, every given font (null ones skipped) takes that name and size.
void ApplyUIFontToFonts(const QString& uiFontName, int uiFontSize,
                        std::initializer_list<QFont*> fonts);

// Every "inch", "cm", "pixel", "ratio" (any case, in that order) replaced by the given words.
QString LocalizePaperUnits(const QString& text, const QString& inchWord, const QString& cmWord,
                           const QString& pixelWord, const QString& ratioWord);
// The reverse, as Latin-1.
QByteArray DelocalizePaperUnits(const QString& text, const QString& inchWord, const QString& cmWord,
                                const QString& pixelWord, const QString& ratioWord);

} // namespace orbipix
