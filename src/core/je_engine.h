// The engine object: everything one engine works on (its document, error
// slot, output buffer, result tables and the texts its accessors return)
// and the limits it was made with. Every operation is a function of an
// engine and its arguments, so engines made side by side share nothing
// but the process's block allocator; each is used by one thread at a time.
// The library's one engine lives in src/lib.cpp, the program's in cli/.
#pragma once

#include <yyjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "je_yyjson.h"

// ---- limits ---------------------------------------------------------------

constexpr size_t JE_ERR_SIZE = 1024;              // error slot, NUL included
constexpr size_t JE_BIGBUF_LIMIT = 67108864;      // largest request to the library's output buffer (64 MiB)
constexpr size_t JE_PATH_SIZE = 4096;             // reported path, NUL included
constexpr size_t JE_PATH_MAX = JE_PATH_SIZE - 1;  // reported path bytes
constexpr int32_t JE_QMAX_RESULTS = 4000;         // rows of the query result table
constexpr size_t JE_QFIELD_SIZE = 12288;          // json_query_field texts, NUL included
constexpr int32_t JE_MAX_HITS = 10000;            // rows of the search hit table
constexpr size_t JE_HIT_KEY_SIZE = 512;           // search hit key, NUL included
constexpr size_t JE_HIT_VALUE_SIZE = 4096;        // search hit value, NUL included
constexpr int32_t JE_MAX_FLAT = 10000;            // leaves json_flatten writes
constexpr int32_t JE_DIFF_CAP = 10000;            // rows of the diff table
constexpr size_t JE_DIFF_TEXT = 4096;             // diff path, a and b fields, NUL included
constexpr size_t JE_DIFF_TYPE = 16;               // diff type field, NUL included
constexpr size_t JE_STATS_SIZE = 1024;            // statistics text, NUL included
constexpr size_t JE_VALREPORT_SIZE = 8192;        // validation report text, NUL included
constexpr size_t JE_ROOT_TYPE_SIZE = 8;           // json_root_type text, NUL included

// "No cap" for a text's bytes and a table's rows.
constexpr size_t JE_NO_CAP = SIZE_MAX;
constexpr int32_t JE_NO_ROW_CAP = INT32_MAX;

// What an engine keeps and returns at most. A table keeps its first rows
// up to its cap and drops the rest without a message; a text longer than
// its cap is cut (to whole UTF-8 characters); an output text past
// output_max fails the call.
struct je_limits {
    size_t output_max;        // bytes a text in the output buffer may ask for, its NUL counted
    size_t path_max;          // bytes of a reported path (query, search, diff, flatten)
    int32_t query_rows;       // query results kept
    size_t query_value_max;   // bytes of json_query_field's "value"
    int32_t search_hits;      // search hits kept
    size_t search_key_max;    // bytes of a hit's key
    size_t search_value_max;  // bytes of a hit's value
    int32_t flatten_leaves;   // leaves json_flatten writes
    int32_t diff_rows;        // diff rows kept
    size_t diff_field_max;    // bytes of a diff row's path, a and b
};

// The limits the public header states to hosts.
constexpr je_limits je_library_limits() {
    return {JE_BIGBUF_LIMIT,     JE_PATH_MAX,           JE_QMAX_RESULTS, JE_QFIELD_SIZE - 1, JE_MAX_HITS,
            JE_HIT_KEY_SIZE - 1, JE_HIT_VALUE_SIZE - 1, JE_MAX_FLAT,     JE_DIFF_CAP,        JE_DIFF_TEXT - 1};
}

// No caps: every row, every text whole.
constexpr je_limits je_no_limits() {
    return {JE_NO_CAP, JE_NO_CAP, JE_NO_ROW_CAP, JE_NO_CAP,     JE_NO_ROW_CAP,
            JE_NO_CAP, JE_NO_CAP, JE_NO_ROW_CAP, JE_NO_ROW_CAP, JE_NO_CAP};
}

// ---- failures -------------------------------------------------------------

// What kind of failure the error slot holds, beside its message, so a
// caller can act on a failure without reading the message.
enum class je_status : uint8_t {
    ok,           // no failure
    usage,        // an argument the call refuses: a null text, an unknown mode, a malformed path
    no_document,  // the call needs a document and none is loaded
    not_found,    // a path leads to no value
    parse,        // a JSON, CSV or query text that cannot be read
    invalid,      // a text that reads but breaks a validation rule
    limit,        // a fixed limit of the engine was reached (output size, path depth)
    io,           // a file that cannot be opened or read
    oom,          // memory ran out
    internal,     // a failure inside the engine
};

// ---- result storage ----------------------------------------------------------

// A table of rows allocated a chunk of rows at a time when a row is first
// wanted. Rows never move and chunks are kept for the next call, so an
// engine that never uses a table pays nothing for it and a row costs only
// the bytes written into it. Rows are plain data.
template <class T, int32_t ChunkRows = 64>
struct je_table {
    T **chunks = nullptr;
    int32_t nchunks = 0;  // chunk pointers allocated (null until their chunk is wanted)

    constexpr je_table() = default;
    je_table(const je_table &) = delete;
    je_table &operator=(const je_table &) = delete;
    ~je_table() {
        for (int32_t i = 0; i < nchunks; ++i) free(chunks[i]);
        free(chunks);
    }

    // The row at i (i >= 0); throws std::bad_alloc when its chunk cannot be
    // had, which the C boundary reports as "out of memory".
    T &row(int32_t i) {
        int32_t c = i / ChunkRows;
        if (c >= nchunks) grow(c + 1);
        T *&chunk = chunks[c];
        if (!chunk) {
            chunk = static_cast<T *>(malloc(sizeof(T) * static_cast<size_t>(ChunkRows)));
            if (!chunk) throw std::bad_alloc();
        }
        return chunk[i % ChunkRows];
    }
    // A row already had through row().
    T &operator[](int32_t i) { return chunks[i / ChunkRows][i % ChunkRows]; }

private:
    void grow(int32_t need) {
        int32_t n = nchunks ? nchunks : 16;
        while (n < need) n = n > INT32_MAX / 2 ? need : n * 2;
        void *p = realloc(chunks, sizeof(T *) * static_cast<size_t>(n));
        if (!p) throw std::bad_alloc();
        chunks = static_cast<T **>(p);
        for (int32_t i = nchunks; i < n; ++i) chunks[i] = nullptr;
        nchunks = n;
    }
};

// The texts of a result table's rows, back to back, each ended by a NUL.
// A row keeps the offsets of its texts, so it costs the bytes written
// rather than its fields' capacities. clear() keeps the block for the next
// call; offsets stay valid until then, while the block itself may move.
struct je_texts {
    static constexpr size_t none = SIZE_MAX;  // the offset of an empty text
    char *block = nullptr;
    size_t length = 0, capacity = 0;

    constexpr je_texts() = default;
    je_texts(const je_texts &) = delete;
    je_texts &operator=(const je_texts &) = delete;
    ~je_texts() { free(block); }

    // Copies src[0, len), cut at its first NUL and at max bytes, less a
    // character cut short at the end, and a NUL; the copy's offset. Throws
    // std::bad_alloc without memory, which the C boundary reports as "out
    // of memory".
    size_t add(const char *src, size_t len, size_t max);
    // The same for a NUL-terminated text.
    size_t add(const char *src, size_t max);
    // Copies src[0, len) as it is and a NUL; the copy's offset.
    size_t put(const char *src, size_t len);
    const char *at(size_t offset) const { return offset == none ? "" : block + offset; }
    void clear() { length = 0; }
};

// A text an accessor returns, valid until the accessor's next call. The
// block only grows; one made with room for the field's longest text (as
// the library's are) never moves, so a host's pointer keeps pointing at
// the field's latest text.
struct je_field {
    char *text = nullptr;
    size_t capacity = 0;

    constexpr je_field() = default;
    je_field(const je_field &) = delete;
    je_field &operator=(const je_field &) = delete;
    ~je_field() { free(text); }

    // Copies src[0, len) and a NUL; the block is made with at least room
    // bytes when it has to grow. Throws std::bad_alloc without memory.
    const char *set(const char *src, size_t len, size_t room);
};

// A query result: a copy of its value in the engine's results document
// and its path's offset in the query path texts.
struct je_qentry {
    yyjson_mut_val *val;
    size_t path;
};

// A search hit: offsets of its texts in the hit texts.
struct je_hit {
    size_t path, key, value;
};

// A leaf found by flattening: its path's offset in the flatten texts and
// the leaf (a value of the loaded document's tree, meaningful during one
// call).
struct je_flat_entry {
    size_t path;
    void *value;
};

// A diff row: the type in place; path, a and b as offsets in the diff texts.
struct je_diff_entry {
    size_t path;
    char type[JE_DIFF_TYPE];
    size_t a, b;
};

struct je_bigbuf_t {
    char *ptr;
    size_t cap;
};

// yyjson's allocator over the output buffer (src/core/state.cpp); ctx is
// the engine.
void *je_out_malloc(void *ctx, size_t size);
void *je_out_realloc(void *ctx, void *ptr, size_t old_size, size_t size);
void je_out_free(void *ctx, void *ptr);

// ---- the engine ------------------------------------------------------------------

struct je_engine {
    je_limits limits;

    // The document. A loaded document is kept as yyjson read it (idoc,
    // immutable, its strings possibly inside idoc_text, the text it was
    // read from in place) and every read walks it there. The first edit
    // copies it once into the mutable doc and releases it; from then on
    // doc is the document. At most one of idoc and doc is set.
    yyjson_mut_doc *doc = nullptr;
    yyjson_doc *idoc = nullptr;
    char *idoc_text = nullptr;

    // Storage accounting of doc (src/core/store.cpp): bytes known to be
    // unreachable in its pools, and the sum of its chunk sizes, kept while
    // the newest chunks stay the same.
    size_t garbage = 0;
    struct {
        je_yy_pool_heads heads;
        size_t total;
        bool valid;
    } chunks_seen = {};

    // The error slot: the last failure's message and kind.
    char err[JE_ERR_SIZE] = {};
    je_status status = je_status::ok;

    // The output buffer, its allocator for writers, and while a result is
    // written over it the text it held before (src/core/state.cpp).
    je_bigbuf_t bigbuf = {nullptr, 0};
    yyjson_alc out_alc;
    bool out_grow_failed = false;
    char *out_kept = nullptr;
    size_t out_kept_len = 0;

    // Query results: their values copied into one document made by the
    // query that found them, their paths, and the accessor's texts.
    yyjson_mut_doc *qdoc = nullptr;
    je_table<je_qentry> q;
    je_texts q_texts;
    int32_t qn = 0;
    je_field q_path, q_value;

    // Search hits and the accessor's texts.
    je_table<je_hit> hits;
    je_texts hit_texts;
    int32_t nhits = 0;
    je_field hit_path, hit_key, hit_value;

    // The leaves of one flattening.
    je_table<je_flat_entry> flat;
    je_texts flat_texts;
    int32_t nflat = 0;

    // Diff rows and the accessor's texts.
    je_table<je_diff_entry> diff;
    je_texts diff_texts;
    int32_t ndiff = 0;
    je_field diff_path, diff_type, diff_a, diff_b;

    // The validation report, the statistics text and the root's type.
    je_field valreport;
    bool has_valreport = false;
    char stats[JE_STATS_SIZE] = {};
    char root_type[JE_ROOT_TYPE_SIZE] = {};

    constexpr explicit je_engine(const je_limits &l)
        : limits(l), out_alc{je_out_malloc, je_out_realloc, je_out_free, this} {}
    ~je_engine();
    je_engine(const je_engine &) = delete;
    je_engine &operator=(const je_engine &) = delete;
};

// An engine that lives as long as the process: made by constant
// initialisation, so loading runs no code for it, and never destroyed, so
// nothing runs for it at exit either (a host's own exit handlers may still
// call the library).
struct je_process_engine {
    union {
        je_engine e;
    };
    constexpr explicit je_process_engine(const je_limits &l) : e(l) {}
    ~je_process_engine() {}
};
