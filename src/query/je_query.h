// Internal interface of the query language: tokens and the lexer state,
// parsed programs (stages, steps, operands), the value pool, evaluation
// sets, the evaluator and the result table behind json_query*.
#pragma once

#include <yyjson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "je_tree.h"

// ---- limits ---------------------------------------------------------------

constexpr int32_t JE_QMAX_NEST = 64;        // nesting of map stages and filter operands
constexpr int32_t JE_QPROG_FIRST_CAP = 4;   // first stage array of a program
constexpr int32_t JE_QSTEPS_FIRST_CAP = 4;  // first step array of a path
constexpr size_t JE_QPATH_IDX_ROOM = 24;    // room an index piece needs in a path
constexpr size_t JE_QSHOW_MAX = 16;         // bytes of query text a syntax message shows
static_assert(JSONENGINE_QUERY_MAX_NESTING == JE_QMAX_NEST);

// ---- lexer ------------------------------------------------------------------

enum je_tok : int32_t {
    JE_TOK_END = 0,
    JE_TOK_DOLLAR = 1,
    JE_TOK_DOT = 2,
    JE_TOK_LBRACKET = 3,
    JE_TOK_RBRACKET = 4,
    JE_TOK_LPAREN = 5,
    JE_TOK_RPAREN = 6,
    JE_TOK_PIPE = 7,
    JE_TOK_QUESTION = 8,
    JE_TOK_IDENT = 9,
    JE_TOK_NUMBER = 10,
    JE_TOK_STRING = 11,
    JE_TOK_EQ = 12,
    JE_TOK_NE = 13,
    JE_TOK_LT = 14,
    JE_TOK_LE = 15,
    JE_TOK_GT = 16,
    JE_TOK_GE = 17,
};

// An integer written as JSON writes integers (-?(0|[1-9][0-9]*)) that fits
// in 64 bits keeps its exact value, as the JSON reader would read it; every
// other number is only its double.
enum je_int_kind : int32_t { JE_INT_NONE = 0, JE_INT_UINT = 1, JE_INT_SINT = 2 };
struct je_qint {
    je_int_kind kind;
    uint64_t u64;  // JE_INT_UINT
    int64_t i64;   // JE_INT_SINT
};

// One query's scanning state: the current token and where scanning goes on.
// ident and str hold their text only while the current token is of their
// kind; both are whole, and str may hold NUL bytes. eng is the engine whose
// error slot takes the messages.
struct je_parser {
    je_engine *eng;
    const char *pos;
    je_tok kind;
    std::string ident;
    std::string str;
    double num;    // every number token
    je_qint inum;  // and its exact value when it is such an integer
    int32_t nest;  // map stages and filter operands open around the parse point
};

// Reads the next token into p; false with a message on a lexical error.
bool je_p_next(je_parser *p);

// How many bytes of the query text at s a syntax message shows: at most
// JE_QSHOW_MAX, cut back so that no UTF-8 character is shown in part.
int je_qshow_len(const char *s);

// ---- programs ---------------------------------------------------------------

enum je_opnd_kind : int32_t { JE_OPND_LITERAL = 0, JE_OPND_PATH = 1 };
enum je_lit_kind : int32_t { JE_LIT_NUMBER = 0, JE_LIT_STRING = 1, JE_LIT_BOOL = 2, JE_LIT_NULL = 3 };
enum je_qstep_kind : int32_t {
    JE_QS_FIELD = 0,
    JE_QS_INDEX = 1,
    JE_QS_WILDCARD = 2,
    JE_QS_LENGTH = 3,
    JE_QS_FILTER = 4
};
enum je_cmp : int32_t { JE_CMP_EQ = 0, JE_CMP_NE = 1, JE_CMP_LT = 2, JE_CMP_LE = 3, JE_CMP_GT = 4, JE_CMP_GE = 5 };
enum je_stage_kind : int32_t { JE_STAGE_PATH = 0, JE_STAGE_MAP = 1 };

struct je_qstep;

// Texts of operands and steps are heap blocks the record owns, with their
// length, so no name or literal is cut and a literal may hold NUL bytes.
struct je_operand {
    je_opnd_kind kind;
    je_lit_kind lit;
    double num;
    je_qint inum;  // the exact value of an integer literal
    char *str;     // string literal bytes (NUL-terminated too)
    size_t str_len;
    bool bval;
    je_qstep *steps;
    int32_t nsteps;
    int32_t cap;          // steps allocated (the array grows geometrically)
    yyjson_mut_val *val;  // literal value, made on first use, owned by the pool
};

struct je_qstep {
    je_qstep_kind kind;
    char *name;  // field step: the member name (NUL-terminated too)
    size_t name_len;
    int32_t index;
    je_operand *left;
    je_operand *right;
    bool has_cmp;
    je_cmp op;
};

struct je_prog;

struct je_stage {
    je_stage_kind kind;
    je_qstep *steps;
    int32_t nsteps;
    je_prog *sub;
};

struct je_prog {
    je_stage *items;
    int32_t count;
    int32_t cap;
};

bool je_parse_prog(je_parser *p, je_prog *prog);
bool je_parse_operand(je_parser *p, je_operand **out);
bool je_prog_push(je_parser *p, je_prog *prog, const je_stage *stage);
void je_ast_free_prog(je_prog *prog);
void je_operand_free(je_operand *op);

// Frees a program on every exit path.
struct je_prog_guard {
    je_prog *prog;
    explicit je_prog_guard(je_prog *p) : prog(p) {}
    ~je_prog_guard() { je_ast_free_prog(prog); }
    je_prog_guard(const je_prog_guard &) = delete;
    je_prog_guard &operator=(const je_prog_guard &) = delete;
};

// ---- value pool ----------------------------------------------------------------

// Values a query makes (lengths, map arrays, literals) live in one pool per
// query, made on first use and freed when the query ends: a mutable
// document for queries over the mutable tree (and for literals), blocks of
// immutable values for queries over the loaded immutable tree. `failed`
// records a literal that could not be made during a filter test, which ends
// the evaluation instead of silently failing the tests.
struct je_pool {
    je_engine *eng;  // the engine whose error slot takes the messages
    yyjson_mut_doc *doc;
    bool failed;
    std::vector<std::unique_ptr<yyjson_val[]>> blocks;
};

// The pool's document, made on first use; null when memory runs out.
yyjson_mut_doc *je_pool_doc(je_pool *pool);
void je_pool_free(je_pool *pool);

struct je_pool_guard {
    je_pool pool;
    explicit je_pool_guard(je_engine &e) : pool{&e, nullptr, false, {}} {}
    ~je_pool_guard() { je_pool_free(&pool); }
    je_pool_guard(const je_pool_guard &) = delete;
    je_pool_guard &operator=(const je_pool_guard &) = delete;
};

// The unsigned integer n in the pool; null with "out of memory".
yyjson_mut_val *je_make_numdoc(uint64_t n, je_pool *pool);
// The value of a literal operand in the pool; null with "out of memory".
yyjson_mut_val *je_make_lit(const je_operand *lit, je_pool *pool);

// ---- evaluation -------------------------------------------------------------------

// Reported paths as chains of pieces. Each pair of a set names the last
// piece of its path and each piece names its parent, so a pair costs a few
// words however long its path is, and a path's text is written only for a
// pair that is kept. All sets of one run share one store. The whole-piece
// cut rule (member() and index() below) is applied as pieces are made: a
// piece that does not fit is never made, and the child names its parent's
// piece instead, so a path never exceeds max bytes (the engine's path_max,
// at most what a piece's 32-bit length holds).
struct je_qpiece {
    const char *key;  // member piece: the key; root: the start path; index piece: null
    size_t num;       // bytes of key, or the index
    uint32_t parent;  // the root names itself
    uint32_t len;     // bytes of the whole path up to and with this piece
};

struct je_qpaths {
    std::vector<je_qpiece> pieces;
    size_t max;

    explicit je_qpaths(size_t path_max);

    // Each returns the piece a pair names (std::bad_alloc when memory runs
    // out). The texts behind key and path are not copied: they are the
    // document's keys, the program's names or the caller's start path, all
    // of which outlive the run.
    uint32_t root(const char *path, size_t len);
    // "." and the key up to its first NUL, while path + key + 1 <= max.
    uint32_t member(uint32_t parent, const char *key, size_t klen);
    // "[index]", while path + JE_QPATH_IDX_ROOM <= max + 1.
    uint32_t index(uint32_t parent, size_t index);
    // The text of the path ending at piece at.
    void text(uint32_t at, std::string &out) const;
};

// An ordered list of (value, path) pairs over one tree (V is yyjson_val or
// yyjson_mut_val). Without a path store (inside map stages, whose paths
// nobody sees) `at` stays empty.
template <class V>
struct je_es_of {
    std::vector<V *> vals;
    std::vector<uint32_t> at;  // each pair's last path piece in *paths
    je_qpaths *paths = nullptr;

    size_t size() const { return vals.size(); }
    void clear() {
        vals.clear();
        at.clear();
    }
};
using je_es = je_es_of<yyjson_mut_val>;

// Appends (value, the path ending at piece at) to es; an absent value is ignored.
template <class V>
void je_es_push(je_es_of<V> *es, V *value, uint32_t at) {
    if (!value) return;
    es->vals.push_back(value);
    if (es->paths) es->at.push_back(at);
}

// Runs prog from (value, path) and appends the final pairs to out, with
// their paths in out->paths when out has a store (path must then outlive
// it). False when evaluation failed; the error slot then holds a message
// or is empty. Instantiated for both trees.
template <class V>
bool je_eval_prog(const je_prog *prog, V *value, const char *path, je_es_of<V> *out, je_pool *pool);
// The outcome of a filter step's test on one value; a literal that cannot
// be made fails the test and sets pool->failed.
template <class V>
bool je_cond_eval(V *value, je_qstep *filter, je_pool *pool);
// Three-way comparison of two values of one tree: only the sign counts.
template <class V>
int je_qcmp(V *a, V *b);

// ---- result table -------------------------------------------------------------------

// Empties e's result table.
void je_qreset(je_engine &e);
// Appends a detached copy of value with its path; false when refused.
template <class V>
bool je_qadd(je_engine &e, V *value, const char *path, size_t path_len);
