// The viewer's folder list: the images of one folder in display order, found by their exact
// path. Names are compared by a logical order (digit runs as numbers, letter case ignored) with
// the exact name breaking ties, so names that differ only in case stay two entries in a fixed
// order. Plain values, no threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

namespace orbipix {

// One entry of the list.
struct TMyFileInfo {
    QString Path;
    // The archive item number of a member; 0 for folder files.
    int32_t MemberIndex = 0;
    int64_t Size = 0;
    // Local time of the last write.
    QDateTime LastWrite;
};

// The image extensions the viewer opens and lists, upper case with the dot: those of every
// format the imaging code can read, in the order of the format registry.
std::vector<QString> SupportedExtensionList();
QSet<QString> SupportedExtensions();

// Negative, zero or positive. Digit runs compare by value, other characters case-blind; equal
// texts under that order fall back to the exact comparison.
int CompareLogical(const QString& a, const QString& b);
int CompareFileInfoPaths(const TMyFileInfo& a, const TMyFileInfo& b);

// What a folder scan found. ReadError is set (errno) when the folder could not be read; the
// entries found before a failure are kept.
struct TFolderScan {
    std::vector<TMyFileInfo> Entries;
    int ReadError = 0;
};

// The images of a folder, sorted. folder ends with "/". Hidden files are those whose names start
// with a dot; they are listed only with showHidden. Folders and anything that is not a regular
// file are left out. A scan told to stop through abort ends early with what it found. named is
// given the entries in their order once the names are read, before the size and time of each
// file are (those entries have size 0 and no time).
TFolderScan
ScanFolderImages(const QString& folder, bool showHidden,
                 const QSet<QString>& extensions = SupportedExtensions(),
                 const std::atomic<bool>* abort = nullptr,
                 const std::function<void(const std::vector<TMyFileInfo>&)>& named = {});

// The list shown by the viewer: entries in display order with an exact-path index.
class TFileList {
public:
    void Clear();
    void Assign(std::vector<TMyFileInfo> entries);
    int Count() const { return int(entries_.size()); }
    bool IsEmpty() const { return entries_.empty(); }
    // -1 when the path is not listed.
    int IndexOf(const QString& path) const;
    const TMyFileInfo* Get(int index) const;
    // Drops one entry; the later ones move up.
    void RemoveAt(int index);
    // The entry's file was written again: its size and time as they are now.
    void SetFacts(int index, int64_t size, const QDateTime& lastWrite);

private:
    std::vector<TMyFileInfo> entries_;
    QHash<QString, int> index_;
};

} // namespace orbipix
