// The program's engine: an engine object of the program's own, made
// without the library's caps (every query result, search hit, flatten leaf
// and diff row is kept, every text whole, and output texts have no size
// limit), and the engine's operations on it, called as the library's door
// calls them (a working call clears the error slot first; no exception
// leaves a call).
#include "cli.h"
#include "je_internal.h"

// Constant-initialised and never destroyed, as the library's: a short run
// spends nothing on making or releasing it.
constinit static je_process_engine cli_eng{je_no_limits()};

constinit static je_engine &cli_e = cli_eng.e;

const char *cli_json_last_error() { return cli_e.err; }
je_status cli_json_status() { return cli_e.status; }

int cli_json_parse(const char *text) {
    return je_call(cli_e, -1, [&] { return je_parse(cli_e, text); });
}
int cli_json_parse_file(const char *path) {
    return je_call(cli_e, -1, [&] { return je_parse_file(cli_e, path); });
}
const char *cli_json_root_type() {
    return je_guard<const char *>(cli_e, je_empty, [] { return je_root_type(cli_e); });
}
const char *cli_json_get(const char *path) {
    return je_call<const char *>(cli_e, je_empty, [&] { return je_get(cli_e, path); });
}
int cli_json_set(const char *path, const char *value) {
    return je_call(cli_e, -1, [&] { return je_set(cli_e, path, value); });
}
int cli_json_delete(const char *path) {
    return je_call(cli_e, -1, [&] { return je_delete(cli_e, path); });
}
int cli_json_query(const char *query) {
    return je_call(cli_e, -1, [&] { return je_query(cli_e, query); });
}
int cli_json_query_each(const char *query, const je_query_visit &each) {
    return je_call(cli_e, -1, [&] { return je_query_each(cli_e, query, each); });
}
int cli_json_query_count() {
    return je_guard(cli_e, 0, [] { return je_query_count(cli_e); });
}
const char *cli_json_query_field(int index, const char *field) {
    return je_guard<const char *>(cli_e, je_empty, [&] { return je_query_field(cli_e, index, field); });
}
const char *cli_json_query_raw() {
    return je_guard<const char *>(cli_e, je_empty, [] { return je_query_raw(cli_e); });
}
int cli_json_validate(const char *text) {
    return je_call(cli_e, -1, [&] { return je_validate(cli_e, text); });
}
const char *cli_json_validate_report_json() {
    return je_guard<const char *>(cli_e, "[]", [] { return je_validate_report_json(cli_e); });
}
const char *cli_json_stats_json() {
    return je_call<const char *>(cli_e, je_empty, [] { return je_stats_json(cli_e); });
}
int cli_json_search(const char *mode, const char *pattern) {
    return je_call(cli_e, -1, [&] { return je_search(cli_e, mode, pattern); });
}
int cli_json_search_count() {
    return je_guard(cli_e, 0, [] { return je_search_count(cli_e); });
}
const char *cli_json_search_field(int index, const char *field) {
    return je_guard<const char *>(cli_e, je_empty, [&] { return je_search_field(cli_e, index, field); });
}
const char *cli_json_flatten() {
    return je_call<const char *>(cli_e, je_empty, [] { return je_flatten(cli_e); });
}
// Writes through to stdout's buffer; stops the writer once output fails.
static bool cli_stdout_sink(void *, const char *bytes, size_t n) {
    cli_write(bytes, n);
    return !cli_output_failed();
}
int cli_json_format_out(const char *mode) {
    return je_call(cli_e, -1, [&] { return je_format_to(cli_e, mode, je_sink{cli_stdout_sink, nullptr}); });
}
int cli_json_merge(const char *patch) {
    return je_call(cli_e, -1, [&] { return je_merge(cli_e, patch); });
}
int cli_json_diff(const char *other) {
    return je_call(cli_e, -1, [&] { return je_diff(cli_e, other); });
}
int cli_json_diff_count() {
    return je_guard(cli_e, 0, [] { return je_diff_count(cli_e); });
}
const char *cli_json_diff_field(int index, const char *field) {
    return je_guard<const char *>(cli_e, je_empty, [&] { return je_diff_field(cli_e, index, field); });
}
const char *cli_json_to_csv(const char *path) {
    return je_call<const char *>(cli_e, je_empty, [&] { return je_to_csv(cli_e, path); });
}
int cli_json_from_csv(const char *csv) {
    return je_call(cli_e, -1, [&] { return je_from_csv(cli_e, csv); });
}
