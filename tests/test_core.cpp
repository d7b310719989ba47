// Engine core: the error slot, the shared output buffer, the text builder,
// loading documents from text and files, root types, the value-text parser,
// the JSON parsing corpus and loading a document nested 1,000,000 levels.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "je_test_util.h"
#include "je_tree.h"

// The library's process engine, which the C interface works on.
je_engine &lib = je_lib_engine();

namespace {

// The output buffer's text, or null when it is absent or empty.
const char *bigbuf_text() { return (lib.bigbuf.ptr && lib.bigbuf.ptr[0]) ? lib.bigbuf.ptr : nullptr; }

// The state a freshly loaded library starts in, taken before any test runs.
const std::string initial_error = json_last_error();
// Like initial_error, these namespace-scope values are set when the program starts, before main
// runs any test, so StartsEmpty can check the untouched engine whatever order the tests run in.
const std::string initial_root_type = json_root_type();
// Both conditions must hold: a buffer that was allocated and then emptied still has a nonzero
// capacity and would not count as fresh.
const bool initial_bigbuf_empty = bigbuf_text() == nullptr && lib.bigbuf.cap == 0;

// Drops the engine document so a test can see the "nothing loaded" state
// whatever ran before it in this process.
void unload() { je_doc_replace(lib, nullptr); }

// The whole document as text, copied into a std::string; as the tests show, it comes back empty
// when no document is loaded.
std::string get_all() { return json_get("$"); }

// Concatenates n copies of piece; n = 0 gives an empty string.
std::string repeat_text(const std::string &piece, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += piece;
    return s;
}

// Compares values captured at start-up, not the engine's current state, so earlier tests in this
// process cannot affect it.
TEST(EngineState, StartsEmpty) {
    EXPECT_EQ(initial_error, "");
    EXPECT_EQ(initial_root_type, "");
    EXPECT_TRUE(initial_bigbuf_empty);
}

TEST(EngineState, MessagesAreCutAt1023Bytes) {
    // The message is all ASCII, so the cut at 1023 bytes never falls inside a character.
    std::string long_msg(1500, 'm');
    je_set_error(lib, je_status::internal, long_msg.c_str());
    EXPECT_EQ(std::string(json_last_error()), long_msg.substr(0, 1023));

    // The formatted text "%s!" is 1501 bytes; the cut drops the '!' and 477 'm's, leaving the same
    // 1023 bytes as the plain setter.
    je_set_errorf(lib, je_status::internal, "%s!", long_msg.c_str());
    EXPECT_EQ(std::string(json_last_error()), long_msg.substr(0, 1023));

    // Through the interface: a 1,500-byte path named in a message.
    ASSERT_EQ(json_parse("{}"), 0);
    // The path has no leading '$', so json_get fails. The message prefix is 26 bytes plus 1500
    // path bytes, which the slot cuts to 1023.
    std::string path(1500, 'p');
    // A failed read returns an empty text, not null.
    EXPECT_STREQ(json_get(path.c_str()), "");
    EXPECT_EQ(std::string(json_last_error()), ("path must start with '$': " + path).substr(0, 1023));

    // A null message leaves the slot empty rather than keeping the previous text.
    je_set_error(lib, je_status::internal, nullptr);
    EXPECT_STREQ(json_last_error(), "");
    // The formatted setter takes printf-style conversions, including %zu for a size_t.
    je_set_errorf(lib, je_status::internal, "%d %s %zu", -1, "x", size_t{7});
    EXPECT_STREQ(json_last_error(), "-1 x 7");
}

// A cut that would split a UTF-8 character keeps the whole characters
// before it; a message that fits, or a cut between characters, is kept to
// the byte.
TEST(EngineState, MessageCutsEndOnWholeCharacters) {
    // kept and field_kept are worked by hand from the filler length and the width of each
    // character. For example, with no filler and two-byte characters, character starts fall on
    // even indices. Byte 1022 is then a lead byte, so keeping 1023 bytes would split that
    // character, and only 1022 are kept.
    struct Row {
        const char *name;
        std::string filler;  // ASCII put before the characters
        std::string chars;   // repeated past the limit
        size_t kept;         // bytes kept of the message
        // An 8-byte field holds at most 7 bytes of text plus the terminating NUL, so 7 is the most
        // any row can keep.
        size_t field_kept;   // bytes kept in a field of 8 bytes
    };
    // Worked row: with filler "xx" and three-byte characters, characters start at 2+3k. Index 1022
    // = 2+3·340 begins one, so 1022 bytes are kept. In the field, index 5 = 2+3 begins one that
    // would end past 7 bytes, so 5 are kept.
    const Row rows[] = {
        {"two-byte, lead byte at the limit", "", "\xC3\xA9", 1022, 6},
        {"two-byte, cut between characters", "x", "\xC3\xA9", 1023, 7},
        {"three-byte, two of its bytes at the limit", "x", "\xE2\x82\xAC", 1021, 7},
        {"three-byte, lead byte at the limit", "xx", "\xE2\x82\xAC", 1022, 5},
        {"four-byte, three of its bytes at the limit", "xx", "\xF0\x9F\x98\x80", 1022, 6},
        {"four-byte, cut between characters", "xxx", "\xF0\x9F\x98\x80", 1023, 7},
        {"ASCII", "", "m", 1023, 7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string msg = row.filler;
        while (msg.size() < 1500) msg += row.chars;
        je_set_error(lib, je_status::internal, msg.c_str());
        EXPECT_EQ(std::string(json_last_error()), msg.substr(0, row.kept));
        je_set_errorf(lib, je_status::internal, "%s", msg.c_str());
        EXPECT_EQ(std::string(json_last_error()), msg.substr(0, row.kept));
        // Checks the same trimming rule through je_copy_field with a small destination.
        char field[8];
        // Since this row's text is far longer than 7 bytes, the field is cut the same way the
        // error slot is, but at 7 bytes.
        je_copy_field(field, sizeof field, msg.c_str());
        EXPECT_EQ(std::string(field), msg.substr(0, row.field_kept));
    }
    // A message that fits is not touched, whatever its last bytes.
    je_set_errorf(lib, je_status::internal, "%s", "tail \xC3");
    EXPECT_STREQ(json_last_error(), "tail \xC3");

    // Through the interface: a path of two-byte characters named in a
    // message, cut inside a character at the slot's limit.
    ASSERT_EQ(json_parse("{}"), 0);
    // The path is "$" plus three steps of "." and 200 two-byte characters, 1204 bytes in all.
    // After the 16-byte prefix "path not found: ", the third step's characters start at index 820.
    // Index 1022 = 820 + 2·101 begins a character, so 1022 bytes are kept.
    std::string path = "$";
    for (int i = 0; i < 3; ++i) path += "." + repeat_text("\xC3\xA9", 200);
    EXPECT_STREQ(json_get(path.c_str()), "");
    EXPECT_EQ(std::string(json_last_error()), ("path not found: " + path).substr(0, 1022));
}

TEST(EngineState, AccessorsKeepTheMessageAndWorkingCallsClearIt) {
    ASSERT_EQ(json_parse("{\"a\":1}"), 0);
    // The failed parse sets a message but keeps the earlier {"a":1}, which is why the root type
    // below is still "object".
    ASSERT_EQ(json_parse("{"), -1);
    const std::string msg = json_last_error();
    ASSERT_NE(msg, "");
    // Neither json_root_type nor json_last_error changes the message, so reading the message twice
    // gives the same text.
    EXPECT_STREQ(json_root_type(), "object");
    EXPECT_EQ(json_last_error(), msg);
    EXPECT_EQ(json_last_error(), msg);

    // A successful parse clears the message left by the failed one.
    ASSERT_EQ(json_parse("[]"), 0);
    EXPECT_STREQ(json_last_error(), "");

    // A successful read clears a message too.
    je_set_error(lib, je_status::internal, "stale");
    // The stale message is set directly, and a successful json_get still clears it.
    EXPECT_STREQ(json_get("$"), "[]");
    EXPECT_STREQ(json_last_error(), "");
}

TEST(EngineState, DocumentWithoutRootCountsAsNone) {
    // With no document at all, je_doc_ensure reports false and the root type is empty.
    unload();
    EXPECT_FALSE(je_doc_ensure(lib));
    EXPECT_STREQ(json_root_type(), "");
    // Installs a new mutable document that has no root value; the engine must treat it like no
    // document at all.
    lib.doc = yyjson_mut_doc_new(nullptr);
    EXPECT_FALSE(je_doc_ensure(lib));
    // The root-type query on a rootless document neither sets nor clears the message, so "kept"
    // survives.
    je_set_error(lib, je_status::internal, "kept");
    EXPECT_STREQ(json_root_type(), "");
    EXPECT_STREQ(json_last_error(), "kept");
    // json_get, unlike json_root_type, reports the missing document as an error.
    EXPECT_STREQ(json_get("$"), "");
    EXPECT_STREQ(json_last_error(), "no document loaded");
    // Drops the rootless document so later tests start from the unloaded state.
    unload();
}

TEST(EngineState, InstallingNullDocFails) {
    ASSERT_EQ(json_parse("[1]"), 0);
    // A null document is refused with an internal message, and the previously loaded [1] stays in
    // place.
    EXPECT_FALSE(je_doc_set_from_imut(lib, nullptr));
    EXPECT_STREQ(json_last_error(), "internal: null doc");
    EXPECT_EQ(get_all(), "[1]");
}

// The buffer is process-wide and never shrinks, so the test starts from a
// released buffer and runs the whole capacity sequence in one go.
TEST(OutputBuffer, CapacitiesDoubleFrom64KiBAndRefuseAbove64MiB) {
    // The buffer is released with free, so its block must come from the malloc family. Resetting
    // ptr and cap makes the next request allocate from scratch.
    free(lib.bigbuf.ptr);
    lib.bigbuf = {nullptr, 0};
    EXPECT_EQ(bigbuf_text(), nullptr);

    struct Row {
        const char *name;
        size_t request;
        bool served;
        size_t capacity_after;
    };
    // Capacity starts at 64 KiB and doubles until request + 1 bytes fit, leaving room for a NUL. A
    // request of 65536 therefore needs 65537 and gets 131072. A request of 67108864 needs
    // 67108865, so the capacity doubles up to 134217728. Any request above 64 MiB is refused, and
    // the refusal leaves the capacity unchanged.
    const Row rows[] = {
        {"first small request", 10, true, 65536},
        {"64 KiB needs one byte more", 65536, true, 131072},
        {"smaller request keeps capacity", 100, true, 131072},
        {"exactly the capacity minus one", 131071, true, 131072},
        {"largest accepted request", 67108864, true, 134217728},
        {"one byte past the limit", 67108865, false, 134217728},
        {"huge request does not wrap", SIZE_MAX, false, 134217728},
        {"small request after a refusal", 1, true, 134217728},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the slot first, so a served row's empty message can only mean the request itself
        // set no error.
        je_err_clear(lib);
        // Kept so a refused request can be checked to leave the buffer's block in place.
        char *before = lib.bigbuf.ptr;
        char *p = je_bigbuf_get(lib, row.request);
        if (row.served) {
            ASSERT_NE(p, nullptr);
            // The block handed out is the shared buffer itself, not a separate copy.
            EXPECT_EQ(p, lib.bigbuf.ptr);
            EXPECT_STREQ(json_last_error(), "");
        } else {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(lib.bigbuf.ptr, before);
            EXPECT_STREQ(json_last_error(), "output too large (>64MB)");
        }
        // The capacity never shrinks: a smaller request or a refusal leaves it where the previous
        // row put it.
        EXPECT_EQ(lib.bigbuf.cap, row.capacity_after);
    }
    // Growing keeps the bytes already in the buffer.
    ASSERT_TRUE(je_fill_big(lib, "kept"));
    ASSERT_NE(je_bigbuf_get(lib, 1000), nullptr);
    EXPECT_STREQ(lib.bigbuf.ptr, "kept");

    // Releases the 128 MiB block and leaves the buffer in the released state this test started
    // from.
    free(lib.bigbuf.ptr);
    lib.bigbuf = {nullptr, 0};
}

TEST(OutputBuffer, PtrFillAndPublish) {
    // je_fill_big copies the text into the shared buffer, which bigbuf_text then reads.
    ASSERT_TRUE(je_fill_big(lib, "abc"));
    EXPECT_STREQ(bigbuf_text(), "abc");
    // An empty text counts as absent, so a NUL at the start makes bigbuf_text return null.
    lib.bigbuf.ptr[0] = '\0';
    EXPECT_EQ(bigbuf_text(), nullptr);

    // A null text is refused. An empty text is accepted, but the buffer then reads as empty.
    EXPECT_FALSE(je_fill_big(lib, nullptr));
    ASSERT_TRUE(je_fill_big(lib, ""));
    EXPECT_EQ(bigbuf_text(), nullptr);

    // A malloc'd, NUL-terminated block whose text is 3 bytes long. After je_publish the buffer's
    // pointer is this block, and the test does not free it.
    char *text = static_cast<char *>(malloc(4));
    memcpy(text, "xyz", 4);
    const char *out = je_publish(lib, text, 3);
    EXPECT_EQ(out, lib.bigbuf.ptr);
    EXPECT_STREQ(out, "xyz");
    // Publishing null returns je_empty and leaves the published "xyz" in the buffer.
    EXPECT_EQ(je_publish(lib, nullptr, 0), je_empty);
    EXPECT_STREQ(bigbuf_text(), "xyz");
}

TEST(TextBuilder, InitialCapacity) {
    struct Row {
        const char *name;
        size_t size;
        size_t capacity;
    } rows[] = {{"zero", 0, 64}, {"below the minimum", 10, 64}, {"the minimum", 64, 64}, {"above", 1000, 1000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_buf b;
        je_buf_init(&b, row.size);
        ASSERT_NE(b.text, nullptr);
        EXPECT_EQ(b.capacity, row.capacity);
        EXPECT_EQ(b.length, 0u);
        EXPECT_FALSE(b.failed);
        EXPECT_STREQ(b.text, "");
        je_buf_free(&b);
    }
}

TEST(TextBuilder, Growth) {
    struct Row {
        const char *name;
        size_t init;
        // The two appends are made separately, so the second call is the one that has to grow the
        // capacity.
        size_t first;  // bytes appended first
        size_t second;
        size_t capacity;
    };
    // Capacity doubles until length + 1 fits. For example, 10 + 200 needs 211 bytes, so 64 becomes
    // 128 and then 256. Likewise, 1000 bytes on a start of 64 needs 1001, which takes four
    // doublings to reach 1024.
    const Row rows[] = {
        {"fills to capacity minus one without growing", 0, 63, 0, 64},
        {"63 + 1 doubles once", 0, 63, 1, 128},
        {"10 + 200 doubles twice", 0, 10, 200, 256},
        {"append of 0 bytes", 0, 10, 0, 64},
        {"doubles from a custom start", 100, 99, 1, 200},
        {"one large append", 64, 0, 1000, 1024},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_buf b;
        je_buf_init(&b, row.init);
        std::string want(row.first, 'a');
        want += std::string(row.second, 'b');
        je_buf_append(&b, std::string(row.first, 'a').data(), row.first);
        je_buf_append(&b, std::string(row.second, 'b').data(), row.second);
        EXPECT_EQ(b.capacity, row.capacity);
        EXPECT_EQ(b.length, want.size());
        EXPECT_EQ(std::string(b.text), want);
        EXPECT_FALSE(b.failed);
        je_buf_free(&b);
    }
}

TEST(TextBuilder, AppendKeepsAnyByteAndFormats) {
    je_buf b;
    je_buf_init(&b, 0);
    // The embedded NUL is stored and counted: the length is 3, and a terminating NUL follows at
    // index 3.
    je_buf_append(&b, "a\0b", 3);
    EXPECT_EQ(b.length, 3u);
    EXPECT_EQ(std::string(b.text, b.length + 1), std::string("a\0b\0", 4));

    // Formatting to an empty text adds nothing but keeps the terminator in place.
    je_buf_appendf(&b, "%s", "");
    EXPECT_EQ(b.length, 3u);
    EXPECT_EQ(b.text[3], '\0');

    // "[-5|x|12]" is 9 bytes, bringing the length to 12.
    je_buf_appendf(&b, "[%d|%s|%zu]", -5, "x", size_t{12});
    EXPECT_EQ(std::string(b.text + 3), "[-5|x|12]");

    // 300 more bytes make the length 312, which needs 313 bytes; the capacity doubles from 64 to
    // 128, 256 and then 512.
    std::string big(300, 'z');
    je_buf_appendf(&b, "%s", big.c_str());
    EXPECT_EQ(b.length, 3 + 9 + 300u);
    EXPECT_EQ(b.capacity, 512u);
    EXPECT_EQ(std::string(b.text + 12), big);
    // Freeing leaves a null text with zero length and zero capacity, so appends afterwards find no
    // block and do nothing.
    je_buf_free(&b);
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.capacity, 0u);
    // A released builder has no block: appends are ignored, nothing crashes.
    je_buf_append(&b, "x", 1);
    je_buf_appendf(&b, "x");
    EXPECT_EQ(b.text, nullptr);
}

TEST(TextBuilder, FailedGrowthIsSticky) {
    je_buf b;
    je_buf_init(&b, 0);
    je_buf_append(&b, "keep", 4);
    // No capacity can hold this, so the growth fails before any allocation.
    je_buf_append(&b, "", SIZE_MAX - 10);
    // After the failure, text, length and capacity are exactly as they were before the oversized
    // append.
    EXPECT_TRUE(b.failed);
    EXPECT_STREQ(b.text, "keep");
    EXPECT_EQ(b.length, 4u);
    EXPECT_EQ(b.capacity, 64u);
    // Once failed is set, later appends and formats are ignored even when they would fit.
    je_buf_append(&b, "x", 1);
    je_buf_appendf(&b, "%s", "y");
    EXPECT_STREQ(b.text, "keep");
    je_buf_free(&b);
    // Freeing does not reset the failure flag.
    EXPECT_TRUE(b.failed);
}

// One failing load: the input text and the exact message it must produce.
struct LoadRow {
    const char *name;
    std::string text;
    const char *message;
};

TEST(Loading, ParseFailures) {
    // Messages end with a line and a 1-based column, and the column counts characters, not bytes.
    // In the third-line row, the two-byte character is column 2, its closing quote is column 3,
    // the colon is column 4, the space is column 5, and the x is column 6.
    const LoadRow rows[] = {
        {"empty text", "", "parse error: input length is 0 (line 1 col 1)"},
        {"content after the value", "{} x", "parse error: unexpected content after document (line 1 col 4)"},
        {"trailing comma", "{\"a\":1,}", "parse error: trailing comma is not allowed (line 1 col 7)"},
        {"byte order mark", "\xEF\xBB\xBF{}",
         "parse error: UTF-8 byte order mark (BOM) is not supported (line 1 col 1)"},
        {"unclosed object", "{", "parse error: unexpected end of data (line 1 col 2)"},
        {"third line after a two-byte character", "{\n\"a\": 1,\n\"\xC3\xA9\": x}",
         "parse error: unexpected character, expected a JSON value (line 3 col 6)"},
        {"infinite number", "1e999", "parse error: number is infinity when parsed as double (line 1 col 1)"},
        {"invalid UTF-8", "[\"\xFF\"]", "parse error: invalid UTF-8 encoding in string (line 1 col 3)"},
        {"comment", "[1] // c", "parse error: unexpected content after document (line 1 col 5)"},
        {"NaN literal", "NaN", "parse error: unexpected character, expected a JSON value (line 1 col 1)"},
    };
    for (const LoadRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh {"prev":[1]} so it can check that the failure leaves that
        // document loaded.
        ASSERT_EQ(json_parse("{\"prev\":[1]}"), 0);
        EXPECT_EQ(json_parse(row.text.c_str()), -1);
        EXPECT_STREQ(json_last_error(), row.message);
        EXPECT_STREQ(json_root_type(), "object");
        EXPECT_EQ(get_all(), "{\"prev\":[1]}");
    }
    ASSERT_EQ(json_parse("[0]"), 0);
    // A null text gets its own message rather than a parse error.
    EXPECT_EQ(json_parse(nullptr), -1);
    EXPECT_STREQ(json_last_error(), "null input");
    EXPECT_EQ(get_all(), "[0]");
}

TEST(Loading, FailureBeforeAnyLoadKeepsNoDocument) {
    unload();
    // A failed parse with nothing loaded installs nothing; the engine still reports no document.
    EXPECT_EQ(json_parse("[1,]"), -1);
    EXPECT_STREQ(json_root_type(), "");
    EXPECT_STREQ(json_get("$"), "");
    EXPECT_STREQ(json_last_error(), "no document loaded");
}

// The largest 64-bit unsigned integer and 1e300 are both reported as "number".
TEST(Loading, RootTypes) {
    struct Row {
        const char *text;
        const char *type;
    } rows[] = {
        {"{}", "object"},    {"[1, 2]", "array"}, {"\"s\"", "string"},
        {"1.5", "number"},   {"-3", "number"},    {"18446744073709551615", "number"},
        {"1e300", "number"}, {"true", "bool"},    {"false", "bool"},
        {"null", "null"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_EQ(json_parse(row.text), 0);
        EXPECT_STREQ(json_root_type(), row.type);
        EXPECT_STREQ(json_last_error(), "");
    }
}

TEST(Loading, DuplicateKeysAreKeptInOrder) {
    // The surrounding spaces are accepted, and all three members are written back in order, with
    // the duplicate kept.
    ASSERT_EQ(json_parse(" {\"a\": 1, \"b\": 2, \"a\": 3} "), 0);
    EXPECT_EQ(get_all(), "{\"a\":1,\"b\":2,\"a\":3}");
    // A key lookup returns the first of the duplicates.
    EXPECT_STREQ(json_get("$.a"), "1");
}

// Each file row: the bytes written to a file (or none), the path given.
TEST(Loading, FileFailures) {
    // je_temp_file supplies a unique name. The file it made is removed so a directory can be
    // created under that name.
    std::string dir = je_temp_file("", ".d");
    std::filesystem::remove(je_fs_path(dir));
    ASSERT_TRUE(std::filesystem::create_directory(je_fs_path(dir)));
    std::string empty = je_temp_file("");
    // Sits inside the new directory, which holds no files, so the open fails.
    std::string missing = dir + "/missing.json";
    // A sparse file of 2 GiB costs no disk space and is past the size limit.
    std::string huge = je_temp_file("");
    // Sets the file's size to 2 GiB without writing its contents.
    std::filesystem::resize_file(je_fs_path(huge), 2147483648ULL);
    struct Row {
        const char *name;
        const char *path;
        std::string message;
    };
    // The reader's messages end with the path as given; an empty file passes the open and fails in
    // the parser instead.
    const Row rows[] = {
        {"null path", nullptr, "null path"},
        {"empty path", "", "empty file path"},
        {"missing file", missing.c_str(), "cannot open file: " + missing},
        {"directory", dir.c_str(), "cannot open file: " + dir},
        {"empty file", empty.c_str(), "parse error: input length is 0 (line 1 col 1)"},
        {"file of 2 GiB", huge.c_str(), "tell failed: " + huge},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row reloads ["prev"] so it can check that a failed file load leaves it in place.
        ASSERT_EQ(json_parse("[\"prev\"]"), 0);
        EXPECT_EQ(json_parse_file(row.path), -1);
        EXPECT_EQ(std::string(json_last_error()), row.message);
        EXPECT_EQ(get_all(), "[\"prev\"]");
    }
    // Removes the two files and then the now-empty directory.
    unlink(empty.c_str());
    unlink(huge.c_str());
    std::filesystem::remove(je_fs_path(dir));
}

// File names are UTF-8 on every platform, also outside the ANSI code page
// of Windows; a name that is not UTF-8 names no file there.
TEST(Loading, Utf8FileNames) {
    // The same remove-and-recreate step as in FileFailures, giving a fresh directory under a
    // unique name.
    const std::string dir = je_temp_file("", ".d");
    std::filesystem::remove(je_fs_path(dir));
    ASSERT_TRUE(std::filesystem::create_directory(je_fs_path(dir)));
    struct Row {
        const char *name;
        std::string file;
    } rows[] = {
        {"Latin-1 letters", "d\xC3\xA9j\xC3\xA0.json"},
        {"CJK outside the ANSI code page", "\xE6\x96\x87\xE4\xBB\xB6.json"},
        {"both, and a directory", "\xC3\xA9\xE6\x96\x87/caf\xC3\xA9 \xE6\x96\x87.json"},
        {"a character past U+FFFF", "\xF0\x9F\x93\x84.json"},
    };
    // The third row's file lives in this subdirectory, so the directory must exist before its file
    // is written.
    ASSERT_TRUE(std::filesystem::create_directory(je_fs_path(dir + "/\xC3\xA9\xE6\x96\x87")));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir + "/" + row.file;
        // The file's own name is stored as the value, so reading it back also checks that the name
        // bytes survive as UTF-8 text.
        je_write_file(path, "{\"name\": \"" + row.file + "\"}");
        ASSERT_EQ(json_parse_file(path.c_str()), 0) << json_last_error();
        EXPECT_EQ(get_all(), "{\"name\":\"" + row.file + "\"}");
    }
    ASSERT_EQ(json_parse("[\"prev\"]"), 0);
    // E9 and E0 are Latin-1 bytes, not UTF-8. No file was written under this name, so the load
    // fails and ["prev"] stays.
    const std::string bad = dir + "/d\xE9j\xE0.json";
    EXPECT_EQ(json_parse_file(bad.c_str()), -1);
    EXPECT_EQ(std::string(json_last_error()), "cannot open file: " + bad);
    EXPECT_EQ(get_all(), "[\"prev\"]");
    std::filesystem::remove_all(je_fs_path(dir));
}

TEST(Loading, FilesAreReadWholeUpToTheFirstNul) {
    struct Row {
        const char *name;
        std::string content;
        const char *doc;
    } rows[] = {
        {"text then NUL then other bytes", std::string("{\"a\":[1]}\0garbage{", 18), "{\"a\":[1]}"},
        {"line ends read unchanged", "{\r\n  \"s\": \"x\"\r\n}\r\n", "{\"s\":\"x\"}"},
        {"pretty file", "[\n  1,\n  {\n    \"b\": null\n  }\n]\n", "[1,{\"b\":null}]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = je_temp_file(row.content);
        EXPECT_EQ(json_parse_file(path.c_str()), 0);
        EXPECT_STREQ(json_last_error(), "");
        EXPECT_EQ(get_all(), row.doc);
        unlink(path.c_str());
    }
    // The reader gives the byte count; the block ends with a NUL after it.
    std::string path = je_temp_file(std::string("ab\0c", 4));
    size_t len = 0;
    // The reader reports every byte in the file, including the inner NUL, and adds one more NUL
    // after them.
    char *block = je_read_file(lib, path.c_str(), &len);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::string(block, 5), std::string("ab\0c\0", 5));
    // A block from je_read_file is released with je_block_free.
    je_block_free(block);
    unlink(path.c_str());
}

// Loaded texts and the reader's values live in large blocks: from
// JE_BIG_BLOCK_MIN on they are whole huge pages on Linux, and a resize
// within the same pages keeps the block.
TEST(LargeBlocks, KeepTheirBytesThroughEveryResize) {
    constexpr size_t min = JE_BIG_BLOCK_MIN;
    // 2 MiB, the huge page size the alignment check below uses.
    constexpr size_t page = size_t{2} << 20;
    struct Row {
        const char *name;
        size_t from, to;
    } rows[] = {
        {"small to small", 100, 5000},
        {"small to large", 5000, min},
        {"large, grown within its pages", min, page},
        {"large, grown past its pages", page, page + 1},
        {"large to small", min + 1, 100},
        {"large, shrunk within its pages", page + 10, page + 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto *p = static_cast<unsigned char *>(je_big_alloc(row.from));
        ASSERT_NE(p, nullptr);
        // The byte pattern i·7 wraps at 256, so every position has a known value to compare after
        // the resize.
        for (size_t i = 0; i < row.from; ++i) p[i] = static_cast<unsigned char>(i * 7);
        auto *q = static_cast<unsigned char *>(je_big_realloc(p, row.from, row.to));
        ASSERT_NE(q, nullptr);
        size_t kept = std::min(row.from, row.to);
        size_t differ = 0;
        for (size_t i = 0; i < kept; ++i) differ += q[i] != static_cast<unsigned char>(i * 7);
        EXPECT_EQ(differ, 0u);
        // Writing the last byte of the new size shows that the whole size is usable.
        q[row.to - 1] = 1;  // the whole new size is usable
#if defined(__linux__)
        if (row.to >= min) {
            // Checked only on Linux: any block of at least JE_BIG_BLOCK_MIN starts on a 2 MiB
            // boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % page, 0u);
        }
#endif
        // Blocks from je_big_alloc and je_big_realloc are released with plain free.
        free(q);
    }
    // A null block with size 0 is grown like a fresh allocation.
    void *fresh = je_big_realloc(nullptr, 0, 10);
    EXPECT_NE(fresh, nullptr);
    free(fresh);
}

TEST(Loading, FileParseErrorsHaveLineAndColumn) {
    std::string path = je_temp_file("[\n1,\n\xE2\x82\xAC 2]");
    EXPECT_EQ(json_parse_file(path.c_str()), -1);
    EXPECT_STREQ(json_last_error(), "parse error: unexpected character, expected a JSON value (line 3 col 1)");
    unlink(path.c_str());
}

TEST(ParseVal, Cases) {
    ASSERT_EQ(json_parse("{\"root\":true}"), 0);
    struct Row {
        const char *name;
        const char *text;
        const char *written;  // null: fails
        const char *message;
    } rows[] = {
        {"number with spaces", "  42 \n", "42", nullptr},
        {"container", " {\"a\" : [1, \"\\u00e9\"]} ", "{\"a\":[1,\"\xC3\xA9\"]}", nullptr},
        {"two numbers", "1 2", nullptr, "unexpected content after document"},
        {"empty text", "", nullptr, "input length is 0"},
        {"lone brace", "{", nullptr, "unexpected end of data"},
        {"null text", nullptr, nullptr, "null value"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_set_error(lib, je_status::internal, "untouched");
        // The fault starts with a known message, so a successful parse can be checked to leave it
        // untouched.
        je_fault fault{"not set", je_status::ok};
        // Errors from je_parse_val go only to the fault; the engine's slot keeps "untouched" in
        // every row.
        yyjson_mut_val *v = je_parse_val(je_doc_mut(lib), row.text, fault);
        const char *msg = fault.message;
        EXPECT_STREQ(json_last_error(), "untouched");
        if (row.written) {
            ASSERT_NE(v, nullptr);
            EXPECT_STREQ(msg, "not set");
            size_t len = 0;
            // je_write_val returns a malloc'd text, which is released with free.
            char *text = je_write_val(v, &len);
            EXPECT_STREQ(text, row.written);
            free(text);
        } else {
            EXPECT_EQ(v, nullptr);
            EXPECT_STREQ(msg, row.message);
        }
        // The value is detached: the document is as it was.
        EXPECT_EQ(get_all(), "{\"root\":true}");
    }
}

// Lists the visible entries of dir in sorted order, skipping every name that starts with '.',
// including "." and "..". A directory that cannot be opened gives an empty list.
std::vector<std::string> list_dir(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// y_ files must load, n_ files must fail and keep the previous document,
// i_ files may go either way. Whatever loads must also be writable again.
TEST(Corpus, JsonTestSuite) {
    // An empty result means the data directory is absent, so the test is skipped rather than
    // failed.
    std::string data = je_data_dir();
    if (data.empty()) GTEST_SKIP() << "shared data directory " << JE_DATA_DIR << " is absent";
    std::string dir = data + "/json-test-suite/test_parsing";
    std::vector<std::string> files = list_dir(dir);
    if (files.empty()) GTEST_SKIP() << "no corpus files in " << dir;
    // Loaded before each file, so a failed load can be checked to leave exactly this document in
    // place.
    const std::string sentinel = "[\"sentinel\",{\"k\":0}]";
    size_t counts[3] = {0, 0, 0};
    for (const std::string &name : files) {
        SCOPED_TRACE(name);
        const char kind = name[0];
        // Skips any entry that is not named y_, n_ or i_ followed by more.
        if (name.size() < 2 || name[1] != '_' || (kind != 'y' && kind != 'n' && kind != 'i')) continue;
        ASSERT_EQ(json_parse(sentinel.c_str()), 0);
        const int rc = json_parse_file((dir + "/" + name).c_str());
        const std::string err = json_last_error();
        // Applies to y_ files and to any i_ file that loaded: the load must report no error and
        // the document must write back as non-empty text.
        if (kind == 'y' || rc == 0) {
            EXPECT_EQ(rc, 0) << err;
            EXPECT_EQ(err, "");
            EXPECT_STRNE(json_get("$"), "") << json_last_error();
        }
        if (name == "n_multidigit_number_then_00.json") {
            // The file is 123 and a NUL byte: a text ends at its first NUL,
            // so the engine sees 123 and loads it.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(get_all(), "123");
        } else if (kind == 'n' || rc != 0) {
            EXPECT_EQ(rc, -1);
            // rfind with position 0 returns 0 only when the message starts with the prefix.
            EXPECT_EQ(err.rfind("parse error: ", 0), 0u) << err;
            EXPECT_EQ(get_all(), sentinel);
        }
        // Index 0 counts y_ files, 1 counts n_ files and 2 counts i_ files. Only the first two
        // must be non-zero.
        ++counts[kind == 'y' ? 0 : kind == 'n' ? 1 : 2];
    }
    EXPECT_GT(counts[0], 0u);
    EXPECT_GT(counts[1], 0u);
}

TEST(CoreDepth, MillionLevelDocumentsLoadAndReadBack) {
    struct Row {
        const char *name;
        std::string text;
        const char *type;
    };
    const Row rows[] = {
        {"arrays", je_nested(JE_TEST_DEEP, "[", "]"), "array"},
        {"objects", je_nested(JE_TEST_DEEP, "{\"a\":", "}", "1"), "object"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Loading, reading back and failing on these texts all run inside je_run_small_stack.
        je_run_small_stack([&] {
            ASSERT_EQ(json_parse(row.text.c_str()), 0) << json_last_error();
            EXPECT_STREQ(json_root_type(), row.type);
            std::string all = json_get("$");
            // The sizes are compared first, and the texts are then compared through EXPECT_TRUE,
            // so a failure does not print two million-byte strings.
            EXPECT_EQ(all.size(), row.text.size());
            EXPECT_TRUE(all == row.text);
            // An unterminated deep text fails cleanly and keeps the document.
            std::string open(JE_TEST_DEEP, '[');
            EXPECT_EQ(json_parse(open.c_str()), -1);
            EXPECT_EQ(std::string(json_last_error()).rfind("parse error: unexpected end of data", 0), 0u);
            EXPECT_STREQ(json_root_type(), row.type);
        });
    }
    // The deep array text is also loaded from a file, which goes through the file reader.
    std::string path = je_temp_file(rows[0].text);
    je_run_small_stack([&] {
        EXPECT_EQ(json_parse_file(path.c_str()), 0);
        EXPECT_EQ(std::string(json_get("$")).size(), rows[0].text.size());
    });
    unlink(path.c_str());
}

// Numbers are read and written the same whatever the host's locale: a
// host that switched to one with a decimal comma gets the texts it gets in
// the C locale. Skipped where no such locale is installed.
TEST(Locale, NumbersDoNotFollowTheHostLocale) {
    const char *const doc = "{\"r\":1.5,\"e\":-2.5e-7,\"big\":1e300,\"i\":-42,\"a\":[0.25,3]}";
    // Runs a fixed series of reads, writes, merges, diffs, validations and one failing set. Their
    // outputs are joined with separators into one string, so the two locales can be compared in a
    // single check.
    auto run = [&] {
        std::string out;
        EXPECT_EQ(json_parse(doc), 0) << json_last_error();
        out += json_get("$.r") + std::string("|") + json_format("pretty") + "|" + json_format("sorted") + "|";
        out += json_flatten() + std::string("|") + json_stats_json() + "|";
        EXPECT_EQ(json_set("$.s", "6.75"), 0) << json_last_error();
        EXPECT_EQ(json_merge("{\"m\":0.125}"), 0) << json_last_error();
        out += json_get("$") + std::string("|");
        EXPECT_EQ(json_diff("{\"r\":2.5}"), 0);
        for (int i = 0; i < json_diff_count(); ++i) out += json_diff_field(i, "a") + std::string(",");
        EXPECT_EQ(json_search("value", "x"), 0);
        EXPECT_EQ(json_validate("[1.5,{\"a\":2.5e3}]"), 0);
        out += json_validate_report_json();
        // "$[1.5]" is not a valid path, so the failure message becomes part of the compared output
        // as well.
        EXPECT_EQ(json_set("$[1.5]", "1"), -1);
        out += json_last_error();
        return out;
    };
    const std::string in_c = run();
    const char *comma = nullptr;
    // Tries common names for German and French locales on POSIX and Windows, stopping at the first
    // one setlocale accepts.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "German_Germany.1252", "de-DE"})
        if ((comma = setlocale(LC_ALL, name))) break;
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed";
    const bool decimal_comma = localeconv()->decimal_point[0] == ',';
    const std::string in_comma_locale = run();
    // Restores the C locale before any ASSERT, so a failed check does not leave later tests in the
    // comma locale.
    setlocale(LC_ALL, "C");
    ASSERT_TRUE(decimal_comma);
    EXPECT_EQ(in_comma_locale, in_c);
    // Guards against both runs producing the same wrong text: the C-locale output must contain
    // "1.5".
    EXPECT_NE(in_c.find("1.5"), std::string::npos);
}

}  // namespace
