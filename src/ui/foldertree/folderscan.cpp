/*
 * Reads folders for a tree: sorted lists of sub-folders, a quick test whether any exist, and the
 * starting places. A worker thread takes jobs from two queues, listings ahead of probes, and
 * passes results to the two callbacks on its own thread. The queues and flags are shared under one
 * mutex, which is released while the disk is read or a callback runs, so that callers can queue
 * more work meanwhile.
 */
#include "ui/foldertree/folderscan.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace orbipix {

namespace {

QDir::Filters FolderFilter(bool showHidden) {
    QDir::Filters filter = QDir::Dirs | QDir::NoDotAndDotDot;
    if (showHidden)
        filter |= QDir::Hidden;
    return filter;
}

} // namespace

// Walks both names side by side and returns -1, 0 or 1. Digit runs are compared by length and then
// digit by digit, so no number is converted and long runs cannot overflow: for "img9" and "img10"
// the runs have 1 and 2 digits, which gives -1.
int CompareNatural(const QString& a, const QString& b) {
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Leading zeros are skipped, so "007" and "7" count as equal.
            int si = i, sj = j;
            while (si < a.size() && a[si] == QLatin1Char('0'))
                ++si;
            while (sj < b.size() && b[sj] == QLatin1Char('0'))
                ++sj;
            int ei = si, ej = sj;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name ran out, so the one with less left comes first: "Photos" before "Photos 2".
    return (a.size() - i) == (b.size() - j) ? 0 : (a.size() - i < b.size() - j ? -1 : 1);
}

std::vector<TFolderEntry> ListSubfolders(const QString& folder, bool showHidden) {
    std::vector<TFolderEntry> entries;
    if (folder.isEmpty())
        return entries;
    QDirIterator it(folder, FolderFilter(showHidden));
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        entries.push_back({name, it.filePath(), name.startsWith(QLatin1Char('.'))});
    }
    std::sort(entries.begin(), entries.end(), [](const TFolderEntry& a, const TFolderEntry& b) {
        // Names such as "a1" and "A01" compare equal; the exact text then decides, which keeps
        // their order the same on every listing.
        const int c = CompareNatural(a.Name, b.Name);
        return c != 0 ? c < 0 : a.Name < b.Name;
    });
    return entries;
}

bool HasSubfolders(const QString& folder, bool showHidden) {
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isReadable())
        return true;
    QDirIterator it(folder, FolderFilter(showHidden));
    // The first match settles it, without listing or sorting the rest.
    return it.hasNext();
}

std::vector<TFolderPlace> DefaultFolderPlaces() {
    std::vector<TFolderPlace> places;
    const QString home = QDir::homePath();
    places.push_back({QDir(home).dirName().isEmpty() ? home : QDir(home).dirName(), home});
    const QStandardPaths::StandardLocation own[] = {
        QStandardPaths::DesktopLocation,  QStandardPaths::DocumentsLocation,
        QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation,
        QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation};
    for (const auto location : own) {
        const QString path = QDir::cleanPath(QStandardPaths::writableLocation(location));
        if (path.isEmpty() || path == QDir::cleanPath(home) || !QFileInfo(path).isDir())
            continue;
        // Two locations can be set to the same folder, which is then shown once.
        if (std::any_of(places.begin(), places.end(),
                        [&](const TFolderPlace& p) { return p.Path == path; }))
            continue;
        places.push_back({QStandardPaths::displayName(location), path});
    }
    places.push_back({QStringLiteral("File System"), QStringLiteral("/")});
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (!volume.isValid() || !volume.isReady() || root == QLatin1String("/"))
            continue;
        // Only what a user mounts: removable media and other disks, not the system's own.
        if (!root.startsWith(QLatin1String("/media/")) &&
            !root.startsWith(QLatin1String("/run/media/")) &&
            !root.startsWith(QLatin1String("/mnt/")))
            continue;
        const QString name = volume.displayName().isEmpty() ? root : volume.displayName();
        places.push_back({name, root});
    }
    return places;
}

// thread_ is the last member declared, so the lock, the queues and the flags exist before Run
// starts using them.
TFolderScanWorker::TFolderScanWorker(TListResult listed, TProbeResult probed)
    : listed_(std::move(listed)), probed_(std::move(probed)), thread_([this] { Run(); }) {}

TFolderScanWorker::~TFolderScanWorker() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock, so that Run cannot miss it between testing its condition and going
        // to sleep. The join comes after the lock is released, because Run must take it to wake
        // up.
        stop_ = true;
        lists_.clear();
        probes_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void TFolderScanWorker::List(uint64_t node, const QString& path, bool showHidden) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        lists_.push_back({node, path, showHidden});
    }
    wake_.notify_all();
}

void TFolderScanWorker::Probe(uint64_t node, const QString& path, bool showHidden) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        probes_.push_back({node, path, showHidden});
    }
    wake_.notify_all();
}

// With probes queued for 1, 2, 3, 4 and nodes 4, 2 the queue becomes 4, 2, 1, 3. Nodes without a
// queued probe are skipped.
void TFolderScanWorker::Prioritise(const std::vector<uint64_t>& nodes) {
    std::lock_guard<std::mutex> hold(lock_);
    std::deque<TJob> first;
    for (const uint64_t node : nodes) {
        const auto it = std::find_if(probes_.begin(), probes_.end(),
                                     [&](const TJob& j) { return j.Node == node; });
        if (it != probes_.end()) {
            first.push_back(*it);
            probes_.erase(it);
        }
    }
    probes_.insert(probes_.begin(), first.begin(), first.end());
}

// A job already taken by Run is no longer in the queues, so its result can still arrive after
// this.
void TFolderScanWorker::Forget(uint64_t node) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto same = [&](const TJob& j) { return j.Node == node; };
    lists_.erase(std::remove_if(lists_.begin(), lists_.end(), same), lists_.end());
    probes_.erase(std::remove_if(probes_.begin(), probes_.end(), same), probes_.end());
}

void TFolderScanWorker::ForgetAll() {
    std::lock_guard<std::mutex> hold(lock_);
    lists_.clear();
    probes_.clear();
}

void TFolderScanWorker::SetPaused(bool paused) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        paused_ = paused;
    }
    wake_.notify_all();
}

bool TFolderScanWorker::Idle() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Probes held back by the pause do not count as work.
    return !busy_ && lists_.empty() && (probes_.empty() || paused_);
}

void TFolderScanWorker::Run() {
    // Touched by the worker thread alone, so it needs no lock.
    std::vector<std::pair<uint64_t, bool>> answers;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] {
            // Collected answers also keep the thread awake, so that a part-filled batch goes out
            // when probing is paused in between.
            return stop_ || !lists_.empty() || (!paused_ && !probes_.empty()) || !answers.empty();
        });
        if (stop_)
            return;
        if (!lists_.empty()) {
            const TJob job = lists_.front();
            lists_.pop_front();
            busy_ = true;
            hold.unlock();
            auto entries = ListSubfolders(job.Path, job.ShowHidden);
            listed_(job.Node, std::move(entries));
            hold.lock();
            busy_ = false;
            continue;
        }
        if (!paused_ && !probes_.empty()) {
            const TJob job = probes_.front();
            probes_.pop_front();
            busy_ = true;
            hold.unlock();
            answers.emplace_back(job.Node, HasSubfolders(job.Path, job.ShowHidden));
            hold.lock();
            busy_ = false;
            // Collecting goes on up to ten answers; an empty probe queue or a waiting listing
            // sends the batch out earlier.
            if (answers.size() < 10 && !probes_.empty() && lists_.empty())
                continue;
        }
        if (!answers.empty()) {
            auto batch = std::move(answers);
            // A moved-from vector has no guaranteed content, so it is emptied explicitly.
            answers.clear();
            busy_ = true;
            hold.unlock();
            probed_(std::move(batch));
            hold.lock();
            busy_ = false;
        }
    }
}

} // namespace orbipix
