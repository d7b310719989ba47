// Validation: json_validate reads a text into a document of its own, checks
// the six named rules and keeps a JSON report of every rule's outcome for
// json_validate_report_json. The engine document is never touched.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "je_internal.h"

constexpr size_t JE_VALREPORT_SIZE = 8192;  // report text, NUL included
constexpr size_t JE_VAL_DEPTH_LIMIT = 512;  // deepest allowed level (root is 1)
static_assert(JSONENGINE_VALIDATE_MAX_DEPTH == JE_VAL_DEPTH_LIMIT);
constexpr size_t JE_VAL_KEY_SIZE = 256;     // shown duplicate key, NUL included
constexpr size_t JE_VAL_PAIRWISE_MAX = 16;  // up to this many members, pairwise comparison beats hashing
// Probe steps per member a hashed object may take before its keys are
// sorted instead: keys made to collide cost a bounded amount of hashing,
// never quadratic time.
constexpr size_t JE_VAL_PROBE_BUDGET = 8;

JE_LARGE_STATIC static char je_valreport[JE_VALREPORT_SIZE];

namespace {
struct je_valstate {
    bool dup_found;
    char dup_key[JE_VAL_KEY_SIZE];
    uint64_t depth_limit;
    bool too_deep;
};
}  // namespace

namespace {
// One open container of the walk. For objects, dup_left is the value that
// `left` has when the first member holding a duplicated key comes up (0:
// none), so the key is reported just before that member's value would be
// walked.
struct je_vframe {
    yyjson_val *next;
    size_t left;
    size_t dup_left;
    bool is_obj;
};
}  // namespace

static bool je_key_equal(yyjson_val *a, yyjson_val *b) {
    size_t n = unsafe_yyjson_get_len(a);
    return n == unsafe_yyjson_get_len(b) && memcmp(unsafe_yyjson_get_str(a), unsafe_yyjson_get_str(b), n) == 0;
}

static uint64_t je_load64(const char *p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

static uint64_t je_load32(const char *p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// A 64-bit hash of a key's bytes. Only equal keys have to meet, so the
// byte order of the loads does not matter and the hash serves on every
// platform alike.
static uint64_t je_key_hash(const char *s, size_t n) {
    constexpr uint64_t mul = 0x9E3779B97F4A7C15ull;
    uint64_t h = (n + 1) * mul;
    for (; n >= 8; s += 8, n -= 8) {
        h = (h ^ je_load64(s)) * mul;
        h ^= h >> 32;
    }
    uint64_t tail = 0;
    if (n >= 4)
        tail = je_load32(s) | je_load32(s + n - 4) << 32;
    else if (n > 0)
        tail = uint64_t{static_cast<unsigned char>(s[0])} | uint64_t{static_cast<unsigned char>(s[n / 2])} << 8 |
               uint64_t{static_cast<unsigned char>(s[n - 1])} << 16 | uint64_t{1} << 24;
    h = (h ^ tail) * mul;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

namespace {
// The member of an object that a member-by-member comparison of each key
// against all others stops at first: the first member, in member order,
// whose key (all its bytes, NUL bytes included) another member repeats.
// Any earlier member equal to it would have stopped first. Keys of small
// objects are compared pairwise, those of larger ones hashed, the whole
// object in linear time; the storage is kept from object to object.
class je_dup_finder {
public:
    // The member's index, or n when every key differs.
    size_t first(yyjson_val *obj, size_t n) {
        keys_.clear();
        for (yyjson_val *key = unsafe_yyjson_get_first(obj); keys_.size() < n; key = unsafe_yyjson_get_next(key + 1))
            keys_.push_back(key);
        if (n <= JE_VAL_PAIRWISE_MAX) {
            for (size_t i = 0; i + 1 < n; ++i)
                for (size_t j = i + 1; j < n; ++j)
                    if (je_key_equal(keys_[i], keys_[j])) return i;
            return n;
        }
        size_t found = n;
        if (n < UINT32_MAX && hashed(n, &found)) return found;
        return sorted(n);
    }

private:
    std::vector<yyjson_val *> keys_;
    // Open addressing, at most half full: the upper half of a slot is the
    // upper half of its key's hash, the lower half the member index + 1
    // (0 for an empty slot).
    std::vector<uint64_t> slots_;
    struct ranked {
        yyjson_val *key;
        size_t index;
    };
    std::vector<ranked> ranks_;

    // Each key meets the first member with its bytes, if any, which is a
    // candidate; the answer is the earliest candidate. False when the
    // probes ran past their budget.
    bool hashed(size_t n, size_t *out) {
        size_t cap = 64;
        while (cap < 2 * n) cap *= 2;
        slots_.assign(cap, 0);
        const size_t mask = cap - 1;
        size_t budget = JE_VAL_PROBE_BUDGET * n;
        size_t found = n;
        for (size_t j = 0; j < n; ++j) {
            yyjson_val *key = keys_[j];
            uint64_t h = je_key_hash(unsafe_yyjson_get_str(key), unsafe_yyjson_get_len(key));
            uint64_t tag = h & 0xFFFFFFFF00000000ull;
            for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
                uint64_t slot = slots_[at];
                if (slot == 0) {
                    slots_[at] = tag | (j + 1);
                    break;
                }
                size_t i = static_cast<size_t>(slot & 0xFFFFFFFFull) - 1;
                if ((slot & 0xFFFFFFFF00000000ull) == tag && je_key_equal(keys_[i], key)) {
                    if (i < found) found = i;
                    break;
                }
                if (budget-- == 0) return false;
            }
        }
        *out = found;
        return true;
    }

    // By sorting: equal keys end up side by side, each run in member order.
    size_t sorted(size_t n) {
        ranks_.clear();
        for (size_t i = 0; i < n; ++i) ranks_.push_back({keys_[i], i});
        std::sort(ranks_.begin(), ranks_.end(), [](const ranked &a, const ranked &b) {
            size_t la = unsafe_yyjson_get_len(a.key), lb = unsafe_yyjson_get_len(b.key);
            int c = memcmp(unsafe_yyjson_get_str(a.key), unsafe_yyjson_get_str(b.key), std::min(la, lb));
            if (c != 0) return c < 0;
            return la != lb ? la < lb : a.index < b.index;
        });
        size_t found = n;
        for (size_t i = 0; i + 1 < n; ++i)
            if (je_key_equal(ranks_[i].key, ranks_[i + 1].key)) found = std::min(found, ranks_[i].index);
        return found;
    }
};
}  // namespace

// The duplicate key as the message shows it: a NUL byte as the escape
// \u0000 (the rest of the key would be lost in a C text), every other
// byte as it is, cut to whole characters (and whole escapes) within the
// field.
static void je_show_key(yyjson_val *key, char (&out)[JE_VAL_KEY_SIZE]) {
    static const char nul_escape[] = "\\u0000";
    const char *s = unsafe_yyjson_get_str(key);
    size_t n = unsafe_yyjson_get_len(key), len = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != '\0') {
            if (len + 1 > sizeof out - 1) break;
            out[len++] = s[i];
        } else {
            if (len + sizeof nul_escape - 1 > sizeof out - 1) break;
            memcpy(out + len, nul_escape, sizeof nul_escape - 1);
            len += sizeof nul_escape - 1;
        }
    }
    out[je_utf8_trim(out, len)] = '\0';
}

// Parents before children, each key tested before its value is walked.
// The first duplicate key is kept; the walk goes on for the depth rule,
// which looks at the whole text, and ends early only once both rules have
// failed. The explicit stack keeps deep texts off the call stack.
static void je_validate_walk(yyjson_val *root, je_valstate &st) {
    std::vector<je_vframe> stack;
    je_dup_finder dups;
    yyjson_val *val = root;
    for (;;) {
        if (val) {
            if (stack.size() + 1 > st.depth_limit) {
                st.too_deep = true;
                if (st.dup_found) return;
            }
            size_t n = yyjson_get_len(val);
            if (yyjson_is_ctn(val) && n > 0) {
                je_vframe f{unsafe_yyjson_get_first(val), n, 0, yyjson_is_obj(val)};
                if (f.is_obj && !st.dup_found && n > 1) {
                    size_t dup = dups.first(val, n);
                    if (dup < n) f.dup_left = n - dup;
                }
                stack.push_back(f);
            }
            val = nullptr;
        }
        if (stack.empty()) return;
        je_vframe &f = stack.back();
        if (!f.left) {
            stack.pop_back();
            continue;
        }
        if (f.is_obj) {
            if (f.left == f.dup_left && !st.dup_found) {
                st.dup_found = true;
                je_show_key(f.next, st.dup_key);
                if (st.too_deep) return;
            }
            val = f.next + 1;
        } else {
            val = f.next;
        }
        f.next = unsafe_yyjson_get_next(val);
        --f.left;
    }
}

// Rows are added to the report through one builder that remembers
// whether every piece was made.
namespace {
struct je_report {
    yyjson_mut_doc *doc;
    yyjson_mut_val *arr;
    bool ok;

    void rule(const char *name, bool passed, const char *detail, size_t line, size_t col) {
        yyjson_mut_val *row = yyjson_mut_obj(doc);
        ok = ok && row && yyjson_mut_obj_add_str(doc, row, "rule", name) &&
             yyjson_mut_obj_add_bool(doc, row, "ok", passed) &&
             yyjson_mut_obj_add_str(doc, row, "detail", passed ? "" : detail) &&
             yyjson_mut_obj_add_uint(doc, row, "line", line) && yyjson_mut_obj_add_uint(doc, row, "col", col) &&
             yyjson_mut_arr_append(arr, row);
    }

    // The five rules after "syntax" when the text could not be read.
    void unread_rest() {
        static const char *const rest[] = {"root", "trailing", "duplicate-keys", "number-range", "depth"};
        for (const char *name : rest) rule(name, true, "", 0, 0);
    }
};
}  // namespace

static int je_validate(const char *text) {
    je_mut_doc_guard report(yyjson_mut_doc_new(nullptr));
    yyjson_mut_val *arr = report.d ? yyjson_mut_arr(report.d) : nullptr;
    if (!arr) {
        je_set_error("out of memory");
        return -1;
    }
    yyjson_mut_doc_set_root(report.d, arr);
    je_report r{report.d, arr, true};
    int rc = -1;
    if (!text) {
        je_set_error("null input");
        r.rule("syntax", false, "null input", 1, 1);
        r.unread_rest();
    } else {
        size_t len = strlen(text);
        yyjson_read_err err;
        je_doc_guard doc(yyjson_read_opts(const_cast<char *>(text), len, 0, je_big_alc(), &err));
        size_t line = 1, col = 1;
        if (!doc.d && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) {
            // Running out of memory says nothing about the text: no verdict,
            // no report, as when the report itself cannot be made.
            je_set_error("out of memory");
            return -1;
        }
        if (!doc.d) {
            if (err.pos != 0) yyjson_locate_pos(text, len, err.pos, &line, &col, nullptr);
            r.rule("syntax", false, err.msg ? err.msg : "invalid JSON", line, col);
            r.unread_rest();
            je_set_errorf("invalid JSON: %s (line %zu col %zu)", err.msg ? err.msg : "unknown", line, col);
        } else {
            je_valstate st{};
            st.depth_limit = JE_VAL_DEPTH_LIMIT;
            je_validate_walk(yyjson_doc_get_root(doc.d), st);
            r.rule("syntax", true, "", 0, 0);
            r.rule("root", true, "", 0, 0);
            r.rule("trailing", true, "", 1, 1);
            r.rule("duplicate-keys", !st.dup_found, "duplicate object key", 0, 0);
            r.rule("number-range", true, "", 0, 0);
            r.rule("depth", !st.too_deep, "nesting deeper than 512", 0, 0);
            if (st.dup_found)
                je_set_errorf("duplicate key: %s", st.dup_key);
            else if (st.too_deep)
                je_set_error("nesting exceeds 512 levels");
            else
                rc = 0;
        }
    }
    // A report missing rows or members would read as a different verdict,
    // so one that cannot be completed is not kept.
    size_t len = 0;
    char *written = r.ok ? yyjson_mut_write_opts(report.d, 0, nullptr, &len, nullptr) : nullptr;
    if (!written) {
        je_set_error("out of memory");
        return -1;
    }
    size_t n = len < JE_VALREPORT_SIZE ? len : je_utf8_trim(written, JE_VALREPORT_SIZE - 1);
    memcpy(je_valreport, written, n);
    je_valreport[n] = '\0';
    free(written);
    return rc;
}

extern "C" JSONENGINE_API int json_validate(const char *text) {
    je_err_clear();
    je_valreport[0] = '\0';
    return je_guard(-1, [&] { return je_validate(text); });
}

extern "C" JSONENGINE_API const char *json_validate_report_json(void) {
    return je_guard<const char *>("[]", [] { return je_valreport[0] ? je_valreport : "[]"; });
}
