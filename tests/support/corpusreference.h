// The corpus's reference decodes (corpus/REFERENCE.tsv), as the corpus tests of every format
// compare against them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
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

// Whether the corpus file lies under one of the folders ("bmp/bmpsuite/g/", ...).
bool InFolders(const QString& file, const std::vector<const char*>& folders);

// Corpus folders tested together, as a test of their own.
struct TCorpusGroup {
    const char* name;
    std::vector<const char*> folders;
};

// How far two decodes of one image (8-bit RGBA) may differ.
struct TRGBATolerance {
    int maxColour = 0;              // largest difference of a colour sample
    int maxAlpha = 0;               // largest difference of an alpha sample
    bool transparentColour = false; // the colour of pixels transparent in both is not compared
    int minAgreeing = 100;          // the share of pixels, in per cent, that must keep to the above
};

// Empty when ours and the witness agree within the tolerance, else where they first do not.
std::string CompareRGBA(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& witness,
                        const TRGBATolerance& tolerance);

} // namespace orbipix::test
