#include "platform/archive/rar3crypt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "platform/archive/rarcrypto.h"

namespace orbipix::archive {

namespace {

constexpr uint8_t kSignature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
enum : uint8_t { kMainBlock = 0x73, kFileBlock = 0x74, kEndBlock = 0x7B };
// Every block: data follow the header.
constexpr uint16_t kLongBlock = 0x8000;
// Archive flags.
constexpr uint16_t kVolume = 0x0001, kSolid = 0x0008, kHeadersEncrypted = 0x0080;
// File flags.
constexpr uint16_t kSplit = 0x0003, kEncrypted = 0x0004, kLarge = 0x0100, kSalted = 0x0400;
// The fixed part of a file header, before its name.
constexpr size_t kFileFixed = 32;
constexpr uint8_t kStored = 0x30;
// The first version whose encryption is AES.
constexpr uint8_t kAesVersion = 29;
constexpr int kRounds = 0x40000;
constexpr qsizetype kMostPasswordChars = 127;
constexpr int kMostKeys = 32;
constexpr size_t kKeptKeys = 8;

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Set16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Set32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    return uint32_t(crc32(0, data, uInt(size)));
}

// A block's checksum: the low half of the CRC32 of its header after the checksum itself.
uint16_t HeaderCrc(const std::vector<uint8_t>& h) {
    return uint16_t(Crc32(h.data() + 2, h.size() - 2));
}

void Append(QByteArray& out, std::vector<uint8_t>& h) {
    Set16(h.data() + 5, uint16_t(h.size()));
    Set16(h.data(), HeaderCrc(h));
    out.append(reinterpret_cast<const char*>(h.data()), qsizetype(h.size()));
}

struct TKeys {
    // The name the keys are kept by (see crypto::KeyId).
    uint8_t Id[32];
    uint8_t Key[16];
    uint8_t Iv[16];
};

crypto::TKeyCache& KeyCache() {
    static crypto::TKeyCache cache(kKeptKeys);
    return cache;
}

// The password as UTF-16LE and the salt, hashed kRounds times each with the round's number
// (three bytes, low first) after them; every kRounds/16 rounds the last byte of the digest so
// far gives a byte of the IV. The key is the first four words of the final digest, each low
// byte first.
bool Derive(const QByteArray& password, const uint8_t* salt, TKeys& out) {
    // The writer takes at most 127 characters: a longer password would only cost more rounds.
    const QString text = QString::fromUtf8(password).left(kMostPasswordChars);
    std::vector<uint8_t> raw;
    raw.reserve(size_t(text.size()) * 2 + 11);
    for (const QChar c : text) {
        raw.push_back(uint8_t(c.unicode()));
        raw.push_back(uint8_t(c.unicode() >> 8));
    }
    if (salt)
        raw.insert(raw.end(), salt, salt + 8);
    const size_t counter = raw.size();
    raw.resize(counter + 3);
    crypto::TSha1 sha;
    uint8_t digest[20];
    for (int i = 0; i < kRounds && sha.Ok(); ++i) {
        raw[counter] = uint8_t(i);
        raw[counter + 1] = uint8_t(i >> 8);
        raw[counter + 2] = uint8_t(i >> 16);
        sha.Update(raw.data(), raw.size());
        if (i % (kRounds / 16) == 0 && sha.Digest(digest))
            out.Iv[i / (kRounds / 16)] = digest[19];
    }
    const bool ok = sha.Digest(digest);
    for (int w = 0; w < 4; ++w)
        for (int j = 0; j < 4; ++j)
            out.Key[w * 4 + j] = digest[w * 4 + 3 - j];
    std::fill(raw.begin(), raw.end(), 0);
    std::memset(digest, 0, sizeof digest);
    return ok;
}

class TRebuilder {
public:
    TRebuilder(const TReadAt& readAt, int64_t size, const QByteArray& password)
        : readAt_(readAt), size_(size), password_(password) {}

    // The key and IV of a salt (none for files stored without one).
    TArchiveStatus Keys(const uint8_t* salt, TKeys& out) {
        if (password_.isEmpty())
            return TArchiveStatus::PasswordNeeded;
        // No salt is told apart from any salt.
        uint8_t more[9] = {};
        if (salt) {
            more[0] = 1;
            std::memcpy(more + 1, salt, 8);
        }
        if (!crypto::KeyId(password_, more, sizeof more, out.Id))
            return TArchiveStatus::EncryptionUnsupported;
        if (KeyCache().Find(out.Id, &out, sizeof out))
            return TArchiveStatus::Ok;
        // Each key costs about ten milliseconds: an archive of many salts is not worth them.
        if (++derived_ > kMostKeys || !Derive(password_, salt, out))
            return TArchiveStatus::EncryptionUnsupported;
        KeyCache().Keep(out.Id, &out, sizeof out);
        return TArchiveStatus::Ok;
    }

    bool ReadAt(int64_t offset, void* out, size_t n) const {
        if (offset < 0 || offset > size_ || int64_t(n) > size_ - offset)
            return false;
        return readAt_(offset, out, n);
    }

    int64_t Size() const { return size_; }

private:
    const TReadAt& readAt_;
    int64_t size_;
    const QByteArray& password_;
    int derived_ = 0;
};

// One block's header as read, and where its data start.
struct TBlock {
    std::vector<uint8_t> Bytes;
    int64_t DataAt = 0;
    uint64_t DataSize = 0;
};

// Reads the block at `pos`; with `keyed`, behind its salt and encrypted. Damaged when its
// checksum fails.
TArchiveStatus ReadBlock(TRebuilder& r, int64_t pos, bool keyed, TBlock& b) {
    TKeys keys{};
    int64_t at = pos;
    uint8_t head[16] = {};
    if (keyed) {
        uint8_t salt[8];
        if (!r.ReadAt(at, salt, 8) || !r.ReadAt(at + 8, head, 16))
            return TArchiveStatus::Damaged;
        if (const TArchiveStatus s = r.Keys(salt, keys); s != TArchiveStatus::Ok)
            return s;
        at += 8;
        if (!crypto::AesCbcDecrypt(keys.Key, 16, keys.Iv, head, 16))
            return TArchiveStatus::Damaged;
    } else if (!r.ReadAt(at, head, 7)) {
        return TArchiveStatus::Damaged;
    }
    const size_t size = Get16(head + 5);
    const size_t stored = keyed ? (size + 15) / 16 * 16 : size;
    if (size < 7 || int64_t(stored) > r.Size() - at)
        return TArchiveStatus::Damaged;
    b.Bytes.resize(stored);
    if (!r.ReadAt(at, b.Bytes.data(), stored) ||
        (keyed && !crypto::AesCbcDecrypt(keys.Key, 16, keys.Iv, b.Bytes.data(), stored)))
        return TArchiveStatus::Damaged;
    std::memset(&keys, 0, sizeof keys);
    b.Bytes.resize(size);
    if (Get16(b.Bytes.data()) != HeaderCrc(b.Bytes))
        return TArchiveStatus::Damaged;
    b.DataAt = at + int64_t(stored);
    const uint16_t flags = Get16(b.Bytes.data() + 3);
    b.DataSize = 0;
    if (flags & kLongBlock) {
        if (size < 11)
            return TArchiveStatus::Damaged;
        b.DataSize = Get32(b.Bytes.data() + 7);
        if (b.Bytes[2] == kFileBlock && (flags & kLarge) && size >= kFileFixed + 8)
            b.DataSize |= uint64_t(Get32(b.Bytes.data() + kFileFixed)) << 32;
    }
    if (b.DataSize > uint64_t(r.Size() - b.DataAt))
        return TArchiveStatus::Damaged;
    return TArchiveStatus::Ok;
}

} // namespace

bool IsRar3Signature(const QByteArray& head) {
    return head.startsWith(QByteArray(reinterpret_cast<const char*>(kSignature), 7));
}

TArchiveStatus DecryptRar3(const TReadAt& readAt, int64_t size, const QByteArray& password,
                           const std::function<bool(int32_t, const QString&)>& wanted,
                           const TArchiveLimits& limits, int64_t dataCap, TRarPlain& out) {
    out = {};
    uint8_t signature[7];
    if (size < 7 || !readAt(0, signature, 7) || std::memcmp(signature, kSignature, 7) != 0)
        return TArchiveStatus::NotArchive;
    TRebuilder r(readAt, size, password);
    QByteArray archive(reinterpret_cast<const char*>(kSignature), 7);
    const auto fail = [&](TArchiveStatus s) {
        archive.fill('\0');
        out = {};
        return s;
    };
    TBlock main;
    if (const TArchiveStatus s = ReadBlock(r, 7, false, main); s != TArchiveStatus::Ok)
        return fail(s);
    if (main.Bytes[2] != kMainBlock || main.Bytes.size() < 13)
        return fail(TArchiveStatus::Damaged);
    const uint16_t archiveFlags = Get16(main.Bytes.data() + 3);
    // The other volumes are not at hand.
    if (archiveFlags & kVolume)
        return fail(TArchiveStatus::EncryptionUnsupported);
    const bool keyed = archiveFlags & kHeadersEncrypted;
    const bool solid = archiveFlags & kSolid;
    out.HeadersEncrypted = out.Encrypted = keyed;
    {
        std::vector<uint8_t> h(13, 0);
        h[2] = kMainBlock;
        Set16(h.data() + 3, solid ? kSolid : 0);
        Append(archive, h);
    }
    int32_t entries = 0;
    int64_t carried = 0;
    int64_t pos = main.DataAt + int64_t(main.DataSize);
    // An archive may end without its end block.
    while (pos + (keyed ? 24 : 7) <= size) {
        TBlock b;
        if (const TArchiveStatus s = ReadBlock(r, pos, keyed, b); s != TArchiveStatus::Ok) {
            // An encrypted header that fails its checksum before any other has passed is the
            // password's fault.
            return fail(keyed && s == TArchiveStatus::Damaged && entries == 0
                            ? TArchiveStatus::WrongPassword
                            : s);
        }
        pos = b.DataAt + int64_t(b.DataSize);
        std::vector<uint8_t>& h = b.Bytes;
        if (h[2] == kEndBlock)
            break;
        if (h[2] != kFileBlock)
            continue; // comments, recovery data and the like are left out
        if (entries >= limits.MaxEntries)
            return fail(TArchiveStatus::TooManyEntries);
        const int32_t index = entries++;
        const uint16_t flags = Get16(h.data() + 3);
        const size_t nameAt = kFileFixed + ((flags & kLarge) ? 8 : 0);
        if (h.size() < nameAt || !(flags & kLongBlock))
            return fail(TArchiveStatus::Damaged);
        const size_t nameEnd = nameAt + Get16(h.data() + 26);
        const bool encrypted = flags & kEncrypted;
        const bool salted = encrypted && (flags & kSalted);
        if (nameEnd + (salted ? 8 : 0) > h.size())
            return fail(TArchiveStatus::Damaged);
        if (flags & kSplit)
            return fail(TArchiveStatus::EncryptionUnsupported);
        if (encrypted && h[24] < kAesVersion)
            return fail(TArchiveStatus::EncryptionUnsupported);
        uint64_t unpacked = Get32(h.data() + 11);
        if (flags & kLarge)
            unpacked |= uint64_t(Get32(h.data() + kFileFixed + 4)) << 32;
        out.Encrypted = out.Encrypted || encrypted;
        out.EntryEncrypted.push_back(encrypted);
        const bool found = out.Found < 0 && wanted && wanted(index, QString());
        // A solid archive's entries are unpacked as one stream: those before the wanted one
        // come along.
        const bool carry = found || (solid && wanted && out.Found < 0);
        QByteArray data;
        if (found && encrypted && password.isEmpty())
            return fail(TArchiveStatus::PasswordNeeded);
        if (carry && b.DataSize > 0) {
            carried += int64_t(b.DataSize);
            if (carried > dataCap)
                return fail(TArchiveStatus::MemberTooLarge);
            std::vector<uint8_t> bytes(static_cast<size_t>(b.DataSize));
            if (!r.ReadAt(b.DataAt, bytes.data(), bytes.size()))
                return fail(TArchiveStatus::Damaged);
            if (encrypted) {
                TKeys keys{};
                TArchiveStatus s = r.Keys(salted ? h.data() + nameEnd : nullptr, keys);
                if (s == TArchiveStatus::Ok &&
                    !crypto::AesCbcDecrypt(keys.Key, 16, keys.Iv, bytes.data(), bytes.size()))
                    s = TArchiveStatus::Damaged;
                std::memset(&keys, 0, sizeof keys);
                if (s != TArchiveStatus::Ok)
                    return fail(s);
                // Stored data end at the member's size, and their CRC32 tells the password;
                // packed ones keep the cipher's padding, after their last code, and only their
                // unpacking tells.
                if (h[25] == kStored) {
                    if (unpacked > bytes.size())
                        return fail(TArchiveStatus::Damaged);
                    bytes.resize(size_t(unpacked));
                    if (Crc32(bytes.data(), bytes.size()) != Get32(h.data() + 16))
                        return fail(TArchiveStatus::WrongPassword);
                } else {
                    out.PasswordUnchecked = true;
                }
            }
            data = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
            std::fill(bytes.begin(), bytes.end(), 0);
        }
        if (found) {
            out.Found = index;
            out.StoredCrc = Get32(h.data() + 16);
        }
        // The header again without its salt and encryption, sized for the data it now has.
        if (salted)
            h.erase(h.begin() + std::ptrdiff_t(nameEnd), h.begin() + std::ptrdiff_t(nameEnd) + 8);
        Set16(h.data() + 3, uint16_t(flags & ~(kEncrypted | kSalted)));
        Set32(h.data() + 7, uint32_t(uint64_t(data.size())));
        if (flags & kLarge)
            Set32(h.data() + kFileFixed, uint32_t(uint64_t(data.size()) >> 32));
        Append(archive, h);
        archive.append(data);
        data.fill('\0');
        std::fill(h.begin(), h.end(), 0);
        // The wanted entry is the last one needed.
        if (found)
            break;
    }
    std::vector<uint8_t> end(7, 0);
    end[2] = kEndBlock;
    Set16(end.data() + 3, 0x4000);
    Append(archive, end);
    out.Archive = std::move(archive);
    return TArchiveStatus::Ok;
}

} // namespace orbipix::archive
