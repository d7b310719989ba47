// The one door to yyjson's private layout. Everything the engine knows about
// how yyjson 0.12 stores values (the tag word, the payload union, the
// immutable tree's contiguous subtrees, the mutable containers' member
// rings, the mutable document's pools) is used here and nowhere else, each
// helper saying which structure it relies on and why the public API does
// not serve. All helpers are inline, so going through the door costs
// nothing. tests/test_yyjson_door.cpp pins the layout and checks every
// helper against the public API, so an upgrade that moves any of it fails
// there first.
#pragma once

#include <yyjson.h>

#include <cstddef>
#include <cstdint>

static_assert(YYJSON_VERSION_MAJOR == 0 && YYJSON_VERSION_MINOR == 12,
              "je_yyjson.h relies on yyjson 0.12's private layout; re-check every helper before upgrading");

// ---- the tag word and the payload union -------------------------------------

// A value's length (string bytes, container members) straight from the tag,
// without the public getters' type and null checks; hot in every walk.
template <class V>
inline size_t je_yy_len(V *v) {
    return unsafe_yyjson_get_len(v);
}
// A string's or key's bytes (uni.str); the public yyjson_get_str checks the
// type first, which a key or an already-checked string does not need.
template <class V>
inline const char *je_yy_str(V *v) {
    return v->uni.str;
}
// A value's type straight from the tag, without the public getter's null check.
template <class V>
inline yyjson_type je_yy_type(V *v) {
    return unsafe_yyjson_get_type(v);
}
// Whether a known non-null value is an array or object (one mask test).
template <class V>
inline bool je_yy_is_ctn(V *v) {
    return unsafe_yyjson_is_ctn(v);
}
// Raw number payloads (uni.u64 / uni.i64 / uni.f64), read by subtype the
// caller already knows; the public getters re-check the subtype and
// convert, and the exact bit comparison of two numbers needs the raw word.
template <class V>
inline uint64_t je_yy_u64(V *v) {
    return v->uni.u64;
}
template <class V>
inline int64_t je_yy_i64(V *v) {
    return v->uni.i64;
}
template <class V>
inline double je_yy_f64(V *v) {
    return v->uni.f64;
}
// Makes dst the same scalar as src (tag and payload, across the trees);
// the public setters would need a switch per type and subtype and cannot
// copy a raw value's tag. Strings keep pointing at src's bytes.
template <class D, class S>
inline void je_yy_copy_scalar(D *dst, S *src) {
    dst->tag = src->tag;
    dst->uni = src->uni;
}
// Gives dst (holding a copy of src's bytes) src's tag, keeping the copy's
// bytes: this turns a copied string into a raw value or key as src was,
// which yyjson_mut_strncpy alone cannot.
inline void je_yy_copy_str_tag(yyjson_mut_val *dst, const yyjson_mut_val *src) {
    const char *copied = dst->uni.str;
    dst->tag = src->tag;
    dst->uni.str = copied;
}
// Makes v an unsigned integer n. Used on immutable values the engine builds
// itself (there is no public setter for yyjson_val).
template <class V>
inline void je_yy_set_uint(V *v, uint64_t n) {
    v->tag = YYJSON_TYPE_NUM | YYJSON_SUBTYPE_UINT;
    v->uni.u64 = n;
}
// Sets a mutable container's member count in its tag: splicing a ring by
// hand (below) has to keep the count right, and no public call sets it.
inline void je_yy_set_len(yyjson_mut_val *ctn, size_t n) { unsafe_yyjson_set_len(ctn, n); }

// ---- the immutable tree: each subtree contiguous, uni.ofs its byte size ----

// The value after v's whole subtree (uni.ofs for containers): O(1) where the
// public iterator is the only other way past a subtree.
inline yyjson_val *je_yy_after(yyjson_val *v) { return unsafe_yyjson_get_next(v); }
// The first child of a non-empty immutable container: the value right
// after it.
inline yyjson_val *je_yy_first(yyjson_val *ctn) { return unsafe_yyjson_get_first(ctn); }
// Values v's subtree occupies, itself included.
inline size_t je_yy_span(yyjson_val *v) { return static_cast<size_t>(unsafe_yyjson_get_next(v) - v); }
// Makes arr the header of an immutable array of count elements whose
// subtrees fill the total - 1 values right after it. The engine builds such
// arrays for query results outside any document; the public API only makes
// immutable values by parsing text.
inline void je_yy_init_iarr(yyjson_val *arr, size_t count, size_t total) {
    arr->tag = (static_cast<uint64_t>(count) << YYJSON_TAG_BIT) | YYJSON_TYPE_ARR;
    arr->uni.ofs = total * sizeof(yyjson_val);
}

// ---- the mutable tree: member rings ----------------------------------------
// A mutable container's uni.ptr is its last child; children link through
// ->next into a ring, so last->next is the first. An object's ring runs key,
// value, key, value, ... The public iterators carry extra state per step and
// offer no O(1) append at a known tail nor an in-place splice.

// The last child (last key for objects) of a non-empty container.
inline yyjson_mut_val *je_yy_last(yyjson_mut_val *ctn) { return static_cast<yyjson_mut_val *>(ctn->uni.ptr); }
// Makes last the container's last child (its ring is entered there).
inline void je_yy_set_last(yyjson_mut_val *ctn, yyjson_mut_val *last) { ctn->uni.ptr = last; }
// The ring's next member: an element's successor, a key's value, a value's
// next key.
inline yyjson_mut_val *je_yy_next(yyjson_mut_val *v) { return v->next; }
// Relinks the ring (and lends ->next of values outside any ring as a free
// list link, as the storage sweep does).
inline void je_yy_set_next(yyjson_mut_val *v, yyjson_mut_val *next) { v->next = next; }
// Appends key/val to obj, whose member count is len, in O(1) at the known
// tail; yyjson_mut_obj_add does the same after checking its arguments.
inline void je_yy_obj_add(yyjson_mut_val *obj, yyjson_mut_val *key, yyjson_mut_val *val, size_t len) {
    unsafe_yyjson_mut_obj_add(obj, key, val, len);
}
// Whether a key's bytes are exactly str[0, len), without a type check.
inline bool je_yy_key_is(yyjson_mut_val *key, const char *str, size_t len) {
    return unsafe_yyjson_equals_strn(key, str, len);
}

// ---- the mutable document's pools ------------------------------------------
// yyjson reports no storage figure, so the accounting reads the pools' chunk
// lists: each pool heads its list with its newest chunk, whose unused tail
// runs from cur to end.

// Bytes of all chunks of both pools.
inline size_t je_yy_pool_total(const yyjson_mut_doc *doc) {
    size_t total = 0;
    for (const yyjson_str_chunk *c = doc->str_pool.chunks; c; c = c->next) total += c->chunk_size;
    for (const yyjson_val_chunk *c = doc->val_pool.chunks; c; c = c->next) total += c->chunk_size;
    return total;
}
// Bytes not yet handed out in the newest chunk of each pool.
inline size_t je_yy_pool_unused(const yyjson_mut_doc *doc) {
    size_t n = 0;
    if (doc->str_pool.chunks) n += static_cast<size_t>(doc->str_pool.end - doc->str_pool.cur);
    if (doc->val_pool.chunks) n += static_cast<size_t>(doc->val_pool.end - doc->val_pool.cur) * sizeof(yyjson_mut_val);
    return n;
}
// The newest chunk of each pool, opaque: while both stay the same, no chunk
// was added and the total is unchanged.
struct je_yy_pool_heads {
    const void *str_head;
    const void *val_head;
    bool operator==(const je_yy_pool_heads &) const = default;
};
inline je_yy_pool_heads je_yy_heads(const yyjson_mut_doc *doc) { return {doc->str_pool.chunks, doc->val_pool.chunks}; }
