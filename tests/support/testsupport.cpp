#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace orbipix::test
