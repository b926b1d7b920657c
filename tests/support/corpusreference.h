// The corpus's reference decodes (corpus/REFERENCE.tsv), as the corpus tests of every format
// compare against them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

namespace orbipix::test {

// One row of REFERENCE.tsv.
struct TCorpusReference {
    QString file;   // relative to the corpus folder
    QString status; // "ok" and "warn" decoded; anything else did not
    int width = 0, height = 0;
    int frames = 0;
    int orientation = 0;        // the EXIF tag, 0 when the reference found none
    QList<QByteArray> frameSha; // SHA-256 (hex) of each frame's 8-bit RGBA pixels
    bool Decodable() const;
};

// Every row, by file; empty when the corpus is missing (ORBIPIX_REQUIRE_CORPUS says so).
std::map<QString, TCorpusReference> CorpusReferences();

// The SHA-256 in hex of pixels, as REFERENCE.tsv gives them.
QByteArray Sha256Hex(const std::vector<uint8_t>& bytes);

} // namespace orbipix::test
