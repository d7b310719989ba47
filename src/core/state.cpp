// An engine's state: the document slot, the error slot, the output buffer
// and the engine's release.
#include <cstdio>
#include <cstring>

#include "je_internal.h"

// The text every failing call returns, so callers never receive a null pointer.
const char je_empty[] = "";

// A message longer than the slot keeps its first whole characters.
void je_set_error(je_engine &e, je_status status, const char *msg) {
    je_copy_field(e.err, sizeof e.err, msg);
    e.status = status;
}

void je_set_errorf(je_engine &e, je_status status, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // vsnprintf always NUL-terminates within the slot. A return of at least the slot size means
    // the message was cut, so the cut is trimmed back to whole UTF-8 characters.
    int n = vsnprintf(e.err, sizeof e.err, fmt, args);
    va_end(args);
    if (n >= static_cast<int>(sizeof e.err)) e.err[je_utf8_trim(e.err, sizeof e.err - 1)] = '\0';
    e.status = status;
}

void je_err_clear(je_engine &e) {
    e.err[0] = '\0';
    e.status = je_status::ok;
}

// The largest capacity the buffer keeps after a call: what the longest
// accepted text needs.
static size_t je_bigbuf_ceiling(const je_engine &e) {
    // Twice output_max, saturating at SIZE_MAX when the doubling would overflow.
    return e.limits.output_max > SIZE_MAX / 2 ? SIZE_MAX : 2 * e.limits.output_max;
}

static void je_output_too_large(je_engine &e) { je_set_error(e, je_status::limit, "output too large (>64MB)"); }

// The capacity that holds need bytes: 64 KiB doubled as often as needed
// from the current capacity; 0 when no size_t can say it.
static size_t je_bigbuf_grown(size_t cap, size_t need) {
    // Example: with cap 0 and need 200000, the capacity goes 65536, then 131072, then 262144.
    cap = cap ? cap : JE_BIGBUF_INITIAL;
    while (cap < need) {
        if (cap > SIZE_MAX / 2) return 0;
        cap *= 2;
    }
    return cap;
}

// Hands back the shared buffer with room for n bytes plus a NUL. The buffer only grows here. The n
// == SIZE_MAX test keeps n + 1 from wrapping to 0.
char *je_bigbuf_get(je_engine &e, size_t n) {
    if (n > e.limits.output_max || n == SIZE_MAX) {
        je_output_too_large(e);
        return nullptr;
    }
    size_t need = n + 1;
    if (e.bigbuf.cap >= need) return e.bigbuf.ptr;
    size_t cap = je_bigbuf_grown(e.bigbuf.cap, need);
    char *p = cap ? static_cast<char *>(je_big_realloc(e.bigbuf.ptr, e.bigbuf.cap, cap)) : nullptr;
    if (!p) {
        je_set_error(e, je_status::oom, "out of memory");
        return nullptr;
    }
    e.bigbuf.ptr = p;
    e.bigbuf.cap = cap;
    return p;
}

bool je_fill_big(je_engine &e, const char *text) {
    if (!text) return false;
    size_t len = strlen(text);
    // The request adds one byte for the NUL, and je_bigbuf_get adds another, so the capacity asked
    // for is len + 2.
    char *buf = je_bigbuf_get(e, len + 1);
    if (!buf) return false;
    memcpy(buf, text, len + 1);
    return true;
}

// ---- the output allocator ----

// Grows the buffer to hold need bytes (need at most twice the output
// limit), by the same doubling as je_bigbuf_get.
static bool je_bigbuf_reserve(je_engine &e, size_t need) {
    // Unlike je_bigbuf_get, this checks no output limit and sets no error. A failure is only
    // recorded in out_grow_failed, so that je_out_text can tell out of memory from a writer
    // failure.
    if (e.bigbuf.cap >= need) return true;
    size_t cap = je_bigbuf_grown(e.bigbuf.cap, need);
    char *p = cap ? static_cast<char *>(je_big_realloc(e.bigbuf.ptr, e.bigbuf.cap, cap)) : nullptr;
    if (!p) {
        e.out_grow_failed = true;
        return false;
    }
    e.bigbuf.ptr = p;
    e.bigbuf.cap = cap;
    return true;
}

// Allocation hook for the JSON writer. Every allocation returns the same shared buffer, so the
// writer's text lands directly in bigbuf.
void *je_out_malloc(void *ctx, size_t size) {
    je_engine &e = *static_cast<je_engine *>(ctx);
    if (size > SIZE_MAX / 4) return nullptr;
    return je_bigbuf_reserve(e, size) ? e.bigbuf.ptr : nullptr;
}

void *je_out_realloc(void *ctx, void *ptr, size_t, size_t size) {
    je_engine &e = *static_cast<je_engine *>(ctx);
    // A null pointer or any block other than the shared buffer goes to the C allocator unchanged.
    if (ptr != e.bigbuf.ptr || !ptr) return realloc(ptr, size);
    if (size > SIZE_MAX / 4) return nullptr;
    return je_bigbuf_reserve(e, size) ? e.bigbuf.ptr : nullptr;
}

void je_out_free(void *ctx, void *ptr) {
    // The shared buffer belongs to the engine and is freed only by its destructor.
    if (ptr != static_cast<je_engine *>(ctx)->bigbuf.ptr) free(ptr);
}

// Shrinks a buffer grown past the ceiling by a writer to the capacity a
// text of len bytes needs.
static void je_bigbuf_settle(je_engine &e, size_t len) {
    // Acts only after a writer pushed the capacity past the ceiling. It shrinks to the smallest
    // doubling of JE_BIGBUF_INITIAL that holds len + 2, capped at the ceiling; e.g. len 100 gives
    // 65536. If the realloc fails, the large buffer stays.
    size_t ceiling = je_bigbuf_ceiling(e);
    if (e.bigbuf.cap <= ceiling) return;
    size_t cap = JE_BIGBUF_INITIAL;
    while (cap < len + 2 && cap < ceiling) cap *= 2;
    if (char *p = static_cast<char *>(je_big_realloc(e.bigbuf.ptr, e.bigbuf.cap, cap))) {
        e.bigbuf.ptr = p;
        e.bigbuf.cap = cap;
    }
}

static void je_out_drop(je_engine &e) {
    free(e.out_kept);
    e.out_kept = nullptr;
}

// Copies the currently published text to out_kept before the writer overwrites the buffer. The
// copy has no NUL; out_kept_len gives its length. If malloc fails, nothing is kept.
const yyjson_alc *je_out_begin(je_engine &e) {
    e.out_grow_failed = false;
    je_out_drop(e);
    if (e.bigbuf.ptr && e.bigbuf.ptr[0]) {
        e.out_kept_len = strnlen(e.bigbuf.ptr, e.bigbuf.cap);
        e.out_kept = static_cast<char *>(malloc(e.out_kept_len + 1));
        if (e.out_kept) memcpy(e.out_kept, e.bigbuf.ptr, e.out_kept_len);
    }
    return je_out_alc(e);
}

// Undoes a failed write: shrinks the buffer, empties it, then copies the kept text back when there
// is room. The buffer's address may change along the way.
void je_out_failed(je_engine &e) {
    je_bigbuf_settle(e, 0);
    if (e.bigbuf.ptr) e.bigbuf.ptr[0] = '\0';
    if (e.out_kept && je_bigbuf_reserve(e, e.out_kept_len + 1)) {
        memcpy(e.bigbuf.ptr, e.out_kept, e.out_kept_len);
        e.bigbuf.ptr[e.out_kept_len] = '\0';
    }
    je_out_drop(e);
}

const char *je_out_text(je_engine &e, char *text, size_t len) {
    // A null text means the writer failed. out_grow_failed, set by the output allocator, decides
    // which error is reported.
    if (!text) {
        je_out_failed(e);
        if (e.out_grow_failed)
            je_set_error(e, je_status::oom, "out of memory");
        else
            je_set_error(e, je_status::internal, "internal: json write failed");
        return je_empty;
    }
    return je_publish(e, text, len);
}

// Handles two cases. Text written in place in the shared buffer is only terminated and settled.
// Any other block is copied into the buffer, and the guard frees it on every return. Both paths
// reject len >= output_max: the copy path does so through je_bigbuf_get(len + 1).
const char *je_publish(je_engine &e, char *text, size_t len) {
    if (text && text == e.bigbuf.ptr) {
        if (len >= e.limits.output_max) {
            je_out_failed(e);
            je_output_too_large(e);
            return je_empty;
        }
        text[len] = '\0';
        je_bigbuf_settle(e, len);
        je_out_drop(e);
        return e.bigbuf.ptr;
    }
    je_free_guard g(text);
    if (!text) return je_empty;
    char *buf = je_bigbuf_get(e, len + 1);
    if (!buf) return je_empty;
    memcpy(buf, text, len);
    buf[len] = '\0';
    return buf;
}

// ---- the document ----

bool je_doc_ensure(const je_engine &e) {
    // A document counts as loaded only when it has a root. The read-only tree is checked first
    // when one exists.
    if (e.idoc) return yyjson_doc_get_root(e.idoc) != nullptr;
    return e.doc && yyjson_mut_doc_get_root(e.doc);
}

static void je_idoc_release(je_engine &e) {
    yyjson_doc_free(e.idoc);
    je_block_free(e.idoc_text);
    e.idoc = nullptr;
    e.idoc_text = nullptr;
}

// The first edit after a read makes a mutable copy. The read tree and its text are released only
// once the copy exists, so on out of memory the loaded document is still intact.
yyjson_mut_doc *je_doc_mut(je_engine &e) {
    if (!e.idoc) return e.doc;
    // yyjson copies an immutable tree in one pass over its contiguous
    // values, without recursion, and copies every string.
    yyjson_mut_doc *copy = yyjson_doc_mut_copy(e.idoc, je_big_alc());
    if (!copy) {
        je_set_error(e, je_status::oom, "out of memory (deep copy)");
        return nullptr;
    }
    je_idoc_release(e);
    yyjson_mut_doc_free(e.doc);
    e.doc = copy;
    je_store_reset(e);
    return e.doc;
}

void je_doc_install_read(je_engine &e, yyjson_doc *doc, char *text) {
    // Frees both previous documents first. The engine then owns doc and text.
    je_doc_replace(e, nullptr);
    e.idoc = doc;
    e.idoc_text = text;
}

bool je_doc_set_from_imut(je_engine &e, yyjson_doc *doc) {
    if (!doc) {
        je_set_error(e, je_status::internal, "internal: null doc");
        return false;
    }
    // The engine keeps the copy and leaves doc to the caller.
    yyjson_mut_doc *copy = yyjson_doc_mut_copy(doc, je_big_alc());
    if (!copy) {
        je_set_error(e, je_status::oom, "out of memory (deep copy)");
        return false;
    }
    je_doc_replace(e, copy);
    return true;
}

void je_doc_replace(je_engine &e, yyjson_mut_doc *doc) {
    je_idoc_release(e);
    yyjson_mut_doc_free(e.doc);
    e.doc = doc;
    je_store_reset(e);
}

// ---- the engine's release ----

je_engine::~je_engine() {
    // Frees the documents, then the query document, the kept text and finally the shared buffer.
    je_doc_replace(*this, nullptr);
    yyjson_mut_doc_free(qdoc);
    je_out_drop(*this);
    free(bigbuf.ptr);
}
