// The door to yyjson's private layout (src/core/je_yyjson.h): the layout it
// relies on is pinned at compile time, and each helper is checked against
// yyjson's public API on small documents, so a yyjson upgrade that moves any
// of it fails here rather than somewhere in the engine.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "je_internal.h"

// ---- the layout the helpers read and write ------------------------------------

static_assert((YYJSON_VERSION_HEX >> 8) == 0x000C, "the door is written for yyjson 0.12.x");
// The length sits in the tag word above its low 8 bits, which hold the type and subtype.
static_assert(YYJSON_TAG_BIT == 8, "length packed above an 8-bit type/subtype byte");
// Type takes the low three bits and subtype the two bits above them, so both fit under the 8-bit
// tag byte.
static_assert(YYJSON_TYPE_MASK == 0x07 && YYJSON_SUBTYPE_MASK == 0x18, "type and subtype bits");
// An immutable value is two words: the tag at offset 0 and the payload at 8; je_yy_span and
// je_yy_after count subtrees in these 16-byte slots.
static_assert(sizeof(yyjson_val) == 16 && offsetof(yyjson_val, tag) == 0 && offsetof(yyjson_val, uni) == 8,
              "immutable value: tag word then payload");
// A mutable value adds the ring link at offset 16, making 24 bytes; the pool test below expects
// one value to cost exactly this many bytes.
static_assert(sizeof(yyjson_mut_val) == 24 && offsetof(yyjson_mut_val, tag) == 0 &&
                  offsetof(yyjson_mut_val, uni) == 8 && offsetof(yyjson_mut_val, next) == 16,
              "mutable value: tag word, payload, ring link");
static_assert(sizeof(yyjson_val_uni) == 8, "payload union of one word");
// The pool helpers read both pools out of the document, so their order inside it is pinned too.
static_assert(offsetof(yyjson_mut_doc, str_pool) < offsetof(yyjson_mut_doc, val_pool), "document pools");
// Chunk lists are walked by reading each chunk's first field as the pointer to the next chunk.
static_assert(offsetof(yyjson_str_chunk, next) == 0 && offsetof(yyjson_val_chunk, next) == 0,
              "chunk lists linked through their first field");
// A chunk header holds only a next pointer and a size; the pool test counts this header as used
// bytes.
static_assert(sizeof(yyjson_str_chunk) == 2 * sizeof(void *) && sizeof(yyjson_val_chunk) == 2 * sizeof(void *),
              "chunk header: next and size");

namespace {

// Owns one parsed document for a scope; text is parsed with flags 0, and the destructor frees it.
struct idoc {
    yyjson_doc *d;
    explicit idoc(const char *text) : d(yyjson_read(text, strlen(text), 0)) {}
    ~idoc() { yyjson_doc_free(d); }
    yyjson_val *root() const { return yyjson_doc_get_root(d); }
};

// Serialises a mutable value compactly; the buffer is released with free, and a failed write
// yields a marker string, so a comparison fails without dereferencing null.
std::string mut_text(yyjson_mut_val *v) {
    size_t len = 0;
    char *t = yyjson_mut_val_write(v, 0, &len);
    std::string s = t ? std::string(t, len) : "<write failed>";
    free(t);
    return s;
}
std::string imm_text(yyjson_val *v) {
    size_t len = 0;
    char *t = yyjson_val_write(v, 0, &len);
    std::string s = t ? std::string(t, len) : "<write failed>";
    free(t);
    return s;
}

// Values in v's subtree, itself included, counted through the public API.
size_t public_span(yyjson_val *v) {
    // The value counts itself; each array element adds its own span, and each object member adds 1
    // for the key plus the value's span, so [1,[2]] gives 1 + 1 + (1 + 1) = 4.
    size_t n = 1;
    if (yyjson_is_arr(v)) {
        yyjson_arr_iter it = yyjson_arr_iter_with(v);
        for (yyjson_val *e; (e = yyjson_arr_iter_next(&it));) n += public_span(e);
    } else if (yyjson_is_obj(v)) {
        yyjson_obj_iter it = yyjson_obj_iter_with(v);
        for (yyjson_val *k; (k = yyjson_obj_iter_next(&it));) n += 1 + public_span(yyjson_obj_iter_get_val(k));
    }
    return n;
}

// Members of a mutable object walked round its ring from the last key.
std::vector<yyjson_mut_val *> ring_members(yyjson_mut_val *obj) {
    std::vector<yyjson_mut_val *> out;
    size_t n = je_yy_len(obj);
    if (!n) return out;
    // The ring runs key to value to next key; from the last key, one step reaches its value and a
    // second wraps round to the first key.
    yyjson_mut_val *key = je_yy_next(je_yy_next(je_yy_last(obj)));
    for (size_t i = 0; i < n; ++i) {
        out.push_back(key);
        out.push_back(je_yy_next(key));
        key = je_yy_next(je_yy_next(key));
    }
    return out;
}
// Reference order for ring_members, taken from the public object iterator.
std::vector<yyjson_mut_val *> iter_members(yyjson_mut_val *obj) {
    std::vector<yyjson_mut_val *> out;
    yyjson_mut_obj_iter it = yyjson_mut_obj_iter_with(obj);
    for (yyjson_mut_val *k; (k = yyjson_mut_obj_iter_next(&it));) {
        out.push_back(k);
        out.push_back(yyjson_mut_obj_iter_get_val(k));
    }
    return out;
}

// Covers each scalar kind, the uint and sint extremes, negative zero, a string with an embedded
// NUL (its length must come from the tag, not strlen), empty and nested containers, and a
// duplicate key that must be kept.
const char *const kTexts[] = {
    "null",
    "true",
    "false",
    "0",
    "-7",
    "18446744073709551615",
    "-9223372036854775808",
    "1.5",
    "-0.0",
    "1e300",
    "\"\"",
    "\"abc\"",
    "\"a\\u0000b\"",
    "[]",
    "{}",
    "[1,[2,[3]],{\"a\":[4]}]",
    "{\"a\":1,\"b\":{\"c\":[2,3]},\"a\":4}",
};

}  // namespace

TEST(YyjsonDoor, TagAndPayloadAgreeWithThePublicGetters) {
    for (const char *text : kTexts) {
        idoc doc(text);
        yyjson_mut_doc *md = yyjson_mut_doc_new(nullptr);
        yyjson_val *v = doc.root();
        // A mutable copy is made so each helper is checked on both value kinds.
        yyjson_mut_val *m = yyjson_val_mut_copy(md, v);
        ASSERT_TRUE(v && m) << text;
        EXPECT_EQ(je_yy_type(v), yyjson_get_type(v)) << text;
        EXPECT_EQ(je_yy_type(m), yyjson_mut_get_type(m)) << text;
        EXPECT_EQ(je_yy_is_ctn(v), yyjson_is_ctn(v)) << text;
        EXPECT_EQ(je_yy_is_ctn(m), yyjson_mut_is_ctn(m)) << text;
        EXPECT_EQ(je_yy_len(v), yyjson_get_len(v)) << text;
        EXPECT_EQ(je_yy_len(m), yyjson_mut_get_len(m)) << text;
        if (yyjson_is_str(v)) {
            EXPECT_EQ(je_yy_str(v), yyjson_get_str(v)) << text;
            EXPECT_EQ(je_yy_str(m), yyjson_mut_get_str(m)) << text;
        }
        if (yyjson_is_uint(v)) {
            EXPECT_EQ(je_yy_u64(v), yyjson_get_uint(v)) << text;
        }
        if (yyjson_is_sint(v)) {
            EXPECT_EQ(je_yy_i64(v), yyjson_get_sint(v)) << text;
        }
        if (yyjson_is_real(v)) {
            // The bits are compared with memcmp because EXPECT_EQ on doubles treats -0.0 and 0.0
            // as equal.
            double d = yyjson_get_real(v), got = je_yy_f64(v);
            EXPECT_EQ(memcmp(&d, &got, sizeof d), 0) << text;
        }
        yyjson_mut_doc_free(md);
    }
}

TEST(YyjsonDoor, ImmutableSubtreesAreContiguous) {
    for (const char *text : kTexts) {
        idoc doc(text);
        yyjson_val *v = doc.root();
        EXPECT_EQ(je_yy_span(v), public_span(v)) << text;
        // The subtree occupies exactly span consecutive slots, so the slot after it is v + span.
        EXPECT_EQ(je_yy_after(v), v + public_span(v)) << text;
        // Scalars and empty containers have no first child to walk from.
        if (!yyjson_is_ctn(v) || !yyjson_get_len(v)) continue;
        std::vector<yyjson_val *> by_door, by_iter;
        yyjson_val *c = je_yy_first(v);
        // An object's children are keys and values interleaved, two slots per member.
        size_t n = yyjson_is_obj(v) ? 2 * yyjson_get_len(v) : yyjson_get_len(v);
        // je_yy_after jumps over each child's whole subtree, landing on the next sibling.
        for (size_t i = 0; i < n; ++i, c = je_yy_after(c)) by_door.push_back(c);
        if (yyjson_is_arr(v)) {
            yyjson_arr_iter it = yyjson_arr_iter_with(v);
            for (yyjson_val *e; (e = yyjson_arr_iter_next(&it));) by_iter.push_back(e);
        } else {
            yyjson_obj_iter it = yyjson_obj_iter_with(v);
            for (yyjson_val *k; (k = yyjson_obj_iter_next(&it));) {
                by_iter.push_back(k);
                by_iter.push_back(yyjson_obj_iter_get_val(k));
            }
        }
        EXPECT_EQ(by_door, by_iter) << text;
    }
}

TEST(YyjsonDoor, RingOrderIsTheIteratorsOrder) {
    // A duplicate key and an empty key check that the ring keeps every member, in parse order.
    const char *obj_text = "{\"a\":1,\"b\":[2],\"a\":3,\"\":{}}";
    idoc doc(obj_text);
    yyjson_mut_doc *md = yyjson_mut_doc_new(nullptr);
    yyjson_mut_val *obj = yyjson_val_mut_copy(md, doc.root());
    EXPECT_EQ(ring_members(obj), iter_members(obj));
    // The public iterator starts its cursor at the last key, the same entry point ring_members
    // uses.
    EXPECT_EQ(je_yy_last(obj), yyjson_mut_obj_iter_with(obj).cur);

    yyjson_mut_val *arr = yyjson_mut_obj_get(obj, "b");
    yyjson_mut_arr_append(arr, yyjson_mut_uint(md, 7));
    yyjson_mut_arr_append(arr, yyjson_mut_uint(md, 8));
    std::vector<yyjson_mut_val *> by_ring, by_iter;
    yyjson_mut_val *e = je_yy_last(arr);
    // Starting from the last element, each step is taken before storing, so the first element
    // stored is the one the ring wraps to.
    for (size_t i = 0; i < je_yy_len(arr); ++i) by_ring.push_back(e = je_yy_next(e));
    yyjson_mut_arr_iter it = yyjson_mut_arr_iter_with(arr);
    for (yyjson_mut_val *x; (x = yyjson_mut_arr_iter_next(&it));) by_iter.push_back(x);
    EXPECT_EQ(by_ring, by_iter);
    EXPECT_EQ(je_yy_last(arr), yyjson_mut_arr_get_last(arr));
    yyjson_mut_doc_free(md);
}

TEST(YyjsonDoor, RingEditsReadBackThroughThePublicApi) {
    yyjson_mut_doc *md = yyjson_mut_doc_new(nullptr);
    yyjson_mut_val *obj = yyjson_mut_obj(md);
    const char *keys[] = {"x", "y", "z"};
    for (size_t i = 0; i < 3; ++i)
        je_yy_obj_add(obj, yyjson_mut_str(md, keys[i]), yyjson_mut_uint(md, i), je_yy_len(obj));
    EXPECT_EQ(yyjson_mut_obj_size(obj), 3u);
    EXPECT_EQ(mut_text(obj), "{\"x\":0,\"y\":1,\"z\":2}");
    EXPECT_EQ(ring_members(obj), iter_members(obj));

    // Reverse the ring by hand: the public writer and iterator follow it.
    std::vector<yyjson_mut_val *> m = ring_members(obj);
    // With m = [x,0,y,1,z,2], the loop links z→2→y→1→x→0→z; each value points to the key two slots
    // earlier, index 2·((2−i+2) mod 3).
    for (size_t i = 0; i < 3; ++i) {
        size_t k = 2 * (2 - i);
        je_yy_set_next(m[k], m[k + 1]);
        je_yy_set_next(m[k + 1], m[2 * ((2 - i + 2) % 3)]);
    }
    // Making x the last key puts z first, so the writer starts at z.
    je_yy_set_last(obj, m[0]);
    EXPECT_EQ(mut_text(obj), "{\"z\":2,\"y\":1,\"x\":0}");
    // Drop the middle member (y) and shrink the count.
    je_yy_set_next(m[5], m[0]);
    je_yy_set_len(obj, 2);
    EXPECT_EQ(mut_text(obj), "{\"z\":2,\"x\":0}");
    EXPECT_EQ(ring_members(obj), iter_members(obj));

    for (const char *probe : {"x", "z", "y", "", "xx"}) {
        // After the edits the last key is x; the probes cover a match, keys in the ring, a removed
        // key, an empty key and a longer key sharing x's prefix.
        yyjson_mut_val *k = yyjson_mut_obj_iter_with(obj).cur;  // last key
        EXPECT_EQ(je_yy_key_is(k, probe, strlen(probe)), yyjson_mut_equals_strn(k, probe, strlen(probe))) << probe;
    }
    yyjson_mut_doc_free(md);
}

TEST(YyjsonDoor, ScalarCopiesKeepTagAndPayload) {
    for (const char *text : kTexts) {
        idoc doc(text);
        yyjson_val *v = doc.root();
        if (yyjson_is_ctn(v)) continue;
        yyjson_mut_doc *md = yyjson_mut_doc_new(nullptr);
        // The null value is only a slot that the copy overwrites.
        yyjson_mut_val *m = yyjson_mut_null(md);
        je_yy_copy_scalar(m, v);
        EXPECT_EQ(mut_text(m), imm_text(v)) << text;
        // Copying back into a stack value checks the mutable-to-immutable direction as a round
        // trip.
        yyjson_val scratch;
        je_yy_copy_scalar(&scratch, m);
        EXPECT_EQ(imm_text(&scratch), imm_text(v)) << text;
        yyjson_mut_doc_free(md);
    }
    // A raw value copied as a string, then given the raw tag, writes raw.
    yyjson_mut_doc *md = yyjson_mut_doc_new(nullptr);
    yyjson_mut_val *raw = yyjson_mut_raw(md, "[1, 2]");
    yyjson_mut_val *copy = yyjson_mut_strncpy(md, "[1, 2]", 6);
    const char *bytes = yyjson_mut_get_str(copy);
    // Only the tag changes: the raw value keeps the string's own bytes, which the pointer
    // comparison below checks.
    je_yy_copy_str_tag(copy, raw);
    EXPECT_TRUE(yyjson_mut_is_raw(copy));
    EXPECT_EQ(yyjson_mut_get_raw(copy), bytes);
    EXPECT_EQ(mut_text(copy), "[1, 2]");
    yyjson_mut_doc_free(md);
}

TEST(YyjsonDoor, BuiltImmutableValuesReadAsParsedOnes) {
    yyjson_val n;
    // A value built by hand on the stack, with no document behind it, must still read and write
    // like a parsed one.
    je_yy_set_uint(&n, 18446744073709551615ull);
    EXPECT_TRUE(yyjson_is_uint(&n));
    EXPECT_EQ(yyjson_get_uint(&n), 18446744073709551615ull);
    EXPECT_EQ(imm_text(&n), "18446744073709551615");

    idoc a("{\"a\":[1,\"s\"]}"), b("true");
    // One slot for the new array header plus both subtrees: here 1 + 5 + 1 = 7.
    size_t total = 1 + je_yy_span(a.root()) + je_yy_span(b.root());
    std::vector<yyjson_val> block(total);
    je_yy_init_iarr(block.data(), 2, total);
    // The whole contiguous subtree is copied slot for slot; its string payloads still point into
    // a's document, so a must stay alive while block is read.
    memcpy(static_cast<void *>(&block[1]), a.root(), je_yy_span(a.root()) * sizeof(yyjson_val));
    // b is a scalar, so a single slot holds its whole subtree.
    memcpy(static_cast<void *>(&block[1 + je_yy_span(a.root())]), b.root(), sizeof(yyjson_val));
    EXPECT_EQ(yyjson_arr_size(block.data()), 2u);
    EXPECT_EQ(je_yy_after(block.data()), block.data() + total);
    EXPECT_EQ(imm_text(block.data()), "[{\"a\":[1,\"s\"]},true]");
    EXPECT_EQ(public_span(block.data()), total);
}

namespace {
// Live bytes handed out by this allocator.
struct counting_alc {
    size_t live = 0;
    yyjson_alc alc;
    counting_alc() {
        alc.ctx = this;
        alc.malloc = [](void *ctx, size_t n) -> void * {
            // A 16-byte header in front of each block records its size, so realloc and free can
            // update live without being told it.
            auto *p = static_cast<size_t *>(malloc(n + 16));
            if (!p) return nullptr;
            *p = n;
            static_cast<counting_alc *>(ctx)->live += n;
            return reinterpret_cast<char *>(p) + 16;
        };
        alc.realloc = [](void *ctx, void *ptr, size_t, size_t n) -> void * {
            auto *old = reinterpret_cast<size_t *>(static_cast<char *>(ptr) - 16);
            size_t was = *old;
            auto *p = static_cast<size_t *>(realloc(old, n + 16));
            if (!p) return nullptr;
            *p = n;
            // When the block shrinks, n − was wraps in size_t, but unsigned addition wraps live
            // back to the correct total.
            static_cast<counting_alc *>(ctx)->live += n - was;
            return reinterpret_cast<char *>(p) + 16;
        };
        alc.free = [](void *ctx, void *ptr) {
            // Freeing null changes nothing and returns early.
            if (!ptr) return;
            auto *p = reinterpret_cast<size_t *>(static_cast<char *>(ptr) - 16);
            static_cast<counting_alc *>(ctx)->live -= *p;
            free(p);
        };
    }
};
}  // namespace

TEST(YyjsonDoor, PoolFiguresMatchWhatTheDocumentAllocated) {
    counting_alc counter;
    yyjson_mut_doc *md = yyjson_mut_doc_new(&counter.alc);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(je_yy_pool_total(md), 0u);
    EXPECT_EQ(je_yy_pool_unused(md), 0u);
    // A fresh document has allocated only itself and has no pool chunks yet.
    EXPECT_EQ(counter.live, sizeof(yyjson_mut_doc));

    yyjson_mut_val *arr = yyjson_mut_arr(md);
    // A first string opens the string pool (its chunk header counts as used).
    yyjson_mut_arr_append(arr, yyjson_mut_strncpy(md, "x", 1));
    // The chunk heads are recorded so later allocations can be shown to come from the same chunks.
    je_yy_pool_heads heads = je_yy_heads(md);
    size_t used_before = je_yy_pool_total(md) - je_yy_pool_unused(md);
    yyjson_mut_val *s = yyjson_mut_strncpy(md, "hello", 5);
    yyjson_mut_arr_append(arr, s);
    // One value (24 bytes) and six string bytes more, from the same chunks.
    EXPECT_EQ(je_yy_heads(md), heads);
    // "hello" needs its 5 bytes plus a terminating NUL, hence 6, and one mutable value adds 24
    // bytes.
    EXPECT_EQ(je_yy_pool_total(md) - je_yy_pool_unused(md), used_before + sizeof(yyjson_mut_val) + 6);

    // Enough strings that both pools must grow new chunks.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(yyjson_mut_arr_append(arr, yyjson_mut_strcpy(md, "some string bytes")));
        // Every byte the document holds beyond itself is in a pool chunk.
        ASSERT_EQ(counter.live, sizeof(yyjson_mut_doc) + je_yy_pool_total(md)) << i;
        ASSERT_LE(je_yy_pool_unused(md), je_yy_pool_total(md)) << i;
    }
    EXPECT_FALSE(je_yy_heads(md) == heads);  // new chunks head the lists
    yyjson_mut_doc_free(md);
    // Freeing the document returns every byte, including all the chunks.
    EXPECT_EQ(counter.live, 0u);
}

// The door only helps while it is the only one: no other source of the
// library or the program reaches into yyjson's structures.
TEST(YyjsonDoor, NoOtherSourceUsesTheLayout) {
    namespace fs = std::filesystem;
    // The sources are found next to the examples directory, under its parent.
    const fs::path root = fs::path(JE_EXAMPLES_DIR).parent_path();
    // Matches access to the payload and tag fields, pool and chunk types, the tag bit, and ->next,
    // except where ->next is followed by "(", which is a call rather than a field read.
    const std::regex layout(
        R"(unsafe_yyjson_|->uni\b|\.uni\.|->tag\b|\b(str|val)_pool\b|yyjson_(str|val)_chunk|YYJSON_TAG_BIT|->next\b(?!\s*\())");
#ifdef _WIN32
    // The sources are the same on every build; an emulated host may not see
    // the build machine's paths, and the native run scans them.
    if (!fs::is_directory(root / "src")) GTEST_SKIP() << "sources not visible: " << root.string();
#endif
    size_t files = 0;
    for (const char *dir : {"src", "cli"}) {
        ASSERT_TRUE(fs::is_directory(root / dir)) << (root / dir).string();
        for (const fs::directory_entry &f : fs::recursive_directory_iterator(root / dir)) {
            std::string ext = f.path().extension().string();
            // The door header is the one file allowed to touch the layout.
            if (!f.is_regular_file() || (ext != ".cpp" && ext != ".h") || f.path().filename() == "je_yyjson.h")
                continue;
            ++files;
            std::ifstream in(f.path());
            std::string line;
            for (size_t n = 1; std::getline(in, line); ++n)
                EXPECT_FALSE(std::regex_search(line, layout)) << f.path().string() << ":" << n << ": " << line;
        }
    }
    // A minimum file count keeps a wrong or empty root from passing with nothing scanned.
    EXPECT_GT(files, 10u);
}
