// Saves of the tool run as a child process under a file-size limit, as `prlimit --fsize` runs
// them: each fails with a message, leaves no temporary file and keeps the old file byte for
// byte, instead of being ended by the signal the limit raises.
#include <iostream>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/io/core/imagoio_registry.h"
#include "pam.h"

namespace orbipix::tool {
namespace {

constexpr rlim_t kLimit = 4096;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct TLimitedRun {
    int code;
    QProcess::ExitStatus status;
    QByteArray err;
};

TLimitedRun RunToolLimited(const QStringList& arguments, rlim_t limit) {
    QProcess tool;
    tool.setChildProcessModifier([limit] {
        rlimit r{};
        ::getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &r);
    });
    tool.start(QStringLiteral(ORBIPIX_TOOL_PATH), arguments);
    tool.waitForFinished(120000);
    return {tool.exitCode(), tool.exitStatus(), tool.readAllStandardError()};
}

TEST(SavesUnderAFileSizeLimit, EveryWriterFailsWithAMessageAndKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Noise, so that every format, 1-bit ones included, writes more than the limit.
    TIEBitmap image;
    image.Allocate(256, 256, ie24RGB);
    QRandomGenerator noise(7);
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x)
            image.Row<TRGB>(y)[x] = TRGB{uint8_t(noise.bounded(256)), uint8_t(noise.bounded(256)),
                                         uint8_t(noise.bounded(256))};
    const QString in = dir.filePath(QStringLiteral("in.pam"));
    QString error;
    ASSERT_TRUE(WritePam(in, image, error)) << error.toStdString();
    const QByteArray old(1000, 'o');

    QList<QStringList> runs;
    for (const TIOFormatEntry& entry : FileFormatEntries()) {
        const QString ext = entry.Extensions.section(QLatin1Char(';'), 0, 0).toLower();
        if (entry.CanWrite() && !ext.isEmpty())
            runs << QStringList{QStringLiteral("encode"), in, QStringLiteral("old.") + ext};
    }
    ASSERT_GE(runs.size(), 10);
    // The PAM writer of the tool itself.
    runs << QStringList{QStringLiteral("convert"), in, QStringLiteral("old.pam"),
                        QStringLiteral("ie24RGB")};

    QStringList tried;
    for (QStringList arguments : runs) {
        const QString name = arguments[2];
        SCOPED_TRACE(name.toStdString());
        const QString out = dir.filePath(name);
        arguments[2] = out;
        // Formats whose writer needs more than a plain RGB picture are left to their own tests.
        if (RunToolLimited(arguments, RLIM_INFINITY).code != 0)
            continue;
        tried << name;
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
        file.close();
        const TLimitedRun run = RunToolLimited(arguments, kLimit);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.code, 1);
        EXPECT_FALSE(run.err.trimmed().isEmpty());
        EXPECT_EQ(ReadAll(out), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("in.pam"), name}));
        QFile::remove(out);
    }
    std::cout << "writers tried: " << tried.join(QLatin1Char(' ')).toStdString() << std::endl;
    EXPECT_GE(tried.size(), 10);
}

} // namespace
} // namespace orbipix::tool
