// Formatting: json_format writes the live document pretty, minified, or
// minified from a separate copy whose object keys are sorted; the engine
// document itself is never changed. The program streams the same layouts
// through a writer of its own here, so a large document's text is never
// held whole.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "je_inspect.h"

constexpr size_t JE_PRETTY_INDENT = 4;        // spaces per level in the pretty layout
constexpr size_t JE_INSERTION_SORT_MAX = 16;  // objects up to this size sort by insertion

// Whether the pretty text is certain to exceed what the shared buffer
// takes. Its indentation grows with the square of the nesting, so a small
// deeply nested document would make the writer fill gigabytes before the
// buffer refuses the result; the indentation alone (every child of a
// non-empty container on a line of its own) is a lower bound of the
// length that a cheap walk can sum up front: for a non-empty container
// of n children at level L (the root at 0), n lines indented by L + 1 and
// its closing line indented by L.
template <class V>
static bool je_pretty_too_large(V *root, size_t limit) {
    if (!je_is_ctn(root) || limit == JE_NO_CAP) return false;
    uint64_t bound = 0;
    bool large = false;
    je_walk(root, [&](V *, V *ctn, size_t level) {
        // Empty containers add nothing beyond their compact text.
        if (!je_is_ctn(ctn) || je_len(ctn) == 0) return je_step_to::over;
        uint64_t n = je_len(ctn);
        bound += n * (1 + JE_PRETTY_INDENT * (level + 1)) + 1 + JE_PRETTY_INDENT * level;
        if (bound >= limit) {
            large = true;
            return je_step_to::stop;
        }
        return je_step_to::into;
    });
    return large;
}

namespace {
template <class V>
struct je_member {
    V *key;
    V *val;
};
}  // namespace

// Keys compare by all their bytes (NUL bytes included) as unsigned bytes,
// a key that is a prefix of another first: for keys without a NUL byte
// this is strcmp's order.
template <class V>
static bool je_key_less(const je_member<V> &a, const je_member<V> &b) {
    size_t la = je_len(a.key), lb = je_len(b.key);
    int c = memcmp(je_str(a.key), je_str(b.key), std::min(la, lb));
    return c != 0 ? c < 0 : la < lb;
}

template <class V>
static bool je_key_equal(const je_member<V> &a, const je_member<V> &b) {
    size_t la = je_len(a.key);
    return la == je_len(b.key) && memcmp(je_str(a.key), je_str(b.key), la) == 0;
}

// Small objects, the common case, are sorted in place by insertion (no
// temporary buffer); larger ones by std::stable_sort, which gives the same
// order without the quadratic cost.
template <class V>
static void je_stable_sort(je_member<V> *m, size_t n) {
    if (n > JE_INSERTION_SORT_MAX) {
        std::stable_sort(m, m + n, je_key_less<V>);
        return;
    }
    for (size_t j = 1; j < n; ++j) {
        je_member<V> cur = m[j];
        size_t i = j;
        for (; i > 0 && je_key_less(cur, m[i - 1]); --i) m[i] = m[i - 1];
        m[i] = cur;
    }
}

// A new node in doc with the payload of src, a scalar of either tree (both
// keep a scalar as the same tag and payload). Strings keep pointing at the
// engine document's bytes, which outlive the temporary copy.
template <class V>
static yyjson_mut_val *je_share_scalar(yyjson_mut_doc *doc, V *src) {
    yyjson_mut_val *v = yyjson_mut_null(doc);
    if (!v) return nullptr;
    je_yy_copy_scalar(v, src);
    return v;
}

namespace {
// One open container of the copy. Objects take their members from the
// shared member list, positions [pos, end) of their own segment starting
// at base, sorted and with duplicates folded; the segment is dropped when
// the object is done, so the list holds only the open objects' members.
// Arrays follow the source's elements.
template <class V>
struct je_sframe {
    yyjson_mut_val *dst;
    je_kids<V> cur;
    size_t base;
    size_t pos;
    size_t end;
    bool is_obj;
};
}  // namespace

// The key-sorted copy of root inside doc, or null when memory runs out.
// Each object's members are stable-sorted by key, so equal keys stand
// together in member order; the run is written once, at its place, with
// the value of its last member: what inserting the sorted members one by
// one with yyjson_mut_obj_put gives.
template <class V>
static yyjson_mut_val *je_sorted_mut(yyjson_mut_doc *doc, V *root) {
    try {
        std::vector<je_sframe<V>> stack;
        std::vector<je_member<V>> members;
        // Makes the copy's node for src; containers are filled later.
        auto make = [&](V *src) -> yyjson_mut_val * {
            if (je_is_arr(src)) {
                yyjson_mut_val *dst = yyjson_mut_arr(doc);
                if (dst) stack.push_back({dst, je_kids_of(src), 0, 0, 0, false});
                return dst;
            }
            if (!je_is_obj(src)) return je_share_scalar(doc, src);
            yyjson_mut_val *dst = yyjson_mut_obj(doc);
            if (!dst) return nullptr;
            size_t base = members.size();
            je_kids<V> c = je_kids_of(src);
            while (V *key = je_next_key(c)) members.push_back({key, je_key_val(key)});
            je_stable_sort(members.data() + base, members.size() - base);
            size_t w = base;
            for (size_t i = base; i < members.size(); ++i) {
                if (w > base && je_key_equal(members[w - 1], members[i]))
                    members[w - 1].val = members[i].val;
                else
                    members[w++] = members[i];
            }
            members.resize(w);
            stack.push_back({dst, {}, base, base, w, true});
            return dst;
        };
        yyjson_mut_val *out = make(root);
        if (!out) return nullptr;
        while (!stack.empty()) {
            je_sframe<V> &f = stack.back();
            yyjson_mut_val *dst = f.dst;
            if (f.is_obj) {
                if (f.pos == f.end) {
                    members.resize(f.base);
                    stack.pop_back();
                    continue;
                }
                je_member<V> m = members[f.pos++];
                yyjson_mut_val *key = je_share_scalar(doc, m.key);
                if (!key) return nullptr;
                yyjson_mut_val *val = make(m.val);  // f may dangle from here on
                if (!val || !yyjson_mut_obj_add(dst, key, val)) return nullptr;
            } else {
                V *src = je_next_elem(f.cur);
                if (!src) {
                    stack.pop_back();
                    continue;
                }
                yyjson_mut_val *val = make(src);  // f may dangle from here on
                if (!val || !yyjson_mut_arr_append(dst, val)) return nullptr;
            }
        }
        return out;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

template <class V>
static const char *je_format(je_engine &e, V *root, const char *mode) {
    size_t len = 0;
    char *text;
    if (!mode || strcmp(mode, "pretty") == 0) {
        if (je_pretty_too_large(root, e.limits.output_max)) {
            je_set_error(e, je_status::limit, "output too large (>64MB)");
            return je_empty;
        }
        text = je_write_opts(root, YYJSON_WRITE_PRETTY, je_out_begin(e), &len);
    } else if (strcmp(mode, "minify") == 0) {
        text = je_write_opts(root, 0, je_out_begin(e), &len);
    } else if (strcmp(mode, "sorted") == 0) {
        je_mut_doc_guard sorted(yyjson_mut_doc_new(je_big_alc()));
        yyjson_mut_val *copy = sorted.d ? je_sorted_mut(sorted.d, root) : nullptr;
        if (!copy) {
            je_set_error(e, je_status::oom, "sort copy failed (memory)");
            return je_empty;
        }
        text = je_write_opts(copy, 0, je_out_begin(e), &len);
    } else {
        je_set_errorf(e, je_status::usage, "unknown format mode: %s (use pretty|minify|sorted)", mode);
        return je_empty;
    }
    return je_out_text(e, text, len);
}

const char *je_format(je_engine &e, const char *mode) {
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return je_empty;
    }
    return je_with_root(e, [&](auto *root) { return je_format(e, root, mode); });
}

// ---- the streaming writer ----------------------------------------------------

namespace {

constexpr size_t JE_SINK_CHUNK = 65536;  // bytes gathered before a piece goes to the sink

// The pieces of a streamed text, gathered into chunks for the sink.
struct je_chunks {
    const je_sink &sink;
    std::unique_ptr<char[]> buf{new char[JE_SINK_CHUNK]};
    size_t n = 0;
    bool failed = false;

    explicit je_chunks(const je_sink &s) : sink(s) {}
    void flush() {
        if (n && !failed && !sink.write(sink.ctx, buf.get(), n)) failed = true;
        n = 0;
    }
    void put(const char *p, size_t len) {
        if (len <= JE_SINK_CHUNK - n) {
            memcpy(buf.get() + n, p, len);
            n += len;
            return;
        }
        while (len) {
            if (n == JE_SINK_CHUNK) flush();
            size_t k = std::min(len, JE_SINK_CHUNK - n);
            memcpy(buf.get() + n, p, k);
            n += k;
            p += k;
            len -= k;
        }
    }
    void ch(char c) {
        if (n == JE_SINK_CHUNK) flush();
        buf[n++] = c;
    }
    void indent(size_t level) {
        static const char spaces[] = "                                                                ";
        size_t left = level * JE_PRETTY_INDENT;
        while (left) {
            size_t k = std::min(left, sizeof spaces - 1);
            put(spaces, k);
            left -= k;
        }
    }
};

}  // namespace

// A string as yyjson's writer writes it with no flags: quote, backslash
// and control bytes escaped (the short forms where JSON has one), every
// other byte as it is. False for text that is not valid UTF-8, which the
// writer refuses.
static bool je_stream_str(je_chunks &out, const char *s, size_t len) {
    // 0: written as it is; 1: escaped; 2: the lead of a byte sequence the
    // writer checks as UTF-8.
    static constexpr auto kind = [] {
        std::array<unsigned char, 256> k{};
        for (int c = 0; c < 0x20; ++c) k[c] = 1;
        k['"'] = 1;
        k['\\'] = 1;
        for (int c = 0x80; c < 0x100; ++c) k[c] = 2;
        return k;
    }();
    static const char hex[] = "0123456789ABCDEF";
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    size_t run = 0;
    bool high = false;
    out.ch('"');
    for (size_t i = 0; i < len; ++i) {
        unsigned char k = kind[u[i]];
        if (k != 1) {
            high |= k == 2;
            continue;
        }
        unsigned char c = u[i];
        out.put(s + run, i - run);
        run = i + 1;
        char esc[6] = {'\\', 0, 0, 0, 0, 0};
        size_t n = 2;
        switch (c) {
            case '"': esc[1] = '"'; break;
            case '\\': esc[1] = '\\'; break;
            case '\b': esc[1] = 'b'; break;
            case '\f': esc[1] = 'f'; break;
            case '\n': esc[1] = 'n'; break;
            case '\r': esc[1] = 'r'; break;
            case '\t': esc[1] = 't'; break;
            default:
                esc[1] = 'u';
                esc[2] = '0';
                esc[3] = '0';
                esc[4] = hex[c >> 4];
                esc[5] = hex[c & 15];
                n = 6;
        }
        out.put(esc, n);
    }
    out.put(s + run, len - run);
    out.ch('"');
    return !high || je_utf8_valid(s, len);
}

// One value that is not a non-empty container; false when the writer
// would refuse it (a non-finite number, text that is not UTF-8).
template <class V>
static bool je_stream_scalar(je_chunks &out, V *v) {
    switch (je_type(v)) {
        case YYJSON_TYPE_STR: return je_stream_str(out, je_str(v), je_len(v));
        case YYJSON_TYPE_RAW: out.put(je_str(v), je_len(v)); return true;
        case YYJSON_TYPE_NUM: {
            char num[64];
            char *end = je_write_number(v, num);
            if (!end) return false;
            out.put(num, static_cast<size_t>(end - num));
            return true;
        }
        case YYJSON_TYPE_ARR: out.put("[]", 2); return true;
        case YYJSON_TYPE_OBJ: out.put("{}", 2); return true;
        case YYJSON_TYPE_BOOL: {
            bool b = je_subtype(v) == YYJSON_SUBTYPE_TRUE;
            out.put(b ? "true" : "false", b ? 4 : 5);
            return true;
        }
        default: out.put("null", 4); return true;
    }
}

namespace {
template <class V>
struct je_wframe {
    je_kids<V> kids;
    bool is_obj;
    bool first;
};
}  // namespace

// root in yyjson's compact or pretty layout (YYJSON_WRITE_PRETTY: four
// spaces a level, ": " after a key, empty containers as [] and {}), one
// open container per entry of a heap stack.
template <class V>
static bool je_stream_val(je_chunks &out, V *root, bool pretty) {
    std::vector<je_wframe<V>> stack;
    auto open = [&](V *v) {
        if (!je_is_ctn(v) || je_len(v) == 0) return je_stream_scalar(out, v);
        bool obj = je_is_obj(v);
        out.ch(obj ? '{' : '[');
        if (pretty) out.ch('\n');
        stack.push_back({je_kids_of(v), obj, true});
        return true;
    };
    if (!open(root)) return false;
    while (!stack.empty() && !out.failed) {
        je_wframe<V> &f = stack.back();
        if (!f.kids.left) {
            bool obj = f.is_obj;
            stack.pop_back();
            if (pretty) {
                out.ch('\n');
                out.indent(stack.size());
            }
            out.ch(obj ? '}' : ']');
            continue;
        }
        if (!f.first) {
            out.ch(',');
            if (pretty) out.ch('\n');
        }
        f.first = false;
        if (pretty) out.indent(stack.size());
        V *child;
        if (f.is_obj) {
            V *key = je_next_key(f.kids);
            if (!je_stream_str(out, je_str(key), je_len(key))) return false;
            if (pretty)
                out.put(": ", 2);
            else
                out.ch(':');
            child = je_key_val(key);
        } else {
            child = je_next_elem(f.kids);
        }
        if (!open(child)) return false;  // f may dangle from here on
    }
    return true;
}

template <class V>
static int je_format_to(je_engine &e, V *root, const char *mode, const je_sink &sink) {
    je_mut_doc_guard sorted(nullptr);
    bool pretty = !mode || strcmp(mode, "pretty") == 0;
    je_chunks out(sink);
    bool ok;
    if (pretty || strcmp(mode, "minify") == 0) {
        ok = je_stream_val(out, root, pretty);
    } else if (strcmp(mode, "sorted") == 0) {
        sorted.d = yyjson_mut_doc_new(je_big_alc());
        yyjson_mut_val *copy = sorted.d ? je_sorted_mut(sorted.d, root) : nullptr;
        if (!copy) {
            je_set_error(e, je_status::oom, "sort copy failed (memory)");
            return -1;
        }
        ok = je_stream_val(out, copy, false);
    } else {
        je_set_errorf(e, je_status::usage, "unknown format mode: %s (use pretty|minify|sorted)", mode);
        return -1;
    }
    if (!ok) {
        je_set_error(e, je_status::internal, "internal: json write failed");
        return -1;
    }
    out.flush();
    if (out.failed) {
        je_set_error(e, je_status::io, "output write failed");
        return -1;
    }
    return 0;
}

int je_format_to(je_engine &e, const char *mode, const je_sink &sink) {
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return -1;
    }
    return je_with_root(e, [&](auto *root) { return je_format_to(e, root, mode, sink); });
}
