// Small hostile files through the IO component as `orbipix-tool decode` reads them: each in a
// child process of its own, with its wall-clock time, its peak memory (the child's maximum
// resident size) and whether it was refused. The aim: every file under 1 MB ends within 10 s
// and 1 GB. The 1000-frame GIF is read at frames 300 and 999, the others at their first image.
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "imaging/io/imagoio.h"
#include "support/hostilefiles.h"

namespace {

using namespace orbipix;

struct TCase {
    const char* name;
    QByteArray bytes;
    int index;
};

// Exit code 0: read, 1: refused.
int DecodeInChild(const QString& path, int index) {
    TImagoIO io;
    io.IOParams().SetImageIndex(index);
    io.LoadFromFile(path);
    return io.AbortFlag() || io.IOParams().FileType == ioUnknown ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<TCase> cases;
    for (const test::THostileFile& f : test::HostileFiles())
        cases.push_back({f.name, f.bytes, 0});
    const QByteArray gif = test::ManyFramesGif(1000);
    cases.push_back({"1000-frames.gif", gif, 300});
    cases.push_back({"1000-frames.gif", gif, 999});
    std::printf("%-24s %8s %6s %10s %10s %s\n", "file", "bytes", "index", "seconds", "peak MB",
                "outcome");
    for (const TCase& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(c.bytes) != c.bytes.size())
            return 1;
        f.close();
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0)
            _exit(DecodeInChild(path, c.index));
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child)
            return 1;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const char* outcome = !WIFEXITED(status)         ? "killed"
                              : WEXITSTATUS(status) == 0 ? "read"
                                                         : "refused";
        std::printf("%-24s %8lld %6d %10.3f %10.1f %s\n", c.name,
                    static_cast<long long>(c.bytes.size()), c.index, seconds,
                    usage.ru_maxrss / 1024.0, outcome);
    }
    return 0;
}
