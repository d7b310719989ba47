// Large blocks: loaded texts, the reader's value arrays, the storage of
// mutable documents and the engines' output buffers. On Linux those from
// JE_BIG_BLOCK_MIN on are placed on 2 MiB boundaries and marked for
// transparent huge pages, so that a document costs a few page faults
// instead of one per 4 KiB: on virtual machines a fault costs
// microseconds, and the faults of a loaded document of a few hundred
// kilobytes cost more than reading it. A block then holds up to 2 MiB
// more than asked for; where the system grants no huge pages, the excess
// is never touched and costs no memory.
//
// A huge page is zeroed whole when first touched, which costs about what
// reading a small document does. A host that loads document after document
// would pay that on every load, and the C heap, given blocks of changing
// sizes on 2 MiB boundaries, keeps freed ones resident between the live
// ones. So the documents' blocks (je_block_*) are mappings of their own,
// returned to the system when released, except for a few spare ones kept,
// already faulted in, for the next load (at most JE_SPARE_BYTES).
#include <cstdint>
#include <cstring>
#include <mutex>

#include "je_internal.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Sanitizer builds keep every block on the C heap, where the sanitizer
// checks its bounds and its release.
#if defined(__SANITIZE_ADDRESS__)
#define JE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define JE_SANITIZED 1
#endif
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr size_t JE_HUGE_PAGE = size_t{2} << 20;

static size_t je_huge_round(size_t n) { return (n + JE_HUGE_PAGE - 1) & ~(JE_HUGE_PAGE - 1); }

void *je_big_alloc(size_t n) {
    if (n < JE_BIG_BLOCK_MIN || n > SIZE_MAX - JE_HUGE_PAGE) return malloc(n);
    size_t cap = je_huge_round(n);
    void *p = nullptr;
    if (posix_memalign(&p, JE_HUGE_PAGE, cap) != 0) return nullptr;
    madvise(p, cap, MADV_HUGEPAGE);
    return p;
}

void *je_big_realloc(void *p, size_t old_size, size_t n) {
    if (!p) return je_big_alloc(n);
    bool was_big = old_size >= JE_BIG_BLOCK_MIN, big = n >= JE_BIG_BLOCK_MIN;
    if (!was_big && !big) return realloc(p, n);
    if (was_big && big && n <= SIZE_MAX - JE_HUGE_PAGE && je_huge_round(n) == je_huge_round(old_size)) return p;
    void *q = je_big_alloc(n);
    if (!q) return nullptr;
    memcpy(q, p, old_size < n ? old_size : n);
    free(p);
    return q;
}

#if !defined(JE_SANITIZED)
#define JE_MAPPED_BLOCKS 1
#endif
#else
void *je_big_alloc(size_t n) { return malloc(n); }
void *je_big_realloc(void *p, size_t, size_t n) { return realloc(p, n); }
#endif

#if defined(JE_MAPPED_BLOCKS)
// ---- documents' blocks: mappings of their own, and the spares ----

// The mappings handed out and the spare ones, oldest spare first. This is
// the allocator's only state, kept for the process and shared by every
// engine in it; engines may run on several threads at once, so every use
// of it holds je_blocks_lock (the system calls included, so a spare is
// never handed out twice while it is being trimmed). A block is told from
// a heap block by its address: mappings start on huge-page boundaries and
// are listed here, so heap blocks keep exactly the size asked for.
static struct {
    void *live[JE_LIVE_SLOTS];
    size_t live_len[JE_LIVE_SLOTS];
    int nlive;
    void *spare[JE_SPARE_SLOTS];
    size_t spare_len[JE_SPARE_SLOTS];
    int nspare;
    size_t spare_bytes;
} je_blocks;
static std::mutex je_blocks_lock;

// Whether p may be a mapping: only those start on huge-page boundaries, so
// most heap blocks are told apart without the lock.
static bool je_may_be_mapping(const void *p) { return (reinterpret_cast<uintptr_t>(p) & (JE_HUGE_PAGE - 1)) == 0; }

// The index of the live mapping at p, or -1 for a heap block.
static int je_live_find(const void *p) {
    if (!je_may_be_mapping(p)) return -1;
    for (int i = 0; i < je_blocks.nlive; ++i)
        if (je_blocks.live[i] == p) return i;
    return -1;
}

static void je_spare_remove(int i) {
    je_blocks.spare_bytes -= je_blocks.spare_len[i];
    for (int j = i + 1; j < je_blocks.nspare; ++j) {
        je_blocks.spare[j - 1] = je_blocks.spare[j];
        je_blocks.spare_len[j - 1] = je_blocks.spare_len[j];
    }
    --je_blocks.nspare;
}

// The spare that fits len best, its length in *have; a spare more than
// twice as long returns its tail beyond len to the system first. Null when
// none is long enough.
static void *je_spare_take(size_t len, size_t *have) {
    int best = -1;
    for (int i = 0; i < je_blocks.nspare; ++i)
        if (je_blocks.spare_len[i] >= len && (best < 0 || je_blocks.spare_len[i] < je_blocks.spare_len[best])) best = i;
    if (best < 0) return nullptr;
    char *base = static_cast<char *>(je_blocks.spare[best]);
    *have = je_blocks.spare_len[best];
    je_spare_remove(best);
    if (*have / 2 > len) {
        munmap(base + len, *have - len);
        *have = len;
    }
    return base;
}

// Keeps a released mapping as the newest spare, the oldest ones going back
// to the system to make room; one longer than all spares together goes
// back at once.
static void je_spare_put(void *base, size_t len) {
    if (len > JE_SPARE_BYTES) {
        munmap(base, len);
        return;
    }
    while (je_blocks.nspare == JE_SPARE_SLOTS || je_blocks.spare_bytes + len > JE_SPARE_BYTES) {
        munmap(je_blocks.spare[0], je_blocks.spare_len[0]);
        je_spare_remove(0);
    }
    je_blocks.spare[je_blocks.nspare] = base;
    je_blocks.spare_len[je_blocks.nspare] = len;
    ++je_blocks.nspare;
    je_blocks.spare_bytes += len;
}

// A fresh mapping of len bytes (a multiple of JE_HUGE_PAGE) on a huge-page
// boundary, marked for huge pages.
static void *je_map(size_t len) {
    size_t span = len + JE_HUGE_PAGE;
    void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    uintptr_t base = (start + JE_HUGE_PAGE - 1) & ~(uintptr_t{JE_HUGE_PAGE} - 1);
    if (base > start) munmap(p, base - start);
    if (start + span > base + len) munmap(reinterpret_cast<void *>(base + len), start + span - (base + len));
    madvise(reinterpret_cast<void *>(base), len, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(base);
}

// je_block_alloc with the lock held; null with slots all taken as well.
static void *je_block_alloc_locked(size_t n) {
    if (je_blocks.nlive == JE_LIVE_SLOTS) return nullptr;
    size_t len = je_huge_round(n);
    void *base = je_spare_take(len, &len);
    if (!base) base = je_map(len);
    if (!base) return nullptr;
    je_blocks.live[je_blocks.nlive] = base;
    je_blocks.live_len[je_blocks.nlive] = len;
    ++je_blocks.nlive;
    return base;
}

void *je_block_alloc(size_t n) {
    if (n < JE_BIG_BLOCK_MIN || n > SIZE_MAX - JE_HUGE_PAGE) return malloc(n);
    void *p;
    bool full;
    {
        std::lock_guard<std::mutex> hold(je_blocks_lock);
        full = je_blocks.nlive == JE_LIVE_SLOTS;
        p = full ? nullptr : je_block_alloc_locked(n);
    }
    // With every slot taken, more blocks come from the heap.
    return full ? malloc(n) : p;
}

void je_block_free(void *p) {
    if (!p || !je_may_be_mapping(p)) {
        free(p);
        return;
    }
    std::lock_guard<std::mutex> hold(je_blocks_lock);
    int i = je_live_find(p);
    if (i < 0) {
        free(p);
        return;
    }
    size_t len = je_blocks.live_len[i];
    --je_blocks.nlive;
    je_blocks.live[i] = je_blocks.live[je_blocks.nlive];
    je_blocks.live_len[i] = je_blocks.live_len[je_blocks.nlive];
    je_spare_put(p, len);
}

void *je_block_realloc(void *p, size_t old_size, size_t n) {
    if (!p) return je_block_alloc(n);
    // The caller owns p, so its entry cannot change once read.
    int i = -1;
    size_t live_len = 0;
    if (je_may_be_mapping(p)) {
        std::lock_guard<std::mutex> hold(je_blocks_lock);
        i = je_live_find(p);
        if (i >= 0) live_len = je_blocks.live_len[i];
    }
    if (i < 0 && n < JE_BIG_BLOCK_MIN) return realloc(p, n);
    // A mapping that holds n and is not more than twice what n needs stays.
    if (i >= 0 && n >= JE_BIG_BLOCK_MIN && n <= live_len && live_len / 2 <= je_huge_round(n)) return p;
    void *q = je_block_alloc(n);
    if (!q) return nullptr;
    memcpy(q, p, old_size < n ? old_size : n);
    je_block_free(p);
    return q;
}
#else
void *je_block_alloc(size_t n) { return malloc(n); }
void je_block_free(void *p) { free(p); }
void *je_block_realloc(void *p, size_t, size_t n) { return realloc(p, n); }
#endif

static void *je_block_alc_malloc(void *, size_t n) { return je_block_alloc(n); }
static void *je_block_alc_realloc(void *, void *p, size_t old_size, size_t n) {
    return je_block_realloc(p, old_size, n);
}
static void je_block_alc_free(void *, void *p) { je_block_free(p); }

const yyjson_alc *je_big_alc() {
    static const yyjson_alc alc = {je_block_alc_malloc, je_block_alc_realloc, je_block_alc_free, nullptr};
    return &alc;
}
