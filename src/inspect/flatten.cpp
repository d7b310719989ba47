// Flattening: json_flatten maps the path of every leaf of the live document
// to its value in one minified JSON object, in document order.
#include <cstring>
#include <string>
#include <vector>

#include "je_inspect.h"

// Leaves in document order, depth first. Ends once the table is full.
template <class V>
static void je_flatten_walk(je_engine &e, V *root) {
    std::string path;
    je_walk(
        root, path, je_path_style::bare, true, e.limits.path_max,
        [&](V *, V *val, size_t depth, const std::string &at) {
            if (e.nflat >= e.limits.flatten_leaves) return je_step_to::stop;
            if (depth == 0 || je_is_ctn(val)) return je_step_to::into;
            je_flat_entry &leaf = e.flat.row(e.nflat);
            leaf = {e.flat_texts.add(at.data(), at.size(), e.limits.path_max), val};
            ++e.nflat;
            return je_step_to::over;
        },
        [](size_t) {});
}

// The path as a JSON key: '"' and '\\' get a backslash, bytes 0x01 to 0x1F
// become \u00XX, every other byte stays as it is.
static void je_append_escaped(je_buf *b, const char *s) {
    // A path cut at its byte limit can end inside a multi-byte character;
    // the output must stay valid UTF-8, so such a tail is left off.
    size_t len = je_utf8_trim(s, strlen(s));
    const char *end = s + len;
    const char *run = s;
    for (; s < end; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        je_buf_append(b, run, static_cast<size_t>(s - run));
        if (c < 0x20)
            je_buf_appendf(b, "\\u%04x", c);
        else {
            char esc[2] = {'\\', static_cast<char>(c)};
            je_buf_append(b, esc, 2);
        }
        run = s + 1;
    }
    je_buf_append(b, run, static_cast<size_t>(s - run));
}

template <class V>
static const char *je_flatten(je_engine &e, V *root) {
    e.nflat = 0;
    e.flat_texts.clear();
    if (je_is_ctn(root)) je_flatten_walk(e, root);
    je_buf_guard g(e);
    je_buf *b = &g.b;
    auto put = [b](const char *p, size_t n) { je_buf_append(b, p, n); };
    je_buf_append(b, "{", 1);
    for (int32_t i = 0; i < e.nflat && !b->failed; ++i) {
        if (i) je_buf_append(b, ",", 1);
        je_buf_append(b, "\"", 1);
        je_append_escaped(b, e.flat_texts.at(e.flat[i].path));
        je_buf_append(b, "\":", 2);
        if (!je_scalar_text(static_cast<V *>(e.flat[i].value), put)) {
            je_buf_append(b, "null", 4);
            je_set_error(e, je_status::internal, "internal: json write failed");
        }
    }
    if (e.nflat == 0) {
        je_buf_append(b, "\"$\":", 4);
        size_t n = 0;
        char *text = je_write_val(root, &n);
        if (text) {
            je_buf_append(b, text, n);
            free(text);
        } else {
            je_buf_append(b, "null", 4);
            je_set_error(e, je_status::internal, "internal: json write failed");
        }
    }
    je_buf_append(b, "}", 1);
    if (b->failed) {
        // A text cut short by a failed growth is not the document's flat form.
        je_set_error(e, je_status::oom, "out of memory");
        return je_empty;
    }
    char *text = b->text;
    b->text = nullptr;  // je_publish takes the block
    return je_publish(e, text, b->length);
}

const char *je_flatten(je_engine &e) {
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return je_empty;
    }
    return je_with_root(e, [&](auto *root) { return je_flatten(e, root); });
}
