/*
 * Turns an archive's name, size and count into a text key and keeps the last viewed position under
 * it in a small file. Read fills file_ from disk, Remember collects this run's positions in
 * session_, Find asks session_ before file_, and Write merges session_ into file_ and saves the
 * result. Both lists run from newest to oldest, so the line limit drops the oldest. Nothing
 * reaches the disk until Write is called.
 */
#include "viewer/archive/archivehistory.h"

#include <algorithm>

#include <QFile>
#include <QStringDecoder>

#include "common/filesave.h"

namespace orbipix {

QString HistoryDigest(const QString& text) {
    if (text.isEmpty())
        return {};
    uint64_t sumWeighted = 0, sum = 0;
    uint32_t x1 = 0, x2 = 0;
    uint64_t i = 0;
    // Zero bytes add nothing but still advance i, so a byte's place counts. "AB" is the bytes 65,
    // 0, 66, 0: sumWeighted = 65 + 3 * 66 = 263, sum = 131, x1 = 65 ^ 68 = 5, x2 = 132, and the
    // result is "263-291", from 131 + 5 * 32.
    const auto add = [&](uint32_t b) {
        if (b != 0) {
            sumWeighted += (i + 1) * b;
            sum += b;
            x1 ^= uint32_t(b + i);
            x2 ^= uint32_t((b * i) & 4095);
        }
        ++i;
    };
    for (const QChar c : text) {
        add(c.unicode() & 0xFF);
        add(c.unicode() >> 8);
    }
    return QString::number(sumWeighted) + QLatin1Char('-') +
           QString::number(sum + uint64_t(x1 % 100) * uint64_t(x2 % 100));
}

QByteArray ArchiveHistoryKey(const QString& archiveName, int64_t size, int32_t count) {
    const QString s = QString::number(size), n = QString::number(count);
    // Digests hold only digits and '-', so the key can contain neither the "]}*" nor the '#' that
    // ParseArchiveHistory splits at.
    return (QLatin1String("{[") + HistoryDigest(archiveName + s + n) + HistoryDigest(s) +
            HistoryDigest(n) + QLatin1String("]}"))
        .toLatin1();
}

namespace {

// A decimal of at least 0, else -1.
int32_t NonNegative(const QByteArray& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v >= 0 ? v : -1;
}

QString DecodeText(const QByteArray& bytes) {
    const auto encoding = QStringConverter::encodingForData(bytes);
    if (encoding) {
        QStringDecoder decoder(*encoding, QStringConverter::Flag::ConvertInitialBom);
        QString s = decoder.decode(bytes);
        // The decoder leaves the mark in place; kept, it would stop the first line from starting
        // with "{[" and lose that entry.
        if (s.startsWith(QChar(0xFEFF)))
            s.remove(0, 1);
        return s;
    }
    return QString::fromLocal8Bit(bytes);
}

} // namespace

TArchiveHistoryList ParseArchiveHistory(const QByteArray& fileBytes) {
    TArchiveHistoryList list;
    QString text = DecodeText(fileBytes);
    // CR LF goes first, or each would turn into two breaks and the empty lines would use up the
    // limit.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype count = std::min<qsizetype>(lines.size(), kArchiveHistoryMaxLines);
    for (qsizetype l = 0; l < count; ++l) {
        const QByteArray line = lines[l].toLatin1();
        if (!line.startsWith("{["))
            continue;
        const qsizetype end = line.indexOf("]}*", 2);
        if (end < 0)
            continue;
        // For "{[65-65]}*3#12" end is 7: the key is the first 9 characters, the rest is "3#12",
        // giving folder 3 and image 12.
        const QByteArray key = line.left(end + 2);
        const QByteArray rest = line.mid(end + 3, 100);
        const qsizetype hash = rest.indexOf('#', 1);
        if (key.size() <= 4 || rest.size() <= 2 || hash < 1)
            continue;
        const int32_t folder = NonNegative(rest.left(hash));
        const int32_t image = NonNegative(rest.mid(hash + 1, 10));
        if (folder < 0 || image < 0)
            continue;
        list.emplace_back(key, TZipHistObject{folder, image});
    }
    return list;
}

QByteArray SerializeArchiveHistory(const TArchiveHistoryList& list) {
    QString text;
    int32_t lines = 0;
    for (const auto& [key, position] : list) {
        if (key.isEmpty())
            continue;
        // Entries without a key are not counted, and the 301st with one ends the loop.
        if (lines++ == kArchiveHistoryMaxLines)
            break;
        text += QString::fromLatin1(key) + QLatin1Char('*') +
                QString::number(position.FolderIndex) + QLatin1Char('#') +
                QString::number(position.ImageIndex) + QLatin1String("\r\n");
    }
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

namespace {

void MoveToTop(TArchiveHistoryList& list, const QByteArray& key, TZipHistObject position) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    if (it != list.end())
        list.erase(it);
    list.insert(list.begin(), {key, position});
}

} // namespace

void TArchiveHistory::Read() {
    loaded_ = true;
    // Cleared first, so that finding no readable copy means an empty list rather than the former
    // one.
    file_.clear();
    for (const QString& folder : folders_) {
        QFile f(folder + kArchiveHistoryFileName);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A history larger than 300 long lines is no history of ours.
        file_ = ParseArchiveHistory(f.read(1 << 20));
        return;
    }
}

void TArchiveHistory::Remember(const QByteArray& key, TZipHistObject position) {
    if (key.isEmpty())
        return;
    MoveToTop(session_, key, position);
}

std::optional<TZipHistObject> TArchiveHistory::Find(const QByteArray& key) const {
    if (key.isEmpty())
        return std::nullopt;
    for (const TArchiveHistoryList* list : {&session_, &file_})
        for (const auto& [k, position] : *list)
            if (k == key)
                return position;
    return std::nullopt;
}

bool TArchiveHistory::Write(bool rereadFirst) {
    if (session_.empty())
        return true;
    if (rereadFirst)
        Read();
    // Oldest first, so the newest ends on top: session C, B, A over file X, B gives C, B, A, X.
    for (auto it = session_.rbegin(); it != session_.rend(); ++it)
        if (!it->first.isEmpty())
            MoveToTop(file_, it->first, it->second);
    if (file_.empty())
        return true;
    const QByteArray bytes = SerializeArchiveHistory(file_);
    bool ok = true;
    // A copy that cannot be written does not stop the other.
    for (const QString& folder : folders_)
        ok = SaveFileWhole(folder + kArchiveHistoryFileName, bytes) && ok;
    return ok;
}

} // namespace orbipix
