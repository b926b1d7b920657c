/*
 * Wraps libcrypto for the archive code: CBC decryption, SHA-256 digests and key derivation, a
 * small store of derived keys, and a resumable SHA-1. Each wrapper asks LibCrypto() for the bound
 * library and reports failure as false when it gets null. A RAR 5 key goes through KeyId for its
 * name, then TKeyCache::Find, and on a miss through Pbkdf2Sha256 and TKeyCache::Keep. The cache is
 * guarded by a mutex; TSha1 has no lock, so one object must not be used from two threads at once.
 */
#include "platform/archive/rarcrypto.h"

#include <algorithm>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/sharedlib/sharedlib.h"

namespace orbipix::archive::crypto {

namespace {

// The functions reached through the lib pointer below are named here; a new libcrypto call needs
// its name added.
#define ORBIPIX_CRYPTO_CALLS(X)                                                                    \
    X(EVP_CIPHER_CTX_free)                                                                         \
    X(EVP_CIPHER_CTX_new)                                                                          \
    X(EVP_CIPHER_CTX_set_padding)                                                                  \
    X(EVP_DecryptInit_ex)                                                                          \
    X(EVP_DecryptUpdate)                                                                           \
    X(EVP_Digest)                                                                                  \
    X(EVP_DigestFinal_ex)                                                                          \
    X(EVP_DigestInit_ex)                                                                           \
    X(EVP_DigestUpdate)                                                                            \
    X(EVP_MD_CTX_copy_ex)                                                                          \
    X(EVP_MD_CTX_free)                                                                             \
    X(EVP_MD_CTX_new)                                                                              \
    X(EVP_aes_128_cbc)                                                                             \
    X(EVP_aes_256_cbc)                                                                             \
    X(EVP_sha1)                                                                                    \
    X(EVP_sha256)                                                                                  \
    X(HMAC)                                                                                        \
    X(PKCS5_PBKDF2_HMAC)
ORBIPIX_LAZY_LIBRARY(TLibCrypto, LibCrypto, ORBIPIX_LIBCRYPTO_LIBRARY, ORBIPIX_CRYPTO_CALLS)

} // namespace

bool Available() {
    return LibCrypto() != nullptr;
}

bool AesCbcDecrypt(const uint8_t* key, size_t keyBytes, const uint8_t* iv, uint8_t* data,
                   size_t size) {
    const TLibCrypto* lib = LibCrypto();
    // EVP_DecryptUpdate takes its length as an int, hence the upper bound. A size of 40 is
    // refused, since 40 % 16 leaves 8.
    if (!lib || size % 16 != 0 || size > size_t(INT32_MAX) || (keyBytes != 16 && keyBytes != 32))
        return false;
    if (size == 0)
        return true;
    EVP_CIPHER_CTX* ctx = lib->EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    int done = 0;
    const EVP_CIPHER* cipher = keyBytes == 16 ? lib->EVP_aes_128_cbc() : lib->EVP_aes_256_cbc();
    // With padding on, EVP_DecryptUpdate would hold back the last block: 48 bytes in would give
    // done = 32. With it off, all 48 come out at once, so no final call is needed and done must
    // equal size.
    const bool ok = lib->EVP_DecryptInit_ex(ctx, cipher, nullptr, key, iv) == 1 &&
                    lib->EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    lib->EVP_DecryptUpdate(ctx, data, &done, data, int(size)) == 1 &&
                    size_t(done) == size;
    lib->EVP_CIPHER_CTX_free(ctx);
    return ok;
}

bool Sha256(const void* data, size_t size, uint8_t out[32]) {
    const TLibCrypto* lib = LibCrypto();
    unsigned int length = 0;
    return lib && lib->EVP_Digest(data, size, out, &length, lib->EVP_sha256(), nullptr) == 1 &&
           length == 32;
}

bool HmacSha256(const void* key, size_t keyBytes, const void* data, size_t size, uint8_t out[32]) {
    const TLibCrypto* lib = LibCrypto();
    unsigned int length = 0;
    return lib &&
           lib->HMAC(lib->EVP_sha256(), key, int(keyBytes), static_cast<const unsigned char*>(data),
                     size, out, &length) != nullptr &&
           length == 32;
}

// The 32 bytes asked for are exactly one SHA-256 output, so PBKDF2 computes a single block and the
// cost is `rounds` iterations, not a multiple of it.
bool Pbkdf2Sha256(const void* password, size_t passwordBytes, const uint8_t* salt, size_t saltBytes,
                  int rounds, uint8_t out[32]) {
    const TLibCrypto* lib = LibCrypto();
    return lib &&
           lib->PKCS5_PBKDF2_HMAC(static_cast<const char*>(password), int(passwordBytes), salt,
                                  int(saltBytes), rounds, lib->EVP_sha256(), 32, out) == 1;
}

// The append detaches `named` from the caller's password, so the wipe below clears only this copy.
// For a RAR 5 key, `more` is 17 bytes: the salt and the cost's exponent.
bool KeyId(const QByteArray& password, const void* more, size_t moreBytes, uint8_t id[32]) {
    QByteArray named = password;
    named.append(static_cast<const char*>(more), qsizetype(moreBytes));
    const bool ok = Sha256(named.constData(), size_t(named.size()), id);
    named.fill('\0');
    return ok;
}

TKeyCache::~TKeyCache() {
    for (TEntry& e : entries_)
        std::fill(e.Keys.begin(), e.Keys.end(), 0);
}

// A hit does not move the entry forward, so age since Keep decides what is dropped, not use. On a
// miss `keys` is left untouched.
bool TKeyCache::Find(const uint8_t id[32], void* keys, size_t size) {
    std::lock_guard guard(lock_);
    for (const TEntry& e : entries_)
        if (std::memcmp(e.Id, id, 32) == 0 && e.Keys.size() == size) {
            // Copied under the lock, as another thread's Keep could drop the entry. `id` may lie
            // inside `keys`, as it does for TRebuilder::Keys, so it must not be read after this.
            std::memcpy(keys, e.Keys.data(), size);
            return true;
        }
    return false;
}

// Ids are not checked for duplicates: one kept twice takes two places, and Find returns the newer.
void TKeyCache::Keep(const uint8_t id[32], const void* keys, size_t size) {
    TEntry e;
    std::memcpy(e.Id, id, 32);
    e.Keys.assign(static_cast<const uint8_t*>(keys), static_cast<const uint8_t*>(keys) + size);
    std::lock_guard guard(lock_);
    entries_.insert(entries_.begin(), std::move(e));
    // One insertion exceeds the limit by at most one, so one removal is enough: with 8 kept, the
    // ninth pushes out the oldest.
    if (entries_.size() > kept_) {
        std::fill(entries_.back().Keys.begin(), entries_.back().Keys.end(), 0);
        entries_.pop_back();
    }
}

// Ctx takes all the input; Copy is scratch space for Digest, allocated once and reused.
struct TSha1::TState {
    EVP_MD_CTX* Ctx = nullptr;
    EVP_MD_CTX* Copy = nullptr;
};

TSha1::TSha1() : state_(std::make_unique<TState>()) {
    const TLibCrypto* lib = LibCrypto();
    if (!lib)
        return;
    state_->Ctx = lib->EVP_MD_CTX_new();
    state_->Copy = lib->EVP_MD_CTX_new();
    // If either allocation failed, ok_ stays false and the destructor still frees the other, since
    // freeing a null context does nothing.
    ok_ = state_->Ctx && state_->Copy &&
          lib->EVP_DigestInit_ex(state_->Ctx, lib->EVP_sha1(), nullptr) == 1;
}

TSha1::~TSha1() {
    if (const TLibCrypto* lib = LibCrypto()) {
        lib->EVP_MD_CTX_free(state_->Ctx);
        lib->EVP_MD_CTX_free(state_->Copy);
    }
}

void TSha1::Update(const void* data, size_t size) {
    // ok_ can be true only if the constructor found the library, so the pointer is not tested
    // again. One failure sticks: later updates are skipped and Digest returns false.
    if (ok_)
        ok_ = LibCrypto()->EVP_DigestUpdate(state_->Ctx, data, size) == 1;
}

bool TSha1::Digest(uint8_t out[20]) {
    const TLibCrypto* lib = LibCrypto();
    unsigned int length = 0;
    // Finalizing ends a context, so it is done on the copy. Update "a", Digest, Update "b", Digest
    // gives the SHA-1 of "a" and then of "ab".
    ok_ = ok_ && lib->EVP_MD_CTX_copy_ex(state_->Copy, state_->Ctx) == 1 &&
          lib->EVP_DigestFinal_ex(state_->Copy, out, &length) == 1 && length == 20;
    return ok_;
}

} // namespace orbipix::archive::crypto
