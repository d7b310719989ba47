// Large blocks: loaded texts, the reader's value arrays, the storage of
// mutable documents and the shared output buffer. On Linux those from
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

// Every block starts with its header; the caller gets the bytes after it,
// 16-byte aligned as malloc's are.
struct je_block_head {
    size_t mapped;  // the mapping's length; 0 for a block of the C heap
    size_t unused;
};
constexpr size_t JE_BLOCK_HEAD = sizeof(je_block_head);
static_assert(JE_BLOCK_HEAD % 16 == 0);

// Spare mappings, oldest first. This is the allocator's only state, kept
// for the process like the engine's document; the engine's calls never
// overlap (the public header's rule), so it needs no lock.
static struct {
    void *base[JE_SPARE_SLOTS];
    size_t len[JE_SPARE_SLOTS];
    int count;
    size_t bytes;
} je_spares;

static void je_spare_remove(int i) {
    je_spares.bytes -= je_spares.len[i];
    for (int j = i + 1; j < je_spares.count; ++j) {
        je_spares.base[j - 1] = je_spares.base[j];
        je_spares.len[j - 1] = je_spares.len[j];
    }
    --je_spares.count;
}

// The spare that fits len best, its length in *have; a spare more than
// twice as long returns its tail beyond len to the system first. Null when
// none is long enough.
static void *je_spare_take(size_t len, size_t *have) {
    int best = -1;
    for (int i = 0; i < je_spares.count; ++i)
        if (je_spares.len[i] >= len && (best < 0 || je_spares.len[i] < je_spares.len[best])) best = i;
    if (best < 0) return nullptr;
    char *base = static_cast<char *>(je_spares.base[best]);
    *have = je_spares.len[best];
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
    while (je_spares.count == JE_SPARE_SLOTS || je_spares.bytes + len > JE_SPARE_BYTES) {
        munmap(je_spares.base[0], je_spares.len[0]);
        je_spare_remove(0);
    }
    je_spares.base[je_spares.count] = base;
    je_spares.len[je_spares.count] = len;
    ++je_spares.count;
    je_spares.bytes += len;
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

static je_block_head *je_head(void *p) { return static_cast<je_block_head *>(p) - 1; }

void *je_block_alloc(size_t n) {
    if (n > SIZE_MAX - JE_HUGE_PAGE - JE_BLOCK_HEAD) return nullptr;
    je_block_head *h;
    if (n < JE_BIG_BLOCK_MIN) {
        h = static_cast<je_block_head *>(malloc(n + JE_BLOCK_HEAD));
        if (!h) return nullptr;
        h->mapped = 0;
    } else {
        size_t len = je_huge_round(n + JE_BLOCK_HEAD);
        void *base = je_spare_take(len, &len);
        if (!base) base = je_map(len);
        if (!base) return nullptr;
        h = static_cast<je_block_head *>(base);
        h->mapped = len;
    }
    return h + 1;
}

void je_block_free(void *p) {
    if (!p) return;
    je_block_head *h = je_head(p);
    if (h->mapped)
        je_spare_put(h, h->mapped);
    else
        free(h);
}

void *je_block_realloc(void *p, size_t old_size, size_t n) {
    if (!p) return je_block_alloc(n);
    je_block_head *h = je_head(p);
    if (!h->mapped && n < JE_BIG_BLOCK_MIN) {
        auto *g = static_cast<je_block_head *>(realloc(h, n + JE_BLOCK_HEAD));
        return g ? g + 1 : nullptr;
    }
    // A mapping that holds n and is not more than twice what n needs stays.
    if (h->mapped && n >= JE_BIG_BLOCK_MIN && n <= h->mapped - JE_BLOCK_HEAD &&
        h->mapped / 2 <= je_huge_round(n + JE_BLOCK_HEAD))
        return p;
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
