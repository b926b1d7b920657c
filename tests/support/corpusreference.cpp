/*
 * Loads the table of reference decodes into a map keyed by file, and supplies the checks made
 * against it. A decode can be held to a row exactly, by the hash of its pixels, or sample by
 * sample against a second decode within a tolerance. Nothing is cached: each load reads the table
 * again.
 */
#include "support/corpusreference.h"

#include <cstdlib>

#include <QCryptographicHash>
#include <QFile>

#include "support/testsupport.h"

namespace orbipix::test {

bool TCorpusReference::Decodable() const {
    return status == QStringLiteral("ok") || status == QStringLiteral("warn");
}

std::map<QString, TCorpusReference> CorpusReferences() {
    std::map<QString, TCorpusReference> out;
    QFile f(CorpusDir() + QStringLiteral("/REFERENCE.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    f.readLine(); // the column names
    while (!f.atEnd()) {
        const QList<QByteArray> c = f.readLine().trimmed().split('\t');
        // Column 10 is the last one read below, so a shorter row, a blank line included, is passed
        // over.
        if (c.size() < 11)
            continue;
        TCorpusReference r;
        r.file = QString::fromUtf8(c[0]);
        r.status = QString::fromUtf8(c[3]);
        r.width = c[4].toInt();
        r.height = c[5].toInt();
        r.frames = c[6].toInt();
        r.orientation = c[8].toInt();
        r.frameSha = c[10].split(',');
        out[r.file] = r;
    }
    return out;
}

// The digits are lower case, and the table's hashes are kept as written, so a bytewise comparison
// needs lower case there too.
QByteArray Sha256Hex(const std::vector<uint8_t>& bytes) {
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex();
}

// A plain, case-sensitive prefix test: without its closing slash, "bmp/g" would also take in
// "bmp/gx/a.bmp".
bool InFolders(const QString& file, const std::vector<const char*>& folders) {
    for (const char* folder : folders)
        if (file.startsWith(QLatin1String(folder)))
            return true;
    return false;
}

std::string CompareRGBA(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& witness,
                        const TRGBATolerance& tolerance) {
    if (ours.size() != witness.size())
        return "sizes differ: " + std::to_string(ours.size()) + " against " +
               std::to_string(witness.size());
    size_t disagreeing = 0;
    std::string first;
    for (size_t i = 0; i + 3 < ours.size(); i += 4) {
        const bool bothClear = ours[i + 3] == 0 && witness[i + 3] == 0;
        for (size_t k = 0; k < 4; ++k) {
            const int diff = std::abs(int{ours[i + k]} - int{witness[i + k]});
            const bool ok =
                k == 3 ? diff <= tolerance.maxAlpha
                       : diff <= tolerance.maxColour || (tolerance.transparentColour && bothClear);
            if (!ok) {
                if (first.empty())
                    first = "pixel " + std::to_string(i / 4) + " sample " + std::to_string(k) +
                            ": " + std::to_string(ours[i + k]) + " against " +
                            std::to_string(witness[i + k]);
                ++disagreeing;
                // One bad sample condemns the pixel; going on could count it up to four times,
                // though the share is of pixels.
                break;
            }
        }
    }
    const size_t pixels = ours.size() / 4;
    // Of 1000 pixels at minAgreeing 99, 10 may disagree (1000 > 1000 is false) but 11 may not.
    return disagreeing * 100 > pixels * static_cast<size_t>(100 - tolerance.minAgreeing)
               ? first
               : std::string();
}

} // namespace orbipix::test
