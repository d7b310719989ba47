// Storage of the engine document. yyjson's mutable document allocates from
// pools that only grow, so every value an edit detaches (a replaced member,
// a removed element, an old root) stays in them. The engine counts what it
// detaches and, once that garbage outweighs the live tree, copies the live
// tree into fresh storage and frees the old pools.
#include <cstring>

#include "je_internal.h"

static size_t je_chunk_total(const yyjson_mut_doc *doc) {
    size_t total = 0;
    for (const yyjson_str_chunk *c = doc->str_pool.chunks; c; c = c->next) total += c->chunk_size;
    for (const yyjson_val_chunk *c = doc->val_pool.chunks; c; c = c->next) total += c->chunk_size;
    return total;
}

// The unused tails of the newest chunks, which head each list.
static size_t je_unused_tails(const yyjson_mut_doc *doc) {
    size_t n = 0;
    if (doc->str_pool.chunks) n += static_cast<size_t>(doc->str_pool.end - doc->str_pool.cur);
    if (doc->val_pool.chunks) n += static_cast<size_t>(doc->val_pool.end - doc->val_pool.cur) * sizeof(yyjson_mut_val);
    return n;
}

size_t je_store_used(const yyjson_mut_doc *doc) { return doc ? je_chunk_total(doc) - je_unused_tails(doc) : 0; }

// Every editing call asks twice, and a loaded document's string pool holds
// a chunk per doubling, so the engine's document keeps its chunk sum while
// the newest chunks stay the same.
size_t je_store_used(je_engine &e) {
    const yyjson_mut_doc *doc = e.doc;
    if (!doc) return 0;
    auto &seen = e.chunks_seen;
    if (!seen.valid || seen.str_head != doc->str_pool.chunks || seen.val_head != doc->val_pool.chunks)
        seen = {doc->str_pool.chunks, doc->val_pool.chunks, je_chunk_total(doc), true};
    return seen.total - je_unused_tails(doc);
}

size_t je_store_garbage(const je_engine &e) { return e.garbage; }

void je_store_reset(je_engine &e) {
    e.garbage = 0;
    e.chunks_seen.valid = false;
}

// What one value takes from the pools: the value itself, and the bytes of a
// string (with its NUL) that the engine always copies into the document.
static size_t je_val_bytes(const yyjson_mut_val *v) {
    size_t n = sizeof(yyjson_mut_val);
    yyjson_type type = unsafe_yyjson_get_type(const_cast<yyjson_mut_val *>(v));
    if (type == YYJSON_TYPE_STR || type == YYJSON_TYPE_RAW)
        n += unsafe_yyjson_get_len(const_cast<yyjson_mut_val *>(v)) + 1;
    return n;
}

// The subtree is unreachable, so its containers' sibling links are free to
// serve as the work list: the walk needs no stack and cannot fail.
void je_store_drop(je_engine &e, yyjson_mut_val *val) {
    if (!val) return;
    size_t bytes = je_val_bytes(val);
    yyjson_mut_val *work = nullptr;
    auto queue = [&work](yyjson_mut_val *v) {
        if (yyjson_mut_is_ctn(v) && unsafe_yyjson_get_len(v) > 0) {
            v->next = work;
            work = v;
        }
    };
    queue(val);
    while (work) {
        yyjson_mut_val *ctn = work;
        work = ctn->next;
        size_t n = unsafe_yyjson_get_len(ctn);
        yyjson_mut_val *last = static_cast<yyjson_mut_val *>(ctn->uni.ptr);
        if (yyjson_mut_is_obj(ctn)) {
            yyjson_mut_val *key = last->next->next;
            for (size_t i = 0; i < n; ++i) {
                yyjson_mut_val *v = key->next, *next_key = v->next;
                bytes += je_val_bytes(key) + je_val_bytes(v);
                queue(v);
                key = next_key;
            }
        } else {
            yyjson_mut_val *e = last->next;
            for (size_t i = 0; i < n; ++i) {
                yyjson_mut_val *next = e->next;
                bytes += je_val_bytes(e);
                queue(e);
                e = next;
            }
        }
    }
    e.garbage += bytes;
}

void je_store_drop_root(je_engine &e) { e.garbage = je_store_used(e); }

void je_store_drop_key(je_engine &e, const yyjson_mut_val *key) {
    if (key) e.garbage += je_val_bytes(key);
}

void je_store_drop_member(je_engine &e, yyjson_mut_val *key) {
    je_store_drop_key(e, key);
    je_store_drop(e, key->next);
}

void je_store_add_garbage(je_engine &e, size_t bytes) { e.garbage += bytes; }

// Members of a mutable object form a ring: the object points at its last
// key, each key's next is its value and each value's next the following key.
// Both walks below relink the ring as they go and never revisit a member.

// Walks obj's members once: the members whose key has these len bytes are
// unlinked and dropped, except that with a replacement the first of them
// stays and takes it as its value. Returns the number of members matched.
static size_t je_obj_sweep(je_engine &e, yyjson_mut_val *obj, const char *key, size_t len,
                           yyjson_mut_val *replacement) {
    size_t n = unsafe_yyjson_get_len(obj), kept = 0, matched = 0;
    if (n == 0) return 0;
    yyjson_mut_val *prev = static_cast<yyjson_mut_val *>(obj->uni.ptr);
    yyjson_mut_val *cur = prev->next->next;
    for (size_t i = 0; i < n; ++i) {
        yyjson_mut_val *next = cur->next->next;
        bool match = unsafe_yyjson_equals_strn(cur, key, len);
        matched += match;
        if (match && replacement) {
            yyjson_mut_val *old = cur->next;
            replacement->next = old->next;
            cur->next = replacement;
            je_store_drop(e, old);
            replacement = nullptr;
        } else if (match) {
            prev->next->next = next;
            je_store_drop_member(e, cur);
            cur = next;
            continue;
        }
        prev = cur;
        ++kept;
        cur = next;
    }
    unsafe_yyjson_set_len(obj, kept);
    if (kept) obj->uni.ptr = prev;
    return matched;
}

bool je_obj_put(je_engine &e, yyjson_mut_val *obj, yyjson_mut_val *key, yyjson_mut_val *val) {
    if (!yyjson_mut_is_obj(obj) || !yyjson_mut_is_str(key) || !val) return false;
    if (je_obj_sweep(e, obj, unsafe_yyjson_get_str(key), unsafe_yyjson_get_len(key), val))
        je_store_drop_key(e, key);  // the first member with the key kept its own
    else
        unsafe_yyjson_mut_obj_add(obj, key, val, unsafe_yyjson_get_len(obj));
    return true;
}

size_t je_obj_remove_all(je_engine &e, yyjson_mut_val *obj, const char *key, size_t len) {
    return yyjson_mut_is_obj(obj) ? je_obj_sweep(e, obj, key, len, nullptr) : 0;
}

void je_store_reclaim(je_engine &e) {
    if (!e.doc) return;
    size_t used = je_store_used(e);
    size_t garbage = e.garbage < used ? e.garbage : used;
    if (garbage <= used - garbage + JE_STORE_SLACK) return;
    yyjson_mut_val *root = yyjson_mut_doc_get_root(e.doc);
    je_mut_doc_guard fresh(yyjson_mut_doc_new(je_big_alc()));
    if (!fresh.d) return;
    if (root) {
        yyjson_mut_val *copy = je_deep_copy(fresh.d, root);
        // Without memory for the copy the document simply stays where it is;
        // the edit that got here has already succeeded.
        if (!copy) return;
        yyjson_mut_doc_set_root(fresh.d, copy);
    }
    yyjson_mut_doc_free(e.doc);
    e.doc = fresh.release();
    je_store_reset(e);
}

je_edit_scope::je_edit_scope(je_engine &engine) : e(engine), doc(engine.doc), before(je_store_used(engine)) {}

je_edit_scope::~je_edit_scope() {
    // Whatever a failed call put into the pools is unreachable: a value it
    // parsed, copies and new members it made but never linked in.
    // A call that installed another document (a first mutable copy) counts
    // nothing: the new document starts without garbage.
    if (!ok && e.doc == doc) {
        size_t used = je_store_used(e);
        if (used > before) e.garbage += used - before;
    }
    je_store_reclaim(e);
}
