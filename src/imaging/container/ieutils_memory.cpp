// Program-wide imaging settings, physical memory queries and the pixel memory allocator.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#include <QDir>

#include "imaging/container/ieutils.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ORBIPIX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ORBIPIX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ORBIPIX_POISON(p, n) ((void)(p), (void)(n))
#define ORBIPIX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace orbipix {

int64_t IEMemoryThreshold = -1;
bool IEFileFallback = true;
bool IEAllowSegments = true;
QString IETempFolder;
TIEAllocationTestHooks IEAllocationTestHooks;

namespace {

constexpr int64_t kPhysicalMemoryCap = 4000000000LL;

struct PhysicalMemoryCache {
    std::mutex lock;
    int64_t total = 0;
    int repeats = 0;
};

PhysicalMemoryCache& MemoryCache() {
    static PhysicalMemoryCache cache;
    return cache;
}

} // namespace

int64_t IEGetPhysicalMemory(bool available) {
    PhysicalMemoryCache& cache = MemoryCache();
    std::lock_guard guard(cache.lock);
    if (!available && cache.repeats >= 4 && cache.total > 0)
        return cache.total;
    const long pages = sysconf(available ? _SC_AVPHYS_PAGES : _SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    int64_t bytes = int64_t(pages) * pageSize;
    if (available)
        return bytes;
    bytes = std::min(bytes, kPhysicalMemoryCap);
    if (bytes != cache.total)
        cache.repeats = 0;
    cache.total = bytes;
    ++cache.repeats;
    return bytes;
}

QString IEEffectiveTempFolder() {
    return IETempFolder.isEmpty() ? QDir::tempPath() : IETempFolder;
}

// ---- Pixel memory ----
//
// Every block starts with a 64-byte header saying how it was obtained, so that the address alone
// frees it and the pixels after the header stay 64-byte aligned. Blocks from 1 MB on are mapped
// directly with transparent huge pages: a fresh 100 MB image would otherwise spend far longer
// faulting in 4 KB pages than a decoder spends filling it. Freed large blocks go to a small
// cache and are handed out again (zeroed) for the next image of a similar size, which is the
// viewer's usual pattern of one image replacing the next.

namespace {

constexpr size_t kHeaderSize = 64;
constexpr int64_t kLargeBlock = 1 << 20;
constexpr size_t kHugePage = size_t(2) << 20;
constexpr uint32_t kMagic = 0x49454D42; // "IEMB"
constexpr size_t kCacheEntries = 4;
constexpr size_t kCacheBytesCap = size_t(1) << 30;

enum BlockKind : uint32_t { kHeapBlock = 1, kMappedBlock = 2 };

struct BlockHeader {
    uint64_t mappedSize;
    uint32_t magic;
    uint32_t kind;
};
static_assert(sizeof(BlockHeader) <= kHeaderSize);

struct CachedBlock {
    void* base;
    size_t mappedSize;
};

struct BlockCache {
    std::mutex lock;
    std::vector<CachedBlock> blocks; // oldest first
    size_t bytes = 0;
};

BlockCache& Cache() {
    static BlockCache cache;
    return cache;
}

size_t CacheLimit() {
    const int64_t physical = IEGetPhysicalMemory(false);
    const size_t eighth = physical > 0 ? size_t(physical / 8) : kCacheBytesCap / 4;
    return std::min(kCacheBytesCap, eighth);
}

void UnmapBlock(void* base, size_t mappedSize) {
    ORBIPIX_UNPOISON(base, mappedSize);
    munmap(base, mappedSize);
}

// A cached block that fits `need` bytes without wasting more than half of it, or nullptr.
void* TakeCachedBlock(size_t need, size_t& mappedSize) {
    BlockCache& cache = Cache();
    std::lock_guard guard(cache.lock);
    auto best = cache.blocks.end();
    for (auto it = cache.blocks.begin(); it != cache.blocks.end(); ++it) {
        if (it->mappedSize >= need && it->mappedSize / 2 <= need &&
            (best == cache.blocks.end() || it->mappedSize < best->mappedSize))
            best = it;
    }
    if (best == cache.blocks.end())
        return nullptr;
    void* base = best->base;
    mappedSize = best->mappedSize;
    cache.bytes -= mappedSize;
    cache.blocks.erase(best);
    ORBIPIX_UNPOISON(base, mappedSize);
    return base;
}

void ReturnBlock(void* base, size_t mappedSize) {
    BlockCache& cache = Cache();
    const size_t limit = CacheLimit();
    if (mappedSize > limit) {
        UnmapBlock(base, mappedSize);
        return;
    }
    std::vector<CachedBlock> evicted;
    {
        std::lock_guard guard(cache.lock);
        while (!cache.blocks.empty() &&
               (cache.blocks.size() >= kCacheEntries || cache.bytes + mappedSize > limit)) {
            evicted.push_back(cache.blocks.front());
            cache.bytes -= cache.blocks.front().mappedSize;
            cache.blocks.erase(cache.blocks.begin());
        }
        // Poisoned while cached, so that a stale row pointer into a freed image is caught.
        ORBIPIX_POISON(base, mappedSize);
        cache.blocks.push_back({base, mappedSize});
        cache.bytes += mappedSize;
    }
    for (const CachedBlock& block : evicted)
        UnmapBlock(block.base, block.mappedSize);
}

void* MapLargeBlock(size_t need, size_t& mappedSize, bool zero) {
    if (void* base = TakeCachedBlock(need, mappedSize)) {
        if (zero)
            std::memset(base, 0, need);
        return base;
    }
    mappedSize = (need + kHugePage - 1) / kHugePage * kHugePage;
    // One huge page more than needed, then the ends trimmed, so that the block starts on a huge
    // page boundary and every page of it can be a huge one.
    const size_t span = mappedSize + kHugePage;
    void* mapping = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        munmap(mapping, aligned - start);
    if (start + span > aligned + mappedSize)
        munmap(reinterpret_cast<void*>(aligned + mappedSize), start + span - aligned - mappedSize);
    void* base = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(base, mappedSize, MADV_HUGEPAGE);
#endif
    return base; // fresh anonymous pages read as zero
}

std::atomic<int64_t> memoryInUse{0};
std::atomic<int64_t> memoryPeak{0};
std::atomic<int64_t> fileBytesWritten{0};

// Zero-filled unless the caller writes every byte before reading it, so that no image shows what
// an earlier one left in memory.
void* AllocBlock(int64_t size, bool zero) {
    if (size < 0 || size > INT64_MAX / 2 ||
        (IEAllocationTestHooks.maxBlockSize >= 0 && size > IEAllocationTestHooks.maxBlockSize))
        return nullptr;
    const size_t need = size_t(size) + kHeaderSize;
    void* base = nullptr;
    BlockHeader header{need, kMagic, kHeapBlock};
    if (size < kLargeBlock) {
        base = zero ? std::calloc(1, need) : std::malloc(need);
    } else {
        size_t mappedSize = 0;
        base = MapLargeBlock(need, mappedSize, zero);
        header = BlockHeader{mappedSize, kMagic, kMappedBlock};
    }
    if (base == nullptr)
        return nullptr;
    std::memcpy(base, &header, sizeof header);
    IEAccountPixelMemory(int64_t(header.mappedSize));
    return static_cast<uint8_t*>(base) + kHeaderSize;
}

void FreeBlock(void* p) {
    if (p == nullptr)
        return;
    void* base = static_cast<uint8_t*>(p) - kHeaderSize;
    BlockHeader header;
    std::memcpy(&header, base, sizeof header);
    IEAccountPixelMemory(-int64_t(header.mappedSize));
    if (header.kind == kMappedBlock)
        ReturnBlock(base, header.mappedSize);
    else
        std::free(base);
}

} // namespace

void IEAccountPixelMemory(int64_t bytes) {
    const int64_t now = memoryInUse.fetch_add(bytes) + bytes;
    int64_t peak = memoryPeak.load();
    while (now > peak && !memoryPeak.compare_exchange_weak(peak, now)) {
    }
}

void IEAccountFileWrite(int64_t bytes) {
    fileBytesWritten.fetch_add(bytes);
}

TIEPixelAccounting IEPixelAccounting() {
    return TIEPixelAccounting{memoryInUse.load(), memoryPeak.load(), fileBytesWritten.load()};
}

void IEResetPixelAccounting() {
    memoryPeak.store(memoryInUse.load());
    fileBytesWritten.store(0);
}

void* IEGlobalAllocZero(int64_t size) {
    return AllocBlock(size, true);
}

void* IEGlobalAllocUndefined(int64_t size) {
    return AllocBlock(size, false);
}

void IEGlobalFree(void*& p) {
    FreeBlock(p);
    p = nullptr;
}

void* IETaggedAlloc(int64_t size) {
    if (size < 0 || size > INT64_MAX / 2)
        return nullptr;
    // The tag says which allocator served the block (0 heap, below 1 MB; 1 mapped memory).
    auto* block = static_cast<uint8_t*>(AllocBlock(size + 4, true));
    if (block == nullptr)
        return nullptr;
    block[0] = size + 4 < kLargeBlock ? 0 : 1;
    return block + 1;
}

void IETaggedFree(void*& p) {
    if (p != nullptr)
        FreeBlock(static_cast<uint8_t*>(p) - 1);
    p = nullptr;
}

void IEReleaseCachedPixelMemory() {
    BlockCache& cache = Cache();
    std::vector<CachedBlock> blocks;
    {
        std::lock_guard guard(cache.lock);
        blocks.swap(cache.blocks);
        cache.bytes = 0;
    }
    for (const CachedBlock& block : blocks)
        UnmapBlock(block.base, block.mappedSize);
}

} // namespace orbipix
