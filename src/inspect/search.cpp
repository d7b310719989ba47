// Search: json_search finds a byte substring in the live document's keys
// and/or string values and records each match in the engine's hit table,
// which json_search_count and json_search_field read until the next search.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "je_inspect.h"

template <class V>
static std::string_view je_text_of(V *s) {
    const char *p = je_str(s);
    return {p, je_c_len(p, je_len(s))};
}

// Appends the compact text of a scalar (or a key) to out.
template <class V>
static bool je_append_scalar(V *v, std::string &out) {
    return je_scalar_text(v, [&](const char *p, size_t n) { out.append(p, n); });
}

namespace {
// The hit value keeps only the first bytes of a member's compact text, so
// a container is written piece by piece until at least `limit` bytes are
// there: a key hit near the root of a large or deeply nested document then
// costs the cut, not the whole subtree. The pieces are exactly the bytes
// the compact writer gives for the whole value. One writer serves a whole
// search, so its text and stack keep their storage from hit to hit.
struct je_prefix_writer {
    std::string out;

    // The walk's post-visit closes containers; pre writes a member's or
    // element's separator and key, then the value or its opening bracket.
    template <class V>
    bool write(V *val, size_t limit) {
        out.clear();
        bool ok = true;
        std::vector<bool> first;  // per open container: no child written yet
        std::string none;
        je_walk(
            val, none, je_path_style::dollar, false, 0,
            [&](V *key, V *v, size_t depth, const std::string &) {
                if (out.size() >= limit) return je_step_to::stop;
                if (depth > 0) {
                    if (!first[depth - 1]) out += ',';
                    first[depth - 1] = false;
                }
                if (key) {
                    if (!je_append_scalar(key, out)) return ok = false, je_step_to::stop;
                    out += ':';
                    if (out.size() >= limit) return je_step_to::stop;
                }
                if (je_is_ctn(v)) {
                    bool is_obj = je_is_obj(v);
                    out += is_obj ? '{' : '[';
                    if (je_len(v) == 0) {
                        out += is_obj ? '}' : ']';
                        return je_step_to::over;
                    }
                    first.resize(depth + 1);
                    first[depth] = true;
                    closers.resize(depth + 1);
                    closers[depth] = is_obj ? '}' : ']';
                    return je_step_to::into;
                }
                if (!je_append_scalar(v, out)) return ok = false, je_step_to::stop;
                return je_step_to::over;
            },
            [&](size_t depth) {
                if (out.size() < limit) out += closers[depth];
            });
        return ok;
    }

private:
    std::string closers;
};
}  // namespace

static je_hit &je_hit_add(je_engine &e, const std::string &path) {
    je_hit &h = e.hits.row(e.nhits);
    h = {e.hit_texts.add(path.data(), path.size(), e.limits.path_max), je_texts::none, je_texts::none};
    ++e.nhits;
    return h;
}

template <class V>
static void je_key_hit(je_engine &e, je_prefix_writer &w, const std::string &path, V *key, V *val) {
    je_hit &h = je_hit_add(e, path);
    std::string_view k = je_text_of(key);
    h.key = e.hit_texts.add(k.data(), k.size(), e.limits.search_key_max);
    if (!w.write(val, e.limits.search_value_max)) {
        je_set_error(e, je_status::internal, "internal: json write failed");
        return;
    }
    h.value = e.hit_texts.add(w.out.data(), w.out.size(), e.limits.search_value_max);
}

static void je_value_hit(je_engine &e, const std::string &path, std::string_view s) {
    je_hit &h = je_hit_add(e, path);
    h.value = e.hit_texts.add(s.data(), s.size(), e.limits.search_value_max);
}

// Document order, parents before children, a key's hit before the hits
// inside its value.
template <class V>
static void je_search_walk(je_engine &e, V *root, std::string_view pattern, bool keys, bool values) {
    std::string path = "$";
    je_prefix_writer writer;
    const int32_t cap = e.limits.search_hits;
    je_walk(
        root, path, je_path_style::dollar, true, e.limits.path_max,
        [&](V *key, V *val, size_t, const std::string &at) {
            if (e.nhits >= cap) return je_step_to::stop;
            if (key && keys && je_text_of(key).find(pattern) != std::string_view::npos) {
                je_key_hit(e, writer, at, key, val);
                if (e.nhits >= cap) return je_step_to::stop;
            }
            if (values && je_is_str(val)) {
                std::string_view s = je_text_of(val);
                if (s.find(pattern) != std::string_view::npos) je_value_hit(e, at, s);
            }
            return je_step_to::into;
        },
        [](size_t) {});
}

int je_search(je_engine &e, const char *mode, const char *pattern) {
    e.nhits = 0;
    e.hit_texts.clear();
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return -1;
    }
    if (!mode) mode = "both";
    if (!pattern || !pattern[0]) {
        je_set_error(e, je_status::usage, "empty search pattern");
        return -1;
    }
    bool both = strcmp(mode, "both") == 0;
    bool keys = both || strcmp(mode, "key") == 0;
    bool values = both || strcmp(mode, "value") == 0;
    if (!keys && !values) {
        je_set_errorf(e, je_status::usage, "unknown search mode: %s (use key|value|both)", mode);
        return -1;
    }
    try {
        je_with_root(e, [&](auto *root) { je_search_walk(e, root, pattern, keys, values); });
    } catch (...) {
        // A walk cut short by memory leaves no partial table behind.
        e.nhits = 0;
        throw;
    }
    return 0;
}

int je_search_count(je_engine &e) { return static_cast<int>(e.nhits); }

const char *je_search_field(je_engine &e, int index, const char *field) {
    if (index < 0 || index >= e.nhits || !field) return je_empty;
    const je_hit &h = e.hits[index];
    bool bounded = e.limits.search_value_max != JE_NO_CAP;
    // A bounded engine's fields are made once with room for their longest
    // text, so a host's pointer never dangles.
    auto put = [&](je_field &out, size_t offset, size_t max) {
        const char *text = e.hit_texts.at(offset);
        return out.set(text, strlen(text), bounded ? max + 1 : 0);
    };
    if (strcmp(field, "path") == 0) return put(e.hit_path, h.path, e.limits.path_max);
    if (strcmp(field, "key") == 0) return put(e.hit_key, h.key, e.limits.search_key_max);
    if (strcmp(field, "value") == 0) return put(e.hit_value, h.value, e.limits.search_value_max);
    return je_empty;
}
