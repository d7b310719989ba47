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

#define CLI_E (cli_eng.e)

const char *cli_json_last_error() { return CLI_E.err; }
je_status cli_json_status() { return CLI_E.status; }

int cli_json_parse(const char *text) {
    return je_call(CLI_E, -1, [&] { return je_parse(CLI_E, text); });
}
int cli_json_parse_file(const char *path) {
    return je_call(CLI_E, -1, [&] { return je_parse_file(CLI_E, path); });
}
const char *cli_json_root_type() {
    return je_guard<const char *>(CLI_E, je_empty, [] { return je_root_type(CLI_E); });
}
const char *cli_json_get(const char *path) {
    return je_call<const char *>(CLI_E, je_empty, [&] { return je_get(CLI_E, path); });
}
int cli_json_set(const char *path, const char *value) {
    return je_call(CLI_E, -1, [&] { return je_set(CLI_E, path, value); });
}
int cli_json_delete(const char *path) {
    return je_call(CLI_E, -1, [&] { return je_delete(CLI_E, path); });
}
int cli_json_query(const char *query) {
    return je_call(CLI_E, -1, [&] { return je_query(CLI_E, query); });
}
int cli_json_query_count() {
    return je_guard(CLI_E, 0, [] { return je_query_count(CLI_E); });
}
const char *cli_json_query_field(int index, const char *field) {
    return je_guard<const char *>(CLI_E, je_empty, [&] { return je_query_field(CLI_E, index, field); });
}
const char *cli_json_query_raw() {
    return je_guard<const char *>(CLI_E, je_empty, [] { return je_query_raw(CLI_E); });
}
int cli_json_validate(const char *text) {
    return je_call(CLI_E, -1, [&] { return je_validate(CLI_E, text); });
}
const char *cli_json_validate_report_json() {
    return je_guard<const char *>(CLI_E, "[]", [] { return je_validate_report_json(CLI_E); });
}
const char *cli_json_stats_json() {
    return je_call<const char *>(CLI_E, je_empty, [] { return je_stats_json(CLI_E); });
}
int cli_json_search(const char *mode, const char *pattern) {
    return je_call(CLI_E, -1, [&] { return je_search(CLI_E, mode, pattern); });
}
int cli_json_search_count() {
    return je_guard(CLI_E, 0, [] { return je_search_count(CLI_E); });
}
const char *cli_json_search_field(int index, const char *field) {
    return je_guard<const char *>(CLI_E, je_empty, [&] { return je_search_field(CLI_E, index, field); });
}
const char *cli_json_flatten() {
    return je_call<const char *>(CLI_E, je_empty, [] { return je_flatten(CLI_E); });
}
const char *cli_json_format(const char *mode) {
    return je_call<const char *>(CLI_E, je_empty, [&] { return je_format(CLI_E, mode); });
}
int cli_json_merge(const char *patch) {
    return je_call(CLI_E, -1, [&] { return je_merge(CLI_E, patch); });
}
int cli_json_diff(const char *other) {
    return je_call(CLI_E, -1, [&] { return je_diff(CLI_E, other); });
}
int cli_json_diff_count() {
    return je_guard(CLI_E, 0, [] { return je_diff_count(CLI_E); });
}
const char *cli_json_diff_field(int index, const char *field) {
    return je_guard<const char *>(CLI_E, je_empty, [&] { return je_diff_field(CLI_E, index, field); });
}
const char *cli_json_to_csv(const char *path) {
    return je_call<const char *>(CLI_E, je_empty, [&] { return je_to_csv(CLI_E, path); });
}
int cli_json_from_csv(const char *csv) {
    return je_call(CLI_E, -1, [&] { return je_from_csv(CLI_E, csv); });
}
