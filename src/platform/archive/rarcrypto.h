// The few libcrypto calls the RAR decryption needs, through libcrypto bound when first needed
// (most archives are never encrypted). Every call says false when the library is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orbipix::archive::crypto {

bool Available();

// Decrypts whole 16-byte blocks in place with AES-CBC; the key is 16 or 32 bytes.
bool AesCbcDecrypt(const uint8_t* key, size_t keyBytes, const uint8_t* iv, uint8_t* data,
                   size_t size);

bool Sha256(const void* data, size_t size, uint8_t out[32]);
bool HmacSha256(const void* key, size_t keyBytes, const void* data, size_t size, uint8_t out[32]);
bool Pbkdf2Sha256(const void* password, size_t passwordBytes, const uint8_t* salt, size_t saltBytes,
                  int rounds, uint8_t out[32]);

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
