// Runs another program from a test by fork and exec, and waits for it.
//
// Qt starts a program through clone(CLONE_VM | CLONE_VFORK): the child runs on a stretch of the
// caller's stack, in the caller's memory, until it execs. Under ThreadSanitizer the calls that
// child makes meanwhile (close, dup2, ...) go through the checker's hooks with the calling
// thread's own records, which they alter: later accesses that hold a lock are then reported as
// races. A forked child has memory of its own, and the checker follows fork.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orbipix::test {

// The program's exit code, or -1 when it could not be started or did not exit normally. Its
// standard output goes to output when given; its standard error is dropped.
inline int RunChild(const QString& program, const QStringList& arguments,
                    QByteArray* output = nullptr) {
    if (program.isEmpty())
        return -1;
    // Everything the child needs is made before the fork: after it, the child only execs.
    std::vector<std::string> texts{program.toLocal8Bit().toStdString()};
    for (const QString& a : arguments)
        texts.push_back(a.toLocal8Bit().toStdString());
    std::vector<char*> argv;
    for (std::string& t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (null >= 0)
        ::close(null);
    if (pid < 0) {
        ::close(out[0]);
        return -1;
    }
    QByteArray read;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            read.append(buffer, qsizetype(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output != nullptr)
        *output = read;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace orbipix::test
