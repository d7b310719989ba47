// Internal interface shared by every engine unit: the engine object's
// operations on its state (error slot, output buffer, document, storage),
// the text builder, loading helpers, parsed paths, the iterative deep copy,
// RAII guards, the C boundary guard and the operations behind the 26
// exported functions. The engine object is in je_engine.h; the walking
// toolkit over both trees is je_tree.h.
#pragma once

#include <yyjson.h>

#include "je_yyjson.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "je_engine.h"
#include "quendral/jsonengine.h"

// ---- compiler pieces ------------------------------------------------------

// printf-style checking of the engine's own formats where the compiler has
// it. On mingw the "printf" archetype means the Windows C runtime's, which
// lacks %zu; the engine formats through mingw's C99 printf
// (__USE_MINGW_ANSI_STDIO, set by the build), which gnu_printf describes.
#if defined(__MINGW32__)
#define JE_PRINTF_FORMAT(fmt_arg, first_arg) __attribute__((format(gnu_printf, fmt_arg, first_arg)))
#elif defined(__GNUC__) || defined(__clang__)
#define JE_PRINTF_FORMAT(fmt_arg, first_arg) __attribute__((format(printf, fmt_arg, first_arg)))
#else
#define JE_PRINTF_FORMAT(fmt_arg, first_arg)
#endif

// ---- limits -------------------------------------------------------------

// The limits that vary per engine are its je_limits (je_engine.h); these
// hold for every engine.
constexpr size_t JE_BIGBUF_INITIAL = 65536;   // first capacity of the output buffer (64 KiB)
constexpr size_t JE_BUF_MIN = 64;             // smallest builder block
constexpr int JE_MAX_STEPS = 256;             // steps in one path
constexpr size_t JE_STEP_KEY_SIZE = 512;      // key bytes + NUL
constexpr int64_t JE_MAX_INDEX = 2147483647;  // path index clamp
// Garbage the engine document's storage may hold beyond the size of its live
// tree before the live tree moves into fresh storage.
constexpr size_t JE_STORE_SLACK = 1u << 20;
// The public header states these limits to hosts.
static_assert(JSONENGINE_ERROR_MAX == JE_ERR_SIZE - 1);
static_assert(JSONENGINE_OUTPUT_MAX == JE_BIGBUF_LIMIT);
static_assert(JSONENGINE_PATH_MAX_STEPS == JE_MAX_STEPS);
static_assert(JSONENGINE_PATH_KEY_MAX == JE_STEP_KEY_SIZE - 1);
static_assert(JSONENGINE_PATH_INDEX_MAX == JE_MAX_INDEX);
static_assert(JSONENGINE_REPORTED_PATH_MAX == JE_PATH_MAX);
static_assert(JSONENGINE_QUERY_MAX_RESULTS == JE_QMAX_RESULTS);
static_assert(JSONENGINE_QUERY_VALUE_MAX == JE_QFIELD_SIZE - 1);
static_assert(JSONENGINE_SEARCH_MAX_HITS == JE_MAX_HITS);
static_assert(JSONENGINE_SEARCH_KEY_MAX == JE_HIT_KEY_SIZE - 1);
static_assert(JSONENGINE_SEARCH_VALUE_MAX == JE_HIT_VALUE_SIZE - 1);
static_assert(JSONENGINE_FLATTEN_MAX_LEAVES == JE_MAX_FLAT);
static_assert(JSONENGINE_DIFF_MAX_ROWS == JE_DIFF_CAP);
static_assert(JSONENGINE_DIFF_FIELD_MAX == JE_DIFF_TEXT - 1);

// ---- large blocks (src/core/mem.cpp) ------------------------------------------

// Blocks from this size on are placed for huge pages where the platform has
// them; smaller ones are plain heap blocks.
constexpr size_t JE_BIG_BLOCK_MIN = size_t{256} << 10;
// A block that may be large (an engine's output buffer, the text
// builder's); released with free(). je_big_realloc keeps the
// first min(old_size, n) bytes, as realloc does.
void *je_big_alloc(size_t n);
void *je_big_realloc(void *p, size_t old_size, size_t n);
// A document's block (a loaded text, the reader's values, a mutable
// document's pools): large ones are mappings of their own on huge-page
// boundaries, up to JE_LIVE_SLOTS of them at once, other ones heap blocks
// of the size asked for. Released with je_block_free, never free().
// Released mappings are kept as spares, already faulted in, for the next
// blocks, up to JE_SPARE_SLOTS of them and JE_SPARE_BYTES together; the
// rest goes back to the system, so a host's memory follows its live
// document. Plain malloc, realloc and free where the platform has no huge
// pages, and under sanitizers.
constexpr int JE_LIVE_SLOTS = 128;
constexpr int JE_SPARE_SLOTS = 16;
constexpr size_t JE_SPARE_BYTES = size_t{16} << 20;
void *je_block_alloc(size_t n);
void *je_block_realloc(void *p, size_t old_size, size_t n);
void je_block_free(void *p);
// yyjson's allocator over the documents' blocks, for readers and mutable
// documents.
const yyjson_alc *je_big_alc();

struct je_block_guard {
    void *p;
    explicit je_block_guard(void *ptr = nullptr) : p(ptr) {}
    ~je_block_guard() { je_block_free(p); }
    je_block_guard(const je_block_guard &) = delete;
    je_block_guard &operator=(const je_block_guard &) = delete;
};

// ---- error slot -----------------------------------------------------------

// Sets the message (cut to whole characters within the slot) and its kind.
void je_set_error(je_engine &e, je_status status, const char *msg);
void je_set_errorf(je_engine &e, je_status status, const char *fmt, ...) JE_PRINTF_FORMAT(3, 4);
void je_err_clear(je_engine &e);

// The static empty text that failing text functions return.
extern const char je_empty[];

// ---- output buffer ---------------------------------------------------------------

// Makes room for n bytes; the buffer start, or null with a message (n past
// the engine's output_max, or no memory).
char *je_bigbuf_get(je_engine &e, size_t n);
// Copies a NUL-terminated text (NUL included) into the buffer.
bool je_fill_big(je_engine &e, const char *text);
// Publishes a heap text of len bytes (from a writer or builder): copies it
// with its NUL into the buffer and frees it. Returns the buffer, or je_empty
// with the buffer's message. A null text is only freed and gives je_empty.
// A text already written in place in the buffer (by a writer or builder
// given the buffer's blocks, below) is only checked against the limit.
const char *je_publish(je_engine &e, char *text, size_t len);

// Writing straight into the buffer: yyjson's writers and the text builder
// take their blocks from this allocator, whose block is the buffer itself.
// A writer may ask for more than the text needs (yyjson sizes its first
// block from the value count); untouched, that costs address space only,
// and publishing gives back what lies past twice the output limit. Its
// free releases only blocks other than the buffer.
inline const yyjson_alc *je_out_alc(je_engine &e) { return &e.out_alc; }
// Starts writing a result straight into the buffer and returns the
// allocator: the buffer's text is kept aside, so that a call that fails
// (refused by the limit, a writer or memory failure) still leaves the
// buffer as it was, as every failed call does.
const yyjson_alc *je_out_begin(je_engine &e);
// Puts back the text kept by je_out_begin after a failed write.
void je_out_failed(je_engine &e);
// Publishes what a writer given je_out_alc() produced: a null text leaves
// "out of memory" when the buffer could not grow, else "internal: json
// write failed".
const char *je_out_text(je_engine &e, char *text, size_t len);

// ---- engine document --------------------------------------------------------

// A document is loaded when the slot holds a document with a root.
bool je_doc_ensure(const je_engine &e);
// The document as a mutable one, copied from the loaded immutable document
// on first use (which releases that); null with "out of memory (deep copy)"
// when the copy cannot be made, the loaded document then staying as it was.
yyjson_mut_doc *je_doc_mut(je_engine &e);
// Installs a deep mutable copy of doc (caller keeps doc).
bool je_doc_set_from_imut(je_engine &e, yyjson_doc *doc);
// Installs doc, as read from text (which it may point into and which it
// then owns; null when doc holds its own strings), releasing the old document.
void je_doc_install_read(je_engine &e, yyjson_doc *doc, char *text);
// Installs doc as the engine document, releasing the old one (null leaves
// no document).
void je_doc_replace(je_engine &e, yyjson_mut_doc *doc);

// ---- storage of the engine document --------------------------------------------
//
// Edits detach values that stay in the document's pools. Each editing call
// reports what it detaches (je_store_drop*, or the object helpers below that
// do it themselves) and runs inside a je_edit_scope, whose end moves the live
// tree into fresh storage once the garbage outweighs it (je_store_reclaim).
// Moving costs the live tree's size and happens only after more than that
// much garbage (plus JE_STORE_SLACK) has built up, so it costs amortised O(1)
// per byte edited, and the storage stays within about twice the live tree
// plus JE_STORE_SLACK.

// Bytes of a document's pools in use (allocated chunks less the unused
// tails of the newest ones); the engine's own document keeps its chunk sum
// between calls.
size_t je_store_used(const yyjson_mut_doc *doc);
size_t je_store_used(je_engine &e);
// Bytes counted as unreachable since the document was installed or moved.
size_t je_store_garbage(const je_engine &e);
// A new document was installed: it holds no garbage.
void je_store_reset(je_engine &e);
// val (and everything below it) is no longer reachable: its bytes count as
// garbage. The walk reuses the subtree's links, so val must not be used again.
void je_store_drop(je_engine &e, yyjson_mut_val *val);
// The root was just replaced: everything in the pools but the new root is
// garbage. Counted without a walk (the new root counts too, which at worst
// moves it once), so replacing a large document costs nothing extra.
void je_store_drop_root(je_engine &e);
// A key value that is no longer reachable.
void je_store_drop_key(je_engine &e, const yyjson_mut_val *key);
// A member that was unlinked: its key and its value (the key's ring successor).
void je_store_drop_member(je_engine &e, yyjson_mut_val *key);
void je_store_add_garbage(je_engine &e, size_t bytes);
// Moves the live tree into fresh storage when the garbage exceeds the live
// size plus JE_STORE_SLACK. Never fails: without memory the document stays.
void je_store_reclaim(je_engine &e);

// yyjson_mut_obj_put (the first member with the key takes val in its place,
// later ones go; else the pair is appended), dropping what it detaches: the
// replaced value, the removed members, and key when it was not needed.
bool je_obj_put(je_engine &e, yyjson_mut_val *obj, yyjson_mut_val *key, yyjson_mut_val *val);
// Removes every member whose key has these len bytes, dropping them; the
// number removed.
size_t je_obj_remove_all(je_engine &e, yyjson_mut_val *obj, const char *key, size_t len);

// Brackets one editing call: when the call fails, everything it added to the
// pools counts as garbage; either way the storage is reclaimed if due.
struct je_edit_scope {
    je_engine &e;
    yyjson_mut_doc *doc;  // the document the call started on
    size_t before;
    bool ok = false;
    explicit je_edit_scope(je_engine &engine);
    ~je_edit_scope();
    int result(int rc) {
        ok = rc == 0;
        return rc;
    }
    je_edit_scope(const je_edit_scope &) = delete;
    je_edit_scope &operator=(const je_edit_scope &) = delete;
};

// ---- text builder -----------------------------------------------------------

struct je_buf {
    char *text;
    size_t length;
    size_t capacity;
    bool failed;
    je_engine *out;  // the engine whose output buffer holds the block, or null for a heap block
};

void je_buf_init(je_buf *buf, size_t size);
// A builder whose text is written straight into e's output buffer;
// publish it with je_publish(e, text, length).
void je_buf_init_out(je_engine &e, je_buf *buf);
void je_buf_append(je_buf *buf, const void *src, size_t n);
void je_buf_appendf(je_buf *buf, const char *fmt, ...) JE_PRINTF_FORMAT(2, 3);
void je_buf_free(je_buf *buf);

// ---- loading ----------------------------------------------------------------

// Reads a whole file into a new document block (je_block_alloc) followed
// by YYJSON_PADDING_SIZE NUL bytes, so yyjson may read it in place (the
// caller releases it with je_block_free).
char *je_read_file(je_engine &e, const char *path, size_t *out_length);
// A failure as a value, for helpers that leave the message to their
// caller: a static message and its kind.
struct je_fault {
    const char *message = nullptr;
    je_status status = je_status::ok;
};

// Reads a value text into a document of its own (the caller frees it);
// null with the failure in fault.
yyjson_doc *je_read_value(const char *text, je_fault &fault);
// A file open for reading (src/core/platform.cpp), closed when it goes:
// a descriptor on POSIX systems, read without a stream's buffer; a C
// stream opened by its wide name on Windows, where fopen takes the ANSI
// code page.
struct je_file {
#if defined(_WIN32)
    FILE *f = nullptr;
#else
    int fd = -1;
    bool directory = false, regular = false;  // as open() found the file
    int64_t regular_size = 0;
#endif
    je_file() = default;
    je_file(const je_file &) = delete;
    je_file &operator=(const je_file &) = delete;
    ~je_file();
    // False when the file cannot be opened or the name is not valid UTF-8.
    bool open(const char *path);
    // A directory opens on POSIX systems; it is no file the loader reads.
    bool is_directory() const;
    // The size as a 64-bit seek to the end finds it (long is 32 bits on
    // Windows); false when the file cannot be sought. rewind() before
    // reading.
    bool size(int64_t *out_size);
    void rewind();
    // Reads up to n bytes; fewer at the end of the file or on an error.
    size_t read(void *buf, size_t n);
};
// Parses text into a detached value owned by doc; null with the failure in fault.
yyjson_mut_val *je_parse_val(yyjson_mut_doc *doc, const char *text, je_fault &fault);

// ---- path steps -------------------------------------------------------------

enum { JE_STEP_KEY = 0, JE_STEP_INDEX = 1 };

// A key step's key points into the path text it was parsed from (a key
// holds no escapes), which outlives the parsed path.
struct je_step {
    int32_t kind;
    const char *key;  // JE_STEP_KEY: the key's bytes (key_len of them, no NUL among them)
    size_t key_len;
    int64_t index;  // JE_STEP_INDEX
};

// A parsed path: a value of its own, filled by je_parse_path and handed to
// its users.
struct je_path {
    je_step steps[JE_MAX_STEPS];
    int32_t n = 0;
};

// Parses path into out; false with a message in e.
bool je_parse_path(je_engine &e, je_path &out, const char *path);
// je_nav (following the parsed steps from a root) is in je_tree.h.

// ---- shared value helpers -----------------------------------------------------

// Deep copy of a value of either tree into doc without recursion; keys and
// strings keep their full length (NUL bytes included). Null when memory
// runs out.
yyjson_mut_val *je_deep_copy(yyjson_mut_doc *doc, const yyjson_mut_val *val);
yyjson_mut_val *je_deep_copy(yyjson_mut_doc *doc, const yyjson_val *val);

// Whether n bytes form valid UTF-8 (no overlongs, surrogates or values past
// U+10FFFF), as the JSON writer requires.
bool je_utf8_valid(const char *s, size_t n);

// Room for je_show_char's text, NUL included.
constexpr size_t JE_SHOWN_CHAR_SIZE = 8;
// The character that starts at p (a NUL-terminated text) as a message shows
// it: the whole UTF-8 character, or "\xNN" (two lower-case hex digits) for
// a byte that starts none. Returns the bytes of p it stands for.
size_t je_show_char(const char *p, char (&out)[JE_SHOWN_CHAR_SIZE]);

// The length of s[0, n) without a multi-byte character cut short at its end,
// so a text cut at a byte limit stays valid UTF-8.
inline size_t je_utf8_trim(const char *s, size_t n) {
    size_t lead = n;
    while (lead > 0 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80 && n - lead < 3) --lead;
    if (lead == 0) return n;
    unsigned char c = static_cast<unsigned char>(s[lead - 1]);
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return (c >= 0x80 && n - (lead - 1) < need) ? lead - 1 : n;
}

// Bounded copy into a fixed field of size bytes: src up to its NUL, cut
// when longer to size - 1 bytes less a character cut short at the end, and
// always a NUL.
void je_copy_field(char *dst, size_t size, const char *src);

// ---- RAII guards ---------------------------------------------------------------

struct je_free_guard {
    void *p;
    explicit je_free_guard(void *ptr = nullptr) : p(ptr) {}
    ~je_free_guard() { free(p); }
    je_free_guard(const je_free_guard &) = delete;
    je_free_guard &operator=(const je_free_guard &) = delete;
};

struct je_doc_guard {
    yyjson_doc *d;
    explicit je_doc_guard(yyjson_doc *doc = nullptr) : d(doc) {}
    ~je_doc_guard() { yyjson_doc_free(d); }
    yyjson_doc *release() {
        yyjson_doc *r = d;
        d = nullptr;
        return r;
    }
    je_doc_guard(const je_doc_guard &) = delete;
    je_doc_guard &operator=(const je_doc_guard &) = delete;
};

struct je_mut_doc_guard {
    yyjson_mut_doc *d;
    explicit je_mut_doc_guard(yyjson_mut_doc *doc = nullptr) : d(doc) {}
    ~je_mut_doc_guard() { yyjson_mut_doc_free(d); }
    yyjson_mut_doc *release() {
        yyjson_mut_doc *r = d;
        d = nullptr;
        return r;
    }
    je_mut_doc_guard(const je_mut_doc_guard &) = delete;
    je_mut_doc_guard &operator=(const je_mut_doc_guard &) = delete;
};

struct je_buf_guard {
    je_buf b;
    explicit je_buf_guard(size_t size) { je_buf_init(&b, size); }
    // A builder over e's output buffer.
    explicit je_buf_guard(je_engine &e) { je_buf_init_out(e, &b); }
    ~je_buf_guard() { je_buf_free(&b); }
    je_buf_guard(const je_buf_guard &) = delete;
    je_buf_guard &operator=(const je_buf_guard &) = delete;
};

// ---- the C boundary -------------------------------------------------------------

// Runs a function's body on e so that no C++ exception leaves it: an
// allocation failure becomes "out of memory", anything else an internal
// message, and the function returns its failure value.
template <class R, class F>
R je_guard(je_engine &e, R fail, F &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        je_set_error(e, je_status::oom, "out of memory");
    } catch (...) {
        je_set_error(e, je_status::internal, "internal: unexpected exception");
    }
    return fail;
}

// A working call as the C interface makes it: the error slot is cleared
// before anything else, then the body runs under je_guard. Accessors use
// je_guard alone, so a message from an earlier call survives them.
template <class R, class F>
R je_call(je_engine &e, R fail, F &&body) noexcept {
    je_err_clear(e);
    return je_guard(e, fail, static_cast<F &&>(body));
}

// ---- operations ----------------------------------------------------------------
//
// The work behind each exported function, on one engine: the library's
// door (src/lib.cpp) runs them on its process engine through je_call or
// je_guard, the program on an engine of its own. Their arguments, results
// and messages are those of the json_* function of the same name.

int je_parse(je_engine &e, const char *text);                   // src/core/load.cpp
int je_parse_file(je_engine &e, const char *path);              //
const char *je_root_type(je_engine &e);                         //
const char *je_get(je_engine &e, const char *path);             // src/core/path.cpp (json_get, json_extract)
int je_set(je_engine &e, const char *path, const char *value);  // src/core/edit.cpp
int je_delete(je_engine &e, const char *path);                  //
int je_query(je_engine &e, const char *query);                  // src/query/results.cpp
int je_query_count(je_engine &e);                               //
const char *je_query_field(je_engine &e, int index, const char *field);
const char *je_query_raw(je_engine &e);  //
// A query's results handed over one by one as (path, value's compact
// text), each valid during the call, instead of kept in the result table
// (which the call empties); false from each stops. 0, or -1 with the error
// slot set before any result is handed over.
using je_query_visit = std::function<bool(const char *path, size_t path_len, const char *value, size_t value_len)>;
int je_query_each(je_engine &e, const char *query, const je_query_visit &each);  // src/query/results.cpp
int je_validate(je_engine &e, const char *text);                                 // src/inspect/validate.cpp
const char *je_validate_report_json(je_engine &e);                               //
const char *je_stats_json(je_engine &e);                                         // src/inspect/stats.cpp
int je_search(je_engine &e, const char *mode, const char *pattern);              // src/inspect/search.cpp
int je_search_count(je_engine &e);                                               //
const char *je_search_field(je_engine &e, int index, const char *field);
const char *je_flatten(je_engine &e);                   // src/inspect/flatten.cpp
const char *je_format(je_engine &e, const char *mode);  // src/inspect/format.cpp
// Where a streamed text goes: each piece in order; false stops the writer.
struct je_sink {
    bool (*write)(void *ctx, const char *bytes, size_t n);
    void *ctx;
};
// json_format's layouts written piece by piece to sink, with no output
// buffer and no size cap (the program's output); 0, or -1 with the error
// slot set. The bytes are json_format's.
int je_format_to(je_engine &e, const char *mode, const je_sink &sink);  // src/inspect/format.cpp
int je_merge(je_engine &e, const char *patch);                          // src/convert/merge.cpp
int je_diff(je_engine &e, const char *other);                           // src/convert/diff.cpp
int je_diff_count(je_engine &e);                                        //
const char *je_diff_field(je_engine &e, int index, const char *field);
const char *je_to_csv(je_engine &e, const char *path);  // src/convert/csv_out.cpp
int je_from_csv(je_engine &e, const char *csv);         // src/convert/csv_in.cpp

// The library's process engine (src/lib.cpp), for the suites that look
// inside it.
je_engine &je_lib_engine();
