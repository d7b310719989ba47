// The library's door: the one process-wide engine, made with the limits
// the public header states, and the 26 exported functions over it. Each
// working function clears the error slot and runs its operation under the
// C-boundary guard; each accessor runs under the guard alone. Nothing else
// of the library is exported, and only this file knows the engine the
// functions share.
#include "je_internal.h"

// Constant-initialised: loading the library runs no code for it, and it is
// never destroyed.
constinit static je_process_engine je_lib{je_library_limits()};

// Internal code reaches the shared engine through this accessor, which returns a reference to the
// same static object on every call.
je_engine &je_lib_engine() { return je_lib.e; }

extern "C" {

// This reads the slot directly, with no guard, so the pointer is whatever text the last working
// call left there; accessors do not clear it.
JSONENGINE_API const char *json_last_error(void) { return je_lib.e.err; }

JSONENGINE_API int json_parse(const char *text) {
    // -1 is the fallback je_call returns, the same value every int-returning working function here
    // uses.
    return je_call(je_lib.e, -1, [&] { return je_parse(je_lib.e, text); });
}

JSONENGINE_API int json_parse_file(const char *path) {
    return je_call(je_lib.e, -1, [&] { return je_parse_file(je_lib.e, path); });
}

JSONENGINE_API const char *json_root_type(void) {
    // Only the guard wraps this call, so asking for the root type leaves the previous call's error
    // readable in the slot.
    return je_guard<const char *>(je_lib.e, je_empty, [] { return je_root_type(je_lib.e); });
}

JSONENGINE_API const char *json_get(const char *path) {
    return je_call<const char *>(je_lib.e, je_empty, [&] { return je_get(je_lib.e, path); });
}

JSONENGINE_API const char *json_extract(const char *path) {
    // This is the same call as json_get, so the two names give identical results and identical
    // effects on the error slot.
    return je_call<const char *>(je_lib.e, je_empty, [&] { return je_get(je_lib.e, path); });
}

JSONENGINE_API int json_set(const char *path, const char *value) {
    return je_call(je_lib.e, -1, [&] { return je_set(je_lib.e, path, value); });
}

JSONENGINE_API int json_delete(const char *path) {
    return je_call(je_lib.e, -1, [&] { return je_delete(je_lib.e, path); });
}

JSONENGINE_API int json_query(const char *query) {
    return je_call(je_lib.e, -1, [&] { return je_query(je_lib.e, query); });
}

JSONENGINE_API int json_query_count(void) {
    // Count accessors fall back to 0 rather than -1, so a failed read looks the same as an empty
    // result set.
    return je_guard(je_lib.e, 0, [] { return je_query_count(je_lib.e); });
}

JSONENGINE_API const char *json_query_field(int index, const char *field) {
    // Field accessors over query, search and diff results run under the guard alone and fall back
    // to je_empty.
    return je_guard<const char *>(je_lib.e, je_empty, [&] { return je_query_field(je_lib.e, index, field); });
}

JSONENGINE_API const char *json_query_raw(void) {
    return je_guard<const char *>(je_lib.e, je_empty, [] { return je_query_raw(je_lib.e); });
}

JSONENGINE_API int json_validate(const char *text) {
    return je_call(je_lib.e, -1, [&] { return je_validate(je_lib.e, text); });
}

JSONENGINE_API const char *json_validate_report_json(void) {
    // The fallback is the text of an empty JSON array rather than je_empty, so a failed call still
    // yields parseable JSON.
    return je_guard<const char *>(je_lib.e, "[]", [] { return je_validate_report_json(je_lib.e); });
}

JSONENGINE_API const char *json_stats_json(void) {
    // Stats, flatten, format and to_csv return text yet are working functions, so je_call clears
    // the error slot before each runs.
    return je_call<const char *>(je_lib.e, je_empty, [] { return je_stats_json(je_lib.e); });
}

JSONENGINE_API int json_search(const char *mode, const char *pattern) {
    return je_call(je_lib.e, -1, [&] { return je_search(je_lib.e, mode, pattern); });
}

JSONENGINE_API int json_search_count(void) {
    return je_guard(je_lib.e, 0, [] { return je_search_count(je_lib.e); });
}

JSONENGINE_API const char *json_search_field(int index, const char *field) {
    return je_guard<const char *>(je_lib.e, je_empty, [&] { return je_search_field(je_lib.e, index, field); });
}

JSONENGINE_API const char *json_flatten(void) {
    return je_call<const char *>(je_lib.e, je_empty, [] { return je_flatten(je_lib.e); });
}

JSONENGINE_API const char *json_format(const char *mode) {
    return je_call<const char *>(je_lib.e, je_empty, [&] { return je_format(je_lib.e, mode); });
}

JSONENGINE_API int json_merge(const char *patch) {
    return je_call(je_lib.e, -1, [&] { return je_merge(je_lib.e, patch); });
}

JSONENGINE_API int json_diff(const char *other) {
    // The diff result is read afterwards through json_diff_count and json_diff_field, which do not
    // clear the error this call leaves.
    return je_call(je_lib.e, -1, [&] { return je_diff(je_lib.e, other); });
}

JSONENGINE_API int json_diff_count(void) {
    return je_guard(je_lib.e, 0, [] { return je_diff_count(je_lib.e); });
}

JSONENGINE_API const char *json_diff_field(int index, const char *field) {
    return je_guard<const char *>(je_lib.e, je_empty, [&] { return je_diff_field(je_lib.e, index, field); });
}

JSONENGINE_API const char *json_to_csv(const char *path) {
    return je_call<const char *>(je_lib.e, je_empty, [&] { return je_to_csv(je_lib.e, path); });
}

JSONENGINE_API int json_from_csv(const char *csv) {
    // This follows the int pattern: -1 is the fallback je_call returns.
    return je_call(je_lib.e, -1, [&] { return je_from_csv(je_lib.e, csv); });
}

}  // extern "C"
