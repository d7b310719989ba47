// Validation: json_validate reads a text into a document of its own, checks
// the six named rules and keeps a JSON report of every rule's outcome for
// json_validate_report_json. The engine document is never touched.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "je_internal.h"

constexpr size_t JE_VAL_DEPTH_LIMIT = 512;  // deepest allowed level (root is 1)
static_assert(JSONENGINE_VALIDATE_MAX_DEPTH == JE_VAL_DEPTH_LIMIT);
constexpr size_t JE_VAL_KEY_SIZE = 256;     // shown duplicate key, NUL included
constexpr size_t JE_VAL_PAIRWISE_MAX = 16;  // up to this many members, pairwise comparison beats hashing
// Bits per member of the set that sifts a large object's keys: about one
// key in 2 * JE_VAL_SIFT_BITS shares its bit with another by chance.
constexpr size_t JE_VAL_SIFT_BITS = 16;
// Bits per shared bit of the set that picks the candidates: about one key
// in JE_VAL_FILTER_BITS passes it by chance.
constexpr size_t JE_VAL_FILTER_BITS = 32;
// Probe steps per key looked up before the keys are sorted instead: keys
// made to collide cost a bounded amount of hashing, never quadratic time.
constexpr size_t JE_VAL_PROBE_BUDGET = 8;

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
    size_t n = je_yy_len(a);
    return n == je_yy_len(b) && memcmp(je_yy_str(a), je_yy_str(b), n) == 0;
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

// The 128-bit product of a and b folded to 64 bits: every bit of the
// result depends on every bit of both. The same value on every platform.
static uint64_t je_mum(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
    unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
#else
    uint64_t al = a & 0xFFFFFFFFu, ah = a >> 32, bl = b & 0xFFFFFFFFu, bh = b >> 32;
    uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
    uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    return lo ^ hi;
#endif
}

// A 64-bit hash of a key's bytes, all of whose bits are used: a key of up
// to 16 bytes (the usual) is two loads and one wide multiplication. Only
// equal keys have to meet, so the byte order of the loads does not matter.
static uint64_t je_key_hash(const char *s, size_t n) {
    constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xBF58476D1CE4E5B9ull;
    uint64_t a, b, seed = k2 ^ n;
    if (n > 16) {
        for (; n > 16; s += 16, n -= 16) seed = je_mum(je_load64(s) ^ k1, je_load64(s + 8) ^ seed);
        a = je_load64(s + n - 16);
        b = je_load64(s + n - 8);
    } else if (n >= 8) {
        a = je_load64(s);
        b = je_load64(s + n - 8);
    } else if (n >= 4) {
        a = je_load32(s);
        b = je_load32(s + n - 4);
    } else {
        a = n ? uint64_t{static_cast<unsigned char>(s[0])} << 16 | uint64_t{static_cast<unsigned char>(s[n / 2])} << 8 |
                    static_cast<unsigned char>(s[n - 1])
              : 0;
        b = 0;
    }
    return je_mum(a ^ k1, b ^ seed);
}

namespace {
// The member of an object that a member-by-member comparison of each key
// against all others stops at first: the first member, in member order,
// whose key (all its bytes, NUL bytes included) another member repeats.
// Any earlier member equal to it would have stopped first. Keys of small
// objects are compared pairwise. Larger ones are hashed, in time linear in
// the object's size: a set of one bit per hash value, a few per key and
// small enough to stay in the cache, picks the keys whose bit another key
// shares (every repeated key among them, and by chance a few others), and
// only those are looked up in a table. The storage is kept from object to
// object.
class je_dup_finder {
public:
    // Key i of the object last looked at.
    yyjson_val *key(size_t i) const { return keys_[i]; }

    // The member's index, or n when every key differs (n > 0). *has_kids
    // tells whether some member's value is a non-empty container.
    size_t first(yyjson_val *obj, size_t n, bool *has_kids) {
        keys_.resize(n);
        if (n <= JE_VAL_PAIRWISE_MAX) {
            *has_kids = gather(obj, n, [](size_t, yyjson_val *) {});
            for (size_t i = 0; i + 1 < n; ++i)
                for (size_t j = i + 1; j < n; ++j)
                    if (je_key_equal(keys_[i], keys_[j])) return i;
            return n;
        }
        hashes_.resize(n);
        *has_kids = gather(
            obj, n, [&](size_t i, yyjson_val *key) { hashes_[i] = je_key_hash(je_yy_str(key), je_yy_len(key)); });
        // The first sifting: a key's hash marks its bit, and a bit already
        // marked is shared.
        size_t bits = 64;
        while (bits < JE_VAL_SIFT_BITS * n) bits *= 2;
        const uint64_t mask = bits - 1;
        seen_.assign(bits / 64, 0);
        shared_bits_.clear();
        for (size_t i = 0; i < n; ++i) {
            uint64_t bit = hashes_[i] & mask, flag = uint64_t{1} << (bit % 64);
            uint64_t &word = seen_[bit / 64];
            if (word & flag) shared_bits_.push_back(bit);
            word |= flag;
        }
        if (shared_bits_.empty()) return n;
        pick(n, mask);
        size_t found = n;
        if (cands_.size() < UINT32_MAX && hashed(&found)) return found;
        return sorted();
    }

private:
    std::vector<yyjson_val *> keys_;
    std::vector<uint64_t> hashes_;
    std::vector<uint64_t> seen_;         // bit set over the hashes' low bits
    std::vector<uint64_t> shared_bits_;  // bits met more than once
    std::vector<uint64_t> filter_;       // small bit set over the shared bits
    std::vector<size_t> cands_;          // members that may repeat a key, in member order
    // Open addressing, at most half full: an entry of cands_ + 1, or 0.
    std::vector<uint32_t> slots_;
    struct ranked {
        yyjson_val *key;
        size_t index;
    };
    std::vector<ranked> ranks_;

    // Fills keys_ in member order, handing each key to f.
    template <class F>
    bool gather(yyjson_val *obj, size_t n, F &&f) {
        bool kids = false;
        yyjson_val *key = je_yy_first(obj);
        for (size_t i = 0; i < n; ++i) {
            keys_[i] = key;
            f(i, key);
            yyjson_val *val = key + 1;
            kids |= je_yy_is_ctn(val) && je_yy_len(val) > 0;
            key = je_yy_after(val);
        }
        return kids;
    }

    // Puts into cands_ every member whose bit is a shared one. The shared
    // bits are few, so they are tested through a bit set small enough for
    // the nearest cache, whose few false hits only add candidates.
    void pick(size_t n, uint64_t mask) {
        size_t fbits = 512;
        while (fbits < JE_VAL_FILTER_BITS * shared_bits_.size()) fbits *= 2;
        const uint64_t fmask = fbits - 1;
        auto fbit = [fmask](uint64_t bit) { return (bit * 0x9E3779B97F4A7C15ull >> 32) & fmask; };
        filter_.assign(fbits / 64, 0);
        for (uint64_t bit : shared_bits_) filter_[fbit(bit) / 64] |= uint64_t{1} << (fbit(bit) % 64);
        // Written whether it passes or not, so the loop does not branch.
        cands_.resize(n);
        size_t m = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t f = fbit(hashes_[i] & mask);
            cands_[m] = i;
            m += filter_[f / 64] >> (f % 64) & 1;
        }
        cands_.resize(m);
    }

    // Each candidate meets the first candidate with its bytes, if any, which
    // is a repeated key; the answer is the earliest of those. The table is
    // indexed by the hashes' high bits, which the sifting did not look at.
    // False when the probes ran past their budget (keys made to collide).
    bool hashed(size_t *out) {
        const size_t m = cands_.size();
        size_t cap = 64;
        while (cap < 2 * m) cap *= 2;
        slots_.assign(cap, 0);
        const size_t mask = cap - 1;
        size_t budget = JE_VAL_PROBE_BUDGET * m;
        size_t found = keys_.size();
        for (size_t c = 0; c < m; ++c) {
            const size_t j = cands_[c];
            const uint64_t h = hashes_[j];
            for (size_t at = static_cast<size_t>(h >> 32) & mask;; at = (at + 1) & mask) {
                uint32_t slot = slots_[at];
                if (slot == 0) {
                    slots_[at] = static_cast<uint32_t>(c + 1);
                    break;
                }
                size_t i = cands_[slot - 1];
                if (hashes_[i] == h && je_key_equal(keys_[i], keys_[j])) {
                    if (i < found) found = i;
                    break;
                }
                if (budget-- == 0) return false;
            }
        }
        *out = found;
        return true;
    }

    // By sorting the candidates: equal keys end up side by side, each run
    // in member order.
    size_t sorted() {
        ranks_.clear();
        for (size_t i : cands_) ranks_.push_back({keys_[i], i});
        std::sort(ranks_.begin(), ranks_.end(), [](const ranked &a, const ranked &b) {
            size_t la = je_yy_len(a.key), lb = je_yy_len(b.key);
            int c = memcmp(je_yy_str(a.key), je_yy_str(b.key), std::min(la, lb));
            if (c != 0) return c < 0;
            return la != lb ? la < lb : a.index < b.index;
        });
        size_t found = keys_.size();
        for (size_t i = 0; i + 1 < ranks_.size(); ++i)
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
    const char *s = je_yy_str(key);
    size_t n = je_yy_len(key), len = 0;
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
                je_vframe f{je_yy_first(val), n, 0, yyjson_is_obj(val)};
                bool has_kids = true;
                if (f.is_obj && !st.dup_found) {
                    size_t dup = dups.first(val, n, &has_kids);
                    if (dup < n) f.dup_left = n - dup;
                }
                if (has_kids) {
                    stack.push_back(f);
                } else {
                    // Nothing below the members' values: the object is done
                    // here, as walking them would do it.
                    if (stack.size() + 2 > st.depth_limit) st.too_deep = true;
                    if (f.dup_left) {
                        st.dup_found = true;
                        je_show_key(dups.key(n - f.dup_left), st.dup_key);
                    }
                    if (st.dup_found && st.too_deep) return;
                }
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
        f.next = je_yy_after(val);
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

static int je_validate_text(je_engine &e, const char *text) {
    je_mut_doc_guard report(yyjson_mut_doc_new(nullptr));
    yyjson_mut_val *arr = report.d ? yyjson_mut_arr(report.d) : nullptr;
    if (!arr) {
        je_set_error(e, je_status::oom, "out of memory");
        return -1;
    }
    yyjson_mut_doc_set_root(report.d, arr);
    je_report r{report.d, arr, true};
    int rc = -1;
    if (!text) {
        je_set_error(e, je_status::usage, "null input");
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
            je_set_error(e, je_status::oom, "out of memory");
            return -1;
        }
        if (!doc.d) {
            if (err.pos != 0) yyjson_locate_pos(text, len, err.pos, &line, &col, nullptr);
            r.rule("syntax", false, err.msg ? err.msg : "invalid JSON", line, col);
            r.unread_rest();
            je_set_errorf(e, je_status::parse, "invalid JSON: %s (line %zu col %zu)", err.msg ? err.msg : "unknown",
                          line, col);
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
                je_set_errorf(e, je_status::invalid, "duplicate key: %s", st.dup_key);
            else if (st.too_deep)
                je_set_error(e, je_status::invalid, "nesting exceeds 512 levels");
            else
                rc = 0;
        }
    }
    // A report missing rows or members would read as a different verdict,
    // so one that cannot be completed is not kept.
    size_t len = 0;
    char *written = r.ok ? yyjson_mut_write_opts(report.d, 0, nullptr, &len, nullptr) : nullptr;
    if (!written) {
        je_set_error(e, je_status::oom, "out of memory");
        return -1;
    }
    je_free_guard written_guard(written);
    size_t n = len < JE_VALREPORT_SIZE ? len : je_utf8_trim(written, JE_VALREPORT_SIZE - 1);
    e.valreport.set(written, n, JE_VALREPORT_SIZE);
    e.has_valreport = n > 0;
    return rc;
}

int je_validate(je_engine &e, const char *text) {
    e.has_valreport = false;
    return je_validate_text(e, text);
}

const char *je_validate_report_json(je_engine &e) { return e.has_valreport ? e.valreport.text : "[]"; }
