// Storage of the engine document. yyjson's mutable document allocates from
// pools that only grow, so every value an edit detaches (a replaced member,
// a removed element, an old root) stays in them. The engine counts what it
// detaches and, once that garbage outweighs the live tree, copies the live
// tree into fresh storage and frees the old pools.
#include <cstring>

#include "je_internal.h"

size_t je_store_used(const yyjson_mut_doc *doc) { return doc ? je_yy_pool_total(doc) - je_yy_pool_unused(doc) : 0; }

// Every editing call asks twice, and a loaded document's string pool holds
// a chunk per doubling, so the engine's document keeps its chunk sum while
// the newest chunks stay the same.
size_t je_store_used(je_engine &e) {
    const yyjson_mut_doc *doc = e.doc;
    if (!doc) return 0;
    auto &seen = e.chunks_seen;
    je_yy_pool_heads heads = je_yy_heads(doc);
    if (!seen.valid || !(seen.heads == heads)) seen = {heads, je_yy_pool_total(doc), true};
    return seen.total - je_yy_pool_unused(doc);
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
    yyjson_type type = je_yy_type(const_cast<yyjson_mut_val *>(v));
    if (type == YYJSON_TYPE_STR || type == YYJSON_TYPE_RAW) n += je_yy_len(const_cast<yyjson_mut_val *>(v)) + 1;
    return n;
}

// The subtree is unreachable, so its containers' sibling links are free to
// serve as the work list: the walk needs no stack and cannot fail.
void je_store_drop(je_engine &e, yyjson_mut_val *val) {
    if (!val) return;
    size_t bytes = je_val_bytes(val);
    yyjson_mut_val *work = nullptr;
    auto queue = [&work](yyjson_mut_val *v) {
        if (yyjson_mut_is_ctn(v) && je_yy_len(v) > 0) {
            je_yy_set_next(v, work);
            work = v;
        }
    };
    queue(val);
    while (work) {
        yyjson_mut_val *ctn = work;
        work = je_yy_next(ctn);
        size_t n = je_yy_len(ctn);
        yyjson_mut_val *last = je_yy_last(ctn);
        if (yyjson_mut_is_obj(ctn)) {
            yyjson_mut_val *key = je_yy_next(je_yy_next(last));
            for (size_t i = 0; i < n; ++i) {
                yyjson_mut_val *v = je_yy_next(key), *next_key = je_yy_next(v);
                bytes += je_val_bytes(key) + je_val_bytes(v);
                queue(v);
                key = next_key;
            }
        } else {
            yyjson_mut_val *e = je_yy_next(last);
            for (size_t i = 0; i < n; ++i) {
                yyjson_mut_val *next = je_yy_next(e);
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
    je_store_drop(e, je_yy_next(key));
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
    size_t n = je_yy_len(obj), kept = 0, matched = 0;
    if (n == 0) return 0;
    yyjson_mut_val *prev = je_yy_last(obj);
    yyjson_mut_val *cur = je_yy_next(je_yy_next(prev));
    for (size_t i = 0; i < n; ++i) {
        yyjson_mut_val *next = je_yy_next(je_yy_next(cur));
        bool match = je_yy_key_is(cur, key, len);
        matched += match;
        if (match && replacement) {
            yyjson_mut_val *old = je_yy_next(cur);
            je_yy_set_next(replacement, je_yy_next(old));
            je_yy_set_next(cur, replacement);
            je_store_drop(e, old);
            replacement = nullptr;
        } else if (match) {
            je_yy_set_next(je_yy_next(prev), next);
            je_store_drop_member(e, cur);
            cur = next;
            continue;
        }
        prev = cur;
        ++kept;
        cur = next;
    }
    je_yy_set_len(obj, kept);
    if (kept) je_yy_set_last(obj, prev);
    return matched;
}

bool je_obj_put(je_engine &e, yyjson_mut_val *obj, yyjson_mut_val *key, yyjson_mut_val *val) {
    if (!yyjson_mut_is_obj(obj) || !yyjson_mut_is_str(key) || !val) return false;
    if (je_obj_sweep(e, obj, je_yy_str(key), je_yy_len(key), val))
        je_store_drop_key(e, key);  // the first member with the key kept its own
    else
        je_yy_obj_add(obj, key, val, je_yy_len(obj));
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
