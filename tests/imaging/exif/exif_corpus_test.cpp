// The information panel's EXIF table for every corpus file that carries EXIF, against the values
// exiftool reads from the same files (data/exif-expected.tsv, written once with exiftool -n).
// Each value goes through the panel's own number forms, so a difference is a difference in what
// was read. Known differences are listed with their reasons; a stale entry fails.
#include <cmath>
#include <map>
#include <set>

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include "common/cp1252.h"
#include "imaging/exif/exiftable.h"
#include "imaging/exif/exiftexts.h"
#include "imaging/io/imagoio.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

enum Column {
    cFile,
    cExifIfd,
    cMake,
    cModel,
    cSoftware,
    cOriginal,
    cModify,
    cExposure,
    cFNumber,
    cIso,
    cProgram,
    cMetering,
    cBias,
    cFlash,
    cFocal,
    cFocal35,
    cLens,
    cLatRef,
    cLat,
    cLonRef,
    cLon,
    cColumns
};

struct Expected {
    QStringList c;
    QString Text(Column k) const { return c[k] == u"-" ? QString() : c[k]; }
    bool Has(Column k) const { return c[k] != u"-"; }
    double Number(Column k, double absent) const {
        if (!Has(k))
            return absent;
        bool ok = false;
        const double v = c[k].section(u' ', 0, 0).toDouble(&ok);
        return ok ? v : absent;
    }
};

// The rows the panel should show, from exiftool's values through the panel's rules.
std::array<QString, kExifTableRows> PanelRows(const Expected& e) {
    std::array<QString, kExifTableRows> v;
    // A TIFF file without an EXIF directory has no EXIF for the panel (EXIF_HASEXIF is off),
    // while exiftool counts the first directory's camera texts as EXIF.
    const QString lower = e.c[cFile].toLower();
    if ((lower.endsWith(u".tif") || lower.endsWith(u".tiff")) && e.c[cExifIfd] == u"0")
        return v;
    const double t = e.Number(cExposure, -1);
    v[0] = e.Text(cMake).trimmed();
    v[1] = e.Text(cModel).trimmed();
    v[2] = e.Text(cSoftware).trimmed();
    const QString date =
        !e.Text(cOriginal).trimmed().isEmpty() ? e.Text(cOriginal) : e.Text(cModify);
    v[3] = ExifDateRowText(UnicodeToCp1252(date));
    v[4] = ExposureTimeText(t);
    if (e.Number(cFNumber, -1) > 0)
        v[5] = QStringLiteral("f/") + ExifNumberText(e.Number(cFNumber, -1));
    if (e.Number(cIso, 0) > 0)
        v[6] = QStringLiteral("ISO %1").arg(qint64(e.Number(cIso, 0)));
    v[7] = QString::fromLatin1(ExposureProgramText(int32_t(e.Number(cProgram, -1))));
    v[8] = QString::fromLatin1(MeteringModeText(int32_t(e.Number(cMetering, -1))));
    if (t > 0 && e.Has(cBias))
        v[9] = ExifNumberText(e.Number(cBias, 0)) + QStringLiteral(" EV");
    v[10] = QString::fromLatin1(FlashText(int32_t(e.Number(cFlash, -1)), t));
    if (e.Number(cFocal, -1) > 0)
        v[11] = ExifNumberText(e.Number(cFocal, -1)) + QStringLiteral(" mm");
    if (e.Number(cFocal35, -1) >= 1)
        v[12] = QStringLiteral("%1 mm").arg(qint64(e.Number(cFocal35, -1)));
    v[13] = Cp1252ToUnicode(
        RemoveWordFromText(UnicodeToCp1252(v[1]), UnicodeToCp1252(e.Text(cLens).trimmed()), t));
    if (!e.Text(cLatRef).isEmpty() && !e.Text(cLonRef).isEmpty())
        v[14] = QStringLiteral("%1 %2  ,  %3 %4")
                    .arg(QString::number(std::fabs(e.Number(cLat, 0)), 'f', 6), e.Text(cLatRef),
                         QString::number(std::fabs(e.Number(cLon, 0)), 'f', 6), e.Text(cLonRef));
    return v;
}

// Differences that the panel's rules decide, by file and row, with the reason.
struct Known {
    const char* file;
    int row;
    const char* reason;
};
const Known kKnown[] = {
#include "exif_corpus_known.inc"
};

TEST(ExifCorpus, PanelRowsMatchExiftool) {
    ORBIPIX_REQUIRE_CORPUS();
    QFile table(QStringLiteral(ORBIPIX_FORMATS_TEST_DATA "/exif-expected.tsv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << "missing data/exif-expected.tsv";
    std::map<std::pair<QString, int>, const char*> known;
    for (const Known& k : kKnown)
        known[{QString::fromUtf8(k.file), k.row}] = k.reason;
    std::set<std::pair<QString, int>> used;
    int files = 0;
    while (!table.atEnd()) {
        const QString line = QString::fromLatin1(table.readLine()).chopped(1);
        if (line.startsWith(u'#') || line.isEmpty())
            continue;
        Expected e{line.split(u'\t')};
        ASSERT_EQ(e.c.size(), cColumns) << line.toStdString();
        const QString file = e.c[cFile];
        TImagoIO io;
        io.ParamsFromFile(test::CorpusDir() + u'/' + file);
        const TExifTable shown = BuildExifTable(io.IOParams(), 1, true);
        // Every file here carries EXIF; the reader says so, but for TIFF files without an EXIF
        // directory, the 64-bit TIFF variant (not read) and the image whose EXIF item libheif
        // does not tie to it.
        const QString lower = file.toLower();
        const bool plainTiff =
            (lower.endsWith(u".tif") || lower.endsWith(u".tiff")) && e.c[cExifIfd] == u"0";
        if (!plainTiff && !lower.endsWith(u".btf") &&
            file != u"avif/metadata-extractor/32Bit-72dpi-sRGB-800x600.avif") {
            EXPECT_TRUE(io.IOParams().EXIF_HasEXIFData) << file.toStdString();
        }
        const auto want = PanelRows(e);
        ++files;
        for (int row = 0; row < kExifTableRows; ++row) {
            const auto key = std::make_pair(file, row);
            // Camera texts are padded with blanks by some cameras; the panel shows them as
            // stored, exiftool trims them, and a blank at the end is not seen.
            QString got = shown.Values[size_t(row)];
            if (row <= 2)
                got = got.trimmed();
            const bool same = got == want[size_t(row)];
            if (known.count(key)) {
                used.insert(key);
                EXPECT_FALSE(same)
                    << "stale known difference: " << file.toStdString() << " row " << row;
                continue;
            }
            EXPECT_TRUE(same) << file.toStdString() << " row " << row << " ("
                              << shown.Captions[size_t(row)].toStdString() << "): shown \""
                              << got.toStdString() << "\", exiftool \""
                              << want[size_t(row)].toStdString() << "\"";
        }
    }
    EXPECT_GT(files, 300);
    for (const Known& k : kKnown)
        EXPECT_TRUE(used.count({QString::fromUtf8(k.file), k.row}))
            << "known difference for a file not in the table: " << k.file;
}

} // namespace
} // namespace orbipix
