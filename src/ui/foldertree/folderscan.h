// The file-system side of the folder tree: listing a folder's sub-folders, asking whether a
// folder has any, the places shown at the top, and the worker thread that does both away from
// the window.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QString>

namespace orbipix {

struct TFolderEntry {
    QString Name;
    QString Path;
    bool Hidden = false;
};

// Names as people read them: letters without regard to case, runs of digits by their value.
int CompareNatural(const QString& a, const QString& b);

// The sub-folders of a folder (links to folders included), in the order people read names
// ("Photos 2" before "Photos 10"); dot-folders only with showHidden. Empty when it cannot be read.
std::vector<TFolderEntry> ListSubfolders(const QString& folder, bool showHidden);
// Whether the folder has a sub-folder that ListSubfolders would list; a folder that cannot be
// read counts as having some (its expand button stays).
bool HasSubfolders(const QString& folder, bool showHidden);

struct TFolderPlace {
    QString Name;
    QString Path;
};
// The tree's top level: the home folder, the user's own folders (desktop, documents, downloads,
// music, pictures, videos) that exist and are not home itself, then the file system's root and
// the mounted volumes that are ready.
std::vector<TFolderPlace> DefaultFolderPlaces();

// One thread that lists folders and answers has-sub-folder questions. Listings go before
// probes; results reach the caller through `post`, which must hand them to the window's thread
// (the worker never touches the tree). A node id of 0 is never used.
class TFolderScanWorker {
public:
    using TListResult = std::function<void(uint64_t node, std::vector<TFolderEntry> entries)>;
    // Answers (node, has sub-folders) in batches: every ten answers and when the queue runs dry.
    using TProbeResult = std::function<void(std::vector<std::pair<uint64_t, bool>> answers)>;

    TFolderScanWorker(TListResult listed, TProbeResult probed);
    // Joins the thread (a probe in a slow folder is waited for).
    ~TFolderScanWorker();
    TFolderScanWorker(const TFolderScanWorker&) = delete;
    TFolderScanWorker& operator=(const TFolderScanWorker&) = delete;

    void List(uint64_t node, const QString& path, bool showHidden);
    void Probe(uint64_t node, const QString& path, bool showHidden);
    // Probes of these nodes go first, in this order.
    void Prioritise(const std::vector<uint64_t>& nodes);
    // Drops what is queued for the node (it was deleted).
    void Forget(uint64_t node);
    void ForgetAll();
    // Stops probing while the tree rebuilds itself.
    void SetPaused(bool paused);
    // Nothing queued and nothing running.
    bool Idle() const;

private:
    struct TJob {
        uint64_t Node;
        QString Path;
        bool ShowHidden;
    };
    void Run();

    TListResult listed_;
    TProbeResult probed_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<TJob> lists_;
    std::deque<TJob> probes_;
    bool paused_ = false;
    bool stop_ = false;
    bool busy_ = false;
    std::thread thread_;
};

} // namespace orbipix
