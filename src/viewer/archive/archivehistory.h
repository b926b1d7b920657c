// Where each archive was last viewed: the folder node and the image in it, remembered under a key
// made from the archive's name, size and image count, and kept in "QNOXSettings2.db" (UTF-16
// little-endian with its byte-order mark, CR LF lines "key*folder#image", newest first, at most
// 300 lines). The file is replaced whole: a failed write leaves the old one.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "common/programsettings.h"

namespace orbipix {

inline const QString kArchiveHistoryFileName = QStringLiteral("QNOXSettings2.db");
constexpr int32_t kArchiveHistoryMaxLines = 300;

// Key and position, most recent first.
using TArchiveHistoryList = std::vector<std::pair<QByteArray, TZipHistObject>>;

// The digest text of a text's UTF-16 little-endian bytes; empty for an empty text.
QString HistoryDigest(const QString& text);
// "{[" + digests of name + size + count, of size and of count + "]}"; name without its folder.
QByteArray ArchiveHistoryKey(const QString& archiveName, int64_t size, int32_t count);

// The lines of a history file (any byte-order mark; none: 8-bit), the first 300 accepted.
TArchiveHistoryList ParseArchiveHistory(const QByteArray& fileBytes);
// The file's bytes for a list (at most 300 lines).
QByteArray SerializeArchiveHistory(const TArchiveHistoryList& list);

// The history of one run: what the file held when read and what this run recorded.
class TArchiveHistory {
public:
    // folders: where the file is read from (first found) and written to (each).
    void SetFolders(std::vector<QString> folders) { folders_ = std::move(folders); }
    bool Loaded() const { return loaded_; }
    void Read();
    // Records a position for the key; the entry moves to the top.
    void Remember(const QByteArray& key, TZipHistObject position);
    // This run's entry, else the file's, else none.
    std::optional<TZipHistObject> Find(const QByteArray& key) const;
    // Merges this run's entries over the file's (re-reading the file first when other instances
    // may have written it) and writes every folder's copy; false when a copy failed.
    bool Write(bool rereadFirst);
    const TArchiveHistoryList& FileEntries() const { return file_; }
    const TArchiveHistoryList& SessionEntries() const { return session_; }

private:
    std::vector<QString> folders_;
    TArchiveHistoryList file_;
    TArchiveHistoryList session_;
    bool loaded_ = false;
};

} // namespace orbipix
