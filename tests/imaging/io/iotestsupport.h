// Helpers of the IO tests: running the independent tools (ImageMagick, libtiff's tools) on
// files made at test time, and reading whole files.
#pragma once

#include <cstdint>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace orbipix::test {

// The ImageMagick command line program, empty when it is not installed.
inline QString ImageMagick() {
    for (const char* name : {"magick", "convert"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Runs a program; true when it exits with 0. Its standard output goes to output when given.
inline bool RunTool(const QString& program, const QStringList& arguments,
                    QByteArray* output = nullptr) {
    if (program.isEmpty())
        return false;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return false;
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline std::vector<uint8_t> ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace orbipix::test
