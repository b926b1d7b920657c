#include "support/testsupport.h"

#include <QDir>

namespace orbipix::test {

QString SharedDir() {
    const QString fromEnv = qEnvironmentVariable("ORBIPIX_SHARED_DIR");
    return QDir::cleanPath(fromEnv.isEmpty() ? QStringLiteral(ORBIPIX_SHARED_DIR) : fromEnv);
}

QString CorpusDir() {
    return SharedDir() + QStringLiteral("/corpus");
}

} // namespace orbipix::test
