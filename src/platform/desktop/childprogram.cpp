#include "platform/desktop/childprogram.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orbipix {

namespace {

// Closes a descriptor once it goes out of scope.
struct TFd {
    int Fd = -1;
    ~TFd() { Close(); }
    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
};

// The exit code, or -1 after a signal.
int32_t ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TChildRun RunChildProgram(const QString& program, const QStringList& arguments, QByteArray* output,
                          int32_t timeoutMs, const std::function<bool()>& stopped) {
    TChildRun run;
    if (program.isEmpty())
        return run;
    std::vector<std::string> texts{program.toLocal8Bit().toStdString()};
    for (const QString& a : arguments)
        texts.push_back(a.toLocal8Bit().toStdString());
    std::vector<char*> argv;
    for (std::string& t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    TFd readEnd, writeEnd;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    readEnd.Fd = out[0];
    writeEnd.Fd = out[1];
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return run;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&actions, writeEnd.Fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The program starts with no signal blocked and a broken pipe ending it, whatever this
    // thread blocks or the process ignores.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Close();
    if (spawned != 0)
        return run;
    run.Started = true;
    if (output == nullptr)
        readEnd.Close();

    // The process's end is waited for on a descriptor of its own where the kernel has them, so
    // that a wait ends when the program does; otherwise in steps of the stop check.
    TFd ended;
    ended.Fd = int(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int status = 0;
    bool exited = false, lost = false;
    char buffer[65536];
    const auto readSome = [&] {
        const ssize_t n = ::read(readEnd.Fd, buffer, sizeof buffer);
        if (n > 0)
            output->append(buffer, qsizetype(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            readEnd.Close();
        return n > 0;
    };
    while (!exited && !lost) {
        if (stopped && stopped()) {
            run.Stopped = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            run.TimedOut = true;
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (readEnd.Fd >= 0)
            fds[count++] = {readEnd.Fd, POLLIN, 0};
        if (ended.Fd >= 0)
            fds[count++] = {ended.Fd, POLLIN, 0};
        if (::poll(fds, count, 50) < 0 && errno != EINTR)
            lost = true;
        if (readEnd.Fd >= 0 && fds[0].revents != 0)
            readSome();
        // The program's end, not its output's: a program it started may hold the pipe open.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        exited = done == pid;
        lost = lost || (done < 0 && errno != EINTR);
    }
    if (exited) {
        // What it wrote before it ended.
        if (readEnd.Fd >= 0 && ::fcntl(readEnd.Fd, F_SETFL, O_NONBLOCK) == 0)
            while (readEnd.Fd >= 0 && readSome()) {
            }
        run.Code = ExitCode(status);
        return run;
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

} // namespace orbipix
