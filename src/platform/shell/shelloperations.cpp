#include "platform/shell/shelloperations.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "common/filesave.h"
#include "common/widefiles.h"
#include "platform/shell/trash.h"

namespace orbipix {
namespace {

namespace fs = std::filesystem;

// Names keep every byte, also those that are not UTF-8.
fs::path ToPath(const QString& path) {
    return fs::path(EncodeFileName(path).toStdString());
}

QString FromPath(const fs::path& path) {
    return DecodeFileName(QByteArray::fromStdString(path.native()));
}

std::mutex& QuestionsMutex() {
    static std::mutex m;
    return m;
}

TShellQuestions& InstalledQuestions() {
    static TShellQuestions questions;
    return questions;
}

// The give-up test of the calling worker's operations (null on other threads), and where they
// tell how far a file's copy is.
thread_local const std::function<bool()>* tGiveUp = nullptr;
thread_local const std::function<void(int64_t, int64_t)>* tProgress = nullptr;

bool GivingUp() {
    return tGiveUp && *tGiveUp && (*tGiveUp)();
}

// Questions show windows, which live on the application's thread: an operation on a worker asks
// there and waits for the answer, or gives up (declining) when its worker is told to stop. The
// question holds copies of what it needs: a worker that gave up may be gone when it runs.
template <typename T>
T AskOnWindowThread(std::function<T()> ask, T declined) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return ask();
    struct TState {
        std::mutex Lock;
        std::condition_variable Answered;
        bool Done = false;
        bool Abandoned = false;
        T Answer;
    };
    auto state = std::make_shared<TState>();
    state->Answer = declined;
    QMetaObject::invokeMethod(
        app,
        [state, ask] {
            {
                std::lock_guard lock(state->Lock);
                if (state->Abandoned)
                    return;
            }
            const T answer = ask();
            {
                std::lock_guard lock(state->Lock);
                state->Answer = answer;
                state->Done = true;
            }
            state->Answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(state->Lock);
    while (!state->Done) {
        if (GivingUp()) {
            state->Abandoned = true;
            return declined;
        }
        state->Answered.wait_for(lock, std::chrono::milliseconds(50));
    }
    return state->Answer;
}

bool ConfirmDelete(QWidget* owner, const QString& path, bool toTrash) {
    std::function<bool(QWidget*, const QString&, bool)> ask;
    {
        std::lock_guard lock(QuestionsMutex());
        ask = InstalledQuestions().ConfirmDelete;
    }
    // Without a dialog in place nobody can agree, so nothing is deleted.
    if (!ask)
        return false;
    return AskOnWindowThread<bool>([=] { return ask(owner, path, toTrash); }, false);
}

TShellConflictAnswer ConfirmReplace(QWidget* owner, const QString& source, const QString& target) {
    std::function<TShellConflictAnswer(QWidget*, const QString&, const QString&)> ask;
    {
        std::lock_guard lock(QuestionsMutex());
        ask = InstalledQuestions().ConfirmReplace;
    }
    if (!ask)
        return scaCancel;
    return AskOnWindowThread<TShellConflictAnswer>([=] { return ask(owner, source, target); },
                                                   scaCancel);
}

// rename(2) that never replaces an existing item.
bool RenameNoReplace(const fs::path& from, const fs::path& to, std::error_code& ec) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        ec.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    // The file system cannot refuse by itself: check first.
    if (fs::exists(fs::symlink_status(to, ec))) {
        ec = std::make_error_code(std::errc::file_exists);
        return false;
    }
    fs::rename(from, to, ec);
    return !ec;
}

// "name - Copy.ext", then "name - Copy (2).ext" and on, whichever is free in the folder.
fs::path FreeCopyName(const fs::path& folder, const fs::path& name, bool isFolder) {
    const QString text = FromPath(name);
    const qsizetype dot = isFolder ? -1 : text.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? text.left(dot) : text;
    const QString ext = dot > 0 ? text.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString suffix =
            n == 1 ? QStringLiteral(" - Copy") : QStringLiteral(" - Copy (%1)").arg(n);
        const fs::path candidate = folder / ToPath(base + suffix + ext);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

class TTransfer {
public:
    TTransfer(QWidget* owner, uint32_t flags, bool move)
        : owner_(owner), flags_(flags), move_(move) {}

    // Copies or moves source to target; true when all of it arrived (and, moving, left).
    bool Run(const fs::path& source, const fs::path& target) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(source, ec);
        if (ec || !fs::exists(st) || cancelled_)
            return false;
        const fs::file_status tt = fs::symlink_status(target, ec);
        const bool targetExists = fs::exists(tt);
        if (fs::is_directory(st))
            return RunFolder(source, target, st, targetExists && fs::is_directory(tt),
                             targetExists);
        if (targetExists) {
            if (fs::is_directory(tt) || !MayReplace(source, target))
                return false;
        }
        if (move_) {
            if (targetExists)
                fs::rename(source, target, ec);
            else
                RenameNoReplace(source, target, ec);
            if (!ec)
                return true;
            // Only another file system needs a copy; anything else is a real failure.
            if (ec != std::errc::cross_device_link)
                return false;
        }
        if (!CopyItem(source, target, st, fs::is_symlink(tt))) {
            // A worker told to stop leaves the item as it was: that is the user's choice.
            if (GivingUp())
                aborted_ = cancelled_ = true;
            return false;
        }
        if (move_) {
            fs::remove(source, ec);
            return !ec;
        }
        return true;
    }

    bool Aborted() const { return aborted_; }

private:
    bool RunFolder(const fs::path& source, const fs::path& target, fs::file_status st,
                   bool targetIsFolder, bool targetExists) {
        std::error_code ec;
        if (targetExists && !targetIsFolder)
            return false;
        if (move_ && !targetExists) {
            RenameNoReplace(source, target, ec);
            if (!ec)
                return true;
            if (ec != std::errc::cross_device_link)
                return false;
        }
        if (!targetExists && !fs::create_directory(target, source, ec))
            return false;
        bool all = true;
        for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
            all = Run(it->path(), target / it->path().filename()) && all;
            if (cancelled_)
                return false;
        }
        if (ec)
            return false;
        if (move_ && all) {
            // Every child has left; the folder itself goes last.
            fs::remove(source, ec);
            return !ec;
        }
        return all;
    }

    bool MayReplace(const fs::path& source, const fs::path& target) {
        if ((flags_ & FOF_NOCONFIRMATION) || replaceAll_)
            return true;
        switch (ConfirmReplace(owner_, FromPath(source), FromPath(target))) {
        case scaReplace:
            return true;
        case scaReplaceAll:
            replaceAll_ = true;
            return true;
        case scaSkip:
            aborted_ = true;
            return false;
        case scaCancel:
            aborted_ = true;
            cancelled_ = true;
            return false;
        }
        return false;
    }

    // Copies one file or link; the target is replaced whole or not at all.
    static bool CopyItem(const fs::path& source, const fs::path& target, fs::file_status st,
                         bool targetIsLink) {
        std::error_code ec;
        if (fs::is_symlink(st)) {
            const fs::path link = fs::read_symlink(source, ec);
            if (ec)
                return false;
            if (targetIsLink)
                fs::remove(target, ec);
            fs::create_symlink(link, target, ec);
            return !ec;
        }
        if (!fs::is_regular_file(st))
            return false;
        // A link at the target is replaced, not written through.
        if (targetIsLink && !fs::remove(target, ec))
            return false;
        // Opened by its bytes: QFile would lose those of a name that is not UTF-8.
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        QFile in;
        if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
        // Every write, the fsync and the close are checked before the copy takes the name: a move
        // removes its source after this, so a copy cut short by a full disk must not pass.
        TWholeFileWriter out(FromPath(target), static_cast<int>(st.permissions()));
        QByteArray chunk;
        const int64_t total = in.size();
        int64_t copied = 0;
        // A worker told to stop stops between chunks; the target is left as it was.
        while (!GivingUp() && !(chunk = in.read(1 << 20)).isEmpty()) {
            if (!out.Write(chunk.constData(), chunk.size()))
                return false;
            copied += chunk.size();
            if (tProgress && *tProgress)
                (*tProgress)(copied, total);
        }
        if (GivingUp())
            return false;
        if (in.error() != QFileDevice::NoError || !out.Commit())
            return false;
        fs::permissions(target, st.permissions(), ec);
        fs::last_write_time(target, fs::last_write_time(source, ec), ec);
        return true;
    }

    QWidget* owner_;
    uint32_t flags_;
    bool move_;
    bool replaceAll_ = false;
    bool aborted_ = false;
    bool cancelled_ = false;
};

TShellResult CopyOrMove(QWidget* owner, const QString& source, const QString& destinationFolder,
                        uint32_t flags, bool move) {
    std::error_code ec;
    const fs::path from = fs::absolute(ToPath(source), ec).lexically_normal();
    const fs::path folder = fs::absolute(ToPath(destinationFolder), ec).lexically_normal();
    fs::path name = from.filename();
    if (name.empty())
        name = from.parent_path().filename();
    const fs::path src = from.filename().empty() ? from.parent_path() : from;
    const fs::file_status st = fs::symlink_status(src, ec);
    if (!fs::exists(st) || !fs::is_directory(fs::status(folder, ec)))
        return {};
    fs::path target = folder / name;
    const bool isFolder = fs::is_directory(st);
    if (fs::equivalent(src, target, ec)) {
        if (move)
            return {true, false};
        target = FreeCopyName(folder, name, isFolder);
    } else if (isFolder) {
        // A folder cannot go into itself or below itself.
        const QString s = FromPath(src) + QLatin1Char('/');
        if ((FromPath(folder) + QLatin1Char('/')).startsWith(s))
            return {};
    }
    TTransfer transfer(owner, flags, move);
    const bool done = transfer.Run(src, target);
    return {done, transfer.Aborted()};
}

} // namespace

TShellWorkerScope::TShellWorkerScope(std::function<bool()> giveUp,
                                     std::function<void(int64_t, int64_t)> progress)
    : giveUp_(std::move(giveUp)), progress_(std::move(progress)), previous_(tGiveUp),
      previousProgress_(tProgress) {
    tGiveUp = &giveUp_;
    tProgress = &progress_;
}

TShellWorkerScope::~TShellWorkerScope() {
    tGiveUp = previous_;
    tProgress = previousProgress_;
}

TShellQuestions SetShellQuestions(TShellQuestions questions) {
    std::lock_guard lock(QuestionsMutex());
    std::swap(questions, InstalledQuestions());
    return questions;
}

TShellResult ShellDelete(QWidget* owner, const QString& path, uint32_t flags) {
    std::error_code ec;
    const fs::path p = ToPath(path);
    const fs::file_status st = fs::symlink_status(p, ec);
    if (path.isEmpty() || !fs::exists(st))
        return {};
    const bool toTrash = flags & FOF_ALLOWUNDO;
    if (!(flags & FOF_NOCONFIRMATION) && !ConfirmDelete(owner, path, toTrash))
        return {false, true};
    // A file the trash cannot take stays where it is, rather than being deleted for good.
    if (toTrash)
        return {MoveToTrash(path), false};
    if (fs::is_directory(st))
        fs::remove_all(p, ec);
    else
        fs::remove(p, ec);
    return {!ec, false};
}

TShellResult ShellCopy(QWidget* owner, const QString& source, const QString& destinationFolder,
                       uint32_t flags) {
    return CopyOrMove(owner, source, destinationFolder, flags, false);
}

TShellResult ShellMove(QWidget* owner, const QString& source, const QString& destinationFolder,
                       uint32_t flags) {
    return CopyOrMove(owner, source, destinationFolder, flags, true);
}

TShellResult ShellRename(QWidget* owner, const QString& from, const QString& to) {
    if (from.isEmpty() || to.isEmpty())
        return {};
    std::error_code ec;
    RenameNoReplace(ToPath(from), ToPath(to), ec);
    return {!ec, false};
}

} // namespace orbipix
