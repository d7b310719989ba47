// Loading: json_parse, json_parse_file, json_root_type, the whole-file
// reader and the value-text parser used by set, merge and diff.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "je_tree.h"

// Sizes at or past 2 GiB are refused as if the size could not be taken, so
// every platform reads the same files.
constexpr int64_t JE_FILE_SIZE_LIMIT = 2147483647;
static_assert(JSONENGINE_FILE_SIZE_MAX == JE_FILE_SIZE_LIMIT);

// Reads text[0, len) into a document; null with the load's message. In
// place (insitu) the reader keeps its strings inside text, which must then
// be followed by YYJSON_PADDING_SIZE NUL bytes; its message then has no
// line and column, since the reader may have rewritten the text before the
// error, and the caller reports the error from an untouched copy.
static yyjson_doc *je_read_doc(je_engine &e, char *text, size_t len, bool insitu) {
    yyjson_read_err err;
    yyjson_doc *doc = yyjson_read_opts(text, len, insitu ? YYJSON_READ_INSITU : 0, je_big_alc(), &err);
    if (doc) return doc;
    // The reader gives up without memory too; that says nothing about the text.
    if (err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) {
        je_set_error(e, je_status::oom, "out of memory");
        return nullptr;
    }
    if (insitu) return nullptr;
    size_t line = 1, col = 1;
    if (err.pos != 0) {
        size_t l = 0, c = 0;
        if (yyjson_locate_pos(text, len, err.pos, &l, &c, nullptr)) {
            line = l;
            col = c;
        }
    }
    je_set_errorf(e, je_status::parse, "parse error: %s (line %zu col %zu)", err.msg ? err.msg : "unknown", line, col);
    return nullptr;
}

int je_parse(je_engine &e, const char *text) {
    if (!text) {
        je_set_error(e, je_status::usage, "null input");
        return -1;
    }
    yyjson_doc *doc = je_read_doc(e, const_cast<char *>(text), strlen(text), false);
    if (!doc) return -1;
    je_doc_install_read(e, doc, nullptr);
    return 0;
}

char *je_read_file(je_engine &e, const char *path, size_t *out_length) {
    if (!path || !path[0]) {
        je_set_error(e, je_status::usage, "empty file path");
        return nullptr;
    }
    je_file f;
    if (!f.open(path)) {
        je_set_errorf(e, je_status::io, "cannot open file: %s", path);
        return nullptr;
    }
    // A directory's "size" is whatever the file system's seek reports (up
    // to 2 GiB on some), which would be allocated before the read fails.
    if (f.is_directory()) {
        je_set_errorf(e, je_status::io, "cannot open file: %s", path);
        return nullptr;
    }
    int64_t size = 0;
    if (!f.size(&size)) {
        je_set_errorf(e, je_status::io, "seek failed: %s", path);
        return nullptr;
    }
    if (size < 0 || size > JE_FILE_SIZE_LIMIT) {
        je_set_errorf(e, je_status::io, "tell failed: %s", path);
        return nullptr;
    }
    f.rewind();
    size_t n = static_cast<size_t>(size);
    char *block = static_cast<char *>(je_block_alloc(n + YYJSON_PADDING_SIZE));
    if (!block) {
        je_set_error(e, je_status::oom, "out of memory");
        return nullptr;
    }
    if (f.read(block, n) != n) {
        je_block_free(block);
        je_set_errorf(e, je_status::io, "short read on %s", path);
        return nullptr;
    }
    memset(block + n, 0, YYJSON_PADDING_SIZE);
    if (out_length) *out_length = n;
    return block;
}

int je_parse_file(je_engine &e, const char *path) {
    if (!path) {
        je_set_error(e, je_status::usage, "null path");
        return -1;
    }
    je_block_guard text(je_read_file(e, path, nullptr));
    if (!text.p) return -1;
    // The text ends at its first NUL byte; the reader reads it in place,
    // so the bytes after it must be NUL too.
    char *block = static_cast<char *>(text.p);
    size_t len = strlen(block);
    memset(block + len, 0, YYJSON_PADDING_SIZE);
    yyjson_doc *doc = je_read_doc(e, block, len, true);
    if (!doc) {
        if (e.status != je_status::ok) return -1;
        // Not JSON: the message comes from the file's untouched text.
        je_block_free(text.p);
        text.p = je_read_file(e, path, nullptr);
        if (!text.p) return -1;
        return je_parse(e, static_cast<const char *>(text.p));
    }
    je_doc_install_read(e, doc, block);
    text.p = nullptr;
    return 0;
}

const char *je_root_type(je_engine &e) {
    char *t = e.root_type;
    if (!je_doc_ensure(e)) return je_empty;
    const char *name;
    switch (je_with_root(e, [](auto *root) { return je_type(root); })) {
        case YYJSON_TYPE_OBJ: name = "object"; break;
        case YYJSON_TYPE_ARR: name = "array"; break;
        case YYJSON_TYPE_STR: name = "string"; break;
        case YYJSON_TYPE_NUM: name = "number"; break;
        case YYJSON_TYPE_BOOL: name = "bool"; break;
        default: name = "null"; break;
    }
    snprintf(t, JE_ROOT_TYPE_SIZE, "%s", name);
    return t;
}

yyjson_doc *je_read_value(const char *text, je_fault &fault) {
    if (!text) {
        fault = {"null value", je_status::usage};
        return nullptr;
    }
    yyjson_read_err err;
    yyjson_doc *doc = yyjson_read_opts(const_cast<char *>(text), strlen(text), 0, je_big_alc(), &err);
    if (!doc) {
        if (err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION)
            fault = {"out of memory", je_status::oom};
        else
            fault = {err.msg ? err.msg : "invalid JSON value", je_status::parse};
    }
    return doc;
}

yyjson_mut_val *je_parse_val(yyjson_mut_doc *doc, const char *text, je_fault &fault) {
    je_doc_guard parsed(je_read_value(text, fault));
    if (!parsed.d) return nullptr;
    yyjson_mut_val *copy = yyjson_val_mut_copy(doc, yyjson_doc_get_root(parsed.d));
    if (!copy) {
        fault = {"out of memory", je_status::oom};
        return nullptr;
    }
    return copy;
}
