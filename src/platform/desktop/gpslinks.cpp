/*
 * Turns a latitude and longitude into things other programs can open: two https addresses and a
 * KML placemark document. Coordinates pass through FormatCoordinate, with six decimals in the
 * addresses and seven in the document. WritePlacemarkFile takes its text from PlacemarkText and
 * leaves it in a temporary file whose path it returns. Nothing here opens the links or the file,
 * and the functions keep no state between calls.
 */
#include "platform/desktop/gpslinks.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrlQuery>

#include "common/widefiles.h"

namespace orbipix {
namespace {

// The services behind the two links.
const char kWebMapHost[] = "maps.google.com";
const char kWebGlobeHost[] = "earth.google.com";

// Text inside CDATA: "]]>" would end the section early, so it is split across two sections.
QString CdataSafe(const QString& text) {
    QString out = text;
    // For example "a]]>b" becomes "a]]]]><![CDATA[>b": the first section ends after "a]]" and the
    // second begins with ">b", so a reader joins them back to the same text.
    return out.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
}

} // namespace

// Digits are fixed, so 12.5 with 6 decimals gives "12.500000"; the 'f' format also keeps tiny
// values out of exponent notation.
QString FormatCoordinate(double degrees, int decimals) {
    return QString::number(degrees, 'f', decimals);
}

QUrl WebMapUrl(double latitude, double longitude) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(kWebMapHost));
    url.setPath(QStringLiteral("/maps"));
    // Latitude comes first here, as in WebGlobeUrl, while the KML coordinates put longitude first.
    url.setQuery(QStringLiteral("z=15&t=h&q=") + FormatCoordinate(latitude, 6) + QLatin1Char(',') +
                 FormatCoordinate(longitude, 6));
    return url;
}

QUrl WebGlobeUrl(double latitude, double longitude) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(kWebGlobeHost));
    url.setPath(QStringLiteral("/web/@") + FormatCoordinate(latitude, 6) + QLatin1Char(',') +
                FormatCoordinate(longitude, 6) + QStringLiteral(",15000d"));
    return url;
}

QString PlacemarkText(const QString& filePath, double latitude, double longitude) {
    const QString shown = FileNameForDisplay(filePath);
    const QString name = ExtractNameW(shown).toHtmlEscaped();
    const QString path = shown.toHtmlEscaped();
    // The picture's address: the path percent-encoded, then escaped for the attribute.
    const QString source = QUrl::fromLocalFile(shown).toString(QUrl::FullyEncoded).toHtmlEscaped();
    const QString lat = FormatCoordinate(latitude, 7);
    const QString lon = FormatCoordinate(longitude, 7);
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\"?>"),
        QStringLiteral("<kml xmlns=\"http://earth.google.com/kml/2.0\">"),
        QStringLiteral("<Placemark>"),
        QStringLiteral("<name>") + name + QStringLiteral("</name>"),
        QStringLiteral("<description>"),
        QStringLiteral("<![CDATA[<b>Lat: </b><code>") + lat +
            QStringLiteral("</code>, <b>Lon: </b><code>") + lon +
            QStringLiteral("</code><b></b><br/><br/><img src='") + CdataSafe(source) +
            QStringLiteral("' width='200'/><br/><br/><b>File:</b><br/><code>") + CdataSafe(path) +
            QStringLiteral("</code><hr/>]]>"),
        QStringLiteral("</description>"),
        QStringLiteral("<LookAt>"),
        QStringLiteral("<longitude>") + lon + QStringLiteral("</longitude><latitude>") + lat +
            QStringLiteral("</latitude>"),
        QStringLiteral("<heading>0.000000</heading>"),
        QStringLiteral("<range>300</range>"),
        QStringLiteral("<tilt>0</tilt>"),
        QStringLiteral("</LookAt>"),
        QStringLiteral("<Point>"),
        QStringLiteral("<coordinates>") + lon + QLatin1Char(',') + lat +
            QStringLiteral(",0</coordinates>"),
        QStringLiteral("</Point>"),
        QStringLiteral("</Placemark>"),
        QStringLiteral("</kml>"),
    };
    // The join only puts line ends between the lines, so the last one gets its own here.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString WritePlacemarkFile(const QString& filePath, double latitude, double longitude) {
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/QNLU_XXXXXX.kml"));
    if (!file.open())
        return {};
    // Until setAutoRemove(false) below, the destructor deletes the file, which is how the failing
    // returns clean up after themselves.
    const QString text = PlacemarkText(filePath, latitude, longitude);
    QByteArray bytes("\xFF\xFE", 2);
    // A QString's size counts UTF-16 units, so two bytes each also covers characters stored as
    // surrogate pairs.
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (file.write(bytes) != bytes.size() || !file.flush())
        return {};
    // Reached only after the write and flush succeeded; from here on the file outlives this object
    // and removing it is left to others.
    file.setAutoRemove(false);
    return file.fileName();
}

} // namespace orbipix
