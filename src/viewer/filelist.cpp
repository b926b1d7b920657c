/*
 * Scans a folder for images in logical name order and holds the result as a list indexed by path.
 * The scan makes two passes: directory entries are filtered by name and extension and sorted, then
 * size and time are read for the ones that still lack them. Between the passes the sorted names go
 * to an optional callback, so a caller can show them early. The list does no sorting of its own;
 * it keeps the order it is given, and its vector and hash must change together.
 */
#include "viewer/filelist.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/widefiles.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

std::vector<QString> SupportedExtensionList() {
    return ReadableExtensions();
}

QSet<QString> SupportedExtensions() {
    const std::vector<QString> list = SupportedExtensionList();
    return QSet<QString>(list.begin(), list.end());
}

namespace {

bool IsDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

QChar Folded(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return QChar(u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u);
    return c.toCaseFolded();
}

// Compares the digit runs starting at i and j by value and moves past them.
int CompareNumberRuns(const QString& a, qsizetype& i, const QString& b, qsizetype& j) {
    // Leading zeros are dropped but the last digit stays, so "000" still compares as "0" and "007"
    // equals "7" here.
    while (i < a.size() && a.at(i) == QLatin1Char('0') && i + 1 < a.size() && IsDigit(a.at(i + 1)))
        ++i;
    while (j < b.size() && b.at(j) == QLatin1Char('0') && j + 1 < b.size() && IsDigit(b.at(j + 1)))
        ++j;
    qsizetype ei = i, ej = j;
    while (ei < a.size() && IsDigit(a.at(ei)))
        ++ei;
    while (ej < b.size() && IsDigit(b.at(ej)))
        ++ej;
    int result = 0;
    // With the zeros gone a longer run is a larger number, so nothing is converted and long runs
    // cannot overflow: "12" beats "9" by length alone.
    if (ei - i != ej - j)
        result = ei - i < ej - j ? -1 : 1;
    else
        for (qsizetype k = 0; k < ei - i && result == 0; ++k)
            if (a.at(i + k) != b.at(j + k))
                result = a.at(i + k) < b.at(j + k) ? -1 : 1;
    i = ei;
    j = ej;
    return result;
}

// The extension of a name on disk, upper-cased in ASCII only, as the list compares it.
QString UpperExtension(const char* name) {
    // The length includes the dot, so at most seven characters may follow it. An empty result
    // makes the scan skip the name.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || std::strlen(dot) > 8)
        return {};
    QString ext;
    for (const char* p = dot; *p != '\0'; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if ((unsigned char)c >= 0x80)
            return {};
        ext += QLatin1Char(c);
    }
    return ext;
}

} // namespace

int CompareLogical(const QString& a, const QString& b) {
    // Paths of one folder share a long prefix: skip what is identical, backing up to the start
    // of a digit run that the first difference cuts.
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    qsizetype start = 0;
    while (start < n && pa[start] == pb[start])
        ++start;
    // Without this step "img100" and "img12" would be compared from "00" and "2", putting 100
    // first. Going back to the 1 compares 100 with 12.
    while (start > 0 && IsDigit(pa[start - 1]))
        --start;
    qsizetype i = start, j = start;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a.at(i)) && IsDigit(b.at(j))) {
            if (const int r = CompareNumberRuns(a, i, b, j); r != 0)
                return r;
            continue;
        }
        const QChar ca = Folded(a.at(i)), cb = Folded(b.at(j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // The text that ends first sorts first, so "a" comes before "a1".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Reached by pairs such as "A1" and "a01". Zero is returned only for identical strings.
    return a.compare(b);
}

int CompareFileInfoPaths(const TMyFileInfo& a, const TMyFileInfo& b) {
    return CompareLogical(a.Path, b.Path);
}

TFolderScan ScanFolderImages(const QString& folder, bool showHidden,
                             const QSet<QString>& extensions, const std::atomic<bool>* abort,
                             const std::function<void(const std::vector<TMyFileInfo>&)>& named) {
    TFolderScan scan;
    const QByteArray encoded = EncodeFileName(folder);
    DIR* dir = encoded.isEmpty() ? nullptr : ::opendir(encoded.constData());
    if (dir == nullptr) {
        scan.ReadError = errno != 0 ? errno : ENOENT;
        return scan;
    }
    // Closes the directory on each return below. The descriptor from dirfd belongs to it and must
    // not be closed separately.
    struct TDirCloser {
        DIR* dir;
        ~TDirCloser() { ::closedir(dir); }
    } closer{dir};
    const int fd = ::dirfd(dir);
    const auto stopped = [abort] {
        return abort != nullptr && abort->load(std::memory_order_relaxed);
    };
    // The names first, in their order; the facts of each file after that.
    struct TFound {
        TMyFileInfo info;
        QByteArray name;
        bool stated = false;
    };
    // Looks the name up relative to the open directory and follows links, so a link to a regular
    // file counts as one. On failure the entry is left unchanged.
    const auto fill = [fd](TFound& f) {
        struct stat st {};
        if (::fstatat(fd, f.name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            return false;
        f.info.Size = int64_t(st.st_size);
        f.info.LastWrite = QDateTime::fromMSecsSinceEpoch(int64_t(st.st_mtim.tv_sec) * 1000 +
                                                          st.st_mtim.tv_nsec / 1000000);
        f.stated = true;
        return true;
    };
    std::vector<TFound> found;
    for (;;) {
        // Stopping in this pass returns no entries, because Entries is filled only by the last
        // loop.
        if (stopped())
            return scan;
        // readdir returns null both at the end and on an error; only an errno cleared before the
        // call tells them apart.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            scan.ReadError = errno;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (!showHidden || name[1] == '\0' || std::strcmp(name, "..") == 0))
            continue;
        // Links and entries of unknown type pass this test and are settled by fill below.
        if (entry->d_type == DT_DIR)
            continue;
        const QString ext = UpperExtension(name);
        if (ext.isEmpty() || !extensions.contains(ext))
            continue;
        TFound f;
        f.name = QByteArray(name);
        // What the folder does not say is a regular file is asked at once, so that the names
        // handed over early are all files.
        if (entry->d_type != DT_REG && !fill(f))
            continue;
        // Plain joining, hence the "/" that folder must end with. The raw bytes stay in name for
        // fstatat.
        f.info.Path = folder + DecodeFileName(f.name);
        found.push_back(std::move(f));
    }
    std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
        return CompareFileInfoPaths(a.info, b.info) < 0;
    });
    // Copies are handed over because found is still needed. Entries that fill already checked
    // carry their size and time here.
    if (named) {
        std::vector<TMyFileInfo> names;
        names.reserve(found.size());
        for (const TFound& f : found)
            names.push_back(f.info);
        named(names);
    }
    scan.Entries.reserve(found.size());
    // A file that has vanished since its name was read is dropped, so the result can be shorter
    // than what named received.
    for (TFound& f : found) {
        if (stopped())
            return scan;
        if (f.stated || fill(f))
            scan.Entries.push_back(std::move(f.info));
    }
    return scan;
}

void TFileList::Clear() {
    entries_.clear();
    index_.clear();
}

void TFileList::Assign(std::vector<TMyFileInfo> entries) {
    entries_ = std::move(entries);
    index_.clear();
    index_.reserve(qsizetype(entries_.size()));
    // If a path occurs twice, the later position wins in the index.
    for (int i = 0; i < int(entries_.size()); ++i)
        index_.insert(entries_[size_t(i)].Path, i);
}

int TFileList::IndexOf(const QString& path) const {
    return index_.value(path, -1);
}

void TFileList::RemoveAt(int index) {
    if (index < 0 || index >= Count())
        return;
    // The index entry goes first, while the path can still be read from the vector. The loop then
    // overwrites the positions that moved: after removing 1, the old 2 is stored as 1.
    index_.remove(entries_[size_t(index)].Path);
    entries_.erase(entries_.begin() + index);
    for (int i = index; i < Count(); ++i)
        index_.insert(entries_[size_t(i)].Path, i);
}

void TFileList::SetFacts(int index, int64_t size, const QDateTime& lastWrite) {
    if (index < 0 || index >= Count())
        return;
    entries_[size_t(index)].Size = size;
    entries_[size_t(index)].LastWrite = lastWrite;
}

// The pointer goes stale once Clear, Assign or RemoveAt changes the vector.
const TMyFileInfo* TFileList::Get(int index) const {
    return index >= 0 && index < Count() ? &entries_[size_t(index)] : nullptr;
}

} // namespace orbipix
