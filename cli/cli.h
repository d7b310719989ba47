// Shared pieces of the jsonengine commands: options, loading the input
// document (whole or one JSON text per line), checked output and failure
// reports.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "je_engine.h"

// Format checks of the message functions. On mingw "printf" means the
// Windows C runtime's, which lacks %zu; the program formats through mingw's
// C99 printf (__USE_MINGW_ANSI_STDIO, set by the build): gnu_printf.
#if defined(__MINGW32__)
#define CLI_PRINTF_FORMAT(fmt_arg, first_arg) __attribute__((format(gnu_printf, fmt_arg, first_arg)))
#elif defined(__GNUC__) || defined(__clang__)
#define CLI_PRINTF_FORMAT(fmt_arg, first_arg) __attribute__((format(printf, fmt_arg, first_arg)))
#else
#define CLI_PRINTF_FORMAT(fmt_arg, first_arg)
#endif

// Exit statuses of the program.
constexpr int CLI_OK = 0;
constexpr int CLI_FAILED = 1;
constexpr int CLI_USAGE = 2;

// Options a command may accept (cli_command::options).
enum : unsigned {
    CLI_OPT_LINES = 1u << 0,  // -l, --lines
    CLI_OPT_RAW = 1u << 1,    // -r, --raw-output
    CLI_OPT_EXIT = 1u << 2,   // -e, --exit-status
    CLI_OPT_PATHS = 1u << 3,  // --paths
    CLI_OPT_ARRAY = 1u << 4,  // --array
    CLI_OPT_MODE = 1u << 5,   // --mode key|value|both
};

struct cli_command {
    const char *name;
    const char *args;                   // positional arguments for the usage line
    const char *summary;                // one line for the command list
    unsigned options;                   // CLI_OPT_* the command accepts
    const char *details;                // arguments, exit statuses and limits for COMMAND --help
    int (*run)(int argc, char **argv);  // argv holds the command's own arguments
    int write_error_status;             // exit status when standard output fails
};

// Positional arguments in order. No command takes more than
// CLI_MAX_POSITIONAL; extra ones are counted, not kept, so the usage check
// still sees them. Held in place: a short run allocates nothing for them.
constexpr size_t CLI_MAX_POSITIONAL = 4;
struct cli_positionals {
    const char *items[CLI_MAX_POSITIONAL] = {};
    size_t count = 0;
    void push_back(const char *arg) {
        if (count < CLI_MAX_POSITIONAL) items[count] = arg;
        ++count;
    }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const char *operator[](size_t i) const { return items[i]; }
};

// A command's parsed arguments.
struct cli_args {
    bool lines = false, raw = false, exit_status = false, paths = false, array = false;
    const char *mode = nullptr;
    cli_positionals pos;
};

// Splits argv into options and positional arguments for the named command.
// Returns -1 to go on, or the status to exit with: after printing the
// command's help for --help, or the reason and its usage for a bad option
// or a count of positional arguments outside min..max.
int cli_parse(const char *command, int argc, char **argv, size_t min, size_t max, cli_args &a);

// Statuses of several documents combined: a failure outweighs success.
int cli_worse(int a, int b);

// Runs fn on the loaded input: once for the whole FILE (a regular file
// without a NUL byte through json_parse_file, anything else read here and
// passed to json_parse), or with lines once per non-blank line, each line loaded on
// its own; a line that fails is reported with its number and the rest go
// on. Returns the combined status.
int cli_each_document(const char *file, bool lines, const std::function<int()> &fn);
// The same with each text handed to fn unloaded.
int cli_each_text(const char *file, bool lines, const std::function<int(const std::string &)> &fn);

// Loads FILE (null or "-": standard input). With named set, a parse error
// of standard input is reported as coming from "standard input" (for
// commands that read two inputs). Reports a failure and returns false.
bool cli_load(const char *file, bool named = false);
// Reads a whole file, pipe or standard input (null or "-") into out;
// reports a failure and returns false.
bool cli_read(const char *file, std::string &out);
// JSON allows no NUL byte, but the engine reads a text only up to its
// first NUL and would take what stands before it for the whole. Each NUL
// becomes \x01, which JSON refuses wherever it stands, as it refuses NUL:
// the engine then rejects the text at its first fault, with its own
// message and the place of that fault (the NUL's when it comes first).
void cli_hide_nul(std::string &text);
// The line and column (in characters, from 1) of text's first NUL byte,
// false when it has none.
bool cli_find_nul(const std::string &text, size_t &line, size_t &col);
// The name a message gives an input.
const char *cli_input_name(const char *file);
bool cli_is_stdin(const char *file);

// Prints "jsonengine: ", the current line's place in JSON Lines mode and
// the engine's last message on standard error.
int cli_fail(int status = CLI_FAILED);
// The same with a message of the program's own.
int cli_error(const char *fmt, ...) CLI_PRINTF_FORMAT(1, 2);
// Prints the usage of one command on standard error.
int cli_usage(const char *command);
// A usage error: "jsonengine: COMMAND: " and the reason on one line, then
// the command's usage; returns CLI_USAGE.
int cli_usage_error(const char *command, const char *fmt, ...) CLI_PRINTF_FORMAT(2, 3);
// Bytes of the whole UTF-8 character at text (n bytes readable), or 0
// where none starts.
size_t cli_utf8_length(const char *text, size_t n);
// Prints the help of one command on standard output.
int cli_help_command(const char *command);

// Checked output on standard output: the first failure is remembered and
// reported by cli_finish, which flushes.
void cli_write(const char *text, size_t n);
void cli_puts(const char *text);
// text and a newline.
int cli_print(const char *text);
// A JSON value text; a string is written decoded (no quotes or escapes).
void cli_print_raw(const char *json);
// The text cli_print_raw writes.
std::string cli_raw_text(const char *json);
// A field of a line of tab-separated fields (a path, a key, a decoded
// string): the backslash and control characters are written as JSON
// string escapes (\\, \t, \n, \r, \u00XX), all else as it is, so the
// line keeps its fields and a reader can undo the escapes.
void cli_write_field(const char *text, size_t n);
void cli_write_field(const char *text);
void cli_write_field(const std::string &text);
// bytes as a JSON string, escaped.
void cli_write_json_string(const char *text);
// True once a write to standard output failed.
bool cli_output_failed();
// Flushes standard output; when any write failed, prints "jsonengine:
// write error: " and the reason and returns error_status, else status.
int cli_finish(int status, int error_status);
// Prints the loaded document as compact JSON.
int cli_print_document();

// The program's engine (cli/engine.cpp): the 26 functions of the C
// interface on an engine object of the program's own, with the same
// arguments, results and messages.
const char *cli_json_last_error();
// The kind of the last failure (je_status::ok after a call that
// succeeded): the program decides statuses and warnings from it, never from
// the message's text.
je_status cli_json_status();
int cli_json_parse(const char *text);
int cli_json_parse_file(const char *path);
const char *cli_json_root_type();
const char *cli_json_get(const char *path);
int cli_json_set(const char *path, const char *value);
int cli_json_delete(const char *path);
int cli_json_query(const char *query);
// The query's results handed to each(path, path_len, value, value_len) as
// the evaluator yields them, kept in no table; 0 or -1.
int cli_json_query_each(
    const char *query,
    const std::function<bool(const char *path, size_t path_len, const char *value, size_t value_len)> &each);
int cli_json_query_count();
const char *cli_json_query_field(int index, const char *field);
const char *cli_json_query_raw();
int cli_json_validate(const char *text);
const char *cli_json_validate_report_json();
const char *cli_json_stats_json();
int cli_json_search(const char *mode, const char *pattern);
int cli_json_search_count();
const char *cli_json_search_field(int index, const char *field);
const char *cli_json_flatten();
// The layout written to stdout as it is made, never held whole; 0 or -1.
int cli_json_format_out(const char *mode);
int cli_json_merge(const char *patch);
int cli_json_diff(const char *other);
int cli_json_diff_count();
const char *cli_json_diff_field(int index, const char *field);
const char *cli_json_to_csv(const char *path);
int cli_json_from_csv(const char *csv);

// Platform start-up (cli/platform.cpp): on Windows, argv becomes the UTF-8
// form of the wide command line and the standard streams binary.
void cli_platform_init(int *argc, char ***argv);
// Opens a file for binary reading by its UTF-8 name.
FILE *cli_fopen_read(const char *path);

// The command table, defined in main.cpp.
extern const cli_command cli_commands[];
extern const int cli_ncommands;
const cli_command *cli_find(const char *name);

int cmd_type(int argc, char **argv);
int cmd_get(int argc, char **argv);
int cmd_set(int argc, char **argv);
int cmd_delete(int argc, char **argv);
int cmd_query(int argc, char **argv);
int cmd_validate(int argc, char **argv);
int cmd_stats(int argc, char **argv);
int cmd_search(int argc, char **argv);
int cmd_flatten(int argc, char **argv);
int cmd_format(int argc, char **argv);
int cmd_merge(int argc, char **argv);
int cmd_diff(int argc, char **argv);
int cmd_to_csv(int argc, char **argv);
int cmd_from_csv(int argc, char **argv);
