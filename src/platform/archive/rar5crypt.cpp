#include "platform/archive/rar5crypt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "platform/archive/rarcrypto.h"

namespace orbipix::archive {

namespace {

constexpr uint8_t kSignature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// The format's own bound on a header.
constexpr uint64_t kMostHeader = uint64_t{2} << 20;
// A key costs 2^n rounds of HMAC-SHA256, three times over; the program that writes the format
// uses 2^15.
constexpr int kMostKdfLog = 20;
// Distinct salts whose keys one rebuild may derive, and keys kept for later rebuilds.
constexpr int kMostKeys = 16;
constexpr size_t kKeptKeys = 8;

enum : uint64_t { kMain = 1, kFile = 2, kService = 3, kCrypt = 4, kEnd = 5 };
// Header flags.
constexpr uint64_t kHasExtra = 0x01, kHasData = 0x02;
// File flags.
constexpr uint64_t kHasTime = 0x02, kHasCrc = 0x04;
// Archive flags.
constexpr uint64_t kVolume = 0x01, kSolid = 0x04;
// Extra records of a file header.
constexpr uint64_t kRecordCrypt = 0x01, kRecordHash = 0x02;
// Encryption flags.
constexpr uint64_t kHasCheck = 0x01, kKeyedChecksums = 0x02;

uint32_t Crc(const uint8_t* data, size_t size) {
    return uint32_t(crc32(0, data, uInt(size)));
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(QByteArray& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void PutNumber(QByteArray& out, uint64_t v) {
    do {
        uint8_t b = v & 0x7F;
        v >>= 7;
        if (v)
            b |= 0x80;
        out.append(char(b));
    } while (v);
}

// A header's fields, read in order.
class TFields {
public:
    TFields(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    size_t At() const { return at_; }
    size_t Left() const { return n_ - at_; }

    // Seven bits a byte, low first; the high bit says another follows.
    bool Number(uint64_t& v) {
        v = 0;
        for (int i = 0; i < 10; ++i) {
            if (at_ >= n_)
                return false;
            const uint8_t b = p_[at_++];
            if (i == 9 && b > 1)
                return false;
            v |= uint64_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }

    bool Bytes(size_t k, const uint8_t*& out) {
        if (Left() < k)
            return false;
        out = p_ + at_;
        at_ += k;
        return true;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// An encryption record or header: the salt and rounds of its key, and the check value.
struct TCryptInfo {
    uint64_t Flags = 0;
    int Log = 0;
    const uint8_t* Salt = nullptr;
    const uint8_t* Iv = nullptr;
    const uint8_t* Check = nullptr;
};

// version, flags, rounds, salt, [IV], [check]: the status when it cannot be used.
TArchiveStatus ReadCryptInfo(TFields& f, bool withIv, TCryptInfo& info) {
    uint64_t version = 0;
    const uint8_t* log = nullptr;
    if (!f.Number(version) || !f.Number(info.Flags) || !f.Bytes(1, log) || !f.Bytes(16, info.Salt))
        return TArchiveStatus::Damaged;
    if (withIv && !f.Bytes(16, info.Iv))
        return TArchiveStatus::Damaged;
    if ((info.Flags & kHasCheck) && !f.Bytes(12, info.Check))
        return TArchiveStatus::Damaged;
    // Only AES-256 is defined; a dearer key than the format's writer makes is not derived.
    if (version != 0 || *log > kMostKdfLog)
        return TArchiveStatus::EncryptionUnsupported;
    info.Log = *log;
    return TArchiveStatus::Ok;
}

struct TKeys {
    // The name the keys are kept by (see crypto::KeyId).
    uint8_t Id[32];
    uint8_t Key[32];
    uint8_t HashKey[32];
    uint8_t Check[8];
};

crypto::TKeyCache& KeyCache() {
    static crypto::TKeyCache cache(kKeptKeys);
    return cache;
}

class TRebuilder {
public:
    TRebuilder(const TReadAt& readAt, int64_t size, const QByteArray& password)
        : readAt_(readAt), size_(size), password_(password) {}

    // The keys of a salt and cost; WrongPassword when the check value says so.
    TArchiveStatus Keys(const TCryptInfo& info, TKeys& out) {
        if (password_.isEmpty())
            return TArchiveStatus::PasswordNeeded;
        uint8_t more[17];
        std::memcpy(more, info.Salt, 16);
        more[16] = uint8_t(info.Log);
        if (!crypto::KeyId(password_, more, sizeof more, out.Id))
            return TArchiveStatus::EncryptionUnsupported;
        if (KeyCache().Find(out.Id, &out, sizeof out))
            return Verify(info, out);
        if (++derived_ > kMostKeys)
            return TArchiveStatus::EncryptionUnsupported;
        // The key after 2^n rounds, the checksum key 16 rounds on, the check value 16 more.
        const int rounds = 1 << info.Log;
        uint8_t check[32];
        const auto derive = [&](int n, uint8_t* to) {
            return crypto::Pbkdf2Sha256(password_.constData(), size_t(password_.size()), info.Salt,
                                        16, n, to);
        };
        if (!derive(rounds, out.Key) || !derive(rounds + 16, out.HashKey) ||
            !derive(rounds + 32, check))
            return TArchiveStatus::EncryptionUnsupported;
        std::memset(out.Check, 0, sizeof out.Check);
        for (int i = 0; i < 32; ++i)
            out.Check[i % 8] ^= check[i];
        std::memset(check, 0, sizeof check);
        KeyCache().Keep(out.Id, &out, sizeof out);
        return Verify(info, out);
    }

    // Decrypts whole blocks in place.
    static bool Decrypt(const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t size) {
        return crypto::AesCbcDecrypt(key, 32, iv, data, size);
    }

    bool ReadAt(int64_t offset, void* out, size_t n) const {
        if (offset < 0 || int64_t(n) > size_ - offset)
            return false;
        return readAt_(offset, out, n);
    }

    int64_t Size() const { return size_; }

private:
    TArchiveStatus Verify(const TCryptInfo& info, const TKeys& k) const {
        if (!info.Check)
            return TArchiveStatus::Ok;
        // The check value carries the first bytes of its own SHA-256: a damaged one is told
        // apart from a wrong password.
        uint8_t digest[32];
        if (!crypto::Sha256(info.Check, 8, digest) || std::memcmp(digest, info.Check + 8, 4) != 0)
            return TArchiveStatus::Damaged;
        return std::memcmp(k.Check, info.Check, 8) == 0 ? TArchiveStatus::Ok
                                                        : TArchiveStatus::WrongPassword;
    }

    const TReadAt& readAt_;
    int64_t size_;
    const QByteArray& password_;
    int derived_ = 0;
};

// One header as read: its bytes from the CRC on, and where its data start.
struct THeader {
    std::vector<uint8_t> Bytes;
    size_t BodyAt = 0; // the type's offset in Bytes
    int64_t DataAt = 0;
};

// Reads the header at `pos`, decrypting it with `key` when the headers are encrypted.
TArchiveStatus ReadHeader(TRebuilder& r, int64_t pos, const uint8_t* key, THeader& h) {
    uint8_t iv[16];
    int64_t at = pos;
    if (key) {
        if (!r.ReadAt(at, iv, 16))
            return TArchiveStatus::Damaged;
        at += 16;
    }
    // The CRC and the size, which takes at most three bytes for a header of up to 2 MB; an
    // encrypted header is read one block first.
    uint8_t head[16] = {};
    const size_t first = key ? 16 : size_t(std::min<int64_t>(7, r.Size() - at));
    if (first < 5 || !r.ReadAt(at, head, first))
        return TArchiveStatus::Damaged;
    if (key && !r.Decrypt(key, iv, head, 16))
        return TArchiveStatus::Damaged;
    TFields f(head + 4, first - 4);
    uint64_t size = 0;
    if (!f.Number(size) || size == 0 || size > kMostHeader)
        return TArchiveStatus::Damaged;
    const size_t total = 4 + f.At() + size_t(size);
    const size_t stored = key ? (total + 15) / 16 * 16 : total;
    if (int64_t(stored) > r.Size() - at)
        return TArchiveStatus::Damaged;
    h.Bytes.resize(stored);
    if (!r.ReadAt(at, h.Bytes.data(), stored))
        return TArchiveStatus::Damaged;
    if (key && !r.Decrypt(key, iv, h.Bytes.data(), stored))
        return TArchiveStatus::Damaged;
    h.Bytes.resize(total);
    if (Get32(h.Bytes.data()) != Crc(h.Bytes.data() + 4, total - 4))
        return TArchiveStatus::Damaged;
    h.BodyAt = 4 + f.At();
    h.DataAt = at + int64_t(stored);
    return TArchiveStatus::Ok;
}

// How far packed data run: blocks of a flags byte (bit 6 the last block, bits 3-4 one less than
// the bytes of the size), a checksum byte, the size and the block, up to the last. All of it
// when the last block is not found.
size_t PackedLength(const std::vector<uint8_t>& data) {
    size_t at = 0;
    while (at + 2 <= data.size()) {
        const uint8_t flags = data[at];
        const size_t sizeBytes = ((flags >> 3) & 3) + 1;
        if (sizeBytes > 3 || at + 2 + sizeBytes > data.size())
            break;
        size_t block = 0;
        for (size_t i = 0; i < sizeBytes; ++i)
            block |= size_t(data[at + 2 + i]) << (8 * i);
        at += 2 + sizeBytes + block;
        if (at > data.size())
            break;
        if (flags & 0x40)
            return at;
    }
    return data.size();
}

// Closes a header: its CRC and size before the body.
void Emit(QByteArray& out, const QByteArray& body) {
    QByteArray sized;
    PutNumber(sized, uint64_t(body.size()));
    sized.append(body);
    Put32(out, Crc(reinterpret_cast<const uint8_t*>(sized.constData()), size_t(sized.size())));
    out.append(sized);
}

} // namespace

bool IsRar5Signature(const QByteArray& head) {
    return head.startsWith(QByteArray(reinterpret_cast<const char*>(kSignature), 8));
}

uint32_t Rar5KeyedCrc(const QByteArray& hashKey, uint32_t crc) {
    if (hashKey.size() != 32)
        return ~crc;
    uint8_t raw[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    uint8_t digest[32];
    if (!crypto::HmacSha256(hashKey.constData(), 32, raw, 4, digest))
        return ~crc;
    uint32_t keyed = 0;
    for (unsigned int i = 0; i < 32; ++i)
        keyed ^= uint32_t(digest[i]) << ((i & 3) * 8);
    return keyed;
}

TArchiveStatus DecryptRar5(const TReadAt& readAt, int64_t size, const QByteArray& password,
                           const std::function<bool(int32_t, const QString&)>& wanted,
                           const TArchiveLimits& limits, int64_t dataCap, TRarPlain& out) {
    out = {};
    uint8_t signature[8];
    if (size < 8 || !readAt(0, signature, 8) || std::memcmp(signature, kSignature, 8) != 0)
        return TArchiveStatus::NotArchive;
    TRebuilder r(readAt, size, password);
    QByteArray archive(reinterpret_cast<const char*>(kSignature), 8);
    TKeys headerKeys{};
    bool keyed = false; // the headers are encrypted
    bool solid = false, mainSeen = false;
    int32_t entries = 0;
    int64_t carried = 0;
    // Nothing decrypted is left behind in freed memory.
    const auto fail = [&](TArchiveStatus s) {
        std::memset(&headerKeys, 0, sizeof headerKeys);
        archive.fill('\0');
        out = {};
        return s;
    };
    int64_t pos = 8;
    while (pos < size) {
        THeader h;
        if (const TArchiveStatus s = ReadHeader(r, pos, keyed ? headerKeys.Key : nullptr, h);
            s != TArchiveStatus::Ok) {
            // A header that does not decrypt to its own checksum under a key no check value
            // vouched for is the password's fault.
            return fail(keyed && entries == 0 && !mainSeen ? TArchiveStatus::WrongPassword : s);
        }
        TFields f(h.Bytes.data() + h.BodyAt, h.Bytes.size() - h.BodyAt);
        uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
        if (!f.Number(type) || !f.Number(flags) || ((flags & kHasExtra) && !f.Number(extraSize)) ||
            ((flags & kHasData) && !f.Number(dataSize)) || extraSize > f.Left() ||
            dataSize > uint64_t(size - h.DataAt))
            return fail(TArchiveStatus::Damaged);
        const size_t extraAt = h.Bytes.size() - size_t(extraSize);
        const int64_t dataAt = h.DataAt;
        pos = dataAt + int64_t(dataSize);
        if (type == kEnd)
            break;
        if (type == kCrypt) {
            TCryptInfo info;
            if (keyed || mainSeen)
                return fail(TArchiveStatus::Damaged);
            if (const TArchiveStatus s = ReadCryptInfo(f, false, info); s != TArchiveStatus::Ok)
                return fail(s);
            if (const TArchiveStatus s = r.Keys(info, headerKeys); s != TArchiveStatus::Ok)
                return fail(s);
            keyed = true;
            out.HeadersEncrypted = out.Encrypted = true;
            continue;
        }
        if (type == kMain) {
            uint64_t archiveFlags = 0;
            if (mainSeen || !f.Number(archiveFlags))
                return fail(TArchiveStatus::Damaged);
            // The other volumes are not at hand.
            if (archiveFlags & kVolume)
                return fail(TArchiveStatus::EncryptionUnsupported);
            mainSeen = true;
            solid = archiveFlags & kSolid;
            QByteArray body;
            PutNumber(body, kMain);
            PutNumber(body, 0);
            PutNumber(body, solid ? kSolid : 0);
            Emit(archive, body);
            continue;
        }
        if (type != kFile)
            continue; // service headers (comments, recovery data) are left out
        if (!mainSeen)
            return fail(TArchiveStatus::Damaged);
        if (entries >= limits.MaxEntries)
            return fail(TArchiveStatus::TooManyEntries);
        const int32_t index = entries++;
        uint64_t fileFlags = 0, unpacked = 0, attributes = 0, method = 0, host = 0, nameSize = 0;
        const uint8_t *time = nullptr, *crc = nullptr, *name = nullptr;
        if (!f.Number(fileFlags) || !f.Number(unpacked) || !f.Number(attributes) ||
            ((fileFlags & kHasTime) && !f.Bytes(4, time)) ||
            ((fileFlags & kHasCrc) && !f.Bytes(4, crc)) || !f.Number(method) || !f.Number(host) ||
            !f.Number(nameSize) || nameSize > f.Left() || !f.Bytes(size_t(nameSize), name) ||
            f.At() + h.BodyAt > extraAt)
            return fail(TArchiveStatus::Damaged);
        const QString path =
            QString::fromUtf8(reinterpret_cast<const char*>(name), qsizetype(nameSize));
        // The extra records: the encryption one is read, the others kept but for the keyed
        // checksum.
        TCryptInfo crypt;
        bool encrypted = false;
        std::vector<std::pair<size_t, size_t>> records; // offset and length in h.Bytes
        size_t hashRecord = SIZE_MAX;
        for (size_t at = extraAt; at < h.Bytes.size();) {
            TFields e(h.Bytes.data() + at, h.Bytes.size() - at);
            uint64_t recordSize = 0, recordType = 0;
            if (!e.Number(recordSize) || recordSize > e.Left() || recordSize == 0)
                return fail(TArchiveStatus::Damaged);
            const size_t recordEnd = at + e.At() + size_t(recordSize);
            TFields body(h.Bytes.data() + at + e.At(), size_t(recordSize));
            if (!body.Number(recordType))
                return fail(TArchiveStatus::Damaged);
            if (recordType == kRecordCrypt) {
                if (const TArchiveStatus s = ReadCryptInfo(body, true, crypt);
                    s != TArchiveStatus::Ok)
                    return fail(s);
                encrypted = true;
            } else {
                if (recordType == kRecordHash)
                    hashRecord = records.size();
                records.emplace_back(at, recordEnd - at);
            }
            at = recordEnd;
        }
        out.Encrypted = out.Encrypted || encrypted;
        out.EntryEncrypted.push_back(encrypted);
        const bool keyed = encrypted && (crypt.Flags & kKeyedChecksums);
        const bool found = out.Found < 0 && wanted && wanted(index, path);
        // A solid archive's entries are unpacked as one stream: those before the wanted one
        // come along.
        const bool carry = found || (solid && wanted && out.Found < 0);
        QByteArray data;
        // The wanted entry's password is checked even when it has no data to decrypt.
        if (found && encrypted) {
            TKeys keys{};
            const TArchiveStatus s = r.Keys(crypt, keys);
            std::memset(&keys, 0, sizeof keys);
            if (s != TArchiveStatus::Ok)
                return fail(s);
        }
        if (carry && dataSize > 0) {
            carried += int64_t(dataSize);
            if (carried > dataCap)
                return fail(TArchiveStatus::MemberTooLarge);
            std::vector<uint8_t> bytes(static_cast<size_t>(dataSize));
            if (!r.ReadAt(dataAt, bytes.data(), bytes.size()))
                return fail(TArchiveStatus::Damaged);
            if (encrypted) {
                TKeys keys{};
                TArchiveStatus s = r.Keys(crypt, keys);
                if (s == TArchiveStatus::Ok &&
                    !r.Decrypt(keys.Key, crypt.Iv, bytes.data(), bytes.size()))
                    s = TArchiveStatus::Damaged;
                const QByteArray hashKey(reinterpret_cast<const char*>(keys.HashKey), 32);
                std::memset(&keys, 0, sizeof keys);
                if (s != TArchiveStatus::Ok)
                    return fail(s);
                // The data end before the cipher's padding: stored ones at the member's size,
                // packed ones after their last block, which libarchive would not stop at.
                const uint64_t compression = (method >> 7) & 7;
                if (compression == 0) {
                    if (unpacked > bytes.size())
                        return fail(TArchiveStatus::Damaged);
                    bytes.resize(size_t(unpacked));
                } else {
                    bytes.resize(PackedLength(bytes));
                }
                if (found && keyed && crc) {
                    out.KeyedCrc = true;
                    out.StoredCrc = Get32(crc);
                    out.HashKey = hashKey;
                }
            }
            data = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
            std::fill(bytes.begin(), bytes.end(), 0);
        }
        if (found)
            out.Found = index;
        // The header again, without its encryption record, and without the checksums the key
        // has changed (checked here instead).
        QByteArray extra;
        for (size_t i = 0; i < records.size(); ++i)
            if (!(keyed && i == hashRecord))
                extra.append(reinterpret_cast<const char*>(h.Bytes.data() + records[i].first),
                             qsizetype(records[i].second));
        const bool keepCrc = crc && !keyed;
        QByteArray body;
        PutNumber(body, kFile);
        PutNumber(body, (extra.isEmpty() ? 0 : kHasExtra) | kHasData);
        if (!extra.isEmpty())
            PutNumber(body, uint64_t(extra.size()));
        PutNumber(body, uint64_t(data.size()));
        PutNumber(body, keepCrc ? fileFlags : fileFlags & ~kHasCrc);
        PutNumber(body, unpacked);
        PutNumber(body, attributes);
        if (time)
            body.append(reinterpret_cast<const char*>(time), 4);
        if (keepCrc)
            body.append(reinterpret_cast<const char*>(crc), 4);
        PutNumber(body, method);
        PutNumber(body, host);
        PutNumber(body, nameSize);
        body.append(reinterpret_cast<const char*>(name), qsizetype(nameSize));
        body.append(extra);
        Emit(archive, body);
        archive.append(data);
        data.fill('\0');
        // The wanted entry is the last one needed.
        if (found)
            break;
    }
    if (!mainSeen)
        return fail(TArchiveStatus::Damaged);
    QByteArray end;
    PutNumber(end, kEnd);
    PutNumber(end, 0);
    PutNumber(end, 0);
    Emit(archive, end);
    std::memset(&headerKeys, 0, sizeof headerKeys);
    out.Archive = std::move(archive);
    return TArchiveStatus::Ok;
}

} // namespace orbipix::archive
