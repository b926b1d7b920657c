/*
 * Locates the shared test corpus and inspects which libraries a built binary needs. The corpus
 * paths all derive from one folder, where a non-empty environment variable wins over the path
 * compiled in.
 */
#include "support/testsupport.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace orbipix::test {

QString SharedDir() {
    const QString fromEnv = qEnvironmentVariable("ORBIPIX_SHARED_DIR");
    return QDir::cleanPath(fromEnv.isEmpty() ? QStringLiteral(ORBIPIX_SHARED_DIR) : fromEnv);
}

QString CorpusDir() {
    return SharedDir() + QStringLiteral("/corpus");
}

QString CorpusMissing() {
    const QString reference = CorpusDir() + QStringLiteral("/REFERENCE.tsv");
    if (QFileInfo(reference).isFile())
        return {};
    return QStringLiteral("the corpus is missing: no %1 (set ORBIPIX_SHARED_DIR, or configure "
                          "with -DORBIPIX_SHARED_DIR=, to the shared folder that holds corpus/)")
        .arg(reference);
}

std::optional<QStringList> NeededLibraries(const QString& binary) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
    // waitForFinished also returns false when readelf could not be started, so that case gives
    // nullopt, while a binary that needs no libraries gives an empty list.
    if (!readelf.waitForFinished(60000) || readelf.exitCode() != 0)
        return std::nullopt;
    // Lines such as " 0x... (NEEDED)  Shared library: [libQt6Core.so.6]".
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)[^\\[]*\\[([^\\]]+)\\]"));
    QStringList names;
    const QString text = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    for (auto it = needed.globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

bool NamesLibrary(const QStringList& needed, const char* prefix) {
    // A plain, case-sensitive prefix: "libQt6Qml" also matches "libQt6QmlModels.so.6", so add
    // ".so" to the prefix to mean one library.
    const QLatin1String start(prefix);
    return std::any_of(needed.begin(), needed.end(),
                       [&](const QString& name) { return name.startsWith(start); });
}

} // namespace orbipix::test
