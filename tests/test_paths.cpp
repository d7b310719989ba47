// Paths: the grammar and its step table, navigation, and reading by path
// through json_get and json_extract (identical in results and messages),
// including the output limit and a path into a 1,000,000-level document.
#include <gtest/gtest.h>

#include <cmath>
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

// Concatenates piece n times, giving an empty string when n is 0; repeat("[1]", 3) gives
// "[1][1][1]". The tests use it to build paths right at the 256-step limit and one step past it.
std::string repeat(const std::string &piece, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += piece;
    return s;
}

// A value read through both exported names: same text, same message.
struct GetResult {
    // Held as a std::string copy because a successful read returns a pointer into the shared
    // output buffer, and the next successful call overwrites that buffer
    // (FailureReturnsTheStaticEmptyTextAndKeepsTheBuffer shows this).
    std::string text;
    // The message json_last_error reports right after the read. A successful read is expected to
    // leave it empty.
    std::string error;
};

// Plants a "stale" internal error before the call, so a read that neither sets nor clears the
// message is caught. The returned text is copied before json_last_error runs, and the result and
// message are taken together. The tests pass both json_get and json_extract through this helper to
// show they agree.
GetResult read_with(const char *(*fn)(const char *), const char *path) {
    je_set_error(lib, je_status::internal, "stale");
    std::string text = fn(path);
    return {text, json_last_error()};
}

// One expected parsed step. In these rows kind 0 is a key step whose key matters and whose index
// is 0. Kind 1 is an index step whose key is empty.
struct StepWant {
    int kind;
    std::string key;
    int64_t index;
};

// A successful parse must leave the error message alone and report each step exactly. Indexes of
// 2147483648 or more, however many digits they have, are clamped to 2147483647 rather than
// rejected. Leading zeros are dropped, and spaces, ']', '$' and quotes after a dot all belong to
// the key.
TEST(PathParse, StepTable) {
    // 511 bytes is the longest key the grammar accepts. The Failures test shows that 512 is
    // refused.
    const std::string key511(511, 'k');
    struct Row {
        const char *name;
        std::string path;
        std::vector<StepWant> steps;
    };
    const Row rows[] = {
        {"root", "$", {}},
        {"keys and indexes", "$.a.b[2][0]", {{0, "a", 0}, {0, "b", 0}, {1, "", 2}, {1, "", 0}}},
        {"space inside a key", "$.a b", {{0, "a b", 0}}},
        {"closing bracket inside a key", "$.a]", {{0, "a]", 0}}},
        {"dollar and quotes as keys", "$.$.\"q\"", {{0, "$", 0}, {0, "\"q\"", 0}}},
        {"UTF-8 key", "$.\xC3\xA9t\xC3\xA9", {{0, "\xC3\xA9t\xC3\xA9", 0}}},
        {"leading zeros", "$[007]", {{1, "", 7}}},
        {"largest index", "$[2147483647]", {{1, "", 2147483647}}},
        {"index one past the clamp", "$[2147483648]", {{1, "", 2147483647}}},
        {"eleven digits", "$[99999999999]", {{1, "", 2147483647}}},
        {"very long digit run", "$[" + std::string(400, '9') + "]", {{1, "", 2147483647}}},
        {"511-byte key", "$." + key511 + "[1]", {{0, key511, 0}, {1, "", 1}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_set_error(lib, je_status::internal, "untouched");
        je_path p;
        ASSERT_TRUE(je_parse_path(lib, p, row.path.c_str()));
        EXPECT_STREQ(json_last_error(), "untouched");
        // p.n is an int32_t, so the expected count is cast before the comparison.
        ASSERT_EQ(p.n, static_cast<int32_t>(row.steps.size()));
        for (size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(p.steps[i].kind, row.steps[i].kind);
            // A step's key is a pointer plus key_len, not a NUL-terminated string, so it is
            // compared through a length-bounded copy.
            EXPECT_EQ(std::string(p.steps[i].key, p.steps[i].key_len), row.steps[i].key);
            EXPECT_EQ(p.steps[i].index, row.steps[i].index);
        }
    }
    je_path p;
    std::string deep = "$" + repeat("[1]", 256);
    ASSERT_TRUE(je_parse_path(lib, p, deep.c_str()));
    EXPECT_EQ(p.n, 256);
    deep = "$" + repeat(".k", 256);
    ASSERT_TRUE(je_parse_path(lib, p, deep.c_str()));
    EXPECT_EQ(p.n, 256);
}

// Every fault the grammar reports, through both reading functions, and
// which one wins when there are several: the first from the left, the step
// limit before the next step.
TEST(PathParse, Failures) {
    // One byte past the longest accepted key.
    const std::string key512(512, 'k');
    // A path that uses the whole 256-step budget. Anything appended to it is a 257th step.
    const std::string steps256 = "$" + repeat("[0]", 256);
    struct Row {
        const char *name;
        const char *path;  // null: a null pointer
        std::string message;
    };
    // These strings live outside the table so the c_str() pointers stored in rows stay valid for
    // the whole loop.
    const std::string long_key_path = "$." + key512;
    const std::string too_deep = steps256 + ".a";
    // The 257th step is malformed, yet the depth message wins. The step limit is therefore checked
    // before the next step is parsed.
    const std::string too_deep_then_fault = steps256 + "x";
    const std::string too_deep_then_long_key = steps256 + "." + key512;
    // The over-long key comes before the later empty key (".."), so its message wins under the
    // first-from-the-left rule.
    const std::string long_key_then_fault = "$." + key512 + "..";
    const Row rows[] = {
        {"null", nullptr, "null path"},
        {"empty", "", "path must start with '$': "},
        {"no dollar", "a.b", "path must start with '$': a.b"},
        {"dollar later", " $", "path must start with '$':  $"},
        {"key step without key before bracket", "$.[0]", "expected key after '.'"},
        {"dot at the end", "$.", "empty path key"},
        {"two dots", "$.a..b", "empty path key"},
        {"512-byte key", long_key_path.c_str(), "path key too long"},
        {"negative index", "$[-1]", "expected array index in path at: -1]"},
        {"space after bracket", "$.a[ 1]", "expected array index in path at:  1]"},
        {"empty brackets", "$[]", "expected array index in path at: ]"},
        {"bracket at the end", "$[", "expected array index in path at: "},
        {"space before closing bracket", "$[12 ]", "expected ']' in path at: 12 ]"},
        {"unclosed index", "$[3", "expected ']' in path at: 3"},
        {"hex index", "$[0x1]", "expected ']' in path at: 0x1]"},
        {"letter after dollar", "$x", "unexpected character in path: 'x'"},
        {"letter after index", "$[0]x", "unexpected character in path: 'x'"},
        {"two dollars", "$$", "unexpected character in path: '$'"},
        {"extra bracket", "$[0]]", "unexpected character in path: ']'"},
        // The offending character whole, or an escape for a byte that starts none.
        {"two-byte character after dollar", "$\xC3\xA9t", "unexpected character in path: '\xC3\xA9'"},
        {"four-byte character after an index", "$[0]\xF0\x9F\x98\x80",
         "unexpected character in path: '\xF0\x9F\x98\x80'"},
        {"lead byte without its continuation", "$\xC3(", "unexpected character in path: '\\xc3'"},
        {"lead byte at the end", "$[1]\xE2\x82", "unexpected character in path: '\\xe2'"},
        {"continuation byte", "$\xA9", "unexpected character in path: '\\xa9'"},
        {"byte that starts nothing", "$\xFF", "unexpected character in path: '\\xff'"},
        {"overlong form", "$\xC0\xAF", "unexpected character in path: '\\xc0'"},
        {"control character", "$\x01", "unexpected character in path: '\x01'"},
        {"257 steps", too_deep.c_str(), "path too deep"},
        {"first fault from the left wins", "$x.[0]", "unexpected character in path: 'x'"},
        {"empty key before a bad index", "$.a..b[-1]", "empty path key"},
        {"bad index before an empty key", "$[a].", "expected array index in path at: a]."},
        {"long key before an empty key", long_key_then_fault.c_str(), "path key too long"},
        {"step limit before a bad 257th step", too_deep_then_fault.c_str(), "path too deep"},
        {"step limit before a long 257th key", too_deep_then_long_key.c_str(), "path too deep"},
    };
    ASSERT_EQ(json_parse("{\"a\":{\"b\":[0]}}"), 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both exported readers must return empty text and the same message for every malformed
        // path.
        for (auto fn : {json_get, json_extract}) {
            GetResult r = read_with(fn, row.path);
            EXPECT_EQ(r.text, "");
            EXPECT_EQ(r.error, row.message);
        }
        je_path p;
        // The parser alone reports the same message as the readers, so the readers add nothing of
        // their own to syntax faults.
        EXPECT_FALSE(je_parse_path(lib, p, row.path));
        EXPECT_EQ(std::string(json_last_error()), row.message);
        EXPECT_STREQ(json_get("$"), "{\"a\":{\"b\":[0]}}");
    }
}

// A 511-byte key reads a value. The second path's last key is 512 bytes ("key511" plus "x"), so it
// is refused as too long even though the document holds that member.
TEST(PathParse, LongestKeyAndDeepestPathReadValues) {
    const std::string key511(511, 'k');
    const std::string doc = "{\"" + key511 + "\":{\"" + key511 + "x\":2}}";
    ASSERT_EQ(json_parse(doc.c_str()), 0);
    EXPECT_STREQ(json_get(("$." + key511).c_str()), ("{\"" + key511 + "x\":2}").c_str());
    EXPECT_STREQ(json_get(("$." + key511 + "." + key511 + "x").c_str()), "");
    EXPECT_STREQ(json_last_error(), "path key too long");

    // 257 nested arrays around 9: 256 "[0]" steps reach the innermost "[9]", and a 257th step
    // fails on the step limit rather than as a miss.
    const std::string arrays = je_nested(257, "[", "]", "9");
    ASSERT_EQ(json_parse(arrays.c_str()), 0);
    EXPECT_STREQ(json_get(("$" + repeat("[0]", 256)).c_str()), "[9]");
    EXPECT_STREQ(json_get(("$" + repeat("[0]", 257)).c_str()), "");
    EXPECT_STREQ(json_last_error(), "path too deep");
}

const char *const doc_text =
    "{\n"
    "  \"name\": \"x\",\n"
    "  \"list\": [10, 20, 30, 40, 50],\n"
    "  \"obj\": {\"a\": 1, \"a\": 2, \"\": 3, \"a b\": 4, \"a]\": 5, \"$\": 6, \"ab\": 7},\n"
    "  \"esc\\u0061ped\": {\"\\u00e9\": \"caf\\u00e9/\\\"\"},\n"
    "  \"nul\": {\"a\\u0000b\": 1},\n"
    "  \"scalars\": [1.5, -0, true, false, null, \"s\", 18446744073709551615, -9223372036854775808, 1e300, -0.0]\n"
    "}";

// Each row is read through both exported names. On failure the text is "" and the message is
// either "path not found: " followed by the path as written, or a syntax message; a syntax fault
// is not reported as a miss. No read may change the document.
TEST(Get, ReadsAndMisses) {
    struct Row {
        const char *name;
        const char *path;
        std::string text;  // "" means failure with message
        std::string message;
    };
    const Row rows[] = {
        {"root is compact", "$",
         "{\"name\":\"x\",\"list\":[10,20,30,40,50],\"obj\":{\"a\":1,\"a\":2,\"\":3,\"a "
         "b\":4,\"a]\":5,\"$\":6,\"ab\":7},"
         "\"escaped\":{\"\xC3\xA9\":\"caf\xC3\xA9/\\\"\"},\"nul\":{\"a\\u0000b\":1},"
         "\"scalars\":[1.5,0,true,false,null,\"s\",18446744073709551615,-9223372036854775808,1e300,-0.0]}",
         ""},
        {"string with quotes", "$.name", "\"x\"", ""},
        {"container", "$.list", "[10,20,30,40,50]", ""},
        {"last element", "$.list[4]", "50", ""},
        {"leading zeros", "$.list[004]", "50", ""},
        {"first duplicate", "$.obj.a", "1", ""},
        {"space in key", "$.obj.a b", "4", ""},
        {"bracket in key", "$.obj.a]", "5", ""},
        {"dollar key", "$.obj.$", "6", ""},
        {"key matched by decoded bytes", "$.escaped.\xC3\xA9", "\"caf\xC3\xA9/\\\"\"", ""},
        {"real", "$.scalars[0]", "1.5", ""},
        {"integer negative zero", "$.scalars[1]", "0", ""},
        {"real negative zero", "$.scalars[9]", "-0.0", ""},
        {"null literal", "$.scalars[4]", "null", ""},
        {"unsigned 64-bit", "$.scalars[6]", "18446744073709551615", ""},
        {"missing key", "$.missing", "", "path not found: $.missing"},
        {"index at the size", "$.list[5]", "", "path not found: $.list[5]"},
        {"clamped index", "$.list[99999999999]", "", "path not found: $.list[99999999999]"},
        {"key is case-sensitive", "$.NAME", "", "path not found: $.NAME"},
        {"key is not a prefix match", "$.obj.a b c", "", "path not found: $.obj.a b c"},
        {"escaped key not matched by its escape", "$.esc\\u0061ped", "", "path not found: $.esc\\u0061ped"},
        {"key with NUL not matched by its head", "$.nul.a", "", "path not found: $.nul.a"},
        {"key step on an array", "$.list.a", "", "path not found: $.list.a"},
        {"index step on an object", "$.obj[0]", "", "path not found: $.obj[0]"},
        {"step on a number", "$.list[0][0]", "", "path not found: $.list[0][0]"},
        {"step on a string", "$.name.x", "", "path not found: $.name.x"},
        {"step on true", "$.scalars[2].x", "", "path not found: $.scalars[2].x"},
        {"step on null", "$.scalars[4][0]", "", "path not found: $.scalars[4][0]"},
        {"syntax fault is not a miss", "$.missing[", "", "expected array index in path at: "},
        {"null path", nullptr, "", "null path"},
    };
    ASSERT_EQ(json_parse(doc_text), 0) << json_last_error();
    const std::string before = json_get("$");
    {
        // Reading the live document gives the bytes a read-only snapshot
        // written with the immutable writer would give.
        je_doc_guard snap(yyjson_mut_doc_imut_copy(je_doc_mut(lib), nullptr));
        // The snapshot is written with no write flags, so byte equality shows json_get writes the
        // live tree compactly and keeps number forms such as -0.0 and 1e300.
        size_t len = 0;
        je_free_guard text(yyjson_val_write_opts(yyjson_doc_get_root(snap.d), 0, nullptr, &len, nullptr));
        EXPECT_EQ(std::string(static_cast<char *>(text.p), len), before);
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both readers run on the same row, and their texts and messages must match each other as
        // well as the expectation.
        GetResult got = read_with(json_get, row.path);
        GetResult ext = read_with(json_extract, row.path);
        EXPECT_EQ(got.text, row.text);
        EXPECT_EQ(got.error, row.message);
        EXPECT_EQ(ext.text, got.text);
        EXPECT_EQ(ext.error, got.error);
        EXPECT_EQ(std::string(json_get("$")), before);
    }
}

TEST(Get, NoDocumentWinsOverABadPath) {
    // Unloads the document by replacing it with null.
    je_doc_replace(lib, nullptr);
    // The cast gives the initializer list a single element type so that a null path can sit beside
    // the string literals. Even for "bad" and null the message is "no document loaded", so the
    // document check runs before the path is parsed.
    for (const char *path : {"$", "bad", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(path ? path : "(null)");
        for (auto fn : {json_get, json_extract}) {
            GetResult r = read_with(fn, path);
            EXPECT_EQ(r.text, "");
            EXPECT_EQ(r.error, "no document loaded");
        }
    }
}

// A successful read returns the engine's output buffer itself. A failed read returns the shared
// je_empty text and leaves the buffer's previous contents in place.
TEST(Get, FailureReturnsTheStaticEmptyTextAndKeepsTheBuffer) {
    ASSERT_EQ(json_parse("[\"kept\"]"), 0);
    const char *ok = json_get("$[0]");
    ASSERT_STREQ(ok, "\"kept\"");
    EXPECT_EQ(ok, lib.bigbuf.ptr);
    const char *bad = json_get("$[1]");
    EXPECT_EQ(bad, je_empty);
    EXPECT_STREQ(bigbuf_text(), "\"kept\"");
    // The next success overwrites the text the host was given.
    json_extract("$");
    // ok still points into the buffer, which now holds the later result. A host must copy the text
    // before making its next call.
    EXPECT_STREQ(ok, "[\"kept\"]");
}

// The mutable tree gets a NaN real appended directly, since parsing never yields one. Reading the
// finite element still works, but any read whose value includes the NaN fails at the writer with
// the internal message.
TEST(Get, WriterFailure) {
    // The reader never makes a non-finite real; the document is built
    // directly so that the writer refuses a value.
    ASSERT_EQ(json_parse("[1]"), 0);
    ASSERT_TRUE(yyjson_mut_arr_append(yyjson_mut_doc_get_root(je_doc_mut(lib)), yyjson_mut_real(je_doc_mut(lib), NAN)));
    EXPECT_STREQ(json_get("$[0]"), "1");
    EXPECT_STREQ(json_get("$[1]"), "");
    EXPECT_STREQ(json_last_error(), "internal: json write failed");
    EXPECT_STREQ(json_extract("$"), "");
    EXPECT_STREQ(json_last_error(), "internal: json write failed");
}

// The longest text the buffer takes is 67,108,863 bytes (its request
// counts the NUL); one byte more is refused, and the old text stays.
TEST(Get, OutputLimit) {
    struct Row {
        const char *name;
        size_t text_len;
        bool served;
    };
    // 67108864 is 64 MiB. Since the buffer request includes the terminating NUL, the longest text
    // it accepts is one byte shorter.
    const Row rows[] = {{"longest text", 67108863, true}, {"one byte more", 67108864, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        {
            // The literal has text_len - 2 'v' bytes plus two quotes, so the written value is
            // exactly text_len bytes (67108861 + 2 = 67108863). The string lives in its own scope
            // so its memory is freed before the read.
            std::string doc = "[\"" + std::string(row.text_len - 2, 'v') + "\"]";
            ASSERT_EQ(json_parse(doc.c_str()), 0);
        }
        // Fills the output buffer with "previous", so a refused read can be shown to leave earlier
        // text in place.
        ASSERT_TRUE(je_fill_big(lib, "previous"));
        const char *text = json_get("$[0]");
        if (row.served) {
            EXPECT_STREQ(json_last_error(), "");
            ASSERT_EQ(text, lib.bigbuf.ptr);
            EXPECT_EQ(strlen(text), row.text_len);
            EXPECT_EQ(text[0], '"');
            EXPECT_EQ(text[row.text_len - 1], '"');
        } else {
            // An over-limit read fails like any other read: it returns je_empty and the
            // output-too-large message, and the buffer keeps its old text.
            EXPECT_EQ(text, je_empty);
            EXPECT_STREQ(json_last_error(), "output too large (>64MB)");
            EXPECT_STREQ(bigbuf_text(), "previous");
        }
    }
    // Replacing the 64 MiB document frees it before the next test runs.
    ASSERT_EQ(json_parse("0"), 0);  // release the large document
}

// Both documents nest JE_TEST_DEEP levels, one as arrays and one as objects under "k". They are
// parsed, read and written inside je_run_small_stack.
TEST(PathsDepth, PathIntoAMillionLevelDocument) {
    const std::string text = je_nested(JE_TEST_DEEP, "[", "]", "7");
    const std::string objs = je_nested(JE_TEST_DEEP, "{\"k\":", "}", "7");
    je_run_small_stack([&] {
        ASSERT_EQ(json_parse(text.c_str()), 0);
        std::string below = json_get(("$" + repeat("[0]", 256)).c_str());
        // Passing 256 levels strips 256 '[' and 256 ']', which removes 512 bytes from the text.
        EXPECT_EQ(below.size(), text.size() - 512);
        EXPECT_TRUE(below == je_nested(JE_TEST_DEEP - 256, "[", "]", "7"));
        // Each array at that depth holds only one element, so "[1]" misses. The message repeats
        // the full path as written.
        EXPECT_STREQ(json_extract(("$" + repeat("[0]", 255) + "[1]").c_str()), "");
        EXPECT_EQ(std::string(json_last_error()), "path not found: $" + repeat("[0]", 255) + "[1]");

        ASSERT_EQ(json_parse(objs.c_str()), 0);
        // 256 key steps on the object nest take the same route as the 256 index steps, and the
        // result is the nest 256 levels shallower.
        below = json_get(("$" + repeat(".k", 256)).c_str());
        EXPECT_TRUE(below == je_nested(JE_TEST_DEEP - 256, "{\"k\":", "}", "7"));
    });
}

}  // namespace
