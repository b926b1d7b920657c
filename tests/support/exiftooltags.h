// exiftool's listing of a file's metadata as lines, for comparing a file's tags before and after
// the program wrote it.
#pragma once

#include <string>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace orbipix::test {

// One "[group] tag : value" line per tag with raw numbers, the file system's and exiftool's own
// facts left out; empty when exiftool is missing.
inline QStringList ExifToolTags(const QString& path) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        return {};
    QProcess process;
    process.start(exiftool,
                  {QStringLiteral("-a"), QStringLiteral("-G1"), QStringLiteral("-n"),
                   QStringLiteral("-s"), QStringLiteral("-sep"), QStringLiteral(","),
                   QStringLiteral("-x"), QStringLiteral("System:all"), QStringLiteral("-x"),
                   QStringLiteral("File:all"), QStringLiteral("-x"), QStringLiteral("ExifTool:all"),
                   QStringLiteral("-x"), QStringLiteral("Composite:all"), path});
    process.waitForFinished(120000);
    QStringList lines;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line).simplified();
    return lines;
}

// The lines that contain none of the names.
inline QStringList TagsWithout(QStringList tags, const QStringList& names) {
    tags.removeIf([&](const QString& line) {
        for (const QString& n : names)
            if (line.contains(n))
                return true;
        return false;
    });
    return tags;
}

// The lines only one of the two listings has ("- " only in a, "+ " only in b): empty when they
// agree, readable when they do not.
inline std::string TagDifference(const QStringList& a, const QStringList& b) {
    std::string out;
    for (const QString& l : a)
        if (!b.contains(l))
            out += "- " + l.toStdString() + "\n";
    for (const QString& l : b)
        if (!a.contains(l))
            out += "+ " + l.toStdString() + "\n";
    return out;
}

} // namespace orbipix::test
