// jsonengine: a thin command-line host over the engine's C interface. The
// command table with each command's help, the general help and the entry
// point.
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli.h"
#include "quendral/jsonengine.h"

#define CLI_STR2(x) #x
// The two steps make the argument expand first, so CLI_STR(JSONENGINE_QUERY_MAX_NESTING) gives the
// macro's value as text, not its name.
#define CLI_STR(x) CLI_STR2(x)

#ifndef JE_VERSION
// Used by --version when the build defines no version.
#define JE_VERSION "unknown"
#endif

// Pieces the commands' help texts share.
#define CLI_FILE_ARG "  FILE        a JSON file, pipe or FIFO; none or - reads standard input\n"
// The exit statuses most commands share; validate and diff write their own instead.
#define CLI_EXIT_BASE                                                                                 \
    "exit status:\n"                                                                                  \
    "  0  success\n"                                                                                  \
    "  1  failure, with the reason on standard error (also when standard output cannot be written)\n" \
    "  2  usage error\n"
// The program keeps what the library's tables and fields cut for hosts.
#define CLI_NO_CAPS(item) "limits:\n  none: every " item " is printed, its path and value whole\n"
// Appended only to the details of commands that accept -l.
#define CLI_EXIT_LINES "  with --lines, 1 when any line failed; each failure names its line and the rest go on\n"
// How a field that is not JSON (a path, a key, a decoded string) keeps a
// line of tab-separated fields one line.
#define CLI_FIELD_ESCAPES(fields_are)                                                  \
    fields_are                                                                         \
        " written with JSON string escapes for the backslash and control characters\n" \
        "(\\\\, \\t, \\n, \\r, \\u00XX), everything else as it is, so each row is one line.\n"

// One entry per command, in the order the general help lists them: name, the arguments part of its
// usage line (which cli_missing_name reads), summary, the options cli_parse accepts, details, the
// function to run and the exit status for a write failure; diff uses 2 because its 1 means
// "different".
const cli_command cli_commands[] = {
    {"type", "[FILE]", "print the root's type: object, array, string, number, bool or null", CLI_OPT_LINES,
     "arguments:\n" CLI_FILE_ARG CLI_EXIT_BASE CLI_EXIT_LINES, cmd_type, CLI_FAILED},
    {"get", "PATH [FILE]", "print the value at PATH as compact JSON", CLI_OPT_LINES | CLI_OPT_RAW | CLI_OPT_EXIT,
     "arguments:\n"
     "  PATH        $ then .key and [N] steps, such as $.a.b[2] (see jsonengine --help)\n" CLI_FILE_ARG CLI_EXIT_BASE
     "  with -e, 1 when the value is null or false\n" CLI_EXIT_LINES,
     cmd_get, CLI_FAILED},
    {"set", "PATH VALUE [FILE]", "put the JSON VALUE at PATH and print the document", 0,
     "arguments:\n"
     "  PATH        where to put VALUE: $ replaces the root, .key puts a member (missing objects\n"
     "              on the way are made), [N] inserts before element N\n"
     "  VALUE       one JSON text, such as 1, '\"text\"' or '{\"a\":[]}'\n" CLI_FILE_ARG
     "The file itself is never changed.\n" CLI_EXIT_BASE,
     cmd_set, CLI_FAILED},
    {"delete", "PATH [FILE]", "delete the value at PATH and print the document", 0,
     "arguments:\n"
     "  PATH        the member(s) or element to remove; the root cannot be deleted\n" CLI_FILE_ARG
     "The file itself is never changed.\n" CLI_EXIT_BASE,
     cmd_delete, CLI_FAILED},
    {"query", "QUERY [FILE]", "run QUERY and print one result value per line",
     CLI_OPT_LINES | CLI_OPT_RAW | CLI_OPT_EXIT | CLI_OPT_PATHS | CLI_OPT_ARRAY,
     "arguments:\n"
     "  QUERY       a pipeline such as '$.store.book[?.price > 10].title' (see jsonengine --help)\n" CLI_FILE_ARG
         CLI_EXIT_BASE "  with -e, 1 when there is no result or the last one is null or false\n" CLI_EXIT_LINES
     "limits:\n"
     "  map stages and filters nest at most " CLI_STR(JSONENGINE_QUERY_MAX_NESTING) " deep; every result is\n"
                                                                                    "  printed, each value whole\n",
     cmd_query, CLI_FAILED},
    {"validate", "[FILE]", "check the text against six rules and print the JSON report", CLI_OPT_LINES,
     "The rules: syntax, root, trailing, duplicate-keys, number-range and depth (at most " CLI_STR(
         JSONENGINE_VALIDATE_MAX_DEPTH) " levels).\n"
                                        "arguments:\n" CLI_FILE_ARG "exit status:\n"
                                        "  0  valid\n"
                                        "  1  invalid (the report is still printed, the reason goes to standard "
                                        "error), or a failure\n"
                                        "  2  usage error\n" CLI_EXIT_LINES,
     cmd_validate, CLI_FAILED},
    {"stats", "[FILE]", "print the document's statistics as a JSON object", CLI_OPT_LINES,
     "Fields: bytes (size of the document's compact text), depth, keys, numbers, strings, arrays, objects.\n"
     "arguments:\n" CLI_FILE_ARG CLI_EXIT_BASE CLI_EXIT_LINES,
     cmd_stats, CLI_FAILED},
    {"search", "PATTERN [FILE]", "find PATTERN in keys and string values; print each hit", CLI_OPT_LINES | CLI_OPT_MODE,
     "Each hit is one line: path, a tab, the key (empty for a value hit), a tab and the value as JSON\n"
     "(for a key hit the member's value, for a value hit the string). Matching is a case-sensitive\n"
     "substring test.\n" CLI_FIELD_ESCAPES(
         "Paths and keys are") "arguments:\n"
                               "  PATTERN     the text to find\n" CLI_FILE_ARG CLI_EXIT_BASE CLI_EXIT_LINES CLI_NO_CAPS(
                                   "hit"),
     cmd_search, CLI_FAILED},
    {"flatten", "[FILE]", "print one JSON object mapping each leaf's path to its value", CLI_OPT_LINES,
     "arguments:\n" CLI_FILE_ARG CLI_EXIT_BASE CLI_EXIT_LINES CLI_NO_CAPS("leaf"), cmd_flatten, CLI_FAILED},
    {"format", "[pretty|minify|sorted] [FILE]", "print the document in a layout (pretty by default)", CLI_OPT_LINES,
     "arguments:\n"
     "  pretty      indented by 4 spaces\n"
     "  minify      no whitespace\n"
     "  sorted      no whitespace, the keys of every object in byte order\n" CLI_FILE_ARG CLI_EXIT_BASE CLI_EXIT_LINES,
     cmd_format, CLI_FAILED},
    {"merge", "PATCH [FILE]", "deep-merge the JSON file PATCH into the document and print it", 0,
     "Objects merge member by member; any other value from PATCH replaces the document's.\n"
     "arguments:\n"
     "  PATCH       a JSON file, pipe or FIFO, or - for standard input\n" CLI_FILE_ARG CLI_EXIT_BASE,
     cmd_merge, CLI_FAILED},
    {"diff", "A B", "print how B differs from A, one row per difference", 0,
     "Each row is one line: path, a tab, the type (added, removed, changed), a tab, A's value and a tab\n"
     "and B's value as compact JSON (empty where the side has none). Paths are A's (side a).\n" CLI_FIELD_ESCAPES(
         "Paths are") "arguments:\n"
                      "  A, B        JSON files, pipes or FIFOs; one of them may be - for standard input\n"
                      "exit status:\n"
                      "  0  equal\n"
                      "  1  different\n"
                      "  2  error, usage error, or standard output cannot be written\n" CLI_NO_CAPS("row"),
     cmd_diff, 2},
    {"to-csv", "[PATH] [FILE]", "print the array of objects at PATH (default $) as CSV", CLI_OPT_LINES,
     "The header holds every key of every object, in order of first appearance.\n"
     "arguments:\n"
     "  PATH        a path starting with $ (see jsonengine --help)\n" CLI_FILE_ARG CLI_EXIT_BASE CLI_EXIT_LINES,
     cmd_to_csv, CLI_FAILED},
    {"from-csv", "[CSV_FILE]", "read CSV with a header line and print the records as JSON", 0,
     "Cells become true, false or null when they are exactly those words, numbers when their whole\n"
     "text is a JSON number (08123 and +7 stay strings), strings otherwise.\n"
     "A line with more fields than the header is an error; one with fewer gives null for the rest.\n"
     "arguments:\n"
     "  CSV_FILE    a CSV file, pipe or FIFO; none or - reads standard input\n" CLI_EXIT_BASE,
     cmd_from_csv, CLI_FAILED},
};
// Counted from the table, so adding an entry needs no other change.
const int cli_ncommands = sizeof cli_commands / sizeof cli_commands[0];

// Linear search by exact name; an unknown name gives nullptr.
const cli_command *cli_find(const char *name) {
    for (int i = 0; i < cli_ncommands; ++i)
        if (strcmp(cli_commands[i].name, name) == 0) return &cli_commands[i];
    return nullptr;
}

// The option part of a usage line.
static std::string cli_option_synopsis(unsigned options) {
    // Each part ends in a space so that the arguments can follow directly.
    std::string s;
    if (options & CLI_OPT_MODE) s += "[--mode key|value|both] ";
    if (options & CLI_OPT_PATHS) s += "[--paths|--array] ";
    if (options & CLI_OPT_RAW) s += "[-r] ";
    if (options & CLI_OPT_EXIT) s += "[-e] ";
    if (options & CLI_OPT_LINES) s += "[-l] ";
    return s;
}

int cli_usage(const char *command) {
    // Unknown commands get only the help hint; the status is always CLI_USAGE.
    if (const cli_command *c = cli_find(command))
        fprintf(stderr, "usage: jsonengine %s %s%s\n", c->name, cli_option_synopsis(c->options).c_str(), c->args);
    fprintf(stderr, "Try 'jsonengine %s --help' for more information.\n", command);
    return CLI_USAGE;
}

int cli_help_command(const char *command) {
    const cli_command *c = cli_find(command);
    // An unknown command prints nothing and gives the usage status.
    if (!c) return CLI_USAGE;
    std::string text = std::string("usage: jsonengine ") + c->name + " " + cli_option_synopsis(c->options) + c->args +
                       "\n" + c->summary + ".\n\noptions:\n";
    size_t first = text.find('\n') + 1;
    // first is the summary's first byte, just after the usage line; every summary in the table
    // starts with a lowercase letter, so 'p' - 'a' + 'A' gives 'P'.
    text[first] = static_cast<char>(text[first] - 'a' + 'A');
    if (c->options & CLI_OPT_RAW) text += "  -r, --raw-output   print string results without quotes and escapes\n";
    if (c->options & CLI_OPT_EXIT)
        text += "  -e, --exit-status  exit 1 when there is no result or it is null or false\n";
    if (c->options & CLI_OPT_MODE)
        text += "  -m, --mode MODE    what to search: key, value or both (both by default)\n";
    if (c->options & CLI_OPT_PATHS) {
        text += "  --paths            print each result's path and a tab before it; the path (and with -r a\n";
        text += "                     string) is written with JSON string escapes for the backslash and\n";
        text += "                     control characters (\\\\, \\t, \\n, \\r, \\u00XX), so each result is one line\n";
    }
    if (c->options & CLI_OPT_ARRAY) text += "  --array            print all results as one JSON array\n";
    if (c->options & CLI_OPT_LINES)
        text += "  -l, --lines        JSON Lines: one JSON text per line, the command runs on each\n";
    text += "  -h, --help         print this help\n";
    text += "  --                 end of options (for an argument that starts with -)\n\n";
    text += c->details;
    // Every entry's details end in a newline, so no further newline is written; the text goes to
    // standard output through the checked writer, so cli_finish sees a failed write.
    cli_puts(text.c_str());
    return CLI_OK;
}

// Written to standard error when no command is given and to standard output when help is asked
// for.
static void cli_help(FILE *out) {
    fprintf(out,
            "usage: jsonengine COMMAND [OPTIONS] [ARGS] [FILE]\n"
            "       jsonengine COMMAND --help | jsonengine --help | jsonengine --version\n"
            "FILE is a JSON file, pipe or FIFO; without it, or with -, the document is read from standard input.\n\n"
            "commands:\n");
    for (int i = 0; i < cli_ncommands; ++i) {
        std::string synopsis = std::string(cli_commands[i].name) + " " + cli_commands[i].args;
        // %-32s pads the synopsis so that the summaries line up in one column.
        fprintf(out, "  %-32s %s\n", synopsis.c_str(), cli_commands[i].summary);
    }
    fputs(
        "\n"
        "paths (get, set, delete, to-csv):\n"
        "  $ is the root, .key a member, [N] an element from 0: $.store.book[0].title\n"
        "  keys are written raw: an empty key or one holding . or [ cannot be addressed\n"
        "\n"
        "queries (query):\n"
        "  stages joined by |, each run on every result of the one before, starting at $\n"
        "  .name  a member      [N]  an element       []  every element or member value\n"
        "  .length or length    the byte length of a string, the size of an array or object\n"
        "  [?A] [?A op B]       keep the elements for which the test holds; op: == != < <= > >=\n"
        "                       operands: paths from the element (.price) or JSON literals\n"
        "  map(QUERY)           an array of everything QUERY yields for each element\n"
        "  example: $.store.book[?.price > 10].title\n"
        "\n"
        "limits: the program has none of the caps the library keeps for its hosts (" CLI_STR(
            JSONENGINE_QUERY_MAX_RESULTS) " query results,\n"
        "" CLI_STR(JSONENGINE_SEARCH_MAX_HITS) " search hits, flatten leaves and diff rows, fields cut at a few KiB, texts of at most 64 MiB):\n"
        "every result is printed, every value and path whole, and output has no size limit.\n"
        "\n"
        "exit status: 0 success, 1 failure, 2 usage error (diff: 0 equal, 1 different, 2 error).\n"
        "'jsonengine COMMAND --help' tells each command's details.\n",
        out);
}

// A run loads one document and writes one result, so large blocks are kept
// in the heap instead of being mapped and unmapped per block: most of a
// short run's time otherwise goes to first-touch page faults.
constexpr int CLI_MMAP_THRESHOLD = 32 << 20;
// With glibc, blocks under 32 MiB come from the heap instead of their own mapping, and freed
// memory at the heap's top is kept until it passes 1 GiB.
constexpr int CLI_TRIM_THRESHOLD = 1 << 30;

int main(int argc, char **argv) {
    // Called before anything reads the arguments, with argc and argv passed by address.
    cli_platform_init(&argc, &argv);
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, CLI_MMAP_THRESHOLD);
    mallopt(M_TRIM_THRESHOLD, CLI_TRIM_THRESHOLD);
#endif
    // No command at all is a usage error: the general help goes to standard error.
    if (argc < 2) {
        cli_help(stderr);
        return CLI_USAGE;
    }
    const char *first = argv[1];
    // "help" works as a word too, and "help COMMAND" prints that command's help.
    if (strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0 || strcmp(first, "help") == 0) {
        if (argc > 2) {
            // An unknown name after help is a usage error, reported with a hint.
            if (!cli_find(argv[2]))
                return cli_error("unknown command: %s (try 'jsonengine --help')", argv[2]), CLI_USAGE;
            // cli_finish flushes standard output and turns a write failure into CLI_FAILED.
            return cli_finish(cli_help_command(argv[2]), CLI_FAILED);
        }
        cli_help(stdout);
        return cli_finish(CLI_OK, CLI_FAILED);
    }
    if (strcmp(first, "--version") == 0 || strcmp(first, "-V") == 0) {
        cli_print("jsonengine " JE_VERSION);
        return cli_finish(CLI_OK, CLI_FAILED);
    }
    // The command sees only the arguments after its name; its status passes through cli_finish
    // with the command's own write-error status.
    if (const cli_command *c = cli_find(first)) return cli_finish(c->run(argc - 2, argv + 2), c->write_error_status);
    // An unknown first argument is called an option when it starts with '-', otherwise a command.
    cli_error("unknown %s: %s (try 'jsonengine --help')", first[0] == '-' ? "option" : "command", first);
    return CLI_USAGE;
}
