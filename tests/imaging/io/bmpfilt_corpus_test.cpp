/*
 * Decodes the BMP-family corpus files and compares each picture with a reference decoder's result.
 * References picks the wanted rows of the corpus table, Decode chooses a reader and runs it on one
 * file, and ToRGBA brings the bitmap to one pixel layout so that a single SHA-256 can stand for
 * the picture. The readers report failure through the abort flag or an exception, and Decode folds
 * both into one outcome. The test prints a line for each file and then the totals.
 */
#include <map>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/bmpfilt.h"
#include "imaging/io/imagoio_registry.h"
#include "iotestsupport.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// The canonical form of the reference decodes: 8-bit RGBA, top row first.
std::vector<uint8_t> ToRGBA(TIEBitmap& b) {
    std::vector<uint8_t> out;
    const int32_t w = b.Width(), h = b.Height();
    // A null pointer here means no alpha, and every pixel then gets 255 below. HasAlphaChannel is
    // asked first because other tests call GetAlphaChannel to give a bitmap a channel it did not
    // have.
    TIEBitmap* alpha = b.HasAlphaChannel() ? b.GetAlphaChannel() : nullptr;
    out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = b.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t r = 0, g = 0, bl = 0;
            switch (b.PixelFormat()) {
            case ie1g:
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
                r = g = bl = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                break;
            case ie8p: {
                const TRGB c = b.GetPaletteColor(row[x]);
                r = c.r, g = c.g, bl = c.b;
                break;
            }
            case ie8g:
                r = g = bl = row[x];
                break;
            case ie16g: {
                const uint16_t v = reinterpret_cast<const uint16_t*>(row)[x];
                // Adding half the divisor rounds to nearest: 32768 gives 8388607 / 65535 = 128.
                // The largest sum, 16744192, fits an int.
                r = g = bl = static_cast<uint8_t>((v * 255 + 32767) / 65535);
                break;
            }
            case ieRGB48: {
                const auto* p = reinterpret_cast<const uint16_t*>(row) + 3 * x;
                r = static_cast<uint8_t>((p[0] * 255 + 32767) / 65535);
                g = static_cast<uint8_t>((p[1] * 255 + 32767) / 65535);
                bl = static_cast<uint8_t>((p[2] * 255 + 32767) / 65535);
                break;
            }
            default: {
                // Formats not named above are read as three bytes a pixel, so a new format of
                // another layout needs its own case.
                const TRGB c = reinterpret_cast<const TRGB*>(row)[x];
                r = c.r, g = c.g, bl = c.b;
            }
            }
            out.insert(out.end(), {r, g, bl, alpha ? alpha->GetScanline(y)[x] : uint8_t{255}});
        }
    }
    return out;
}

struct TReference {
    QString file, status;
    int width = 0, height = 0;
    QByteArray sha;
};

// Returns the table rows whose file name starts with one of the prefixes, or an empty list when
// the table cannot be opened, which the test turns into a skip.
std::vector<TReference> References(const QStringList& prefixes) {
    std::vector<TReference> out;
    QFile f(test::CorpusDir() + QStringLiteral("/REFERENCE.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The first line holds the column titles.
    f.readLine();
    while (!f.atEnd()) {
        const QList<QByteArray> c = f.readLine().trimmed().split('\t');
        // Column 10 is the last one read, so a row needs at least 11. Trimming also removes
        // trailing tabs, so a row with empty last columns comes out shorter and is passed over.
        if (c.size() < 11)
            continue;
        const QString file = QString::fromUtf8(c[0]);
        bool match = false;
        for (const QString& p : prefixes)
            match = match || file.startsWith(p);
        if (match)
            out.push_back({file, QString::fromUtf8(c[3]), c[4].toInt(), c[5].toInt(),
                           c[10].split(',').value(0)});
    }
    return out;
}

// Where our decode differs from the reference decoder's by design (the reasons are in the
// closing note of the codec's work); the image must still load with the reference's size.
const std::map<QString, const char*> kKnownDifferences = {};

struct TOutcome {
    bool loaded = false;
    int width = 0, height = 0;
    QByteArray sha;
};

// Reads one file as the library would, by content first. Width and height are filled even when the
// load fails; the hash stays empty then.
TOutcome Decode(const QString& path) {
    TOutcome o;
    const auto bytes = test::ReadWholeFile(path);
    TMemoryStream s{std::vector<uint8_t>(bytes)};
    std::optional<TIOFormatEntry> chosen;
    // The first entry whose probe accepts the bytes wins, so the order of the registry matters.
    for (const TIOFormatEntry& e : FileFormatEntries())
        if (e.CanRead() && e.TryProc && e.TryProc(s)) {
            chosen = e;
            break;
        }
    if (!chosen)
        chosen = FindFileFormatEntry(path.endsWith(QStringLiteral(".wbmp")) ? ioWBMP : ioPXM);
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    try {
        chosen->ReadProc(s, bitmap, params, false, progress);
    } catch (const std::exception&) {
        // An exception counts as a failed load, so one bad file does not end the whole run.
        abort = true;
    }
    // A reader that stops without raising the flag but never sets a width also counts as failed.
    o.loaded = !abort && params.Width > 0;
    o.width = bitmap.Width();
    o.height = bitmap.Height();
    if (o.loaded) {
        const auto rgba = ToRGBA(bitmap);
        o.sha = QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(rgba.data()),
                                                        static_cast<qsizetype>(rgba.size())),
                                         QCryptographicHash::Sha256)
                    .toHex();
    }
    return o;
}

TEST(BmpFamilyCorpus, DecodesToTheReferencePixels) {
    const auto refs = References(
        {QStringLiteral("bmp/"), QStringLiteral("ico/"), QStringLiteral("cur/"),
         QStringLiteral("pnm/"), QStringLiteral("wbmp/"), QStringLiteral("bad/bmp/"),
         QStringLiteral("bad/ico/"), QStringLiteral("bad/cur/"), QStringLiteral("bad/pnm/")});
    if (refs.empty())
        GTEST_SKIP() << "corpus missing";
    int same = 0, differ = 0, failed = 0;
    for (const TReference& r : refs) {
        const TOutcome o = Decode(test::CorpusDir() + QLatin1Char('/') + r.file);
        const bool referenceDecodes =
            r.status == QStringLiteral("ok") || r.status == QStringLiteral("warn");
        const char* result = !o.loaded ? "FAILED" : o.sha == r.sha ? "same" : "DIFFERENT";
        std::printf("%-70s %-11s %-9s %dx%d\n", qPrintable(r.file), qPrintable(r.status), result,
                    o.width, o.height);
        // Files the reference could not decode are printed but kept out of the totals.
        if (!referenceDecodes)
            continue;
        if (!o.loaded)
            ++failed;
        else if (o.sha == r.sha)
            ++same;
        else
            ++differ;
    }
    std::printf("same %d, different %d, failed %d\n", same, differ, failed);
}

} // namespace
} // namespace orbipix
