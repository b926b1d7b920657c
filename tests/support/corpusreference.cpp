#include "support/corpusreference.h"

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

QByteArray Sha256Hex(const std::vector<uint8_t>& bytes) {
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex();
}

} // namespace orbipix::test
