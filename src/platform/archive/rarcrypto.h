// The few libcrypto calls the RAR decryption needs, through libcrypto bound when first needed
// (most archives are never encrypted). Every call says false when the library is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>

namespace orbipix::archive::crypto {

bool Available();

// Decrypts whole 16-byte blocks in place with AES-CBC; the key is 16 or 32 bytes.
bool AesCbcDecrypt(const uint8_t* key, size_t keyBytes, const uint8_t* iv, uint8_t* data,
                   size_t size);

bool Sha256(const void* data, size_t size, uint8_t out[32]);
bool HmacSha256(const void* key, size_t keyBytes, const void* data, size_t size, uint8_t out[32]);
bool Pbkdf2Sha256(const void* password, size_t passwordBytes, const uint8_t* salt, size_t saltBytes,
                  int rounds, uint8_t out[32]);

// The name a derived key is kept by: SHA-256 of the password and what else the key was derived
// from (salt, cost), so that the password itself is not kept.
bool KeyId(const QByteArray& password, const void* more, size_t moreBytes, uint8_t id[32]);

// Derived keys kept for the process, newest first, wiped when they leave: every member read
// opens the archive afresh, and a key costs tens of milliseconds.
class TKeyCache {
public:
    explicit TKeyCache(size_t kept) : kept_(kept) {}
    ~TKeyCache();
    TKeyCache(const TKeyCache&) = delete;
    TKeyCache& operator=(const TKeyCache&) = delete;

    // The `size` bytes kept under the id, into `keys`.
    bool Find(const uint8_t id[32], void* keys, size_t size);
    void Keep(const uint8_t id[32], const void* keys, size_t size);

private:
    struct TEntry {
        uint8_t Id[32];
        std::vector<uint8_t> Keys;
    };
    std::mutex lock_;
    std::vector<TEntry> entries_;
    size_t kept_;
};

// A running SHA-1 whose digest can be taken part way.
class TSha1 {
public:
    TSha1();
    ~TSha1();
    TSha1(const TSha1&) = delete;
    TSha1& operator=(const TSha1&) = delete;

    bool Ok() const { return ok_; }
    void Update(const void* data, size_t size);
    // The digest of what was hashed so far; hashing may go on.
    bool Digest(uint8_t out[20]);

private:
    struct TState;
    std::unique_ptr<TState> state_;
    bool ok_ = false;
};

} // namespace orbipix::archive::crypto
