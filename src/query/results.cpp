// The query result table and the four query operations. Each result's
// value is copied into one results document that the query makes, so the
// table outlives the run, the pool and any later change of the document,
// and the accessors write the values from there.
#include <cstring>
#include <string>
#include <type_traits>

#include "je_query.h"

static const char je_qraw_none[] = "[]";

void je_qreset(je_engine &e) {
    yyjson_mut_doc_free(e.qdoc);
    e.qdoc = nullptr;
    e.q_texts.clear();
    e.qn = 0;
}

template <class V>
bool je_qadd(je_engine &e, V *value, const char *path, size_t path_len) {
    if (e.qn >= e.limits.query_rows || !value) return false;
    if (!path) {
        path = "$";
        path_len = 1;
    }
    if (path_len > e.limits.path_max) path_len = e.limits.path_max;
    try {
        je_qentry *row = &e.q.row(e.qn);
        if (!e.qdoc) e.qdoc = yyjson_mut_doc_new(nullptr);
        yyjson_mut_val *copy = e.qdoc ? je_deep_copy(e.qdoc, value) : nullptr;
        if (!copy) throw std::bad_alloc();
        *row = {copy, e.q_texts.put(path, path_len)};
    } catch (const std::bad_alloc &) {
        je_set_error(e, je_status::oom, "out of memory (query result)");
        return false;
    }
    ++e.qn;
    return true;
}

// Runs query on e's document and hands its results, at most the table's
// rows, to keep(value, path) in order until keep returns false.
template <class Keep>
static int je_query_run(je_engine &e, const char *query, Keep &&keep) {
    if (!query || !query[0]) {
        je_set_error(e, je_status::usage, "empty query");
        return -1;
    }
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return -1;
    }
    je_parser p{};
    p.eng = &e;
    p.pos = query;
    if (!je_p_next(&p)) return -1;
    je_prog prog{};
    je_prog_guard prog_guard(&prog);
    if (!je_parse_prog(&p, &prog)) return -1;
    if (p.kind != JE_TOK_END) {
        je_set_errorf(e, je_status::parse, "query: trailing garbage near: %.*s", je_qshow_len(p.pos), p.pos);
        return -1;
    }
    return je_with_root(e, [&](auto *root) {
        je_pool_guard pool(e);
        je_qpaths paths(e.limits.path_max);
        je_es_of<std::remove_pointer_t<decltype(root)>> set;
        set.paths = &paths;
        if (!je_eval_prog(&prog, root, "$", &set, &pool.pool)) {
            if (e.status == je_status::ok) je_set_error(e, je_status::internal, "query evaluation failed");
            return -1;
        }
        // Path texts are written only for the rows kept.
        std::string path;
        size_t cap = static_cast<size_t>(e.limits.query_rows);
        size_t kept = set.size() < cap ? set.size() : cap;
        for (size_t i = 0; i < kept; ++i) {
            paths.text(set.at[i], path);
            if (!keep(set.vals[i], path)) break;
        }
        return 0;
    });
}

int je_query(je_engine &e, const char *query) {
    je_qreset(e);
    return je_query_run(e, query,
                        [&](auto *val, const std::string &path) { return je_qadd(e, val, path.data(), path.size()); });
}

int je_query_each(je_engine &e, const char *query, const je_query_visit &each) {
    je_qreset(e);
    bool failed = false;
    int rc = je_query_run(e, query, [&](auto *val, const std::string &path) {
        size_t len = 0;
        char *text = je_write_val(val, &len);
        if (!text) {
            je_set_error(e, je_status::oom, "out of memory (query result)");
            failed = true;
            return false;
        }
        je_free_guard text_guard(text);
        // As a table row's: the path cut at the engine's path length.
        size_t path_len = path.size() < e.limits.path_max ? path.size() : e.limits.path_max;
        return each(path.data(), path_len, text, len);
    });
    return failed ? -1 : rc;
}

int je_query_count(je_engine &e) { return static_cast<int>(e.qn); }

const char *je_query_field(je_engine &e, int index, const char *field) {
    bool bounded = e.limits.query_value_max != JE_NO_CAP;
    // A bounded engine's fields are made once with room for their longest
    // text, so a host's pointer never dangles.
    size_t room = bounded ? e.limits.query_value_max + 1 : 0;
    if (index < 0 || index >= e.qn || !field) {
        e.q_path.set("", 0, room);
        e.q_value.set("", 0, room);
        return je_empty;
    }
    const je_qentry &row = e.q[index];
    if (strcmp(field, "path") == 0) {
        const char *path = e.q_texts.at(row.path);
        size_t len = strlen(path);
        if (len > e.limits.query_value_max) len = je_utf8_trim(path, e.limits.query_value_max);
        return e.q_path.set(path, len, room);
    }
    if (strcmp(field, "value") == 0) {
        size_t len = 0;
        char *text = yyjson_mut_val_write_opts(row.val, 0, nullptr, &len, nullptr);
        if (!text) return e.q_value.set("", 0, room);
        je_free_guard text_guard(text);
        if (len > e.limits.query_value_max) len = je_utf8_trim(text, e.limits.query_value_max);
        return e.q_value.set(text, len, room);
    }
    return je_empty;
}

const char *je_query_raw(je_engine &e) {
    if (e.qn == 0) return je_qraw_none;
    je_buf_guard bg(e);
    je_buf *b = &bg.b;
    je_buf_append(b, "[", 1);
    for (int32_t i = 0; i < e.qn; ++i) {
        if (i) je_buf_append(b, ",", 1);
        size_t len = 0;
        char *text = yyjson_mut_val_write_opts(e.q[i].val, 0, nullptr, &len, nullptr);
        if (text) {
            je_buf_append(b, text, len);
            free(text);
        } else {
            je_buf_append(b, "null", 4);
        }
    }
    je_buf_append(b, "]", 1);
    if (b->failed || !b->text) return je_empty;
    char *text = b->text;
    b->text = nullptr;  // je_publish takes the block
    return je_publish(e, text, b->length);
}
