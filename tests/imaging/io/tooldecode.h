// Decoding through orbipix-tool, which the corpus tests hold against the IO component: the tool
// must read every file the way the viewer does.
#pragma once

#include <cstdint>
#include <vector>

#include <QFile>
#include <QString>
#include <QTextStream>

#include "toolframe.h"

namespace orbipix::test {

struct TToolDecode {
    bool loaded = false;
    std::vector<uint8_t> rgba; // the pixels of the PAM file the tool wrote
    QString error;             // what the tool said when it failed
};

// The first image of the file through `orbipix-tool decode`, written to the PAM file `pam`.
inline TToolDecode DecodeWithTool(const QString& path, const QString& pam) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    TToolDecode o;
    o.loaded = tool::RunTool({QStringLiteral("decode"), path, pam}, outStream, errStream) == 0;
    errStream.flush();
    o.error = err.trimmed();
    if (!o.loaded)
        return o;
    QFile f(pam);
    if (!f.open(QIODevice::ReadOnly)) {
        o.loaded = false;
        o.error = QStringLiteral("the tool's output cannot be read: ") + f.errorString();
        return o;
    }
    const QByteArray bytes = f.readAll();
    const QByteArray end = "ENDHDR\n";
    const qsizetype at = bytes.indexOf(end);
    if (at >= 0)
        o.rgba.assign(bytes.begin() + at + end.size(), bytes.end());
    return o;
}

} // namespace orbipix::test
