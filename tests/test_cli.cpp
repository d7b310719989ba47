// The jsonengine program: its frame (help, usage errors, exit codes, input
// from a file, a pipe, a FIFO, standard input or "-", checked output, JSON
// Lines, results cut at a table's size) and the path commands type, get,
// set and delete.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "je_test_util.h"

namespace {

// Quotes one argument for the shell that je_run_cli goes through.
std::string q(const std::string &arg) {
    // Wraps the text in single quotes, inside which the shell treats no character as special,
    // backslash included; each embedded quote becomes '\'' (close, escaped quote, reopen). So it's
    // turns into 'it'\''s', and a path such as $.a stays literal instead of being expanded as a
    // variable.
    std::string s = "'";
    for (char c : arg) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// The shared input document. It is pretty-printed across lines, so a compact one-line result from
// get, set or delete shows that the program reformats. Most tables also feed it as standard input.
const char *const doc = "{\n  \"a\": {\"b\": [1, 2, 3]},\n  \"s\": \"x\"\n}\n";

// Each of the three spellings must exit 0, write nothing to standard error, and put the usage line
// first on standard output.
TEST(CliFrame, HelpListsEveryCommand) {
    for (const char *flag : {"--help", "-h", "help"}) {
        SCOPED_TRACE(flag);
        je_cli_result r = je_run_cli(flag);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // rfind(prefix, 0) can only match at position 0, so comparing its result with 0 is a
        // starts-with test.
        EXPECT_EQ(r.out.rfind("usage: jsonengine COMMAND", 0), 0u) << r.out;
        // Each name must begin a help line indented by two spaces and be followed by a space, so
        // "to-csv" is not satisfied by the "from-csv" line and no name matches inside longer text.
        for (const char *cmd : {"type", "get", "set", "delete", "query", "validate", "stats", "search", "flatten",
                                "format", "merge", "diff", "to-csv", "from-csv"})
            EXPECT_NE(r.out.find(std::string("\n  ") + cmd + " "), std::string::npos) << cmd;
    }
}

// A usage error names its reason on one line and prints that command's
// usage (not the whole help); an unknown command is one line.
TEST(CliFrame, UsageErrorsExit2) {
    // Builds the two-line tail that follows every per-command error: the command's own usage line,
    // then the pointer to its --help.
    auto usage = [](const std::string &cmd, const std::string &line) {
        return "usage: jsonengine " + line + "\nTry 'jsonengine " + cmd + " --help' for more information.\n";
    };
    // Built once because several rows below end with the same usage text.
    const std::string get_usage = usage("get", "get [-r] [-e] [-l] PATH [FILE]");
    const std::string search_usage = usage("search", "search [--mode key|value|both] [-l] PATTERN [FILE]");
    const std::string query_usage = usage("query", "query [--paths|--array] [-r] [-e] [-l] QUERY [FILE]");
    // name labels the trace; args is shell text passed to je_run_cli; err is the exact expected
    // standard error.
    struct Row {
        const char *name;
        std::string args;
        std::string err;
    } rows[] = {
        {"unknown command", "frobnicate", "jsonengine: unknown command: frobnicate (try 'jsonengine --help')\n"},
        {"unknown option before a command", "--frob", "jsonengine: unknown option: --frob (try 'jsonengine --help')\n"},
        {"help of an unknown command", "help frob", "jsonengine: unknown command: frob (try 'jsonengine --help')\n"},
        {"--help of an unknown command", "--help frob",
         "jsonengine: unknown command: frob (try 'jsonengine --help')\n"},
        {"type with two files", "type a.json b.json",
         "jsonengine: type: too many arguments\n" + usage("type", "type [-l] [FILE]")},
        {"get without a path", "get", "jsonengine: get: missing argument: PATH\n" + get_usage},
        {"get with too many arguments", "get " + q("$") + " a b", "jsonengine: get: too many arguments\n" + get_usage},
        {"set without a value", "set " + q("$.a"),
         "jsonengine: set: missing argument: VALUE\n" + usage("set", "set PATH VALUE [FILE]")},
        {"set with six arguments", "set " + q("$.a") + " 1 a b c d",
         "jsonengine: set: too many arguments\n" + usage("set", "set PATH VALUE [FILE]")},
        {"delete without a path", "delete",
         "jsonengine: delete: missing argument: PATH\n" + usage("delete", "delete PATH [FILE]")},
        {"unknown option", "get -x " + q("$"), "jsonengine: get: unknown option: -x\n" + get_usage},
        {"an option of another command", "type --paths",
         "jsonengine: type: unknown option: --paths\n" + usage("type", "type [-l] [FILE]")},
        {"a flag given a value", "get --lines=1 " + q("$"),
         "jsonengine: get: option --lines takes no value\n" + get_usage},
        {"--raw is gone", "query --raw " + q("$"),
         "jsonengine: query: --raw is now --array (all results as one JSON array)\n" + query_usage},
        {"--paths with --array", "query --paths --array " + q("$"),
         "jsonengine: query: --paths and --array exclude each other\n" + query_usage},
        {"diff needs two inputs", "diff a.json", "jsonengine: diff: missing argument: B\n" + usage("diff", "diff A B")},
        {"diff reads standard input once", "diff - -",
         "jsonengine: diff: standard input can be only one of A and B\n" + usage("diff", "diff A B")},
        {"merge reads standard input once", "merge -",
         "jsonengine: merge: standard input can be only one of PATCH and FILE\n" +
             usage("merge", "merge PATCH [FILE]")},
        {"--mode without a value", "search e --mode",
         "jsonengine: search: option --mode needs a value\n" + search_usage},
        {"-m without a value", "search e -m", "jsonengine: search: option -m needs a value\n" + search_usage},
        {"unknown search mode", "search --mode keys e",
         "jsonengine: search: unknown mode: keys (use key, value or both)\n" + search_usage},
        {"unknown search mode after =", "search --mode= e",
         "jsonengine: search: unknown mode:  (use key, value or both)\n" + search_usage},
        {"unknown layout", "format ugly -",
         "jsonengine: format: unknown layout: ugly (use pretty, minify or sorted)\n" +
             usage("format", "format [-l] [pretty|minify|sorted] [FILE]")},
    };
    // Each row gets doc on standard input, so exit status 2 cannot come from a missing or broken
    // document. It can only come from the arguments, and nothing may reach standard output.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, doc);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, row.err);
    }
    // Without a command the whole help goes to standard error.
    je_cli_result r = je_run_cli("", doc);
    // Here only the start of standard error is checked: the full help text is compared in
    // HelpAndVersion.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("usage: jsonengine COMMAND", 0), 0u) << r.err;
}

// Messages show whole UTF-8 characters, or an escape for a byte that is
// not part of one: an argument that is not UTF-8, or an engine message
// cut inside a character.
TEST(CliFrame, MessagesKeepUtf8Whole) {
    // Checks only the shape of the bytes. The high bits of a lead byte give the length (0xxxxxxx
    // is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4); a stray continuation byte or 0xF8 and
    // above gives 0. For example, 0xC3 >> 5 is 6, so a sequence starting with 0xC3 needs one
    // continuation byte.
    auto valid_utf8 = [](const std::string &s) {
        for (size_t i = 0; i < s.size();) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            // A sequence that runs past the end fails here, which is exactly what a message cut
            // just after a lead byte looks like.
            if (!len || i + len > s.size()) return false;
            // Every byte after the lead must have the form 10xxxxxx.
            for (size_t k = 1; k < len; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
            i += len;
        }
        return true;
    };
    // The engine's message stops at JSONENGINE_ERROR_MAX bytes, here inside an "é".
    std::string key;
    // 250 two-byte sequences give a 500-byte key. The path has three keys plus "$." and two dots,
    // 1504 bytes in all, far longer than the engine's message limit.
    for (int i = 0; i < 250; ++i) key += "\xC3\xA9";
    const std::string path = "$." + key + "." + key + "." + key;
    // Makes sure the engine's cut really falls on a lead byte. If the limit changed so that the
    // cut landed between characters, the test would stop here instead of passing without testing
    // anything.
    ASSERT_EQ(("path not found: " + path).substr(0, JSONENGINE_ERROR_MAX).back(), '\xC3');
    // "{}" has no such key, so the engine fails with "path not found" and exit status 1.
    je_cli_result r = je_run_cli("get " + q(path), "{}");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(valid_utf8(r.err)) << r.err;
    // Only a prefix is compared: the program may show more of the path than the engine kept. What
    // counts is that no lone lead byte is left and that the line still ends in a newline.
    EXPECT_EQ(r.err.rfind("jsonengine: path not found: $." + key + "." + key + ".\xC3\xA9", 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
#if !defined(_WIN32)
    // (A Windows command line is UTF-16: it cannot carry these bytes.)
    struct Row {
        const char *name;
        std::string args;
        std::string err;
    } rows[] = {
        {"unknown command", "\"$(printf 'x\\303\\251\\303')\"",
         "jsonengine: unknown command: x\xC3\xA9\\xc3 (try 'jsonengine --help')\n"},
        {"unknown option", "type \"$(printf -- '--\\377\\341\\210\\264')\"",
         "jsonengine: type: unknown option: --\\xff\xE1\x88\xB4\n"},
        {"an overlong form", "\"$(printf '\\300\\257')\"",
         "jsonengine: unknown command: \\xc0\\xaf (try 'jsonengine --help')\n"},
    };
    // Only a prefix is compared, because the unknown-option row expects the command's usage lines
    // to follow its message.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        r = je_run_cli(row.args, doc);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, row.err.size()), row.err);
        EXPECT_TRUE(valid_utf8(r.err)) << r.err;
    }
#endif
}

// file holds the same text as the doc fed on standard input. So rows that read a file, standard
// input or "-" must all print the same compact, single-line JSON.
TEST(CliFrame, PathCommands) {
    const std::string file = je_temp_file(doc);
    struct Row {
        const char *name;
        std::string args;
        std::string out;
    } rows[] = {
        {"type from a file", "type " + q(file), "object\n"},
        {"type from standard input", "type", "object\n"},
        {"type from -", "type -", "object\n"},
        {"get from a file", "get " + q("$.a.b[1]") + " " + q(file), "2\n"},
        {"get from standard input", "get " + q("$.s"), "\"x\"\n"},
        {"get from -", "get " + q("$.a") + " -", "{\"b\":[1,2,3]}\n"},
        {"get of the root is compact", "get " + q("$") + " " + q(file), "{\"a\":{\"b\":[1,2,3]},\"s\":\"x\"}\n"},
        {"set prints the document", "set " + q("$.a.c") + " " + q("{\"d\": true}") + " " + q(file),
         "{\"a\":{\"b\":[1,2,3],\"c\":{\"d\":true}},\"s\":\"x\"}\n"},
        {"set inserts before the index", "set " + q("$.a.b[0]") + " 0", "{\"a\":{\"b\":[0,1,2,3]},\"s\":\"x\"}\n"},
        {"set the root", "set " + q("$") + " " + q("[null]") + " -", "[null]\n"},
        {"delete prints the document", "delete " + q("$.a.b[2]") + " " + q(file),
         "{\"a\":{\"b\":[1,2]},\"s\":\"x\"}\n"},
        {"delete a member", "delete " + q("$.a"), "{\"s\":\"x\"}\n"},
    };
    // Every path command must succeed silently on standard error, and its output must match
    // exactly, including the trailing newline.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, doc);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
    }
    // The commands never write the file back.
    EXPECT_EQ(je_slurp(file), doc);
    unlink(file.c_str());
}

// Arguments are UTF-8 on every platform (on Windows the program converts
// its wide command line), and the standard streams carry bytes unchanged:
// no line-end translation of CSV records or of "\r" inside a cell.
TEST(CliFrame, Utf8ArgumentsAndBinaryStreams) {
    // je_temp_file only reserves a unique name here: that file is removed and a directory of the
    // same name is created in its place. ASSERT stops the test if that fails, since every row
    // needs the directory.
    const std::string dir = je_temp_file("", ".d");
    std::filesystem::remove(je_fs_path(dir));
    ASSERT_TRUE(std::filesystem::create_directory(je_fs_path(dir)));
    // The name mixes multi-byte UTF-8 characters with a space, so both the quoting by q and the
    // program's handling of non-ASCII file names are exercised.
    const std::string file = dir + "/d\xC3\xA9j\xC3\xA0 \xE6\x96\x87.json";
    const std::string csv = dir + "/\xE6\x96\x87.csv";
    je_write_file(file, "{\"\xC3\xA9\": [\"\xE6\x96\x87\"]}");
    // The CSV file uses CRLF record ends, which from-csv must accept as ordinary line ends.
    je_write_file(csv, "k\r\n\xE6\x96\x87\r\n");
    struct Row {
        const char *name;
        std::string args;
        std::string input;
        std::string out;
    } rows[] = {
        {"UTF-8 file name", "type " + q(file), "", "object\n"},
        {"UTF-8 path and file name", "get " + q("$.\xC3\xA9[0]") + " " + q(file), "", "\"\xE6\x96\x87\"\n"},
        {"UTF-8 CSV file name", "from-csv " + q(csv), "", "[{\"k\":\"\xE6\x96\x87\"}]\n"},
        {"CSV on standard input", "from-csv", "a,b\r\n1,\"x\ry\"\r\n", "[{\"a\":1,\"b\":\"x\\ry\"}]\n"},
        {"CSV on standard output", "to-csv", "[{\"k\":\"x\\ry\",\"n\":\"a\\r\\nb\"}]", "k,n\n\"x\ry\",\"a\r\nb\"\n"},
    };
    // In the standard-input CSV row the quoted cell keeps its lone \r, and JSON shows it as \r. In
    // the to-csv row the records end in a bare \n, and a cell holding \r or \r\n is quoted with
    // its bytes kept exactly; a stream that translated line ends would change both.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, row.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
    }
    // A missing file under a UTF-8 name: the message repeats the name's bytes unchanged and adds
    // the system's error text after a colon.
    const std::string missing = dir + "/\xE6\x96\x87-missing.json";
    je_cli_result r = je_run_cli("type " + q(missing));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jsonengine: cannot open file: " + missing + ": No such file or directory\n");
    // Removes the directory and both files in it in one call.
    std::filesystem::remove_all(je_fs_path(dir));
}

// Failures in the data, the path or the file exit 1, unlike the usage errors' 2. The engine's
// message follows "jsonengine: " on a single line, and nothing goes to standard output.
TEST(CliFrame, EngineFailuresExit1) {
    const std::string missing = "/nonexistent-dir/none.json";
    struct Row {
        const char *name;
        std::string args;
        std::string input;
        std::string err;
    } rows[] = {
        {"path not found", "get " + q("$.zz"), doc, "jsonengine: path not found: $.zz\n"},
        {"bad path", "get " + q("a"), doc, "jsonengine: path must start with '$': a\n"},
        {"bad value", "set " + q("$.a") + " " + q("{"), doc, "jsonengine: value: unexpected end of data\n"},
        {"set out of range", "set " + q("$.a.b[3]") + " 1", doc,
         "jsonengine: path $.a.b[3]: array index 3 out of range (size 3)\n"},
        {"delete the root", "delete " + q("$"), doc, "jsonengine: cannot delete root '$'\n"},
        {"delete a missing key", "delete " + q("$.zz"), doc, "jsonengine: path $.zz: key not found\n"},
        {"parse error on standard input", "type", "{\"a\" 1}",
         "jsonengine: parse error: unexpected character, expected ':' after key (line 1 col 6)\n"},
        {"empty standard input", "get " + q("$"), "", "jsonengine: parse error: input length is 0 (line 1 col 1)\n"},
        {"missing file", "type " + q(missing), "",
         "jsonengine: cannot open file: " + missing + ": No such file or directory\n"},
        {"missing file for get", "get " + q("$") + " " + q(missing), "",
         "jsonengine: cannot open file: " + missing + ": No such file or directory\n"},
        {"a directory", "stats /", "", "jsonengine: cannot open file: /: Is a directory\n"},
    };
    // The "set out of range" row shows that set accepts only an index below the array's size:
    // index 3 on a size-3 array fails, while index 0 inserts in PathCommands.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, row.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, row.err);
    }
}

#if !defined(_WIN32)
// Runs a bash script with $J set to the program; its own redirections
// decide where the output goes, the rest is captured.
je_cli_result sh(const std::string &script) {
    // J is overwritten on every call so the script can run the program as "$J". The script is
    // written to a temp file and run with its standard output and error redirected into two more
    // files, which are then read back and all three unlinked.
    setenv("J", JE_CLI_PATH, 1);
    std::string file = je_temp_file(script, ".sh");
    std::string out = file + ".out", err = file + ".err";
    int raw = system(("bash '" + file + "' > '" + out + "' 2> '" + err + "'").c_str());
    // system returns a wait status: WIFEXITED and WEXITSTATUS extract a normal exit code, and a
    // run ended by a signal becomes -1.
    je_cli_result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, je_slurp(out), je_slurp(err)};
    for (const std::string &f : {file, out, err}) unlink(f.c_str());
    return r;
}
#else
// Lets the file compile on Windows; tests that would call it are skipped there or use je_run_cli
// instead.
je_cli_result sh(const std::string &) { return {-1, "", ""}; }
#endif

// Tests that drive the program through bash (process substitution, FIFOs,
// /dev/full) have no counterpart on Windows.
#if defined(_WIN32)
#define JE_SKIP_WITHOUT_SH() GTEST_SKIP() << "needs bash, FIFOs and /dev/full"
#else
// An empty expression so that JE_SKIP_WITHOUT_SH(); is a valid statement on every platform.
#define JE_SKIP_WITHOUT_SH() (void)0
#endif

// Checks the version line's start, the main help's section headings, then each command's own help
// reached three ways: as COMMAND --help, after another argument, and as help COMMAND.
TEST(CliFrame, HelpAndVersion) {
    je_cli_result r = je_run_cli("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("jsonengine ", 0), 0u) << r.out;
    r = je_run_cli("--help");
    for (const char *piece : {"paths (get, set, delete, to-csv):", "queries (query):", "map(QUERY)", "exit status:"})
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
    for (const char *cmd : {"type", "get", "set", "delete", "query", "validate", "stats", "search", "flatten", "format",
                            "merge", "diff", "to-csv", "from-csv"}) {
        SCOPED_TRACE(cmd);
#if defined(_WIN32)
        r = je_run_cli(std::string(cmd) + " --help");
#else
        // Standard input is a pipe that stays open: the help must not wait on it.
        // (The bound is generous for slow sanitizer builds; the writer outlives it.)
        r = sh(std::string("exec 3< <(sleep 300); writer=$!; timeout 120 \"$J\" ") + cmd +
               " --help <&3; rc=$?; kill $writer; exit $rc");
#endif
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(std::string("usage: jsonengine ") + cmd + " ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("exit status:"), std::string::npos);
        EXPECT_NE(r.out.find("  -h, --help"), std::string::npos);
        // Also after other arguments, and as "help COMMAND".
        EXPECT_EQ(je_run_cli(std::string(cmd) + " x -h").out, r.out);
        EXPECT_EQ(je_run_cli(std::string("help ") + cmd).out, r.out);
    }
    // -m/--mode is listed with the options, before --help.
    r = je_run_cli("search --help");
    // Both search positions are taken in one pass; EXPECT_LT checks that the mode option is listed
    // before --help.
    size_t mode = r.out.find("\n  -m, --mode MODE "), help = r.out.find("\n  -h, --help");
    EXPECT_NE(mode, std::string::npos) << r.out;
    EXPECT_LT(mode, help) << r.out;
    // These commands write tab-separated fields, so their help must name the escapes \t, \n and
    // \r, written as literal backslash sequences.
    for (const char *cmd : {"search", "diff", "query"})
        EXPECT_NE(je_run_cli(std::string(cmd) + " --help").out.find("\\t, \\n, \\r"), std::string::npos) << cmd;
    r = je_run_cli("query --help");
    for (const char *piece : {"-r, --raw-output", "-e, --exit-status", "--array", "--paths", "-l, --lines",
                              "every result is\n  printed, each value whole"})
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
}

// scripts/demo.sh shows each command so that it can be pasted into a
// shell: replaying the lines it prints gives the same output.
TEST(CliFrame, DemoCommandsCanBePasted) {
    // Skipped without bash; the script below depends on process substitution and here-strings.
    JE_SKIP_WITHOUT_SH();
    const std::string repo = std::string(JE_EXAMPLES_DIR) + "/..";
    // The replay runs in a folder of its own, so that a word the shell
    // misreads (a > in a query) cannot leave a file in the source tree.
    const std::string script =
        "demo=$(JE_DEMO_PROGRAM=\"$J\" bash " + q(repo + "/scripts/demo.sh") +
        ") || exit 1\n"
        "dir=$(mktemp -d) && ln -s " +
        q(repo + "/examples") +
        " \"$dir/examples\" && cd \"$dir\" || exit 1\n"
        "jsonengine() { \"$J\" \"$@\"; }\n"
        "replay=$(grep '^\\$ ' <<<\"$demo\" | while IFS= read -r line; do\n"
        "  printf '%s\\n' \"$line\"; eval \"${line#\\$ }\"; echo; done)\n"
        "cd / && rm -rf \"$dir\"\n"
        "[[ $(grep -c '^\\$ jsonengine ' <<<\"$demo\") -ge 5 ]] || exit 3\n"
        "[[ \"$demo\" == \"$replay\" ]] || { diff <(echo \"$demo\") <(echo \"$replay\"); exit 2; }\n";
    // Exit 1 means demo.sh itself failed, 3 means it showed fewer than five jsonengine commands,
    // and 2 means the replay differed (the diff goes to standard output for the failure message).
    // The replay prints each "$ " line, runs it through eval with the jsonengine function
    // forwarding to $J, then prints a blank line. So it equals the demo only when the demo's
    // output is exactly such blocks.
    je_cli_result r = sh(script);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

// A plain configure builds Release (what a user installs, without debug
// information); an explicit build type stays as given.
TEST(CliFrame, PlainConfigureBuildsRelease) {
    // The script exits 77 when cmake is absent, and that status becomes a skip. GTEST_SKIP inside
    // the loop ends the whole test at the first row.
    JE_SKIP_WITHOUT_SH();
    const std::string repo = std::string(JE_EXAMPLES_DIR) + "/..";
    struct Row {
        const char *name;
        const char *option;
        const char *type;
    } rows[] = {
        {"no build type", "", "Release"},
        {"RelWithDebInfo", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "RelWithDebInfo"},
        {"Debug", "-DCMAKE_BUILD_TYPE=Debug", "Debug"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Configures into a throwaway directory with tests and benchmarks off, hiding cmake's own
        // output. sed -n with the p flag prints only the cached build type value, so standard
        // output is that value and a newline.
        je_cli_result r = sh("command -v cmake >/dev/null || exit 77; dir=$(mktemp -d); cmake -S " + q(repo) +
                             " -B \"$dir\" " + row.option +
                             " -DJE_BUILD_TESTS=OFF -DJE_BUILD_BENCH=OFF >/dev/null || exit 1; "
                             "sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' \"$dir/CMakeCache.txt\"; rm -rf \"$dir\"");
        if (r.status == 77) GTEST_SKIP() << "cmake is not installed";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(row.type) + "\n");
    }
}

// The program keeps what the library's tables and fields cut for hosts:
// past every cap it prints every row and every text whole, without a
// warning, and exits as for any success.
TEST(CliFrame, NoCapsPastTheLibrarysTables) {
    // Builds a compact JSON array of n copies of item: numbers(3, "1") gives [1,1,1], with no
    // spaces.
    auto numbers = [](int n, const std::string &item) {
        std::string s = "[";
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + item;
        return s + "]";
    };
    // Each count is paired with a file of two fewer elements, the rows labelled as under the
    // library's cap.
    const std::string q_full = je_temp_file(numbers(4001, "1")), q_under = je_temp_file(numbers(3999, "1"));
    const std::string s_full = je_temp_file(numbers(10001, "\"x\"")), s_under = je_temp_file(numbers(9999, "\"x\""));
    const std::string d_full = je_temp_file(numbers(10001, "2"));
    // lines is the expected count of newline characters on standard output: one per result, hit or
    // difference, or 1 for a single printed value.
    struct Row {
        const char *name;
        std::string args;
        int status;
        size_t lines;
    } rows[] = {
        {"query", "query '$[]' " + q(q_full), 0, 4001},
        {"query --paths", "query --paths '$[]' " + q(q_full), 0, 4001},
        {"query --array", "query --array '$[]' " + q(q_full), 0, 1},
        {"query -l", "query -l '$[]' " + q(q_full), 0, 4001},
        {"query under the library's cap", "query '$[]' " + q(q_under), 0, 3999},
        {"search", "search x " + q(s_full), 0, 10001},
        {"search under the library's cap", "search x " + q(s_under), 0, 9999},
        {"flatten", "flatten " + q(s_full), 0, 1},
        {"flatten under the library's cap", "flatten " + q(s_under), 0, 1},
        {"diff", "diff " + q(s_full) + " " + q(d_full), 1, 10001},
    };
    // In the diff row, s_full holds 10001 strings and d_full 10001 numbers, so every index
    // differs. That gives 10001 rows and exit status 1, which diff uses for differences found, not
    // for errors.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')), row.lines);
        EXPECT_EQ(r.err, "");
    }
    // The --array text and the flattened object hold every element and leaf.
    je_cli_result r = je_run_cli("query --array '$[]' " + q(q_full));
    // The input is compact, so the --array text must equal the file's text exactly, plus a
    // newline.
    EXPECT_EQ(r.out, numbers(4001, "1") + "\n");
    r = je_run_cli("flatten " + q(s_full));
    // The last index of a 10001-element array is 10000; finding its key right before the closing
    // brace shows the object was not cut short.
    EXPECT_NE(r.out.find("\"[10000]\":\"x\"}"), std::string::npos);
    for (const std::string &f : {q_full, q_under, s_full, s_under, d_full}) unlink(f.c_str());
}

// Values, keys and paths longer than the library's fields are printed whole.
TEST(CliFrame, LongTextsWhole) {
    // The key and value are far longer than the library's fields; the same key is used at both
    // levels, so the path is $.key.key.
    const std::string key(5000, 'k'), value(20000, 'v');
    const std::string doc_text = "{\"" + key + "\":{\"" + key + "\":\"" + value + "\"}}";
    const std::string file = je_temp_file(doc_text), other = je_temp_file("{}");
    const std::string path = "$." + key + "." + key;
    struct Row {
        const char *name;
        std::string args;
        int status;
        std::string out;
    } rows[] = {
        {"query value", "query '$[][]' " + q(file), 0, "\"" + value + "\"\n"},
        {"query path", "query --paths '$[][]' " + q(file), 0, path + "\t\"" + value + "\"\n"},
        {"search key hit", "search --mode key kkk " + q(file), 0,
         "$." + key + "\t" + key + "\t{\"" + key + "\":\"" + value + "\"}\n" + path + "\t" + key + "\t\"" + value +
             "\"\n"},
        {"flatten", "flatten " + q(file), 0, "{\"" + key + "." + key + "\":\"" + value + "\"}\n"},
        {"diff", "diff " + q(file) + " " + q(other), 1,
         "$." + key + "\tremoved\t{\"" + key + "\":\"" + value + "\"}\t\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        // EXPECT_TRUE with == instead of EXPECT_EQ, so that a failure prints only the first 200
        // bytes rather than two strings tens of kilobytes long.
        EXPECT_TRUE(r.out == row.out) << r.out.substr(0, 200);
        EXPECT_EQ(r.err, "");
    }
    unlink(file.c_str());
    unlink(other.c_str());
}

// Writes to /dev/full fail with ENOSPC. Each command, help included, must report the write error
// and exit non-zero rather than 0.
TEST(CliFrame, WriteErrorsAreReported) {
    JE_SKIP_WITHOUT_SH();
    const std::string file = je_temp_file(doc);
    struct Row {
        const char *name;
        std::string args;
        int status;
    } rows[] = {
        {"format", "format " + q(file), 1},
        {"get", "get '$' " + q(file), 1},
        {"query", "query '$.a.b[]' " + q(file), 1},
        {"search", "search x " + q(file), 1},
        {"lines", "get -l '$' <(printf '1\\n2\\n')", 1},
        {"help", "--help", 1},
        {"diff keeps its error status", "diff " + q(file) + " <(echo 1)", 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The script's own redirection points the program's standard output at /dev/full, while sh
        // still captures its standard error.
        je_cli_result r = sh("\"$J\" " + row.args + " > /dev/full");
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, "jsonengine: write error: No space left on device\n");
    }
    unlink(file.c_str());
}

// The POSIX calls below would not compile on Windows, so the body is also excluded there by the
// preprocessor, not only skipped.
TEST(CliFrame, PipesAndFifos) {
    JE_SKIP_WITHOUT_SH();
#if !defined(_WIN32)
    const std::string file = je_temp_file(doc);
    // mkdtemp replaces the XXXXXX in this array in place, so the FIFO gets a fresh directory of
    // its own.
    char dir[] = "/tmp/je_fifo_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string fifo = std::string(dir) + "/in.json";
    // Mode 0600 gives only the owner read and write access; the test stops if the FIFO cannot be
    // made.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        const char *name;
        std::string script;
        std::string out;
    } rows[] = {
        {"process substitution", "\"$J\" type <(cat " + q(file) + ")", "object\n"},
        {"get from a pipe", "\"$J\" get '$.s' <(cat " + q(file) + ")", "\"x\"\n"},
        {"a FIFO", "cat " + q(file) + " > " + q(fifo) + " & \"$J\" get '$.a.b[2]' " + q(fifo) + "; wait", "3\n"},
        {"merge from two pipes", "\"$J\" merge <(echo '{\"t\":1}') <(echo '{\"s\":2}')", "{\"s\":2,\"t\":1}\n"},
        {"diff from a pipe and -", "echo '[1]' | \"$J\" diff - <(echo '[2]')", "$[0]\tchanged\t1\t2\n"},
        {"lines from a pipe", "printf '1\\n\"a\"\\n' | \"$J\" type --lines", "number\nstring\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = sh(row.script);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
    }
    // The FIFO must be unlinked before rmdir, which removes only an empty directory.
    unlink(fifo.c_str());
    rmdir(dir);
    unlink(file.c_str());
#endif
}

TEST(CliFrame, NotJsonNamesTheFileAndPlace) {
    const std::string bad_text = "{\"a\":\n  1,,}";
    const std::string good = je_temp_file("{\"a\":1}");
    const std::string bad = je_temp_file(bad_text);
    // The message puts the file name, or "standard input", before the parse error. diff's rows
    // exit 2 and the others exit 1.
    const std::string why = ": parse error: unexpected character, expected a string key (line 2 col 5)\n";
    struct Row {
        const char *name;
        std::string args;
        std::string input;
        int status;
        std::string err;
    } rows[] = {
        {"diff, second input", "diff " + q(good) + " " + q(bad), "", 2, "jsonengine: " + bad + why},
        {"diff, first input", "diff " + q(bad) + " " + q(good), "", 2, "jsonengine: " + bad + why},
        {"diff, standard input", "diff - " + q(good), bad_text, 2, "jsonengine: standard input" + why},
        {"merge's patch", "merge " + q(bad) + " " + q(good), "", 1, "jsonengine: " + bad + why},
        {"merge's document", "merge " + q(good) + " " + q(bad), "", 1, "jsonengine: " + bad + why},
        {"a named file", "get '$' " + q(bad), "", 1, "jsonengine: " + bad + why},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, row.input);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, row.err);
    }
    unlink(good.c_str());
    unlink(bad.c_str());
}

// JSON allows no NUL byte: a text holding one fails at its first fault
// with the engine's message and place, which is the NUL's when nothing
// before it is wrong, whatever reads the text (the engine from a file, the
// program from a pipe, a JSON Lines line, a merge patch, diff's sides).
TEST(CliFrame, NulBytesAreNotJson) {
    using namespace std::string_literals;
    // The s suffix makes a std::string literal that keeps the NUL and what follows it; a plain C
    // string would end at the NUL. {"a":1} is 7 bytes, so the NUL is at column 8.
    const std::string after = "{\"a\":1}\0garbage"s;
    const std::string after_file = je_temp_file(after);
    const std::string in_string_file = je_temp_file("{\"a\":\"x\0y\"}"s);
    const std::string later_line_file = je_temp_file("{\"a\":\n 1\0}"s);
    const std::string good = je_temp_file("{\"a\":1}");
    // Begins with ": ", so "jsonengine" + after_doc forms the standard-input message, which has no
    // file name.
    const std::string after_doc = ": parse error: unexpected content after document (line 1 col 8)\n";
    struct Row {
        const char *name;
        std::string args;
        std::string input;
        int status;
        std::string err;
    } rows[] = {
        {"a file, after the document", "type " + q(after_file), "", 1, "jsonengine: " + after_file + after_doc},
        {"a file, in a string", "get '$' " + q(in_string_file), "", 1,
         "jsonengine: " + in_string_file + ": parse error: unexpected control character in string (line 1 col 8)\n"},
        {"a file, on a later line", "stats " + q(later_line_file), "", 1,
         "jsonengine: " + later_line_file +
             ": parse error: unexpected character, expected ',' or '}' (line 2 col 3)\n"},
        {"standard input", "get '$'", after, 1, "jsonengine" + after_doc},
        {"standard input, first byte", "type", "\0{}"s, 1,
         "jsonengine: parse error: unexpected character, expected a JSON value (line 1 col 1)\n"},
        {"an earlier fault comes first", "type", "{\"a\" 1}\0"s, 1,
         "jsonengine: parse error: unexpected character, expected ':' after key (line 1 col 6)\n"},
        {"a file to validate", "validate " + q(after_file), "", 1,
         "jsonengine: invalid JSON: unexpected content after document (line 1 col 8)\n"},
        {"standard input to validate", "validate", after, 1,
         "jsonengine: invalid JSON: unexpected content after document (line 1 col 8)\n"},
        {"a JSON Lines line", "type -l", "1\n2\0\n3\n"s, 1,
         "jsonengine: line 2: parse error: unexpected content after document (line 1 col 2)\n"},
        {"a JSON Lines line to validate", "validate -l", "1\n\"\0\"\n"s, 1,
         "jsonengine: line 2: invalid JSON: unexpected control character in string (line 1 col 2)\n"},
        {"a merge patch", "merge " + q(after_file) + " " + q(good), "", 1, "jsonengine: " + after_file + after_doc},
        {"a merge patch on standard input", "merge - " + q(good), after, 1, "jsonengine: standard input" + after_doc},
        {"merge's document", "merge " + q(good) + " " + q(after_file), "", 1, "jsonengine: " + after_file + after_doc},
        {"diff's other side", "diff " + q(good) + " " + q(after_file), "", 2, "jsonengine: " + after_file + after_doc},
        {"diff's other side on standard input", "diff " + q(good) + " -", after, 2,
         "jsonengine: standard input" + after_doc},
        {"diff's first side", "diff " + q(after_file) + " " + q(good), "", 2, "jsonengine: " + after_file + after_doc},
        {"CSV", "from-csv", "a,b\n1,x\0y\n"s, 1, "jsonengine: csv has a NUL byte (line 2 col 4)\n"},
        {"CSV, columns in characters", "from-csv", "k\n\xC3\xA9\0\n"s, 1,
         "jsonengine: csv has a NUL byte (line 2 col 2)\n"},
    };
    // Status is 1, or 2 for diff's rows. CSV columns count characters, so after the two-byte
    // character the NUL is column 2, not 3.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, row.input);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, row.err);
        // validate also prints its JSON report with the syntax rule failed. type -l prints the
        // results of the two good lines, 1 and 3; every other row prints nothing.
        if (row.args.rfind("validate", 0) == 0) {
            EXPECT_NE(r.out.find("{\"rule\":\"syntax\",\"ok\":false"), std::string::npos) << r.out;
        } else if (row.args.rfind("type -l", 0) == 0) {
            EXPECT_EQ(r.out, "number\nnumber\n");
        } else {
            EXPECT_EQ(r.out, "");
        }
    }
    for (const std::string &f : {after_file, in_string_file, later_line_file, good}) unlink(f.c_str());
}

// A path, a key or a decoded string between tabs is written with JSON
// string escapes for the backslash and control characters, so that a row
// is one line with a fixed number of fields.
TEST(CliFrame, LineOutputsEscapeTheirFields) {
    // Keys hold a tab and a newline, a backslash, a carriage return with U+0001, and a quote with
    // a slash. In tab-separated fields the control characters and the backslash are escaped, while
    // the quote, the slash and non-ASCII bytes stay as they are.
    const std::string d =
        "{\"x\\ty\\nz\":\"hit\",\"a\\\\b\":{\"c\\r\\u0001\":\"h\\u001Fi\"},\"\\u00e9/\\\"\":[\"yo\"]}";
    const std::string other = je_temp_file("{}");
    struct Row {
        const char *name;
        std::string args;
        int status;
        std::string out;
    } rows[] = {
        {"search", "search hit", 0, "$.x\\ty\\nz\t\t\"hit\"\n"},
        {"search by key", "search -m key x", 0, "$.x\\ty\\nz\tx\\ty\\nz\t\"hit\"\n"},
        {"search by a key with a backslash", "search -m key " + q("\\"), 0,
         "$.a\\\\b\ta\\\\b\t{\"c\\r\\u0001\":\"h\\u001Fi\"}\n"},
        {"search, a control character", "search -m key c", 0, "$.a\\\\b.c\\r\\u0001\tc\\r\\u0001\t\"h\\u001Fi\"\n"},
        {"search leaves other characters", "search -m value yo", 0, "$.\xC3\xA9/\"[0]\t\t\"yo\"\n"},
        {"query --paths", "query --paths '$[]'", 0,
         "$.x\\ty\\nz\t\"hit\"\n$.a\\\\b\t{\"c\\r\\u0001\":\"h\\u001Fi\"}\n$.\xC3\xA9/\"\t[\"yo\"]\n"},
        {"query -r --paths", "query -r --paths '$[] | []'", 0,
         "$.a\\\\b.c\\r\\u0001\th\\u001Fi\n$.\xC3\xA9/\"[0]\tyo\n"},
        {"query -r alone stays raw", "query -r '$[] | []'", 0, "h\x1fi\nyo\n"},
        {"diff", "diff - " + q(other), 1,
         "$.x\\ty\\nz\tremoved\t\"hit\"\t\n$.a\\\\b\tremoved\t{\"c\\r\\u0001\":\"h\\u001Fi\"}\t\n"
         "$.\xC3\xA9/\"\tremoved\t[\"yo\"]\t\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, d);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
    }
    unlink(other.c_str());
}

// Output a script can split on tabs and lines, and jq's -r and -e.
TEST(CliFrame, ParseableOutput) {
    // The u member holds a raw é, the same character as an escape, and a surrogate pair, so
    // decoding must give identical UTF-8 for the first two.
    const std::string d =
        "{\"t\":\"a\\tb\\nc\",\"u\":\"é \\u00e9 \\ud83d\\ude00\",\"n\":null,\"f\":false,\"q\":\"\\\"\\\\\"}";
    struct Row {
        const char *name;
        std::string args;
        int status;
        std::string out;
    } rows[] = {
        {"search value hit", "search b", 0, "$.t\t\t\"a\\tb\\nc\"\n"},
        {"search key hit", "search --mode key t", 0, "$.t\tt\t\"a\\tb\\nc\"\n"},
        {"search keeps UTF-8", "search --mode=value é", 0, "$.u\t\t\"é é 😀\"\n"},
        {"search escapes quotes", "search -m value '\\'", 0, "$.q\t\t\"\\\"\\\\\"\n"},
        {"get -r decodes", "get -r '$.t'", 0, "a\tb\nc\n"},
        {"get --raw-output keeps UTF-8", "get --raw-output '$.u'", 0, "é é 😀\n"},
        {"get -r of a non-string", "get -r '$.n'", 0, "null\n"},
        {"get -r of quotes", "get -r '$.q'", 0, "\"\\\n"},
        {"query -r", "query -r '$[]'", 0, "a\tb\nc\né é 😀\nnull\nfalse\n\"\\\n"},
        {"query -r --paths escapes the string", "query -r --paths '$.t'", 0, "$.t\ta\\tb\\nc\n"},
        {"get -e of a string", "get -e '$.t'", 0, "\"a\\tb\\nc\"\n"},
        {"get -e of null", "get -e '$.n'", 1, "null\n"},
        {"get -e of false", "get -e '$.f'", 1, "false\n"},
        {"query -e without results", "query -e '$.zz'", 1, ""},
        {"query --exit-status last false", "query --exit-status '$.f'", 1, "false\n"},
        {"query -e with a result", "query -e '$.t | length'", 0, "5\n"},
        {"grouped short options", "query -re '$.t'", 0, "a\tb\nc\n"},
    };
    // -re is read as -r plus -e, so t prints decoded and, being a string, exits 0.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, d);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
    }
}

// JSON Lines: each line its own document, a bad line reported with its
// number while the others still run.
TEST(CliFrame, JsonLines) {
    const std::string input = "{\"a\":[1,2]}\n{\"a\":\n\n  [\"x\"]  \r\n{\"a\":{\"b\":null}}\n{\"a\":3}";
    const std::string bad_parse = "jsonengine: line 2: parse error: unexpected end of data (line 1 col 6)\n";
    struct Row {
        const char *name;
        std::string args;
        std::string out;
        std::string err;
    } rows[] = {
        {"type", "type -l", "object\narray\nobject\nobject\n", bad_parse},
        {"get", "get --lines '$.a'", "[1,2]\n{\"b\":null}\n3\n",
         bad_parse + "jsonengine: line 4: path not found: $.a\n"},
        {"query", "query -l '$.a[]'", "1\n2\nnull\n", bad_parse},
        {"format", "format minify -l", "{\"a\":[1,2]}\n[\"x\"]\n{\"a\":{\"b\":null}}\n{\"a\":3}\n", bad_parse},
        {"flatten", "flatten -l", "{\"a[0]\":1,\"a[1]\":2}\n{\"[0]\":\"x\"}\n{\"a.b\":null}\n{\"a\":3}\n", bad_parse},
        {"search", "search -l x", "$[0]\t\t\"x\"\n", bad_parse},
        {"stats", "stats -l", "", bad_parse},
        {"validate", "validate -l", "", "jsonengine: line 2: "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, input);
        EXPECT_EQ(r.status, 1);
        // An empty expected output means standard output is not compared for that row; stats and
        // validate are counted separately below.
        if (!row.out.empty()) {
            EXPECT_EQ(r.out, row.out);
        }
        EXPECT_EQ(r.err.substr(0, row.err.size()), row.err) << r.err;
    }
    // Stats and validation print one result per good line, in order.
    je_cli_result r = je_run_cli("stats -l", input);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
    r = je_run_cli("validate -l", input);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);  // the bad line's report too
    r = je_run_cli("to-csv -l", "[{\"k\":1}]\n{\n[{\"k\":2}]\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "k\n1\nk\n2\n");
    EXPECT_EQ(r.err, "jsonengine: line 2: parse error: unexpected end of data (line 1 col 2)\n");
    // A named file is named in the messages; good input exits 0.
    const std::string file = je_temp_file("1\n[\n");
    r = je_run_cli("type -l " + q(file));
    EXPECT_EQ(r.out, "number\n");
    EXPECT_EQ(r.err, "jsonengine: " + file + ": line 2: parse error: unexpected end of data (line 1 col 2)\n");
    unlink(file.c_str());
    // When every line parses, exit status is 0 and each line's result is printed in order.
    r = je_run_cli("get -l '$[0]'", "[1]\n[2]\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n2\n");
}

}  // namespace
