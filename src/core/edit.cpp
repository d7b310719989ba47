// Editing by path: json_set puts a value (creating missing intermediate
// objects), json_delete removes members or elements. Both walk the live
// document one step at a time and report what they detach to the storage
// accounting.
#include <cstring>

#include "je_tree.h"

// A key step names a member that may have to be created; the document must
// stay writable, so a key that is not valid UTF-8 is refused up front.
static bool je_path_keys_utf8(je_engine &e, const je_path &p, const char *path) {
    for (int32_t i = 0; i < p.n; ++i) {
        const je_step &s = p.steps[i];
        if (s.kind == JE_STEP_KEY && !je_utf8_valid(s.key, s.key_len)) {
            je_set_errorf(e, je_status::usage, "path %s: key is not valid UTF-8", path);
            return false;
        }
    }
    return true;
}

static yyjson_mut_val *je_key_copy(je_engine &e, const je_step &s) {
    return yyjson_mut_strncpy(e.doc, s.key, s.key_len);
}

// The members a call has to create, steps first..last-1 of a path whose
// step `first` names a key its object lacks: each is a new empty object
// under the step's key, the last one taking the key of the last step and
// the value. Only key steps can follow into a new object; the first index
// step after `first` fails the call with the message the walk would give
// there, so the check runs before anything is made.
static bool je_chain_fits(je_engine &e, const je_path &p, const char *path, int32_t first) {
    for (int32_t i = first + 1; i < p.n; ++i) {
        if (p.steps[i].kind != JE_STEP_INDEX) continue;
        if (i + 1 < p.n)
            je_set_errorf(e, je_status::not_found, "path %s: element missing", path);
        else
            je_set_errorf(e, je_status::not_found, "path %s: parent is not an array", path);
        return false;
    }
    return true;
}

// Builds that chain detached from the document and links it to obj last,
// so that a call failing for want of memory leaves the tree as it was
// (what was made stays in the pools, counted as garbage by the call's
// je_edit_scope).
static bool je_put_chain(je_engine &e, const je_path &p, yyjson_mut_val *obj, int32_t first, yyjson_mut_val *val) {
    yyjson_mut_val *head_key = nullptr, *head = nullptr, *inner = nullptr;
    for (int32_t i = first; i + 1 < p.n; ++i) {
        yyjson_mut_val *key = je_key_copy(e, p.steps[i]);
        yyjson_mut_val *next = key ? yyjson_mut_obj(e.doc) : nullptr;
        if (!next) {
            je_set_error(e, je_status::internal, "internal: failed to create intermediate object");
            return false;
        }
        if (inner)
            je_yy_obj_add(inner, key, next, 0);  // inner is new, so empty
        else
            head_key = key, head = next;
        inner = next;
    }
    yyjson_mut_val *key = je_key_copy(e, p.steps[p.n - 1]);
    if (!key) {
        je_set_error(e, je_status::internal, "internal: object set failed");
        return false;
    }
    je_yy_obj_add(inner, key, val, 0);
    // obj lacks the key of step `first`, so appending is what a put would do.
    je_yy_obj_add(obj, head_key, head, je_yy_len(obj));
    return true;
}

static int je_set_at(je_engine &e, const char *path, const char *value) {
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return -1;
    }
    je_path p;
    if (!je_parse_path(e, p, path)) return -1;
    if (!je_doc_mut(e)) return -1;
    je_fault fault;
    yyjson_mut_val *val = je_parse_val(e.doc, value, fault);
    if (!val) {
        je_set_errorf(e, fault.status, "value: %s", fault.message);
        return -1;
    }
    if (!je_path_keys_utf8(e, p, path)) return -1;
    if (p.n == 0) {
        yyjson_mut_doc_set_root(e.doc, val);
        je_store_drop_root(e);
        return 0;
    }
    yyjson_mut_val *cur = yyjson_mut_doc_get_root(e.doc);
    for (int32_t i = 0; i + 1 < p.n; ++i) {
        const je_step &s = p.steps[i];
        if (s.kind == JE_STEP_KEY) {
            if (!yyjson_mut_is_obj(cur)) {
                je_set_errorf(e, je_status::not_found, "path %s: element missing (not an object)", path);
                return -1;
            }
            yyjson_mut_val *next = je_obj_find(cur, s.key, s.key_len);
            if (!next) {
                if (!je_chain_fits(e, p, path, i) || !je_put_chain(e, p, cur, i, val)) return -1;
                return 0;
            }
            cur = next;
        } else {
            if (!yyjson_mut_is_arr(cur) || static_cast<size_t>(s.index) >= yyjson_mut_arr_size(cur)) {
                je_set_errorf(e, je_status::not_found, "path %s: element missing", path);
                return -1;
            }
            cur = yyjson_mut_arr_get(cur, static_cast<size_t>(s.index));
        }
    }
    const je_step &last = p.steps[p.n - 1];
    if (last.kind == JE_STEP_INDEX) {
        if (!yyjson_mut_is_arr(cur)) {
            je_set_errorf(e, je_status::not_found, "path %s: parent is not an array", path);
            return -1;
        }
        size_t size = yyjson_mut_arr_size(cur);
        if (static_cast<size_t>(last.index) >= size) {
            je_set_errorf(e, je_status::not_found, "path %s: array index %lld out of range (size %zu)", path,
                          static_cast<long long>(last.index), size);
            return -1;
        }
        if (!yyjson_mut_arr_insert(cur, val, static_cast<size_t>(last.index))) {
            je_set_error(e, je_status::internal, "internal: array insert failed");
            return -1;
        }
        return 0;
    }
    if (!yyjson_mut_is_obj(cur)) {
        je_set_errorf(e, je_status::not_found, "path %s: parent is not an object", path);
        return -1;
    }
    yyjson_mut_val *key = je_key_copy(e, last);
    if (!key || !je_obj_put(e, cur, key, val)) {
        je_set_error(e, je_status::internal, "internal: object set failed");
        return -1;
    }
    return 0;
}

int je_set(je_engine &e, const char *path, const char *value) {
    je_edit_scope scope(e);
    return scope.result(je_set_at(e, path, value));
}

static int je_delete_at(je_engine &e, const char *path) {
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return -1;
    }
    je_path p;
    if (!je_parse_path(e, p, path)) return -1;
    if (p.n == 0) {
        je_set_error(e, je_status::usage, "cannot delete root '$'");
        return -1;
    }
    if (!je_doc_mut(e)) return -1;
    yyjson_mut_val *cur = yyjson_mut_doc_get_root(e.doc);
    for (int32_t i = 0; i + 1 < p.n; ++i) {
        const je_step &s = p.steps[i];
        yyjson_mut_val *next = nullptr;
        if (s.kind == JE_STEP_KEY)
            next = je_obj_find(cur, s.key, s.key_len);
        else if (yyjson_mut_is_arr(cur) && static_cast<size_t>(s.index) < yyjson_mut_arr_size(cur))
            next = yyjson_mut_arr_get(cur, static_cast<size_t>(s.index));
        if (!next) {
            je_set_errorf(e, je_status::not_found, "path %s: element missing", path);
            return -1;
        }
        cur = next;
    }
    const je_step &last = p.steps[p.n - 1];
    if (last.kind == JE_STEP_KEY) {
        if (!yyjson_mut_is_obj(cur)) {
            je_set_errorf(e, je_status::not_found, "path %s: parent is not an object", path);
            return -1;
        }
        if (!je_obj_remove_all(e, cur, last.key, last.key_len)) {
            je_set_errorf(e, je_status::not_found, "path %s: key not found", path);
            return -1;
        }
        return 0;
    }
    if (!yyjson_mut_is_arr(cur)) {
        je_set_errorf(e, je_status::not_found, "path %s: parent is not an array", path);
        return -1;
    }
    if (static_cast<size_t>(last.index) >= yyjson_mut_arr_size(cur)) {
        je_set_errorf(e, je_status::not_found, "path %s: index out of range", path);
        return -1;
    }
    yyjson_mut_val *removed = yyjson_mut_arr_remove(cur, static_cast<size_t>(last.index));
    if (!removed) {
        je_set_error(e, je_status::internal, "internal: array delete failed");
        return -1;
    }
    je_store_drop(e, removed);
    return 0;
}

int je_delete(je_engine &e, const char *path) {
    je_edit_scope scope(e);
    return scope.result(je_delete_at(e, path));
}
