#include "archivemaker.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>

namespace orbipix::test {

namespace {

la_ssize_t Append(struct archive*, void* target, const void* data, size_t size) {
    static_cast<QByteArray*>(target)->append(static_cast<const char*>(data), qsizetype(size));
    return la_ssize_t(size);
}

} // namespace

namespace {

QByteArray Write(const char* format, const char* filter, const std::vector<TArchiveEntry>& entries,
                 const QByteArray& password, const char* encryption) {
    QByteArray out;
    struct archive* a = archive_write_new();
    archive_write_set_format_by_name(a, format);
    if (filter)
        archive_write_add_filter_by_name(a, filter);
    archive_write_set_bytes_in_last_block(a, 1);
    // Empty members are stored: no compressor is set up for each of them.
    if (std::strcmp(format, "zip") == 0 &&
        std::all_of(entries.begin(), entries.end(),
                    [](const auto& e) { return e.Bytes.isEmpty(); }))
        archive_write_set_options(a, "zip:compression=store");
    if (!password.isEmpty()) {
        archive_write_set_options(a, (QByteArray("zip:encryption=") + encryption).constData());
        archive_write_set_passphrase(a, password.constData());
    }
    if (archive_write_open(a, &out, nullptr, Append, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const TArchiveEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        const QByteArray name = e.Path.toUtf8();
        archive_entry_set_pathname_utf8(entry, name.constData());
        archive_entry_set_size(entry, e.Bytes.size());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        if (archive_write_header(a, entry) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(a));
        if (!e.Bytes.isEmpty())
            archive_write_data(a, e.Bytes.constData(), size_t(e.Bytes.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

} // namespace

QByteArray MakeArchive(const char* format, const std::vector<TArchiveEntry>& entries,
                       const QByteArray& password, const char* encryption) {
    return Write(format, nullptr, entries, password, encryption);
}

QByteArray MakeTar(const std::vector<TArchiveEntry>& entries, const char* filter) {
    return Write("pax", filter, entries, {}, "zipcrypt");
}

QByteArray MakeTarClaiming(const QString& path, int64_t declaredSize, int carried) {
    QByteArray header(512, '\0');
    const QByteArray name = path.toUtf8();
    std::memcpy(header.data(), name.constData(), size_t(std::min<qsizetype>(name.size(), 99)));
    std::memcpy(header.data() + 100, "0000644", 7);
    std::memcpy(header.data() + 108, "0000000", 7);
    std::memcpy(header.data() + 116, "0000000", 7);
    // Base-256 size: the first byte's high bit set, the value big-endian in the rest.
    header[124] = char(0x80);
    for (int i = 0; i < 8; ++i)
        header[135 - i] = char((declaredSize >> (8 * i)) & 0xFF);
    std::memcpy(header.data() + 136, "00000000000", 11);
    header[156] = '0';
    std::memcpy(header.data() + 257,
                "ustar\0"
                "00",
                8);
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header)
        sum += uint8_t(c);
    const QByteArray checksum = QByteArray::number(sum, 8).rightJustified(6, '0');
    std::memcpy(header.data() + 148, checksum.constData(), 6);
    header[154] = '\0';
    return header + QByteArray(carried, '\0');
}

} // namespace orbipix::test
