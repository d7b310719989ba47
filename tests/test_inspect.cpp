// Validation, statistics, search, flattening and formatting through the
// public interface, with deep-document robustness and the CLI commands.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <cstring>
#include <string>
#include <vector>

#include "je_test_util.h"
#include "quendral/jsonengine.h"

namespace {

// An ASSERT inside a helper returns only from the helper, so a failed load stops this function,
// not the calling test; the message shows why it failed.
void load(const std::string &text) { ASSERT_EQ(json_parse(text.c_str()), 0) << json_last_error(); }

// ---- validation ------------------------------------------------------------

std::string row(const char *rule, bool ok, const std::string &detail, int line, int col) {
    // One report entry; a passing rule always gets an empty detail whatever was passed, so
    // row("depth", true, "nesting deeper than 512", 0, 0) gives "detail":"".
    return std::string("{\"rule\":\"") + rule + "\",\"ok\":" + (ok ? "true" : "false") + ",\"detail\":\"" +
           (ok ? "" : detail) + "\",\"line\":" + std::to_string(line) + ",\"col\":" + std::to_string(col) + "}";
}

// The report of a text that was read, with the two rules that can fail.
std::string read_report(bool dup_ok, bool depth_ok) {
    return "[" + row("syntax", true, "", 0, 0) + "," + row("root", true, "", 0, 0) + "," +
           row("trailing", true, "", 1, 1) + "," + row("duplicate-keys", dup_ok, "duplicate object key", 0, 0) + "," +
           row("number-range", true, "", 0, 0) + "," + row("depth", depth_ok, "nesting deeper than 512", 0, 0) + "]";
}

// A text that could not be read fails syntax with the parser's detail and position; every other
// rule, trailing included, reports ok at 0,0.
std::string unread_report(const std::string &detail, int line, int col) {
    return "[" + row("syntax", false, detail, line, col) + "," + row("root", true, "", 0, 0) + "," +
           row("trailing", true, "", 0, 0) + "," + row("duplicate-keys", true, "", 0, 0) + "," +
           row("number-range", true, "", 0, 0) + "," + row("depth", true, "", 0, 0) + "]";
}

// {"k0":0,...} with n members named by keys(i).
std::string wide_object(int n, const std::function<std::string(int)> &keys) {
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + keys(i) + "\":" + std::to_string(i);
    return s + "}";
}

struct validate_case {
    const char *name;
    std::string text;
    std::string error;  // "" when valid
    std::string report;
};

TEST(Validate, ReportsAndErrors) {
    // 513 nested empty arrays, one level past the 512 that validation accepts.
    const std::string deep513 = je_nested(513, "[", "]");
    // 300 bytes, past the 255 bytes a duplicate key is cut to in the message.
    const std::string key300(300, 'k');
    std::string key_e200;
    // 200 copies of a two-byte UTF-8 character: 400 bytes, where a cut at 255 would fall inside a
    // character.
    for (int i = 0; i < 200; ++i) key_e200 += "\xC3\xA9";
    // Worked cases: "key cut to whole characters" keeps 254 bytes, since 255 would split a
    // character; "key cut before an escape" stops at 250 because the six-character NUL escape
    // would end at 256; in "first duplicate in a large object" z30 and z60 both repeat, and z30 is
    // named because its first member, 30, comes first; "earliest repeated key" names w7, first
    // seen at member 7, although w2000 repeats earlier in the text.
    const validate_case cases[] = {
        {"valid", "{\"a\":[1,2.5,\"x\",null,true]}", "", read_report(true, true)},
        {"whitespace after the value", " \t[1]\r\n ", "", read_report(true, true)},
        {"scalar root", "42", "", read_report(true, true)},
        {"empty text", "", "invalid JSON: input length is 0 (line 1 col 1)", unread_report("input length is 0", 1, 1)},
        {"content after the value", "{\"a\":1}x", "invalid JSON: unexpected content after document (line 1 col 8)",
         unread_report("unexpected content after document", 1, 8)},
        {"trailing comma on line 2", "[1,\n  2,]", "invalid JSON: trailing comma is not allowed (line 2 col 4)",
         unread_report("trailing comma is not allowed", 2, 4)},
        {"NaN at position 0", "NaN", "invalid JSON: unexpected character, expected a JSON value (line 1 col 1)",
         unread_report("unexpected character, expected a JSON value", 1, 1)},
        {"number beyond a double", "[1e999]", "invalid JSON: number is infinity when parsed as double (line 1 col 2)",
         unread_report("number is infinity when parsed as double", 1, 2)},
        {"duplicate", "{\"a\":1,\"a\":2}", "duplicate key: a", read_report(false, true)},
        {"parent key tested before its value", "{\"x\":{\"y\":1,\"y\":2},\"x\":3}", "duplicate key: x",
         read_report(false, true)},
        {"child found before a later parent duplicate", "{\"x\":{\"y\":1,\"y\":2},\"z\":3,\"z\":4}", "duplicate key: y",
         read_report(false, true)},
        {"first key in member order", "{\"a\":1,\"b\":2,\"b\":3,\"a\":4}", "duplicate key: a",
         read_report(false, true)},
        {"equal keys in different objects", "[{\"k\":1},{\"k\":2},{\"o\":{\"k\":3}}]", "", read_report(true, true)},
        // Keys compare by length and bytes; a NUL byte is shown as its escape.
        {"keys equal up to a NUL differ", "{\"a\\u0000b\":1,\"a\\u0000c\":2}", "", read_report(true, true)},
        {"key and its NUL-extended form differ", "{\"a\":1,\"a\\u0000\":2}", "", read_report(true, true)},
        {"key holding a NUL shown with the escape", "{\"a\\u0000c\":1,\"a\\u0000b\":0,\"a\\u0000c\":2}",
         "duplicate key: a\\u0000c", read_report(false, true)},
        {"NUL keys of a large object",
         wide_object(40,
                     [](int i) { return i == 0 ? std::string("n") : "n\\u0000" + std::to_string(i == 39 ? 1 : i); }),
         "duplicate key: n\\u00001", read_report(false, true)},
        {"long duplicate key cut to 255", "{\"" + key300 + "\":1,\"" + key300 + "\":2}",
         "duplicate key: " + key300.substr(0, 255), read_report(false, true)},
        {"key cut before an escape that does not fit",
         "{\"" + key300.substr(0, 250) + "\\u0000z\":1,\"" + key300.substr(0, 250) + "\\u0000z\":2}",
         "duplicate key: " + key300.substr(0, 250), read_report(false, true)},
        {"key cut to whole characters", "{\"" + key_e200 + "\":1,\"" + key_e200 + "\":2}",
         "duplicate key: " + key_e200.substr(0, 254), read_report(false, true)},
        {"first duplicate in a large object",
         wide_object(100, [](int i) { return "z" + std::to_string(i == 99   ? 60
                                                                  : i == 98 ? 30
                                                                            : i); }),
         "duplicate key: z30", read_report(false, true)},
        {"511 members checked", wide_object(511, [](int i) { return "k" + std::to_string(i == 510 ? 0 : i); }),
         "duplicate key: k0", read_report(false, true)},
        {"512 members checked", wide_object(512, [](int i) { return "k" + std::to_string(i == 511 ? 0 : i); }),
         "duplicate key: k0", read_report(false, true)},
        {"600 members and a second k5", wide_object(601, [](int i) { return "k" + std::to_string(i == 600 ? 5 : i); }),
         "duplicate key: k5", read_report(false, true)},
        {"100000 members, the first repeated last",
         wide_object(100000, [](int i) { return "m" + std::to_string(i == 99999 ? 0 : i); }), "duplicate key: m0",
         read_report(false, true)},
        {"100000 distinct members", wide_object(100000, [](int i) { return "m" + std::to_string(i); }), "",
         read_report(true, true)},
        {"earliest repeated key of a large object, not the earliest repeat",
         wide_object(3000, [](int i) { return "w" + std::to_string(i == 1000   ? 2000
                                                                   : i == 2999 ? 7
                                                                               : i); }),
         "duplicate key: w7", read_report(false, true)},
        {"duplicate in a large nested object after a wide sibling",
         "[" + wide_object(700, [](int i) { return "s" + std::to_string(i); }) + "," +
             wide_object(700, [](int i) { return "t" + std::to_string(i == 699 ? 3 : i); }) + "]",
         "duplicate key: t3", read_report(false, true)},
        {"512 empty arrays", je_nested(512, "[", "]"), "", read_report(true, true)},
        {"number at level 512", je_nested(511, "[", "]", "1"), "", read_report(true, true)},
        {"number at level 513", je_nested(512, "[", "]", "1"), "nesting exceeds 512 levels", read_report(true, false)},
        {"513 empty arrays", deep513, "nesting exceeds 512 levels", read_report(true, false)},
        {"513 levels of objects", je_nested(512, "{\"a\":", "}", "{}"), "nesting exceeds 512 levels",
         read_report(true, false)},
        {"too deep, then duplicate", "[" + deep513 + ",{\"a\":1,\"a\":2}]", "duplicate key: a",
         read_report(false, false)},
        // Each row tells its own rule; the message names the duplicate first.
        {"too deep after the duplicate", "[{\"a\":1,\"a\":2}," + deep513 + "]", "duplicate key: a",
         read_report(false, false)},
        {"too deep inside a later member", "{\"a\":1,\"a\":2,\"b\":" + je_nested(600, "[", "]") + "}",
         "duplicate key: a", read_report(false, false)},
        {"first duplicate kept while the walk goes on", "[{\"a\":1,\"a\":2},{\"b\":1,\"b\":2}]", "duplicate key: a",
         read_report(false, true)},
    };
    // Depth counts the scalar too: 511 arrays around a number reach level 512 and pass, 512 around
    // one reach 513 and fail, while 512 empty arrays pass. Each case checks the return code, the
    // message and the whole report.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // -1 exactly when the case expects a message.
        EXPECT_EQ(json_validate(c.text.c_str()), c.error.empty() ? 0 : -1);
        EXPECT_EQ(json_last_error(), c.error);
        EXPECT_EQ(json_validate_report_json(), c.report);
    }
}

// The first duplicate key as a member-by-member comparison of every key
// against all others finds it, parents before children and each key before
// its value; "" when there is none.
bool reference_dup(yyjson_val *val, std::string *key) {
    // Arrays are walked element by element, each searched completely before the next.
    if (yyjson_is_arr(val)) {
        for (size_t i = 0; i < yyjson_arr_size(val); ++i)
            if (reference_dup(yyjson_arr_get(val, i), key)) return true;
        return false;
    }
    if (!yyjson_is_obj(val)) return false;
    // Collects the object's keys in member order.
    std::vector<yyjson_val *> keys;
    yyjson_obj_iter it = yyjson_obj_iter_with(val);
    for (yyjson_val *k; (k = yyjson_obj_iter_next(&it));) keys.push_back(k);
    for (size_t i = 0; i < keys.size(); ++i) {
        for (size_t j = 0; j < keys.size(); ++j) {
            // Compares key i with every other key by length and then bytes, so keys holding a NUL
            // compare whole; a key is reported on its first match, before any later key is looked
            // at.
            if (i != j && yyjson_get_len(keys[i]) == yyjson_get_len(keys[j]) &&
                memcmp(yyjson_get_str(keys[i]), yyjson_get_str(keys[j]), yyjson_get_len(keys[i])) == 0) {
                *key = std::string(yyjson_get_str(keys[i]), yyjson_get_len(keys[i]));
                return true;
            }
        }
        // In a yyjson read-only document a member's value is stored right after its key, so
        // keys[i] + 1 is key i's value; it is searched only after key i has met all the others,
        // which puts parents before children and each key before its value.
        if (reference_dup(keys[i] + 1, key)) return true;
    }
    return false;
}

// Objects of every size, with keys from pools small and large (so some
// repeat and some do not), nested in each other, checked against the
// plain comparison above.
TEST(Validate, DuplicatesMatchPlainComparison) {
    // A fixed seed makes every run build the same 200 documents.
    uint64_t seed = 12345;
    // One step of a 64-bit linear congruential generator; the bits above the 33rd are reduced into
    // [0, bound).
    auto next = [&seed](uint64_t bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % bound;
    };
    std::function<std::string(int)> object = [&](int depth) {
        // One object in four gets up to 1999 members, the rest up to 39.
        size_t n = next(4) == 0 ? next(2000) : next(40);
        // One object in four draws its keys from only n/2+1 numbers, so with 3 or more members a
        // repeat is certain; the rest draw from over a billion, where repeats are rare.
        uint64_t pool = next(4) == 0 ? n / 2 + 1 : 1000000007;
        std::string s = "{";
        for (size_t i = 0; i < n; ++i) {
            if (i) s += ",";
            uint64_t k = next(pool);
            // Keys whose number is a multiple of 7 end in an escaped NUL, so the comparison must
            // go past the NUL and the message must show it escaped.
            s += "\"k" + std::to_string(k) + (k % 7 == 0 ? "\\u0000" : "") + "\":";
            // Below depth 2 about one member in 50 holds a nested object, so duplicates also turn
            // up inside children.
            s += depth < 2 && next(50) == 0 ? object(depth + 1) : std::to_string(i);
        }
        return s + "}";
    };
    int with_dup = 0;
    for (int round = 0; round < 200; ++round) {
        // Two objects in an array, so a duplicate can sit in the second object after a clean first
        // one.
        std::string text = "[" + object(0) + "," + object(0) + "]";
        // The reference reads the text with yyjson and default flags, apart from the library.
        yyjson_doc *doc = yyjson_read(text.data(), text.size(), 0);
        ASSERT_NE(doc, nullptr);
        std::string key, shown;
        bool dup = reference_dup(yyjson_doc_get_root(doc), &key);
        yyjson_doc_free(doc);
        for (char c : key) shown += c ? std::string(1, c) : std::string("\\u0000");
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(json_validate(text.c_str()), dup ? -1 : 0);
        EXPECT_EQ(json_last_error(), dup ? "duplicate key: " + shown : std::string());
        with_dup += dup;
    }
    // Both outcomes were met often.
    EXPECT_GT(with_dup, 40);
    EXPECT_LT(with_dup, 160);
}

TEST(Validate, NullTextAndDocumentUntouched) {
    // The loaded document is what must survive the failed and the passing validations below.
    load("{\"b\":1,\"a\":2}");
    EXPECT_EQ(json_validate(nullptr), -1);
    EXPECT_STREQ(json_last_error(), "null input");
    EXPECT_EQ(json_validate_report_json(),
              "[" + row("syntax", false, "null input", 1, 1) + "," + row("root", true, "", 0, 0) + "," +
                  row("trailing", true, "", 0, 0) + "," + row("duplicate-keys", true, "", 0, 0) + "," +
                  row("number-range", true, "", 0, 0) + "," + row("depth", true, "", 0, 0) + "]");
    EXPECT_EQ(json_validate("[1]"), 0);
    // Validation used its own text: the loaded document still minifies in its original member
    // order.
    EXPECT_STREQ(json_format("minify"), "{\"b\":1,\"a\":2}");
    // The report survives other calls until the next validation.
    std::string report = json_validate_report_json();
    load("[]");
    // A search with a null mode runs as "both"; neither it nor the load touches the stored report.
    json_search(nullptr, "x");
    EXPECT_EQ(json_validate_report_json(), report);
}

// ---- no document, first state (a fresh copy of the shared library) --------

TEST(Inspect, FreshLibraryWithoutDocument) {
    std::string why;
    // Loads a separate copy of the shared library, whose engine has never held a document, unlike
    // the one the rest of this process shares.
    void *lib = je_lib_load(&why);
    ASSERT_NE(lib, nullptr) << why;
    // A missing symbol is a non-fatal failure naming it; the check below stops the test before any
    // null pointer is called.
    auto sym = [&](const char *name) {
        void *p = je_lib_sym(lib, name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    };
    auto last_error = reinterpret_cast<const char *(*)()>(sym("json_last_error"));
    auto validate = reinterpret_cast<int (*)(const char *)>(sym("json_validate"));
    auto report = reinterpret_cast<const char *(*)()>(sym("json_validate_report_json"));
    auto stats = reinterpret_cast<const char *(*)()>(sym("json_stats_json"));
    auto search = reinterpret_cast<int (*)(const char *, const char *)>(sym("json_search"));
    auto search_count = reinterpret_cast<int (*)()>(sym("json_search_count"));
    auto search_field = reinterpret_cast<const char *(*)(int, const char *)>(sym("json_search_field"));
    auto flatten = reinterpret_cast<const char *(*)()>(sym("json_flatten"));
    auto format = reinterpret_cast<const char *(*)(const char *)>(sym("json_format"));
    ASSERT_FALSE(::testing::Test::HasFailure());

    // Before any validation the report is an empty array.
    EXPECT_STREQ(report(), "[]");
    EXPECT_EQ(search_count(), 0);
    // An out-of-range index reads as an empty field.
    EXPECT_STREQ(search_field(0, "path"), "");
    // Statistics and flattening give an empty text and set the no-document message.
    EXPECT_STREQ(stats(), "");
    EXPECT_STREQ(last_error(), "no document loaded");
    EXPECT_STREQ(flatten(), "");
    EXPECT_STREQ(last_error(), "no document loaded");
    // The document test comes before the pattern and the mode.
    EXPECT_EQ(search("bad", ""), -1);
    EXPECT_STREQ(last_error(), "no document loaded");
    EXPECT_STREQ(format("bad"), "");
    EXPECT_STREQ(last_error(), "no document loaded");
    // Validation needs no document.
    EXPECT_EQ(validate("{\"a\":1,\"a\":2}"), -1);
    EXPECT_STREQ(last_error(), "duplicate key: a");
    EXPECT_EQ(report(), read_report(false, true));
}

// ---- statistics ---------------------------------------------------------------

TEST(Stats, Counts) {
    struct stats_case {
        const char *name;
        const char *doc;
        const char *stats;
    };
    const stats_case cases[] = {
        {"scalar root", "42",
         "{\"bytes\":2,\"depth\":1,\"keys\":0,\"numbers\":1,\"strings\":0,\"arrays\":0,\"objects\":0}"},
        {"empty object", "{}",
         "{\"bytes\":2,\"depth\":1,\"keys\":0,\"numbers\":0,\"strings\":0,\"arrays\":0,\"objects\":1}"},
        {"mixed", "{\"a\":[1,\"x\",null,true]}",
         "{\"bytes\":23,\"depth\":3,\"keys\":1,\"numbers\":1,\"strings\":1,\"arrays\":1,\"objects\":1}"},
        {"duplicate keys count twice", "{\"a\":1,\"a\":2}",
         "{\"bytes\":13,\"depth\":2,\"keys\":2,\"numbers\":2,\"strings\":0,\"arrays\":0,\"objects\":1}"},
        {"empty array raises depth", "{\"a\":[]}",
         "{\"bytes\":8,\"depth\":2,\"keys\":1,\"numbers\":0,\"strings\":0,\"arrays\":1,\"objects\":1}"},
        {"minified length, not loaded length", "  [ 1 ,\n\t2.5 , \"\\u00e9\" ,  false ]  ",
         "{\"bytes\":18,\"depth\":2,\"keys\":0,\"numbers\":2,\"strings\":1,\"arrays\":1,\"objects\":0}"},
        {"nested mix", "[{\"a\":{\"b\":[[],{}]},\"c\":\"s\"},[[1]],\"t\",-3]",
         "{\"bytes\":42,\"depth\":5,\"keys\":3,\"numbers\":2,\"strings\":2,\"arrays\":5,\"objects\":3}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.doc);
        EXPECT_STREQ(json_stats_json(), c.stats);
        EXPECT_STREQ(json_last_error(), "");
        // Ties bytes to the minify writer for every case, not only the listed numbers.
        std::string bytes = "\"bytes\":" + std::to_string(strlen(json_format("minify"))) + ",";
        EXPECT_NE(std::string(json_stats_json()).find(bytes), std::string::npos);
    }
}

// ---- search ------------------------------------------------------------------------

struct hit {
    std::string path, key, value;
    // A defaulted comparison, so expected and actual rows compare field by field.
    bool operator==(const hit &) const = default;
};

// Copies the whole search table in row order.
std::vector<hit> hits() {
    std::vector<hit> out;
    for (int i = 0; i < json_search_count(); ++i)
        out.push_back({json_search_field(i, "path"), json_search_field(i, "key"), json_search_field(i, "value")});
    return out;
}

// Lets googletest print a hit readably when two vectors of hits differ.
void PrintTo(const hit &h, std::ostream *os) { *os << "{" << h.path << " | " << h.key << " | " << h.value << "}"; }

TEST(Search, HitRows) {
    struct search_case {
        const char *name;
        const char *doc;
        const char *mode;
        const char *pattern;
        std::vector<hit> hits;
    };
    // A key hit carries the key and the member's value as compact JSON, so a string comes back
    // quoted; a value hit has an empty key and the raw string without quotes. Only strings are
    // searched, matching is case-sensitive and stops at a NUL byte, and paths hold raw keys, so
    // "a.b" looks like nesting.
    const search_case cases[] = {
        {"key hit before value hit",
         "{\"bob\":\"bobby\"}",
         "both",
         "bob",
         {{"$.bob", "bob", "\"bobby\""}, {"$.bob", "", "bobby"}}},
        {"null mode is both",
         "{\"bob\":\"bobby\"}",
         nullptr,
         "bob",
         {{"$.bob", "bob", "\"bobby\""}, {"$.bob", "", "bobby"}}},
        {"key mode", "{\"bob\":\"bobby\"}", "key", "bob", {{"$.bob", "bob", "\"bobby\""}}},
        {"value mode", "{\"bob\":\"bobby\"}", "value", "bob", {{"$.bob", "", "bobby"}}},
        {"root string", "\"needle\"", "value", "eed", {{"$", "", "needle"}}},
        {"numbers are not searched", "{\"n\":123,\"t\":true}", "both", "12", {}},
        {"nested arrays", "[[\"x\"]]", "both", "x", {{"$[0][0]", "", "x"}}},
        {"raw key in the path", "{\"a.b\":\"x\"}", "value", "x", {{"$.a.b", "", "x"}}},
        {"case-sensitive", "{\"abc\":\"abc\"}", "both", "ABC", {}},
        {"key hit carries the whole container",
         "{\"kx\":{\"a\":[1,2.5,\"q\\\"\\n\"],\"b\":{},\"c\":[],\"d\":null,\"e\":\"\\u00e9\"}}",
         "key",
         "kx",
         {{"$.kx", "kx", "{\"a\":[1,2.5,\"q\\\"\\n\"],\"b\":{},\"c\":[],\"d\":null,\"e\":\"\xc3\xa9\"}"}}},
        {"document order, parents first",
         "{\"ab\":{\"ab\":[\"xab\",{\"c\":\"ab\"}]},\"z\":\"ab\"}",
         "both",
         "ab",
         {{"$.ab", "ab", "{\"ab\":[\"xab\",{\"c\":\"ab\"}]}"},
          {"$.ab.ab", "ab", "[\"xab\",{\"c\":\"ab\"}]"},
          {"$.ab.ab[0]", "", "xab"},
          {"$.ab.ab[1].c", "", "ab"},
          {"$.z", "", "ab"}}},
        {"text up to a NUL",
         "{\"a\\u0000needle\":\"b\\u0000needle\",\"n\":\"needle\\u0000\"}",
         "both",
         "needle",
         {{"$.n", "", "needle"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.doc);
        EXPECT_EQ(json_search(c.mode, c.pattern), 0);
        EXPECT_STREQ(json_last_error(), "");
        EXPECT_EQ(hits(), c.hits);
    }
}

TEST(Search, ErrorsInOrder) {
    load("{\"abc\":\"abc\"}");
    struct error_case {
        const char *name;
        const char *mode;
        const char *pattern;
        const char *error;
    };
    // The pattern is checked before the mode, modes must match exactly, and an empty mode shows as
    // nothing between "mode:" and the hint.
    const error_case cases[] = {
        {"null pattern", "both", nullptr, "empty search pattern"},
        {"empty pattern before a bad mode", "Key", "", "empty search pattern"},
        {"mode matched exactly", "Key", "a", "unknown search mode: Key (use key|value|both)"},
        {"empty mode", "", "a", "unknown search mode:  (use key|value|both)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the table first so a failed search can be seen to empty it.
        ASSERT_EQ(json_search("both", "abc"), 0);
        ASSERT_EQ(json_search_count(), 2);
        EXPECT_EQ(json_search(c.mode, c.pattern), -1);
        EXPECT_STREQ(json_last_error(), c.error);
        EXPECT_EQ(json_search_count(), 0);
    }
}

TEST(Search, FieldAccess) {
    load("{\"abc\":\"abc\"}");
    ASSERT_EQ(json_search("both", "b"), 0);
    ASSERT_EQ(json_search_count(), 2);
    // With two rows, -1 and 2 are both out of range and give "" for every field.
    for (int index : {-1, 2})
        for (const char *field : {"path", "key", "value"}) EXPECT_STREQ(json_search_field(index, field), "") << index;
    // Field names match exactly: another case or a null name gives "".
    EXPECT_STREQ(json_search_field(0, "Path"), "");
    EXPECT_STREQ(json_search_field(0, nullptr), "");
    // The table stays through loading, formatting and flattening.
    load("[1]");
    json_format("sorted");
    json_flatten();
    json_stats_json();
    EXPECT_EQ(hits(), (std::vector<hit>{{"$.abc", "abc", "\"abc\""}, {"$.abc", "", "abc"}}));
}

TEST(Search, CutsAndCapacity) {
    // A 600-byte key and a 5000-byte string: the key field is cut to 511 bytes, the path and value
    // fields to 4095.
    const std::string long_key(600, 'k'), long_str(5000, 's');
    load("{\"" + long_key + "\":\"" + long_str + "\"}");
    ASSERT_EQ(json_search("both", "k"), 0);
    ASSERT_EQ(json_search_count(), 1);
    EXPECT_EQ(json_search_field(0, "key"), long_key.substr(0, 511));
    EXPECT_EQ(json_search_field(0, "path"), ("$." + long_key).substr(0, 4095));
    // A key hit's value is JSON text, so its 4095 bytes include the opening quote.
    EXPECT_EQ(json_search_field(0, "value"), ("\"" + long_str).substr(0, 4095));
    ASSERT_EQ(json_search("value", "s"), 0);
    // A value hit's value is the raw string, so all 4095 bytes are string content.
    EXPECT_EQ(json_search_field(0, "value"), long_str.substr(0, 4095));

    // A key hit on a large container keeps the first 4095 bytes of its
    // compact text, whatever the values inside.
    std::string big = "{\"hit\":[";
    for (int i = 0; i < 600; ++i)
        big += (i ? "," : "") + std::string("{\"r\":") + std::to_string(i) + ".25,\"s\":\"\\u00e9\\t\",\"n\":[-" +
               std::to_string(i) + ",true,null,{}]}";
    load(big + "]}");
    // json_get gives the compact text that the key hit's value must start with.
    std::string whole = json_get("$.hit");
    ASSERT_GT(whole.size(), 4095u);
    ASSERT_EQ(json_search("key", "hit"), 0);
    EXPECT_EQ(json_search_field(0, "value"), whole.substr(0, 4095));

    // Four hits per object; the 10000th is a string value directly followed
    // by a matching key, and nothing past the table is recorded.
    std::string many = "[\"x\",\"x\"";
    // Worked count: the two root strings are hits 1 and 2; each object gives four, key x, its
    // value, key xx and its value; $[2] to $[2500] bring the total to 2 + 4*2499 = 9998, so
    // $[2501] gives hit 9999 (key x) and hit 10000 (its value), and its key xx is not recorded.
    for (int i = 0; i < 2600; ++i) many += ",{\"x\":\"x\",\"xx\":\"x\"}";
    load(many + "]");
    ASSERT_EQ(json_search("both", "x"), 0);
    EXPECT_EQ(json_search_count(), 10000);
    EXPECT_EQ(hits().back(), (hit{"$[2501].x", "", "x"}));
}

// A field cut inside a UTF-8 character keeps the whole characters before
// it; a cut between characters keeps the field's full width.
TEST(Search, CutsEndOnWholeCharacters) {
    std::string e2100, e3000;
    for (int i = 0; i < 2100; ++i) e2100 += "\xC3\xA9";
    for (int i = 0; i < 3000; ++i) e3000 += "\xC3\xA9";
    // A 4200-byte key and a 6000-byte value, both made of two-byte characters.
    load("{\"" + e2100 + "\":\"" + e3000 + "\"}");
    ASSERT_EQ(json_search("key", "\xC3\xA9"), 0);
    ASSERT_EQ(json_search_count(), 1);
    // "$." plus 4093 key bytes would end inside a character, so the path keeps 4094 bytes.
    EXPECT_EQ(json_search_field(0, "path"), ("$." + e2100).substr(0, 4094));
    // 511 bytes would split a character; 510 keep 255 whole ones.
    EXPECT_EQ(json_search_field(0, "key"), e2100.substr(0, 510));
    // The opening quote plus 4094 value bytes ends on a character boundary, so all 4095 bytes
    // stay.
    EXPECT_EQ(json_search_field(0, "value"), ("\"" + e3000).substr(0, 4095));
    ASSERT_EQ(json_search("value", "\xC3\xA9"), 0);
    ASSERT_EQ(json_search_count(), 1);
    EXPECT_EQ(json_search_field(0, "path"), ("$." + e2100).substr(0, 4094));
    // Without the quote, 4095 bytes would split a character, so 4094 stay.
    EXPECT_EQ(json_search_field(0, "value"), e3000.substr(0, 4094));

    std::string euros = "a";
    for (int i = 0; i < 1500; ++i) euros += "\xE2\x82\xAC";
    // Each value starts with one extra "a" byte, moving where the cuts fall; the second value uses
    // three-byte characters.
    load("{\"k\":\"a" + e3000 + "\",\"t\":\"" + euros + "\"}");
    ASSERT_EQ(json_search("key", "k"), 0);
    // The quote and "a" take 2 bytes; 4093 more would split a character, so the field keeps 4094.
    EXPECT_EQ(json_search_field(0, "value"), ("\"a" + e3000).substr(0, 4094));
    ASSERT_EQ(json_search("value", "\xE2\x82\xAC"), 0);
    // "a" plus 4094 bytes of three-byte characters would end two bytes into one (4094 = 3*1364 +
    // 2), so 1 + 3*1364 = 4093 bytes stay.
    EXPECT_EQ(json_search_field(0, "value"), euros.substr(0, 4093));
}

// ---- flattening -------------------------------------------------------------------------

TEST(Flatten, Texts) {
    struct flatten_case {
        const char *name;
        const char *doc;
        const char *flat;
    };
    // Paths drop the "$" and join keys with dots and indexes in brackets; empty containers give no
    // pair, and with no leaf anywhere the whole root becomes one "$" pair; an empty key adds no
    // segment at the root but leaves a trailing dot below it; a key stops at its first NUL;
    // numbers are kept as written, so -0.0 and 1e300 survive.
    const flatten_case cases[] = {
        {"nested", "{\"a\":{\"b\":1,\"c\":[true,null]},\"d\":\"x\"}",
         "{\"a.b\":1,\"a.c[0]\":true,\"a.c[1]\":null,\"d\":\"x\"}"},
        {"array root", "[1,{\"k\":2}]", "{\"[0]\":1,\"[1].k\":2}"},
        {"scalar root", "5", "{\"$\":5}"},
        {"empty object root", "{}", "{\"$\":{}}"},
        {"no leaf anywhere", "{\"a\":[]}", "{\"$\":{\"a\":[]}}"},
        {"empty containers vanish", "{\"a\":[],\"b\":1}", "{\"b\":1}"},
        {"nested arrays", "[[1],[[2]]]", "{\"[0][0]\":1,\"[1][0][0]\":2}"},
        {"dotted key reads like nesting", "{\"a.b\":1}", "{\"a.b\":1}"},
        {"duplicate keys give duplicate pairs", "{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}"},
        {"empty key at the root", "{\"\":{\"a\":1}}", "{\"a\":1}"},
        {"empty key below the root", "{\"a\":{\"\":1}}", "{\"a.\":1}"},
        {"key escaping", "{\"q\\\"b\\\\s\\nt\\u001f/\\u00e9\":1}", "{\"q\\\"b\\\\s\\u000at\\u001f/\xc3\xa9\":1}"},
        {"string leaves keep their escaping", "{\"s\":\"a\\\"b\\u0000\"}", "{\"s\":\"a\\\"b\\u0000\"}"},
        {"key cut at a NUL", "{\"a\\u0000b\":1}", "{\"a\":1}"},
        {"numbers as written", "[0,-1,18446744073709551615,-9223372036854775808,1.5,-0.0,1e300,2.5e-7]",
         "{\"[0]\":0,\"[1]\":-1,\"[2]\":18446744073709551615,\"[3]\":-9223372036854775808,\"[4]\":1.5,\"[5]\":-0.0,"
         "\"[6]\":1e300,\"[7]\":2.5e-7}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.doc);
        EXPECT_STREQ(json_flatten(), c.flat);
        EXPECT_STREQ(json_last_error(), "");
    }
}

TEST(Flatten, ValuesMatchTheWriter) {
    const char *doc =
        "[0,-1,18446744073709551615,-9223372036854775808,1.5,-0.0,1e300,2.5e-7,0.1,1e-300,5e-324,"
        "1.7976931348623157e308,123456.789,1e21,1e20,-2.5E+10,100.0,3.0e0,true,false,null,\"\",\"a/b\","
        "\"\\u00e9\\n\",\"\\u2028\",\"\\ud83d\\ude00\",\"\\u007f\"]";
    load(doc);
    std::string expect = "{";
    // Each of the 27 elements must flatten to the text json_get returns for it, so flattening and
    // the writer agree on numbers and escapes.
    for (int i = 0; i < 27; ++i) {
        std::string p = "$[" + std::to_string(i) + "]";
        expect += (i ? ",\"[" : "\"[") + std::to_string(i) + "]\":" + json_get(p.c_str());
    }
    EXPECT_EQ(json_flatten(), expect + "}");
}

TEST(Flatten, CutsAndCapacity) {
    const std::string long_key(5000, 'k');
    load("{\"" + long_key + "\":{\"x\":1}}");
    // The path "kkk...k.x" is cut to 4095 bytes, all of them from the key.
    EXPECT_EQ(json_flatten(), "{\"" + long_key.substr(0, 4095) + "\":1}");

    std::string many = "[";
    // 10005 elements, five more than flattening keeps.
    for (int i = 0; i < 10005; ++i) many += (i ? "," : "") + std::to_string(i);
    load(many + "]");
    std::string flat = json_flatten();
    std::string expect = "{";
    for (int i = 0; i < 10000; ++i) expect += (i ? ",\"[" : "\"[") + std::to_string(i) + "]\":" + std::to_string(i);
    // Exactly the first 10000 pairs in order, with the object still closed.
    EXPECT_EQ(flat, expect + "}");
}

// ---- formatting ----------------------------------------------------------------------------

TEST(Format, Layouts) {
    struct format_case {
        const char *name;
        const char *doc;
        const char *mode;
        const char *text;
    };
    // pretty indents by four spaces and a null mode means pretty; sorted orders keys by bytes at
    // every depth, keeps a duplicated key once with its last value, and compares keys holding a
    // NUL whole; minify and pretty keep duplicates; arrays keep their order. In "byte order", "" <
    // "B" < "a" < "aa" < "ab" < "~" (0x7E) < the key whose first byte is 0xC3.
    const format_case cases[] = {
        {"pretty", "{\"a\":[1,{}],\"b\":{\"c\":null}}", "pretty",
         "{\n    \"a\": [\n        1,\n        {}\n    ],\n    \"b\": {\n        \"c\": null\n    }\n}"},
        {"null mode is pretty", "[1,2]", nullptr, "[\n    1,\n    2\n]"},
        {"minify", " { \"b\" : [ 1 , 2 ] , \"a\" : \"\\u00e9/\" } ", "minify", "{\"b\":[1,2],\"a\":\"\xc3\xa9/\"}"},
        {"sorted at every depth", "{\"b\":1,\"a\":{\"d\":1,\"c\":2},\"c\":[{\"z\":1,\"y\":2}]}", "sorted",
         "{\"a\":{\"c\":2,\"d\":1},\"b\":1,\"c\":[{\"y\":2,\"z\":1}]}"},
        {"sorted duplicates: once, last value", "{\"b\":1,\"a\":2,\"b\":3}", "sorted", "{\"a\":2,\"b\":3}"},
        {"sorted duplicates apart", "{\"b\":{\"x\":1},\"a\":2,\"c\":0,\"b\":[3],\"a\":4,\"b\":5}", "sorted",
         "{\"a\":4,\"b\":5,\"c\":0}"},
        {"minify keeps duplicates", "{\"b\":1,\"a\":2,\"b\":3}", "minify", "{\"b\":1,\"a\":2,\"b\":3}"},
        {"pretty keeps duplicates", "{\"b\":1,\"b\":3}", "pretty", "{\n    \"b\": 1,\n    \"b\": 3\n}"},
        {"byte order", "{\"ab\":1,\"\xc3\xa9\":2,\"aa\":3,\"a\":4,\"B\":5,\"\":6,\"~\":7}", "sorted",
         "{\"\":6,\"B\":5,\"a\":4,\"aa\":3,\"ab\":1,\"~\":7,\"\xc3\xa9\":2}"},
        {"keys with NUL kept whole", "{\"a\\u0000b\":1,\"a\":2,\"a\\u0000\":3,\"a\\u0000c\":4}", "sorted",
         "{\"a\":2,\"a\\u0000\":3,\"a\\u0000b\":1,\"a\\u0000c\":4}"},
        {"duplicate keys with NUL", "{\"a\\u0000b\":1,\"a\\u0000b\":2}", "sorted", "{\"a\\u0000b\":2}"},
        {"arrays keep their order", "[3,{\"b\":1,\"a\":2},[2,1]]", "sorted", "[3,{\"a\":2,\"b\":1},[2,1]]"},
        {"scalar root pretty", "\"s\"", "pretty", "\"s\""},
        {"scalar root minify", "-1.5", "minify", "-1.5"},
        {"scalar root sorted", "true", "sorted", "true"},
        {"empty containers sorted", "{\"b\":{},\"a\":[]}", "sorted", "{\"a\":[],\"b\":{}}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.doc);
        EXPECT_STREQ(json_format(c.mode), c.text);
        EXPECT_STREQ(json_last_error(), "");
    }
}

TEST(Format, StableSortOnWideObjects) {
    // 300 members in reverse order with every key twice: the sorted copy
    // has each key once with its second value.
    std::string doc = "{";
    // Keys k299 down to k000, twice over; the first pass has values 0 to 299, the second 1000 to
    // 1299.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 299; i >= 0; --i) {
            // "k%03d" needs 5 bytes with its terminator, well within the 8-byte buffer.
            char key[8];
            snprintf(key, sizeof key, "k%03d", i);
            // A comma precedes every member but the first, when doc is still just "{".
            doc += std::string(doc.size() > 1 ? "," : "") + "\"" + key + "\":" + std::to_string(pass * 1000 + i);
        }
    load(doc + "}");
    std::string expect = "{";
    for (int i = 0; i < 300; ++i) {
        char key[8];
        snprintf(key, sizeof key, "k%03d", i);
        expect += std::string(i ? "," : "") + "\"" + key + "\":" + std::to_string(1000 + i);
    }
    // Sorted keeps one member per key in ascending order, each with the second pass's value, 1000
    // + i.
    EXPECT_EQ(json_format("sorted"), expect + "}");
    // Minify gives the loaded text back with all 600 members.
    EXPECT_EQ(json_format("minify"), doc + "}");
}

TEST(Format, ModesAndDocumentUnchanged) {
    load("{\"b\":1,\"a\":{\"d\":1,\"c\":2}}");
    // Modes match exactly: empty, other letter cases and a trailing space are all refused, and the
    // mode appears verbatim in the message.
    for (const char *mode : {"", "Pretty", "PRETTY", "sorted "}) {
        EXPECT_STREQ(json_format(mode), "") << mode;
        EXPECT_EQ(json_last_error(), std::string("unknown format mode: ") + mode + " (use pretty|minify|sorted)");
    }
    EXPECT_STREQ(json_format("sorted"), "{\"a\":{\"c\":2,\"d\":1},\"b\":1}");
    EXPECT_STREQ(json_format("minify"), "{\"b\":1,\"a\":{\"d\":1,\"c\":2}}");
    // Sorted output leaves the document's own member order as loaded.
    EXPECT_STREQ(json_get("$.a"), "{\"d\":1,\"c\":2}");
}

// The pretty text of nested arrays grows with the square of the depth: one
// that fits the shared buffer is written as the writer gives it, one that
// cannot is refused with the buffer's message.
TEST(Format, DeepPrettyBounds) {
    // At depth d the pretty writer indents the opening and the closing line by 4*d spaces each, so
    // indentation alone is about 4*n*(n-1) bytes: some 31.3 million for 2800 levels and 70.5
    // million for 4200, past the 67108864-byte buffer.
    std::string fits = je_nested(2800, "[", "]", "1");
    load(fits);
    // yyjson's own pretty writer gives the expected text, apart from the library.
    yyjson_doc *doc = yyjson_read(fits.data(), fits.size(), 0);
    ASSERT_NE(doc, nullptr);
    size_t len = 0;
    char *expect = yyjson_write(doc, YYJSON_WRITE_PRETTY, &len);
    yyjson_doc_free(doc);
    ASSERT_NE(expect, nullptr);
    // 67108864 bytes is 64 MiB, the size the error message calls 64MB.
    EXPECT_LT(len, 67108864u);
    EXPECT_EQ(std::string(json_format("pretty")), std::string(expect, len));
    free(expect);
    EXPECT_STREQ(json_last_error(), "");

    load(je_nested(4200, "[", "]", "1"));
    EXPECT_STREQ(json_format("pretty"), "");
    EXPECT_STREQ(json_last_error(), "output too large (>64MB)");
}

// ---- deep documents on a small stack ----------------------------------------------------------

TEST(Inspect, MillionLevelsOnSmallStack) {
    // A million nested empty arrays, 2000000 bytes, and a million nested {"a": objects around "x",
    // 5 bytes per level plus 3, giving 6000003.
    const std::string arrays = je_nested(JE_TEST_DEEP, "[", "]");
    const std::string objects = je_nested(JE_TEST_DEEP, "{\"a\":", "}", "\"x\"");
    // Every step runs on a small stack, so none may recurse once per level.
    je_run_small_stack([&] {
        EXPECT_EQ(json_validate(arrays.c_str()), -1);
        EXPECT_STREQ(json_last_error(), "nesting exceeds 512 levels");
        EXPECT_EQ(json_validate_report_json(), read_report(true, false));
        // The duplicate is named first, though the deep member also fails its own rule.
        const std::string dup_then_deep = "{\"a\":1,\"a\":2,\"b\":" + arrays + "}";
        EXPECT_EQ(json_validate(dup_then_deep.c_str()), -1);
        EXPECT_STREQ(json_last_error(), "duplicate key: a");
        EXPECT_EQ(json_validate_report_json(), read_report(false, false));

        ASSERT_EQ(json_parse(arrays.c_str()), 0) << json_last_error();
        EXPECT_STREQ(json_stats_json(),
                     "{\"bytes\":2000000,\"depth\":1000000,\"keys\":0,\"numbers\":0,\"strings\":0,"
                     "\"arrays\":1000000,\"objects\":0}");
        // With no leaf anywhere, the whole root becomes the single "$" pair.
        EXPECT_EQ(json_flatten(), "{\"$\":" + arrays + "}");
        EXPECT_EQ(json_search("both", "x"), 0);
        EXPECT_EQ(json_search_count(), 0);
        EXPECT_EQ(json_format("minify"), arrays);
        EXPECT_EQ(json_format("sorted"), arrays);
        // The pretty text would be far past the output buffer.
        EXPECT_STREQ(json_format("pretty"), "");
        EXPECT_STREQ(json_last_error(), "output too large (>64MB)");

        ASSERT_EQ(json_parse(objects.c_str()), 0) << json_last_error();
        // Depth counts the innermost "x" as level 1000001.
        EXPECT_STREQ(json_stats_json(),
                     "{\"bytes\":6000003,\"depth\":1000001,\"keys\":1000000,\"numbers\":0,"
                     "\"strings\":1,\"arrays\":0,\"objects\":1000000}");
        std::string dotted;
        for (int i = 0; i < 2100; ++i) dotted += ".a";
        // The one leaf's path is a.a.a... with a million segments, cut to 4095 bytes.
        EXPECT_EQ(json_flatten(), "{\"" + dotted.substr(1, 4095) + "\":\"x\"}");
        ASSERT_EQ(json_search("key", "a"), 0);
        // A million keys match, but the table stops at 10000 rows.
        ASSERT_EQ(json_search_count(), 10000);
        EXPECT_EQ(json_search_field(0, "path"), std::string("$.a"));
        // The 10000th hit's path has 10000 ".a" steps, 20001 bytes with the "$", cut to 4095.
        EXPECT_EQ(json_search_field(9999, "path"), ("$" + dotted).substr(0, 4095));
        // The first key hit's value is the document without its leading {"a": (5 bytes), cut to
        // 4095 bytes.
        EXPECT_EQ(json_search_field(0, "value"), objects.substr(5, 4095));
        ASSERT_EQ(json_search("value", "x"), 0);
        ASSERT_EQ(json_search_count(), 1);
        EXPECT_EQ(json_search_field(0, "path"), ("$" + dotted).substr(0, 4095));
        EXPECT_EQ(json_format("minify"), objects);
        EXPECT_EQ(json_format("sorted"), objects);
    });
}

// ---- the command-line program ---------------------------------------------------------------

TEST(InspectCli, Commands) {
    struct cli_case {
        const char *name;
        std::string args, input;
        int status;
        std::string out, err;
    };
    // A temporary file lets the cases with a file argument read their document from disk.
    const std::string file = je_temp_file("{\"b\":{\"k\":\"bk\"},\"a\":1}");
    // Exit status 0 on success, 1 when validation finds a fault (the report still goes to stdout),
    // and 2 for a usage error, printed with the usage lines; each output ends with a newline and
    // search prints tab-separated rows.
    const cli_case cases[] = {
        {"validate valid", "validate", "[1]", 0, read_report(true, true) + "\n", ""},
        {"validate invalid", "validate", "{\"a\":1,\"a\":2}", 1, read_report(false, true) + "\n",
         "jsonengine: duplicate key: a\n"},
        {"validate a file", "validate '" + file + "'", "", 0, read_report(true, true) + "\n", ""},
        {"stats", "stats", "{\"a\":[1,\"x\"]}", 0,
         "{\"bytes\":13,\"depth\":3,\"keys\":1,\"numbers\":1,\"strings\":1,\"arrays\":1,\"objects\":1}\n", ""},
        {"search both", "search k '" + file + "'", "", 0, "$.b.k\tk\t\"bk\"\n$.b.k\t\t\"bk\"\n", ""},
        {"search key mode", "search --mode key b", "{\"b\":{\"k\":\"bk\"}}", 0, "$.b\tb\t{\"k\":\"bk\"}\n", ""},
        {"search bad mode", "search --mode keys b", "{}", 2, "",
         "jsonengine: search: unknown mode: keys (use key, value or both)\n"
         "usage: jsonengine search [--mode key|value|both] [-l] PATTERN [FILE]\n"
         "Try 'jsonengine search --help' for more information.\n"},
        {"flatten", "flatten '" + file + "'", "", 0, "{\"b.k\":\"bk\",\"a\":1}\n", ""},
        {"format default", "format", "[1]", 0, "[\n    1\n]\n", ""},
        {"format sorted file", "format sorted '" + file + "'", "", 0, "{\"a\":1,\"b\":{\"k\":\"bk\"}}\n", ""},
        {"format minify", "format minify", " [ 1 , 2 ] ", 0, "[1,2]\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the command-line program with these arguments and this standard input, and returns
        // its status, stdout and stderr.
        je_cli_result r = je_run_cli(c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // Removes the temporary file once every case has run.
    unlink(file.c_str());
}

}  // namespace
