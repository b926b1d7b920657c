/*
 * Builds archives in memory for the tests. ZIP, 7-Zip and TAR go through libarchive, whose output
 * callback appends to the returned byte array; the RAR archives and the TAR with a false size are
 * put together byte by byte. A RAR 5 header is collected as fields, given its size and CRC, then
 * encrypted if asked. For RAR 3, MakeRar3 writes plain blocks and EncryptRar3 walks such blocks by
 * their own size fields, rewriting headers and checksums as it goes. Fixed salts and IVs make the
 * RAR output repeatable.
 */
#include "archivemaker.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <zlib.h>

namespace orbipix::test {

namespace {

// Called by libarchive with each block of output; target is the array given to archive_write_open.
// Returning the full size says the whole block was taken.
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
    // A last block of one byte's granularity keeps libarchive from padding the output to a full
    // block.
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
    // From here on Append writes into out, so the format, filter and encryption have to be chosen
    // before this.
    if (archive_write_open(a, &out, nullptr, Append, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const TArchiveEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        const QByteArray name = e.Path.toUtf8();
        archive_entry_set_pathname_utf8(entry, name.constData());
        // The size is declared before the data, since a TAR header carries it ahead of the
        // content.
        archive_entry_set_size(entry, e.Bytes.size());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        if (archive_write_header(a, entry) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(a));
        if (!e.Bytes.isEmpty())
            archive_write_data(a, e.Bytes.constData(), size_t(e.Bytes.size()));
        archive_entry_free(entry);
    }
    // Closing pushes the archive's trailer and whatever a filter still holds through Append; out
    // is complete only after it.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

} // namespace

QByteArray MakeArchive(const char* format, const std::vector<TArchiveEntry>& entries,
                       const QByteArray& password, const char* encryption) {
    return Write(format, nullptr, entries, password, encryption);
}

// The password is empty, so the encryption name passed along has no effect.
QByteArray MakeTar(const std::vector<TArchiveEntry>& entries, const char* filter) {
    return Write("pax", filter, entries, {}, "zipcrypt");
}

// Writes one ustar header by hand and then the carried zeros, without padding or end-of-archive
// blocks, so the input simply stops there.
QByteArray MakeTarClaiming(const QString& path, int64_t declaredSize, int carried) {
    QByteArray header(512, '\0');
    const QByteArray name = path.toUtf8();
    // At most 99 bytes go into the 100-byte name field, which leaves a terminating zero.
    std::memcpy(header.data(), name.constData(), size_t(std::min<qsizetype>(name.size(), 99)));
    std::memcpy(header.data() + 100, "0000644", 7);
    std::memcpy(header.data() + 108, "0000000", 7);
    std::memcpy(header.data() + 116, "0000000", 7);
    // Base-256 size: the first byte's high bit set, the value big-endian in the rest.
    header[124] = char(0x80);
    // The low byte lands at 135 and the high one at 128. 10 GiB (0x280000000) gives 0x02 at 131
    // and 0x80 at 132, a value too large for the field's eleven octal digits.
    for (int i = 0; i < 8; ++i)
        header[135 - i] = char((declaredSize >> (8 * i)) & 0xFF);
    std::memcpy(header.data() + 136, "00000000000", 11);
    header[156] = '0';
    std::memcpy(header.data() + 257,
                "ustar\0"
                "00",
                8);
    // The checksum is defined over the header with its own field as spaces, so they are set before
    // summing and the digits written after.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header)
        sum += uint8_t(c);
    // Six octal digits suffice: 512 bytes of 255 sum to 130560, which is 377000 in octal.
    const QByteArray checksum = QByteArray::number(sum, 8).rightJustified(6, '0');
    std::memcpy(header.data() + 148, checksum.constData(), 6);
    header[154] = '\0';
    return header + QByteArray(carried, '\0');
}

namespace {

// Seven bits to a byte, the lowest first, with the high bit set while more follow: 300 becomes AC
// 02. The loop runs at least once, so zero still takes one byte.
void Number(QByteArray& out, uint64_t v) {
    do {
        out.append(char((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
        v >>= 7;
    } while (v);
}

void Le32(QByteArray& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

uint32_t Crc32(const QByteArray& b) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size())));
}

QByteArray Pbkdf2(const QByteArray& password, const QByteArray& salt, int rounds) {
    QByteArray out(32, '\0');
    PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                      rounds, EVP_sha256(), 32, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Zero-padded to whole blocks and encrypted.
QByteArray Aes(const QByteArray& key, const QByteArray& iv, QByteArray plain) {
    // The outer remainder keeps whole blocks unpadded: 10 bytes gain 6, while 16 or 0 gain none.
    plain.append(QByteArray((16 - plain.size() % 16) % 16, '\0'));
    QByteArray out(plain.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The key's length picks the cipher: 16 bytes from Rar3Keys mean AES-128, the 32 from Pbkdf2
    // AES-256.
    EVP_EncryptInit_ex(ctx, key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    // With padding off and the input in whole blocks, the one update below yields the complete
    // output and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// The header's CRC and size before its fields.
QByteArray Header(const QByteArray& fields) {
    QByteArray sized;
    // The size counts the fields alone, but the CRC covers the size's bytes as well.
    Number(sized, uint64_t(fields.size()));
    sized.append(fields);
    QByteArray out;
    Le32(out, Crc32(sized));
    return out + sized;
}

} // namespace

QByteArray MakeEncryptedRar5(const std::vector<TArchiveEntry>& entries, const QByteArray& password,
                             bool headers) {
    const QByteArray salt(16, '\x5A');
    constexpr int kLog = 15;
    const QByteArray key = Pbkdf2(password, salt, 1 << kLog);
    // The password check comes from 32 more rounds than the key, 32800 instead of 32768. Its 32
    // bytes are folded to 8 by XOR, so check[0] combines bytes 0, 8, 16 and 24.
    const QByteArray checkKey = Pbkdf2(password, salt, (1 << kLog) + 32);
    QByteArray check(8, '\0');
    for (int i = 0; i < 32; ++i)
        check[i % 8] = char(check[i % 8] ^ checkKey[i]);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Four bytes of the check value's own SHA-256 follow it, so that a reader can tell a damaged
    // check value from a wrong password.
    EVP_Digest(check.constData(), 8, digest, &length, EVP_sha256(), nullptr);
    const QByteArray checkValue = check + QByteArray(reinterpret_cast<char*>(digest), 4);
    // salt, [IV], check value after the version, flags (a check value) and rounds.
    const auto cryptFields = [&](QByteArray& out, const QByteArray* iv) {
        Number(out, 0);
        Number(out, 1);
        out.append(char(kLog));
        out.append(salt);
        if (iv)
            out.append(*iv);
        out.append(checkValue);
    };
    int headerCount = 0;
    // Encrypted headers are each behind an IV of their own.
    const auto put = [&](QByteArray& out, const QByteArray& header) {
        if (!headers) {
            out.append(header);
            return;
        }
        const QByteArray iv(16, char(0x10 + headerCount++));
        out.append(iv);
        out.append(Aes(key, iv, header));
    };
    QByteArray out("Rar!\x1A\x07\x01\x00", 8);
    // The encryption header bypasses put and stays readable, because a reader needs its salt and
    // rounds to decrypt the headers after it. It has no IV, as each of those brings its own.
    if (headers) {
        QByteArray crypt;
        Number(crypt, 4);
        Number(crypt, 0);
        cryptFields(crypt, nullptr);
        out.append(Header(crypt));
    }
    QByteArray main;
    Number(main, 1);
    Number(main, 0);
    Number(main, 0);
    put(out, Header(main));
    int fileCount = 0;
    for (const TArchiveEntry& e : entries) {
        const QByteArray iv(16, char(0x80 + fileCount++));
        // The data are padded to whole blocks, so the two sizes below differ: 10 bytes are stored
        // as 16, and the unpacked size tells where to stop.
        const QByteArray data = Aes(key, iv, e.Bytes);
        QByteArray record;
        Number(record, 1);
        cryptFields(record, &iv);
        QByteArray extra;
        Number(extra, uint64_t(record.size()));
        extra.append(record);
        const QByteArray name = e.Path.toUtf8();
        QByteArray file;
        Number(file, 2);
        // These flags announce the extra area's size and the data size, which must follow in this
        // order.
        Number(file, 0x01 | 0x02);
        Number(file, uint64_t(extra.size()));
        Number(file, uint64_t(data.size()));
        Number(file, 0x04); // a CRC32
        Number(file, uint64_t(e.Bytes.size()));
        Number(file, 0100644); // a regular file's mode
        Le32(file, Crc32(e.Bytes));
        Number(file, 0); // stored
        Number(file, 1); // Unix
        Number(file, uint64_t(name.size()));
        file.append(name);
        // The extra area closes the header; a reader finds it by its size, counted back from the
        // header's end.
        file.append(extra);
        put(out, Header(file));
        out.append(data);
    }
    QByteArray end;
    Number(end, 5);
    Number(end, 0);
    Number(end, 0);
    put(out, Header(end));
    return out;
}

namespace {

uint16_t Get16(const QByteArray& b, qsizetype at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

void Set16(QByteArray& b, qsizetype at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// The key (16 bytes) and IV (16 more) of a password and salt, as the RAR 3 writer derives them.
QByteArray Rar3Keys(const QByteArray& password, const QByteArray& salt) {
    QByteArray raw;
    // The password is hashed as UTF-16, low byte first, with the salt behind it.
    for (const QChar c : QString::fromUtf8(password)) {
        raw.append(char(c.unicode() & 0xFF));
        raw.append(char(c.unicode() >> 8));
    }
    raw.append(salt);
    EVP_MD_CTX* sha = EVP_MD_CTX_new();
    EVP_MD_CTX* part = EVP_MD_CTX_new();
    EVP_DigestInit_ex(sha, EVP_sha1(), nullptr);
    QByteArray iv(16, '\0');
    unsigned char digest[20];
    unsigned int length = 0;
    for (int i = 0; i < 0x40000; ++i) {
        const unsigned char round[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        EVP_DigestUpdate(sha, raw.constData(), size_t(raw.size()));
        EVP_DigestUpdate(sha, round, 3);
        if (i % 0x4000 == 0) {
            // Every 0x4000 rounds, 16 times in all, the hash so far gives one IV byte. It is
            // finished on a copy, since finishing the running context would end it.
            EVP_MD_CTX_copy_ex(part, sha);
            EVP_DigestFinal_ex(part, digest, &length);
            iv[i / 0x4000] = char(digest[19]);
        }
    }
    EVP_DigestFinal_ex(sha, digest, &length);
    EVP_MD_CTX_free(part);
    EVP_MD_CTX_free(sha);
    QByteArray key(16, '\0');
    // Reverses each group of four bytes: key[0] is digest[3] and key[3] is digest[0].
    for (int i = 0; i < 16; ++i)
        key[i] = char(digest[i ^ 3]);
    return key + iv;
}

} // namespace

QByteArray MakeRar3(const std::vector<TArchiveEntry>& entries) {
    const auto block = [](QByteArray h) {
        // The size goes in first because the checksum, the low 16 bits of a CRC-32 from byte 2 on,
        // covers it.
        Set16(h, 5, uint16_t(h.size()));
        Set16(h, 0, uint16_t(Crc32(h.mid(2))));
        return h;
    };
    QByteArray out("Rar!\x1A\x07\x00", 7);
    QByteArray main(13, '\0');
    main[2] = char(0x73);
    out.append(block(main));
    for (const TArchiveEntry& e : entries) {
        // The folders' separator is a backslash whatever the system.
        const QByteArray name = e.Path.toUtf8().replace('/', '\\');
        QByteArray h(7, '\0');
        h[2] = char(0x74);
        Set16(h, 3, 0x8000);
        Le32(h, uint32_t(e.Bytes.size()));
        Le32(h, uint32_t(e.Bytes.size()));
        h.append(char(3)); // Unix
        Le32(h, Crc32(e.Bytes));
        Le32(h, 0x3E000000); // 2011
        h.append(char(20));
        h.append(char(0x30)); // stored
        // The name's length sits at offset 26 and the name starts at 32, the offsets EncryptRar3
        // relies on.
        h.append(char(name.size() & 0xFF));
        h.append(char(name.size() >> 8));
        Le32(h, 0100644);
        h.append(name);
        out.append(block(h));
        out.append(e.Bytes);
    }
    QByteArray end(7, '\0');
    end[2] = char(0x7B);
    Set16(end, 3, 0x4000);
    out.append(block(end));
    return out;
}

// The input must be a well-formed plain archive, as the sizes read from it steer the walk. Only
// 0x74 blocks have their data encrypted; other blocks' data are copied as they are.
QByteArray EncryptRar3(const QByteArray& plain, const QByteArray& password, bool headers,
                       uint8_t version) {
    const QByteArray salt("\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    const QByteArray keys = Rar3Keys(password, salt);
    const QByteArray key = keys.left(16), iv = keys.mid(16);
    QByteArray out = plain.left(7);
    for (qsizetype pos = 7; pos + 7 <= plain.size();) {
        QByteArray h = plain.mid(pos, Get16(plain, pos + 5));
        uint16_t flags = Get16(h, 3);
        const uint8_t type = uint8_t(h[2]);
        const qsizetype dataSize =
            (flags & 0x8000) ? qsizetype(uint32_t(Get16(h, 7)) | uint32_t(Get16(h, 9)) << 16) : 0;
        QByteArray data = plain.mid(pos + h.size(), dataSize);
        // Moves on by the original header's size, before the salt lengthens h.
        pos += h.size() + dataSize;
        if (type == 0x74) {
            // The salt after the name; from version 2.9 the cipher is AES.
            h.insert(32 + Get16(h, 26), salt);
            // 0x0004 marks the data as encrypted, 0x0400 the salt as present.
            flags |= 0x0404;
            h[24] = char(std::max(uint8_t(h[24]), version));
            data = Aes(key, iv, data);
            Set16(h, 7, uint16_t(data.size() & 0xFFFF));
            Set16(h, 9, uint16_t(data.size() >> 16));
        }
        // The main header only announces the encrypted headers and itself stays readable.
        if (type == 0x73 && headers)
            flags |= 0x0080;
        Set16(h, 3, flags);
        // The size is that of the header with its salt but without the AES padding; the checksum
        // follows last, over the final flags and size.
        Set16(h, 5, uint16_t(h.size()));
        Set16(h, 0,
              uint16_t(
                  crc32(0, reinterpret_cast<const Bytef*>(h.constData()) + 2, uInt(h.size() - 2))));
        if (headers && type != 0x73)
            out.append(salt + Aes(key, iv, h));
        else
            out.append(h);
        out.append(data);
    }
    return out;
}

} // namespace orbipix::test
