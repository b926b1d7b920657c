// The two size lists kept in the settings as text, one entry a line: the paper sizes and aspect
// ratios the crop board offers ("6x4 inch", "15x10 cm", "640x480 pixel", "16:9 ratio") and the
// pixel sizes the resize window offers ("800 x 600"). Numbers are stored with a point so that a
// list stays readable under any locale; a comma is accepted on reading. The displayed form of a
// paper entry shows the unit words of the window (the ratio word as a run of blanks).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orbipix {

enum class TPaperUnit { Inch = 0, Cm = 1, Pixel = 2, Ratio = 3 };

struct TPaperEntry {
    TPaperUnit Unit = TPaperUnit::Inch;
    double Width = 0, Height = 0;
};

// The words shown for the units; the ratio word is five blanks, so "16:9 ratio" reads "16:9".
struct TPaperWords {
    QString Inch = QStringLiteral("inch");
    QString Cm = QStringLiteral("cm");
    QString Pixel = QStringLiteral("pixel");
    QString Ratio = QStringLiteral("     ");
};

// Lines of a stored list (CR LF or LF), empty lines left out.
QStringList SizeListLines(const QByteArray& text);
// The stored text of the lines, each ended by CR LF; empty for no lines.
QByteArray SizeListText(const QStringList& lines);

// The shortest decimal form with a point ("5.5", "6").
QString PaperNumber(double value);
// A number written with a point or a comma; false when it is none.
bool ReadPaperNumber(const QString& text, double& value);

// A stored or displayed paper entry read by the first unit found in the order inch, cm, pixel,
// ratio; false for a text that names none or whose numbers do not convert.
bool ParsePaperEntry(const QString& text, TPaperEntry& entry,
                     const TPaperWords& words = TPaperWords());
// The stored form: "WxH inch", "WxH cm", "WxH pixel", "W:H ratio".
QString StoredPaperEntry(const TPaperEntry& entry);
// Stored form to the form shown, and back.
QString DisplayPaperEntry(const QString& stored, const TPaperWords& words = TPaperWords());
QString StoredFromDisplay(const QString& shown, const TPaperWords& words = TPaperWords());

// A pixel preset "W x H"; false when the text holds no such pair of positive whole numbers.
bool ParsePixelSize(const QString& text, int& width, int& height);
QString PixelSizeText(int width, int height);

// The default lists as lines.
QStringList DefaultPaperLines();
QStringList DefaultPixelLines();

} // namespace orbipix
