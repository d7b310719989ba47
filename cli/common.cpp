// Option parsing, input loading (whole files, pipes, JSON Lines), checked
// output and failure reports shared by the commands.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli.h"
#include "quendral/jsonengine.h"

// ---- messages ------------------------------------------------------------

size_t cli_utf8_length(const char *text, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    // Returns the byte length of the one well-formed UTF-8 character at text, or 0 when it is
    // malformed, cut short or n is 0; for example E2 82 AC gives cp 0x2 -> 0x82 -> 0x20AC and
    // length 3.
    if (n == 0) return 0;
    if (p[0] < 0x80) return 1;
    size_t len;
    unsigned cp;
    // Lead bytes C0 and C1 fall to the else and count as malformed, since they can only start
    // overlong two-byte forms.
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        len = 2;
        cp = p[0] & 0x1Fu;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        len = 3;
        cp = p[0] & 0x0Fu;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        len = 4;
        cp = p[0] & 0x07u;
    } else {
        return 0;
    }
    // A character cut off by the end of the buffer counts as malformed, so a message cut inside a
    // character shows its remaining bytes escaped.
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF)
        return 0;
    return len;
}

// The place a message names while a JSON Lines input is worked through,
// "FILE: line N: " (no file for standard input); line 0 names none. Plain
// statics: the program runs no constructor before main.
static const char *cli_where_file = nullptr;
// Set by cli_each_text around each line's work and cleared after it, so that only messages written
// during a line carry the prefix.
static size_t cli_where_line = 0;

// Writes text on standard error with every byte that is not part of a
// whole UTF-8 character as \xNN: a message may carry an argument that is
// not UTF-8, or an engine message cut inside a character.
static void cli_put_message(const char *text, size_t n) {
    static const char hex[] = "0123456789abcdef";
    // run is where the bytes not yet written begin: well-formed characters pile up and go out in
    // one fwrite just before each escape, so "a\xffb" is written as "a", "\xff", "b".
    size_t i = 0, run = 0;
    while (i < n) {
        size_t len = cli_utf8_length(text + i, n - i);
        if (len) {
            i += len;
            continue;
        }
        fwrite(text + run, 1, i - run, stderr);
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char esc[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
        fwrite(esc, 1, sizeof esc, stderr);
        run = ++i;
    }
    fwrite(text + run, 1, n - run, stderr);
}

static void cli_vmessage(const char *fmt, va_list ap) {
    std::string text = "jsonengine: ";
    // The file and line appear only while a JSON Lines line is being worked on, and the file only
    // when it is not standard input.
    if (cli_where_line) {
        if (cli_where_file) text += std::string(cli_where_file) + ": ";
        text += "line " + std::to_string(cli_where_line) + ": ";
    }
    va_list copy;
    va_copy(copy, ap);
    // The first vsnprintf only measures; ap is copied for it because a va_list once walked cannot
    // be walked again, and the original is kept for the real write.
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A zero or negative length (empty output or a formatting error) leaves just the prefix and
    // the newline.
    if (n > 0) {
        size_t start = text.size();
        text.resize(start + static_cast<size_t>(n) + 1);
        // The string gets one extra byte for the NUL vsnprintf writes, which is then cut off
        // again.
        vsnprintf(text.data() + start, static_cast<size_t>(n) + 1, fmt, ap);
        text.resize(start + static_cast<size_t>(n));
    }
    text += '\n';
    // The whole line goes through the escape filter, so a file name in the prefix that is not
    // UTF-8 is escaped too.
    cli_put_message(text.data(), text.size());
}

int cli_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    cli_vmessage(fmt, ap);
    va_end(ap);
    return CLI_FAILED;
}

int cli_fail(int status) {
    // The engine's message is passed as an argument, not as the format, so a % in it is printed as
    // it is.
    cli_error("%s", cli_json_last_error());
    return status;
}

int cli_usage_error(const char *command, const char *fmt, ...) {
    // The command name and ": " lead the reason; after it the usage line and the help hint follow,
    // and the usage status is returned.
    std::string reason = std::string(command) + ": " + fmt;
    va_list ap;
    va_start(ap, fmt);
    cli_vmessage(reason.c_str(), ap);
    va_end(ap);
    return cli_usage(command);
}

// Keeps the first failure: cli_worse(CLI_OK, 1) and cli_worse(1, CLI_OK) both give 1, so a later
// good line does not hide an earlier failure.
int cli_worse(int a, int b) { return a != CLI_OK ? a : b; }

// ---- options ---------------------------------------------------------------

namespace {
// One option a command may accept; short_name 0 means it has no one-letter form, and bit is the
// mask bit checked against the command's allowed options.
struct cli_flag {
    char short_name;
    const char *long_name;
    unsigned bit;
};
// Every lookup below skips the entries whose bit the command does not allow, so an option valid
// for another command reads as unknown here.
const cli_flag cli_flags[] = {
    {'l', "--lines", CLI_OPT_LINES}, {'r', "--raw-output", CLI_OPT_RAW}, {'e', "--exit-status", CLI_OPT_EXIT},
    {0, "--paths", CLI_OPT_PATHS},   {0, "--array", CLI_OPT_ARRAY},      {'m', "--mode", CLI_OPT_MODE},
};

// CLI_OPT_MODE is absent on purpose: it takes a value, which cli_parse stores in a.mode.
void cli_set_flag(cli_args &a, unsigned bit) {
    if (bit == CLI_OPT_LINES) a.lines = true;
    if (bit == CLI_OPT_RAW) a.raw = true;
    if (bit == CLI_OPT_EXIT) a.exit_status = true;
    if (bit == CLI_OPT_PATHS) a.paths = true;
    if (bit == CLI_OPT_ARRAY) a.array = true;
}

int cli_bad_option(const char *command, const char *arg) {
    // For query, --raw gets a message naming --array instead of the plain unknown-option one.
    if (strcmp(arg, "--raw") == 0 && strcmp(command, "query") == 0)
        return cli_usage_error(command, "--raw is now --array (all results as one JSON array)");
    return cli_usage_error(command, "unknown option: %s", arg);
}

// The name of the first required argument past the `given` ones in a
// usage line's arguments ("PATH VALUE [FILE]": VALUE after one).
std::string cli_missing_name(const char *args, size_t given) {
    // Words in brackets are optional and skipped; seen counts only required words. For "PATH VALUE
    // [FILE]" with given 1, PATH is index 0 and VALUE index 1, so VALUE is returned.
    size_t seen = 0;
    for (const char *p = args; *p;) {
        while (*p == ' ') ++p;
        const char *end = p;
        while (*end && *end != ' ') ++end;
        if (end > p && *p != '[' && seen++ == given) return std::string(p, end);
        p = end;
    }
    // When the usage line has fewer required words than asked for, a generic name is used.
    return "argument";
}
}  // namespace

int cli_parse(const char *command, int argc, char **argv, size_t min, size_t max, cli_args &a) {
    // An unknown command allows no options and, further down, names no missing argument.
    const cli_command *cmd = cli_find(command);
    unsigned allowed = cmd ? cmd->options : 0;
    // --help wins wherever it stands, before anything is read.
    for (int i = 0; i < argc && strcmp(argv[i], "--") != 0; ++i)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return cli_help_command(command);
    // Cleared by "--"; every later argument is then positional, even one that looks like an
    // option.
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i];
        // "-" is standard input and "-1" a number; both are arguments.
        bool looks_like_option =
            arg[0] == '-' && (arg[1] == '-' || (arg[1] >= 'a' && arg[1] <= 'z') || (arg[1] >= 'A' && arg[1] <= 'Z'));
        // Positional arguments are kept in order in a.pos and are only counted against min and max
        // once all arguments are read, so options may stand anywhere.
        if (!options || !looks_like_option) {
            a.pos.push_back(arg);
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options = false;
            continue;
        }
        if (arg[1] == '-') {
            const char *eq = strchr(arg, '=');
            // The name runs up to an "=", so "--mode=key" is looked up as "--mode" with the value
            // "key".
            size_t name_len = eq ? static_cast<size_t>(eq - arg) : strlen(arg);
            const cli_flag *flag = nullptr;
            for (const cli_flag &f : cli_flags)
                if ((allowed & f.bit) && strlen(f.long_name) == name_len && strncmp(f.long_name, arg, name_len) == 0)
                    flag = &f;
            // An unknown long option is reported with its value, as typed.
            if (!flag) return cli_bad_option(command, arg);
            if (flag->bit == CLI_OPT_MODE) {
                // --mode is the only option with a value: "--mode=key" takes it after the "=",
                // "--mode key" takes the next argument and skips it.
                if (eq)
                    a.mode = eq + 1;
                else if (i + 1 < argc)
                    a.mode = argv[++i];
                else
                    return cli_usage_error(command, "option %s needs a value", flag->long_name);
            } else if (eq) {
                // A flag given a value, such as "--lines=1", is a usage error instead of being
                // ignored.
                return cli_usage_error(command, "option %s takes no value", flag->long_name);
            } else {
                cli_set_flag(a, flag->bit);
            }
            continue;
        }
        // Short options may be grouped (-re); -m takes the next argument.
        for (const char *c = arg + 1; *c; ++c) {
            const cli_flag *flag = nullptr;
            for (const cli_flag &f : cli_flags)
                if ((allowed & f.bit) && f.short_name == *c) flag = &f;
            // An unknown letter in a group is reported with the whole group, such as "-rx".
            if (!flag) return cli_bad_option(command, arg);
            if (flag->bit == CLI_OPT_MODE) {
                // -m must be the last letter of its group and be followed by an argument: "-rm
                // key" works, but "-mr key" and "-mkey" are usage errors.
                if (c[1] || i + 1 >= argc) return cli_usage_error(command, "option -%c needs a value", *c);
                a.mode = argv[++i];
            } else {
                cli_set_flag(a, flag->bit);
            }
        }
    }
    if (a.pos.size() > max) return cli_usage_error(command, "too many arguments");
    if (a.pos.size() < min)
        return cli_usage_error(command, "missing argument: %s",
                               cli_missing_name(cmd ? cmd->args : "", a.pos.size()).c_str());
    // -1 tells the command that a is filled and it should go on.
    return -1;
}

// ---- input -------------------------------------------------------------------

bool cli_is_stdin(const char *file) { return !file || strcmp(file, "-") == 0; }

// The name used in messages; no file and "-" both read "standard input".
const char *cli_input_name(const char *file) { return cli_is_stdin(file) ? "standard input" : file; }

namespace {
// An open input: standard input or a file opened here, so that a failure
// to open names the system's reason.
struct cli_input {
    // f is standard input or a file opened here; owned is set only for the latter, so standard
    // input is never closed.
    FILE *f = nullptr;
    bool owned = false;
    ~cli_input() {
        if (owned) fclose(f);
    }
    bool open(const char *file) {
        if (cli_is_stdin(file)) {
            f = stdin;
            return true;
        }
        f = cli_fopen_read(file);
        // The comma expression reports the error and then yields false.
        if (!f) return cli_error("cannot open file: %s: %s", file, strerror(errno)), false;
        owned = true;
        struct stat st;
        // A directory can open for reading; it is refused here with the system's text for EISDIR
        // rather than failing later on a read.
        if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode))
            return cli_error("cannot open file: %s: %s", file, strerror(EISDIR)), false;
        return true;
    }
    // Clears owned so the destructor does not close the file a second time.
    void close() {
        if (owned) fclose(f);
        owned = false;
    }
    // Standard input never counts as regular here, even when redirected from a file, so it always
    // takes the read-into-memory path.
    bool regular() const {
        struct stat st;
        return f != stdin && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    }
};

constexpr size_t CLI_CHUNK = 65536;

bool cli_read_stream(FILE *f, const char *file, std::string &out) {
    // A regular file is read in one piece of its size and a byte more (to
    // see its end), instead of being grown and copied chunk by chunk.
    size_t step = CLI_CHUNK;
    struct stat st;
    // A 1000-byte file gives a step of 1001: fread returns 1000, which is short of the step, and
    // the loop ends after one read.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) step = static_cast<size_t>(st.st_size) + 1;
    size_t len = 0;
    for (;;) {
        out.resize(len + step);
        size_t n = fread(out.data() + len, 1, step, f);
        len += n;
        // A short read means end of input or a read error; ferror below tells them apart.
        if (n < step) break;
        step = CLI_CHUNK;  // the file grew since
    }
    // Drops the unused part of the last step so that out holds exactly the bytes read.
    out.resize(len);
    if (ferror(f)) return cli_error("cannot read %s: %s", cli_input_name(file), strerror(errno)), false;
    return true;
}

// Reads an open file through once to see whether it holds a NUL byte,
// in a small buffer, so the file is not held twice in memory.
constexpr size_t CLI_SCAN_CHUNK = 16384;

// Stops at the first chunk holding a NUL and leaves the file position wherever the scan stopped;
// the caller rewinds or closes it.
bool cli_scan_nul(FILE *f, const char *file, bool &found) {
    char buf[CLI_SCAN_CHUNK];
    found = false;
    for (size_t n; !found && (n = fread(buf, 1, sizeof buf, f)) > 0;) found = memchr(buf, 0, n) != nullptr;
    if (ferror(f)) return cli_error("cannot read %s: %s", cli_input_name(file), strerror(errno)), false;
    return true;
}

// Reads one line at a time, so memory stays that of the longest line.
struct cli_line_reader {
    // chunk holds the current block of input, with pos..len its unread part; eof is set once a
    // short read shows the stream has nothing more.
    FILE *f;
    char chunk[CLI_CHUNK];
    size_t pos = 0, len = 0;
    bool eof = false;
    // False at the end of the input or on a read error (see failed()).
    bool next(std::string &line) {
        line.clear();
        for (;;) {
            if (pos == len) {
                // A last line without a newline is still returned; an empty remainder ends the
                // input.
                if (eof) return !line.empty();
                len = fread(chunk, 1, sizeof chunk, f);
                pos = 0;
                // With eof set the stream is not read again once it has ended.
                if (len < sizeof chunk) eof = true;
                // No bytes at all: the pending text is returned unless the read failed, in which
                // case next yields false and the caller sees ferror.
                if (len == 0) return !line.empty() && !ferror(f);
            }
            const char *start = chunk + pos;
            const char *nl = static_cast<const char *>(memchr(start, '\n', len - pos));
            size_t take = nl ? static_cast<size_t>(nl - start) : len - pos;
            line.append(start, take);
            // Steps past the newline itself; a \r before it stays in the line.
            pos += take + (nl ? 1 : 0);
            if (nl) return true;
        }
    }
};

// True for an empty string or one of JSON whitespace only, so blank lines in JSON Lines input are
// skipped.
bool cli_blank(const std::string &s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

// Prefixes a parse failure with the input's name.
bool cli_parse_failed(const char *file, bool named) {
    // A named file, or named set for standard input, puts the input's name before the engine's
    // message, as in "standard input: ...".
    if (!cli_is_stdin(file) || named) return cli_error("%s: %s", cli_input_name(file), cli_json_last_error()), false;
    return cli_fail(), false;
}
}  // namespace

bool cli_read(const char *file, std::string &out) {
    cli_input in;
    return in.open(file) && cli_read_stream(in.f, file, out);
}

// A regular file with no NUL byte is handed to the engine by name; anything else, such as a pipe,
// standard input or a file with a NUL, is read into memory, its NULs hidden and the text parsed.
bool cli_load(const char *file, bool named) {
    cli_input in;
    if (!in.open(file)) return false;
    if (in.regular()) {
        bool nul = false;
        if (!cli_scan_nul(in.f, file, nul)) return false;
        if (!nul) {
            // The engine reads the file itself, in place.
            in.close();
            // The file is closed before the engine opens it by path.
            if (cli_json_parse_file(file) != 0) return cli_parse_failed(file, named);
            return true;
        }
        // The NUL scan moved the position; the read must begin at the start.
        rewind(in.f);
    }
    std::string text;
    if (!cli_read_stream(in.f, file, text)) return false;
    // cli_json_parse takes a NUL-terminated text, so a NUL would end it early; 0x01, which JSON
    // allows nowhere, makes the parse fail at that place instead.
    cli_hide_nul(text);
    if (cli_json_parse(text.c_str()) != 0) return cli_parse_failed(file, named);
    return true;
}

void cli_hide_nul(std::string &text) {
    // The memchr keeps the common case without NUL to one scan and no writes.
    if (memchr(text.data(), 0, text.size())) std::replace(text.begin(), text.end(), '\0', '\x01');
}

// Gives the first NUL's 1-based line and column; for "ab\n" then "é" and a NUL, the line is 2 and,
// since é is one character of two bytes, the column is 2.
bool cli_find_nul(const std::string &text, size_t &line, size_t &col) {
    const char *start = text.data(), *end = start + text.size();
    const char *nul = static_cast<const char *>(memchr(start, 0, text.size()));
    if (!nul) return false;
    line = 1;
    const char *line_start = start;
    for (const char *p = start; p < nul; ++p)
        if (*p == '\n') ++line, line_start = p + 1;
    // Columns count characters, as the engine's parse errors do.
    col = 1;
    for (const char *p = line_start; p < nul; ++col) {
        size_t len = cli_utf8_length(p, static_cast<size_t>(end - p));
        // A malformed byte counts as one column, so the walk always moves forward.
        p += len ? len : 1;
    }
    return true;
}

int cli_each_text(const char *file, bool lines, const std::function<int(const std::string &)> &fn) {
    // Without --lines the whole input is one text and fn's status is returned as it is.
    if (!lines) {
        std::string text;
        if (!cli_read(file, text)) return CLI_FAILED;
        cli_hide_nul(text);
        return fn(text);
    }
    cli_input in;
    if (!in.open(file)) return CLI_FAILED;
    // The reader holds a 64 KiB buffer, so it lives in the heap instead of on the stack.
    auto reader = std::make_unique<cli_line_reader>();
    reader->f = in.f;
    std::string line;
    int status = CLI_OK;
    // number counts every line, blank ones too, so messages name the line's real place; the loop
    // also stops once output has failed.
    for (size_t number = 1; reader->next(line) && !cli_output_failed(); ++number) {
        if (cli_blank(line)) continue;
        // Set before fn runs so every message it writes names the line, and cleared after so later
        // messages do not.
        cli_where_file = cli_is_stdin(file) ? nullptr : file;
        cli_where_line = number;
        cli_hide_nul(line);
        // A failing line does not stop the run; only the first failure's status is kept.
        status = cli_worse(status, fn(line));
        cli_where_line = 0;
    }
    // A read error ends the loop like the end of input and is reported here and folded into the
    // status.
    if (ferror(in.f))
        status = cli_worse(status, cli_error("cannot read %s: %s", cli_input_name(file), strerror(errno)));
    return status;
}

int cli_each_document(const char *file, bool lines, const std::function<int()> &fn) {
    // Without --lines the single document is loaded with cli_load, which may let the engine parse
    // a regular file by its path.
    if (!lines) return cli_load(file) ? fn() : CLI_FAILED;
    return cli_each_text(file, true, [&](const std::string &line) {
        // Each line is parsed as a document of its own; a parse failure is reported with the
        // line's prefix and the next line is tried.
        if (cli_json_parse(line.c_str()) != 0) return cli_fail();
        return fn();
    });
}

// ---- output ----------------------------------------------------------------------

static int cli_write_errno = 0;
// Once set it stays set: later writes are dropped and cli_finish reports the error.
static bool cli_write_failed = false;

static void cli_note_write_error() {
    // Keeps the errno of the first failure, or EIO when the failing call left errno at 0.
    if (!cli_write_failed) cli_write_errno = errno ? errno : EIO;
    cli_write_failed = true;
}

bool cli_output_failed() { return cli_write_failed; }

void cli_write(const char *text, size_t n) {
    if (cli_write_failed || n == 0) return;
    // Cleared so that an errno left by earlier calls is not taken as this write's reason.
    errno = 0;
    if (fwrite(text, 1, n, stdout) != n) cli_note_write_error();
}

void cli_puts(const char *text) { cli_write(text, strlen(text)); }

int cli_print(const char *text) {
    cli_puts(text);
    cli_write("\n", 1);
    return CLI_OK;
}

int cli_finish(int status, int error_status) {
    errno = 0;
    // The flush writes what stdout still buffers, so a failure of buffered output is caught here,
    // at the end of the run.
    if (fflush(stdout) != 0 || ferror(stdout)) cli_note_write_error();
    if (!cli_write_failed) return status;
    // The message uses the first failure's errno and error_status is returned, which lets a
    // command such as diff use its own status for a write failure.
    fprintf(stderr, "jsonengine: write error: %s\n", strerror(cli_write_errno));
    return error_status;
}

int cli_print_document() {
    // The path "$" gives the whole document as compact JSON; an empty text is the engine's sign of
    // failure.
    const char *text = cli_json_get("$");
    if (!text[0]) return cli_fail();
    return cli_print(text);
}

void cli_write_json_string(const char *text) {
    static const char hex[] = "0123456789abcdef";
    cli_write("\"", 1);
    const char *run = text;
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        cli_write(run, static_cast<size_t>(p - run));
        run = p + 1;
        char esc[7] = {'\\', 0, 0, 0, 0, 0, 0};
        size_t n = 2;
        switch (c) {
            case '"': esc[1] = '"'; break;
            case '\\': esc[1] = '\\'; break;
            case '\n': esc[1] = 'n'; break;
            case '\t': esc[1] = 't'; break;
            case '\r': esc[1] = 'r'; break;
            case '\b': esc[1] = 'b'; break;
            case '\f': esc[1] = 'f'; break;
            default:
                esc[1] = 'u';
                esc[2] = '0';
                esc[3] = '0';
                esc[4] = hex[c >> 4];
                esc[5] = hex[c & 15];
                n = 6;
        }
        cli_write(esc, n);
    }
    // Writes what follows the last escaped byte.
    cli_puts(run);
    cli_write("\"", 1);
}

static unsigned cli_hex4(const char *p) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = p[i];
        // c | 0x20 lowers a letter, so both cases work: "00E9" and "00e9" both give 0xE9.
        v = v * 16 + static_cast<unsigned>(c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// The engine writes only valid JSON, so escapes are complete here.
std::string cli_raw_text(const char *json) {
    // Anything that is not a string is returned as its JSON text.
    if (json[0] != '"') return json;
    std::string out;
    // The loop ends at the closing quote; an escaped quote is passed over together with its
    // backslash.
    for (const char *p = json + 1; *p && *p != '"'; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned cp = cli_hex4(p + 1);
                p += 4;
                if (cp >= 0xD800 && cp < 0xDC00 && p[1] == '\\' && p[2] == 'u') {
                    unsigned lo = cli_hex4(p + 3);
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        p += 6;
                    }
                }
                // UTF-8 by range: 0xE9 becomes C0 | 3 = C3 and 80 | 0x29 = A9.
                if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x800) {
                    out += static_cast<char>(0xC0 | (cp >> 6));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                } else if (cp < 0x10000) {
                    out += static_cast<char>(0xE0 | (cp >> 12));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    out += static_cast<char>(0xF0 | (cp >> 18));
                    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                }
                break;
            }
            // The remaining escapes stand for the character itself.
            default: out += *p;  // " \ /
        }
    }
    return out;
}

void cli_print_raw(const char *json) {
    // Non-strings are printed as their JSON text.
    if (json[0] != '"') return cli_puts(json);
    std::string out = cli_raw_text(json);
    cli_write(out.data(), out.size());
}

void cli_write_field(const char *text, size_t n) {
    static const char hex[] = "0123456789ABCDEF";  // as the engine writes JSON
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '\\') continue;
        cli_write(text + run, i - run);
        run = i + 1;
        // esc[1] starts as c, so a backslash comes out as two backslashes with no branch of its
        // own.
        char esc[6] = {'\\', static_cast<char>(c), 0, 0, 0, 0};
        size_t len = 2;
        if (c == '\t') {
            esc[1] = 't';
        } else if (c == '\n') {
            esc[1] = 'n';
        } else if (c == '\r') {
            esc[1] = 'r';
        } else if (c != '\\') {
            esc[1] = 'u';
            esc[2] = '0';
            esc[3] = '0';
            esc[4] = hex[c >> 4];
            esc[5] = hex[c & 15];
            len = 6;
        }
        cli_write(esc, len);
    }
    cli_write(text + run, n - run);
}

void cli_write_field(const char *text) { cli_write_field(text, strlen(text)); }
void cli_write_field(const std::string &text) { cli_write_field(text.data(), text.size()); }
