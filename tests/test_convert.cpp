// Comparison and conversion through the C interface: json_merge, json_diff
// with its row table, json_to_csv and json_from_csv, their failures, the
// public CSV cases, documents nested 1,000,000 levels deep, big CSV texts
// and the merge, diff, to-csv and from-csv commands.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "je_test_util.h"
#include "je_tree.h"
#include "merge_reference.h"

// The library's process engine, which the C interface works on.
je_engine &lib = je_lib_engine();

namespace {

// Drops the engine's document so the calls after it see no document loaded. The failure tables use
// it to stage their "no document" rows.
void unload() { je_doc_replace(lib, nullptr); }

// Reads the whole document back as compact text through the path "$". Tests compare this text as a
// string, so member order and number spelling both count. With no document loaded it reads as "",
// as the failure rows expect.
std::string doc_text() { return json_get("$"); }

// Joins n copies of piece end to end, reserving the full size first so the loop allocates once.
// For example, repeat("[0]", 1365) gives 4095 bytes, and n = 0 gives the empty string.
std::string repeat(const std::string &piece, size_t n) {
    std::string s;
    s.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) s += piece;
    return s;
}

// ---- merge ------------------------------------------------------------------

struct MergeRow {
    // The label SCOPED_TRACE shows when a row fails. doc is parsed first, patch is merged into it,
    // and merged is the exact compact text expected back.
    const char *name;
    std::string doc;
    std::string patch;
    std::string merged;
};

// An object of n members "<prefix>0".."<prefix>n-1" with the member number
// (plus offset) as value, then the extra text (more members) at its end.
std::string numbered(const char *prefix, int n, int offset = 0, const std::string &extra = "") {
    // Example: numbered("k", 3, 10, ",\"z\":0") gives {"k0":10,"k1":11,"k2":12,"z":0}. The extra
    // text carries its own leading comma, which only fits when n is at least 1.
    std::string s = "{";
    for (int i = 0; i < n; ++i) {
        // A comma goes before every member but the first.
        if (i) s += ",";
        s += "\"" + std::string(prefix) + std::to_string(i) + "\":" + std::to_string(i + offset);
    }
    // The extra members land just before the closing brace, after the numbered ones.
    return s + extra + "}";
}

// Each row parses a document, merges a patch into it and checks the exact text. The rows cover
// null values, array and root replacement, member order, duplicate keys on either side, keys
// holding a NUL byte, the empty key, and objects large enough for the key index.
TEST(Merge, Results) {
    // The expected texts spell out the ordering rule: base members keep their places, and
    // patch-only members follow in the patch's order.
    const MergeRow rows[] = {
        {"nested objects merge", R"({"a":1,"b":{"x":1,"y":2}})", R"({"b":{"y":3,"z":4},"c":5})",
         R"({"a":1,"b":{"x":1,"y":3,"z":4},"c":5})"},
        {"null sets, does not remove", R"({"a":1})", R"({"a":null})", R"({"a":null})"},
        {"arrays replace", R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
        {"scalar replaces object", R"({"a":{"x":1}})", R"({"a":5})", R"({"a":5})"},
        {"object replaces scalar", R"({"a":5})", R"({"a":{"x":1}})", R"({"a":{"x":1}})"},
        {"array root takes object patch", "[1,2]", R"({"a":1})", R"({"a":1})"},
        {"object root takes array patch", R"({"a":1})", "[1,2]", "[1,2]"},
        {"object root takes scalar patch", R"({"a":1})", "7", "7"},
        {"base order, then patch-only keys", R"({"b":1,"a":2})", R"({"c":3,"a":4})", R"({"b":1,"a":4,"c":3})"},
        {"base duplicate: first place, last value", R"({"k":1,"x":0,"k":2})", "{}", R"({"k":2,"x":0})"},
        {"patch duplicate of a base key: first patch member counts", R"({"k":1})", R"({"k":2,"k":3})", R"({"k":2})"},
        {"patch-only duplicate: first place, last value", "{}", R"({"k":1,"j":0,"k":2})", R"({"k":2,"j":0})"},
        {"each base duplicate merges with the first patch member", R"({"k":{"a":1},"k":{"b":1}})",
         R"({"k":{"c":1},"k":{"d":1}})", R"({"k":{"b":1,"c":1}})"},
        {"duplicates collapse in merged objects at depth", R"({"o":{"k":1,"k":2}})", R"({"o":{}})", R"({"o":{"k":2}})"},
        {"copied subtrees keep their duplicates", R"({"o":{"k":1,"k":2}})", R"({"p":{"q":3,"q":4}})",
         R"({"o":{"k":1,"k":2},"p":{"q":3,"q":4}})"},
        {"empty patch copies the document", R"({"a":[1,{"b":null}],"s":"x"})", "{}", R"({"a":[1,{"b":null}],"s":"x"})"},
        {"keys with a NUL byte stay whole", "{\"a\\u0000b\":1,\"a\\u0000c\":2}", "{\"a\\u0000c\":3,\"a\":4}",
         "{\"a\\u0000b\":1,\"a\\u0000c\":3,\"a\":4}"},
        {"empty key", R"({"":1})", R"({"":{"x":1}})", R"({"":{"x":1}})"},
        // Big enough for the key index; the result must match the scanning rule.
        {"large objects", numbered("k", 40, 0, R"(,"k3":99,"o":{"p":1})"),
         numbered("n", 30, 100, R"(,"k5":-5,"o":{"q":2},"n0":-1)"),
         [] {
             // Builds the expected large merge in the order the rule gives. First come k0..k39 in
             // base order, where k3 takes the base's later duplicate 99 and k5 takes the patch's
             // -5. Next comes "o" with both inner members, then the patch-only n0..n29.
             std::string s = "{";
             // Every k member is followed by a comma, so the "o" member after the loop needs none
             // before it.
             for (int i = 0; i < 40; ++i)
                 s += "\"k" + std::to_string(i) + "\":" + (i == 3 ? "99" : i == 5 ? "-5" : std::to_string(i)) + ",";
             // The base's {"p":1} and the patch's {"q":2} merge into one object at o's base place.
             s += R"("o":{"p":1,"q":2})";
             // n0 occurs twice in the patch, first as 100 and later as -1. As a patch-only
             // duplicate it keeps its first place but takes the last value, -1. The others are i +
             // 100.
             for (int i = 0; i < 30; ++i)
                 s += ",\"n" + std::to_string(i) + "\":" + (i ? std::to_string(i + 100) : "-1");
             return s + "}";
         }()},
    };
    // Every row starts from a freshly parsed document, so rows do not affect one another.
    for (const MergeRow &row : rows) {
        SCOPED_TRACE(row.name);
        // ASSERT stops the whole test if a document fails to parse, since the rest of the row
        // would be meaningless.
        ASSERT_EQ(json_parse(row.doc.c_str()), 0) << json_last_error();
        // Plants a stale error message, so the empty-message check below proves a successful merge
        // clears the last error.
        je_set_error(lib, je_status::internal, "stale");
        // json_merge returns 0 on success and -1 on failure. On failure the message is streamed
        // into the test output.
        EXPECT_EQ(json_merge(row.patch.c_str()), 0) << json_last_error();
        EXPECT_STREQ(json_last_error(), "");
        // The merge replaces the loaded document, so reading "$" shows the merged result.
        EXPECT_EQ(doc_text(), row.merged);
    }
}

// An edit made after the first merge must survive the second merge. Here $.a.b becomes 0 and stays
// 0 next to the added x, and d stays after the base members.
TEST(Merge, ResultSharesNothingWithTheOldTree) {
    ASSERT_EQ(json_parse(R"({"a":{"b":[1]},"c":"s"})"), 0);
    ASSERT_EQ(json_merge(R"({"d":{"e":2}})"), 0);
    // Replaces the array at $.a.b with the scalar 0 inside the merged document.
    ASSERT_EQ(json_set("$.a.b", "0"), 0);
    // The second patch meets a.b only through its object at "a", which merges with the base, so b
    // keeps the value set above.
    ASSERT_EQ(json_merge(R"({"a":{"x":1}})"), 0);
    EXPECT_EQ(doc_text(), R"({"a":{"b":0,"x":1},"c":"s","d":{"e":2}})");
}

// The document must stay exactly as it was after every failed merge, and the message must match in
// full or by prefix. The rows show that the missing-document check runs before the patch is
// parsed.
TEST(Merge, Failures) {
    struct Row {
        const char *name;
        bool loaded;
        const char *patch;
        std::string message;  // a prefix when prefix_only
        bool prefix_only;
    } rows[] = {
        {"no document", false, "{}", "no document loaded", false},
        {"no document wins over a bad patch", false, "{", "no document loaded", false},
        {"null patch", true, nullptr, "merge target: null value", false},
        {"unfinished object", true, "{", "merge target: ", true},
        {"two values", true, "{} {}", "merge target: ", true},
        {"empty text", true, "", "merge target: ", true},
    };
    // Each row either loads {"keep":[1]} or unloads, so the final check knows what to expect.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.loaded)
            ASSERT_EQ(json_parse(R"({"keep":[1]})"), 0);
        else
            unload();
        // Every failure row returns -1, whether the patch is null, unfinished, trailed by a second
        // value, or empty.
        EXPECT_EQ(json_merge(row.patch), -1);
        std::string msg = json_last_error();
        if (row.prefix_only) {
            // rfind(prefix, 0) == 0 holds only when msg starts with the prefix. The size check
            // then requires a parser detail after "merge target: ".
            EXPECT_EQ(msg.rfind(row.message, 0), 0u) << msg;
            EXPECT_GT(msg.size(), row.message.size()) << msg;
        } else {
            EXPECT_EQ(msg, row.message);
        }
        // A failed merge leaves the loaded document untouched, and with none loaded none appears,
        // so the text reads as "".
        EXPECT_EQ(doc_text(), row.loaded ? R"({"keep":[1]})" : "");
    }
}

// Random JSON texts for comparing the merge with the copying reference:
// keys from a small set (so members meet and repeat, some holding a NUL
// byte), nested objects and arrays, scalars of every kind.
struct json_gen {
    // The whole generator state. Seeding it fixes the sequence, so a failing case repeats from run
    // to run.
    uint64_t s;
    explicit json_gen(uint64_t seed) : s(seed) {}
    // One linear congruential step over 64 bits, then the high bits reduced modulo n. The result
    // lies in [0, n), and n must not be zero.
    uint32_t next(uint32_t n) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(s >> 33) % n;
    }
    // Picks one of eight quoted keys, the count matching next(8). The escapes stay as text here
    // and become a NUL byte or a non-ASCII character when the JSON is read, and the empty key is
    // one of the eight.
    std::string key() {
        static const char *const keys[] = {"a", "b", "c", "", "k", "a\\u0000b", "a\\u0000c", "\\u00e9"};
        return std::string("\"") + keys[next(8)] + "\"";
    }
    // Eleven scalars, matching next(11). They include the largest unsigned 64-bit value, minus
    // zero, a large exponent and both empty and short strings.
    std::string scalar() {
        static const char *const scalars[] = {
            "0", "-1", "18446744073709551615", "2.5", "-0.0", "\"\"", "\"s\"", "true", "false", "null", "1e300"};
        return scalars[next(11)];
    }
    // At depth 0 or below the value is always a scalar. Otherwise pick 0..3 gives a scalar, 4..5
    // an array and 6..9 an object, that is 4, 2 and 4 chances in 10.
    std::string value(int depth) {
        uint32_t pick = depth <= 0 ? 0 : next(10);
        if (pick < 4) return scalar();
        if (pick < 6) {
            std::string a = "[";
            // An array holds 0 to 3 elements, each one level shallower, so nesting stays bounded
            // by the starting depth.
            for (uint32_t i = 0, n = next(4); i < n; ++i) a += (i ? "," : "") + value(depth - 1);
            return a + "]";
        }
        // The object's members are built with depth - 1, which is where objects lose a level.
        return object(depth - 1);
    }
    // Holds 0 to 5 members. With only eight keys to choose from, keys often repeat inside one
    // object, so the duplicate rules get exercised.
    std::string object(int depth) {
        std::string o = "{";
        // object passes its own depth to each member value; value is the one that lowers it when
        // nesting further.
        for (uint32_t i = 0, n = next(6); i < n; ++i) o += (i ? "," : "") + key() + ":" + value(depth);
        return o + "}";
    }
    // Mostly objects; now and then another root, which the patch replaces
    // or which replaces the document.
    std::string root(int depth) { return next(8) ? object(depth) : value(depth); }
};

// Replays 1500 random documents, each taking four random patches in turn. After every merge the
// engine's text must equal the text the copying reference writes, so both sides carry the merged
// state from step to step.
TEST(Merge, MatchesTheCopyingReference) {
    json_gen gen(12);
    for (int round = 0; round < 1500; ++round) {
        // The fixed seed 12 makes every document and patch the same on every run.
        std::string doc = gen.root(4);
        SCOPED_TRACE("document " + doc);
        ASSERT_EQ(json_parse(doc.c_str()), 0) << json_last_error();
        // The same text is read with yyjson and copied into a mutable document that ref owns; that
        // copy is the reference tree. The read document is freed once the copy exists.
        yyjson_doc *read = yyjson_read(doc.data(), doc.size(), 0);
        je_mut_doc_guard ref(yyjson_doc_mut_copy(read, nullptr));
        yyjson_doc_free(read);
        // Several patches in a row: later merges work on merged trees.
        for (int step = 0; step < 4; ++step) {
            std::string patch = gen.root(4);
            SCOPED_TRACE("patch " + patch);
            je_fault fault;
            // The patch is parsed into the reference document's own pool. A null return means it
            // did not parse, and the test stops there.
            yyjson_mut_val *pv = je_parse_val(ref.d, patch.c_str(), fault);
            ASSERT_NE(pv, nullptr);
            // The reference merge builds a new root from the current root and the patch. Setting
            // it as root makes the next step merge into the merged tree.
            yyjson_mut_doc_set_root(ref.d, je_ref_merge_build(ref.d, yyjson_mut_doc_get_root(ref.d), pv));
            // The expected text is written from the reference root, and je_free_guard releases
            // that buffer when the step ends.
            je_free_guard expect(je_write_val(yyjson_mut_doc_get_root(ref.d), nullptr));
            ASSERT_EQ(json_merge(patch.c_str()), 0) << json_last_error();
            // Byte equality also checks member order and number spelling against the reference.
            ASSERT_EQ(doc_text(), static_cast<const char *>(expect.p));
        }
    }
}

// Base and patch are each JE_TEST_DEEP levels of {"a": around an innermost object. The calls run
// inside je_run_small_stack, so parsing, merging and writing must all cope with that depth there.
TEST(Merge, DeepDocumentsOnSmallStack) {
    const std::string base = je_nested(JE_TEST_DEEP, "{\"a\":", "}", R"({"x":1,"s":[[[]]]})");
    const std::string patch = je_nested(JE_TEST_DEEP, "{\"a\":", "}", R"({"x":2,"y":[[{}]]})");
    // At the bottom, x takes the patch's 2, s stays, and y is appended after the base members.
    const std::string merged = je_nested(JE_TEST_DEEP, "{\"a\":", "}", R"({"x":2,"s":[[[]]],"y":[[{}]]})");
    // A deep array in the patch is taken over as one deep copy.
    const std::string arrays = je_nested(JE_TEST_DEEP, "[", "]", "3");
    je_run_small_stack([&] {
        ASSERT_EQ(json_parse(base.c_str()), 0);
        ASSERT_EQ(json_merge(patch.c_str()), 0) << json_last_error();
        // Comparing with EXPECT_TRUE keeps a failure from printing both huge texts.
        EXPECT_TRUE(doc_text() == merged);
        // A patch array at "a" replaces the whole deep merged subtree rather than merging into it.
        ASSERT_EQ(json_merge(("{\"a\":" + arrays + "}").c_str()), 0);
        EXPECT_TRUE(doc_text() == "{\"a\":" + arrays + "}");
    });
}

// ---- diff -----------------------------------------------------------------------

struct DiffRowText {
    // One diff row as text: the path, the type (changed, added or removed), and the texts of sides
    // a and b. A side that is absent reads as "".
    std::string path, type, a, b;
    // Rows count as equal only when all four fields match, which lets EXPECT_EQ compare whole
    // vectors of rows.
    bool operator==(const DiffRowText &o) const { return path == o.path && type == o.type && a == o.a && b == o.b; }
};

// Lets gtest print each row as a tuple when a vector comparison fails.
std::ostream &operator<<(std::ostream &os, const DiffRowText &r) {
    return os << "(" << r.path << ", " << r.type << ", " << r.a << ", " << r.b << ")";
}

// Reads every row of the engine's current diff table through json_diff_field, by index and by the
// four field names.
std::vector<DiffRowText> diff_rows() {
    std::vector<DiffRowText> rows;
    for (int i = 0; i < json_diff_count(); ++i)
        rows.push_back(
            {json_diff_field(i, "path"), json_diff_field(i, "type"), json_diff_field(i, "a"), json_diff_field(i, "b")});
    return rows;
}

struct DiffCase {
    const char *name;
    std::string a;
    std::string b;
    std::vector<DiffRowText> rows;
};

// Each case parses a and diffs it against the text b. It checks the full row list in order, that
// the last error is cleared, and that the document stays a.
TEST(Diff, Rows) {
    const DiffCase cases[] = {
        {"identical", R"({"a":[1,{"b":null}],"s":"x"})", R"({"a":[1,{"b":null}],"s":"x"})", {}},
        {"member order does not matter", R"({"a":1,"b":{"c":2,"d":3}})", R"({"b":{"d":3,"c":2},"a":1})", {}},
        {"scalar roots", "1", "2", {{"$", "changed", "1", "2"}}},
        {"object against array", R"({"a":1})", "[1]", {{"$", "changed", R"({"a":1})", "[1]"}}},
        {"integer against real", R"({"x":1})", R"({"x":1.0})", {{"$.x", "changed", "1", "1.0"}}},
        {"zero against minus zero", "[0.0]", "[-0.0]", {{"$[0]", "changed", "0.0", "-0.0"}}},
        {"equal reals", "[1.5,1e300]", "[1.5,1e300]", {}},
        {"plain and escaped string", R"(["A"])", R"(["\u0041"])", {}},
        {"strings keep their quotes", R"({"s":"x"})", R"({"s":"y"})", {{"$.s", "changed", "\"x\"", "\"y\""}}},
        {"string prefix differs", R"(["ab"])", R"(["abc"])", {{"$[0]", "changed", "\"ab\"", "\"abc\""}}},
        {"booleans and null",
         "[true,false,null]",
         "[false,false,0]",
         {{"$[0]", "changed", "true", "false"}, {"$[2]", "changed", "null", "0"}}},
        {"large unsigned against minus one",
         "[18446744073709551615]",
         "[-1]",
         {{"$[0]", "changed", "18446744073709551615", "-1"}}},
        {"array grows at the front",
         "[1,2]",
         "[0,1,2]",
         {{"$[0]", "changed", "1", "0"}, {"$[1]", "changed", "2", "1"}, {"$[2]", "added", "", "2"}}},
        {"array shrinks", "[1,[2,3],4]", "[1]", {{"$[1]", "removed", "[2,3]", ""}, {"$[2]", "removed", "4", ""}}},
        {"object rows: a's order, then added in b's order",
         R"({"a":1,"b":2})",
         R"({"c":3,"a":5})",
         {{"$.a", "changed", "1", "5"}, {"$.b", "removed", "2", ""}, {"$.c", "added", "", "3"}}},
        {"subtree rows come at the member's place",
         R"({"x":{"p":1,"q":[1]},"y":0})",
         R"({"y":1,"x":{"q":[2],"r":3}})",
         {{"$.x.p", "removed", "1", ""},
          {"$.x.q[0]", "changed", "1", "2"},
          {"$.x.r", "added", "", "3"},
          {"$.y", "changed", "0", "1"}}},
        {"type change is one row",
         R"({"a":{"b":[1,2]}})",
         R"({"a":[{"b":1}]})",
         {{"$.a", "changed", R"({"b":[1,2]})", R"([{"b":1}])"}}},
        {"each a duplicate meets the first b member", R"({"k":1,"k":2})", R"({"k":1})", {{"$.k", "changed", "2", "1"}}},
        {"later b duplicates are never reported", R"({"k":1})", R"({"k":2,"k":3})", {{"$.k", "changed", "1", "2"}}},
        {"b-only duplicates each added",
         "{}",
         R"({"k":1,"k":2})",
         {{"$.k", "added", "", "1"}, {"$.k", "added", "", "2"}}},
        {"keys stand raw in paths",
         R"({"a.b":1,"c[0]":2,"":3})",
         "{}",
         {{"$.a.b", "removed", "1", ""}, {"$.c[0]", "removed", "2", ""}, {"$.", "removed", "3", ""}}},
        {"paths through arrays and objects",
         R"({"users":[{},{},{"name":"a"}]})",
         R"({"users":[{},{},{"name":"b"}]})",
         {{"$.users[2].name", "changed", "\"a\"", "\"b\""}}},
        // Big enough for the key index on both sides.
        {"large objects",
         numbered("k", 40, 0, R"(,"k7":70)"),
         numbered("k", 41, 0, R"(,"k3":-3,"n":1,"n":2)"),
         {{"$.k7", "changed", "70", "7"},
          {"$.k40", "added", "", "40"},
          {"$.n", "added", "", "1"},
          {"$.n", "added", "", "2"}}},
    };
    // Each case starts by parsing its own a, so rows from the previous case cannot carry over once
    // json_diff rebuilds the table.
    for (const DiffCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(json_parse(c.a.c_str()), 0) << json_last_error();
        // A stale message that a successful diff must clear.
        je_set_error(lib, je_status::internal, "stale");
        // The loaded document is side a, and the text passed in is side b.
        EXPECT_EQ(json_diff(c.b.c_str()), 0) << json_last_error();
        EXPECT_STREQ(json_last_error(), "");
        EXPECT_EQ(diff_rows(), c.rows);
        // The diff only fills its table and never edits the document.
        EXPECT_EQ(doc_text(), c.a) << "the document is not changed";
    }
}

// json_from_csv types the cells 1 and -2, then the document is diffed against the same records as
// JSON text. Equal integers produce no rows whatever their signedness, while 1 against 1.0 is
// still a change.
TEST(Diff, SignedAndUnsignedIntegersCompareByValue) {
    // The CSV reader makes signed integers, the JSON reader unsigned ones.
    ASSERT_EQ(json_from_csv("a,b\n1,-2\n"), 0);
    EXPECT_EQ(json_diff(R"([{"a":1,"b":-2}])"), 0);
    EXPECT_EQ(json_diff_count(), 0);
    EXPECT_EQ(json_diff(R"([{"a":1.0,"b":-2}])"), 0);
    EXPECT_EQ(diff_rows(), (std::vector<DiffRowText>{{"$[0].a", "changed", "1", "1.0"}}));
}

// Every row first fills the table with three removed rows, from [1,2,3] against [], so that a
// failure visibly empties it. Afterwards the count is 0 and any field reads "".
TEST(Diff, FailuresEmptyTheTable) {
    struct Row {
        const char *name;
        bool loaded;
        const char *other;
        std::string message;
        bool prefix_only;
    } rows[] = {
        {"no document", false, "{}", "no document loaded", false},
        {"null other", true, nullptr, "diff target: null value", false},
        {"unfinished array", true, "[1,", "diff target: ", true},
        {"trailing text", true, "1 x", "diff target: ", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(json_parse("[1,2,3]"), 0);
        ASSERT_EQ(json_diff("[]"), 0);
        ASSERT_EQ(json_diff_count(), 3);
        // Unloading after the table is filled means the no-document failure meets a non-empty
        // table.
        if (!row.loaded) unload();
        EXPECT_EQ(json_diff(row.other), -1);
        std::string msg = json_last_error();
        if (row.prefix_only) {
            EXPECT_EQ(msg.rfind(row.message, 0), 0u) << msg;
            EXPECT_GT(msg.size(), row.message.size()) << msg;
        } else {
            EXPECT_EQ(msg, row.message);
        }
        // Whatever the cause, a failed diff keeps no rows from before.
        EXPECT_EQ(json_diff_count(), 0);
        EXPECT_STREQ(json_diff_field(0, "path"), "");
    }
}

// Parsing, setting, a failed merge and both CSV conversions all leave the last diff's table as it
// was; only json_diff rebuilds it.
TEST(Diff, TableSurvivesOtherCalls) {
    ASSERT_EQ(json_parse(R"({"a":1})"), 0);
    ASSERT_EQ(json_diff(R"({"a":2})"), 0);
    ASSERT_EQ(json_parse("[]"), 0);
    ASSERT_EQ(json_set("$", "5"), 0);
    EXPECT_EQ(json_merge("{"), -1);
    ASSERT_EQ(json_from_csv("x\n1\n"), 0);
    EXPECT_STREQ(json_to_csv("$"), "x\n1\n");
    EXPECT_EQ(diff_rows(), (std::vector<DiffRowText>{{"$.a", "changed", "1", "2"}}));
}

// Field names are matched exactly and case-sensitively, with no prefix matching. An unknown or
// null name, or an index outside 0..count-1, gives "" and leaves the last error as "kept".
TEST(Diff, FieldAccessor) {
    ASSERT_EQ(json_parse(R"({"a":1})"), 0);
    ASSERT_EQ(json_diff("{}"), 0);
    ASSERT_EQ(json_diff_count(), 1);
    je_set_error(lib, je_status::internal, "kept");
    struct Row {
        int index;
        const char *field;
        const char *want;
    } rows[] = {
        {0, "path", "$.a"}, {0, "type", "removed"}, {0, "a", "1"},    {0, "b", ""},
        {0, "A", ""},       {0, "Path", ""},        {0, "pathx", ""}, {0, "", ""},
        {0, nullptr, ""},   {-1, "path", ""},       {1, "type", ""},  {INT32_MIN, "a", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + " " + (row.field ? row.field : "(null)"));
        EXPECT_STREQ(json_diff_field(row.index, row.field), row.want);
    }
    EXPECT_STREQ(json_last_error(), "kept");
    // A returned text is a copy: the next diff leaves it alone.
    const char *path = json_diff_field(0, "path");
    // This diff compares equal texts and so leaves an empty table, yet the text read earlier must
    // still read "$.a".
    ASSERT_EQ(json_diff(R"({"a":1})"), 0);
    EXPECT_STREQ(path, "$.a");
}

// Covers two limits: the table keeps only the first 10,000 rows, and each field text is cut to
// 4095 bytes.
TEST(Diff, CapacityAndBoundedFields) {
    // 12,000 changed elements: the first 10,000 rows in walk order remain.
    std::string a = "[", b = "[";
    // All 12,000 elements differ, 0 against 1, so the walk would make 12,000 changed rows.
    for (int i = 0; i < 12000; ++i) {
        a += (i ? ",0" : "0");
        b += (i ? ",1" : "1");
    }
    ASSERT_EQ(json_parse((a + "]").c_str()), 0);
    EXPECT_EQ(json_diff((b + "]").c_str()), 0);
    // Rows past the first 10,000 in walk order are dropped, so the last kept path is "$[9999]" and
    // index 10000 reads "".
    EXPECT_EQ(json_diff_count(), 10000);
    EXPECT_STREQ(json_diff_field(9999, "path"), "$[9999]");
    EXPECT_STREQ(json_diff_field(10000, "path"), "");

    // Value texts are cut after 4095 bytes; so is a long key's path.
    const std::string long_text = "[\"" + std::string(5000, 'x') + "\"]";
    const std::string long_key(5000, 'k');
    // Side a has r as an array holding a 5000-byte string and a member named by 5000 'k's. The
    // diff against {"r":null} gives r changed and the long key removed, in a's member order.
    ASSERT_EQ(json_parse(("{\"r\":" + long_text + ",\"" + long_key + "\":1}").c_str()), 0);
    ASSERT_EQ(json_diff(R"({"r":null})"), 0);
    auto rows = diff_rows();
    ASSERT_EQ(rows.size(), 2u);
    // The a text of the changed row is the compact array cut to its first 4095 bytes, while the
    // short b side stays whole as null.
    EXPECT_EQ(rows[0].a, long_text.substr(0, 4095));
    EXPECT_EQ(rows[0].b, "null");
    // The path "$." plus 5000 'k's is cut to 4095 bytes, just like a value text.
    EXPECT_EQ(rows[1].path, ("$." + long_key).substr(0, 4095));
    EXPECT_EQ(rows[1].type, "removed");
}

// A field cut inside a UTF-8 character keeps the whole characters before it.
TEST(Diff, CutsEndOnWholeCharacters) {
    // Each repeated piece is two bytes, so e2100 is 4200 bytes and e3000 is 6000.
    std::string e2100, e3000;
    for (int i = 0; i < 2100; ++i) e2100 += "\xC3\xA9";
    for (int i = 0; i < 3000; ++i) e3000 += "\xC3\xA9";
    // Side a holds r as a string of 'a' followed by e3000, plus a member whose key is e2100.
    ASSERT_EQ(json_parse(("{\"r\":\"a" + e3000 + "\",\"" + e2100 + "\":1}").c_str()), 0);
    // Side b sets r to null and adds n with the same long string. That gives three rows in order:
    // r changed, the e2100 key removed, and n added.
    ASSERT_EQ(json_diff(("{\"r\":null,\"n\":\"a" + e3000 + "\"}").c_str()), 0);
    auto rows = diff_rows();
    ASSERT_EQ(rows.size(), 3u);
    // After the leading quote and 'a' (2 bytes), each two-byte character starts at an even offset.
    // Byte 4094 begins a character, so a cut at 4095 would keep half of it; the field stops at
    // 4094 instead.
    EXPECT_EQ(rows[0].a, ("\"a" + e3000).substr(0, 4094));
    // "$." also takes 2 bytes, so the same arithmetic cuts the path at 4094.
    EXPECT_EQ(rows[1].path, ("$." + e2100).substr(0, 4094));
    EXPECT_EQ(rows[1].type, "removed");
    EXPECT_EQ(rows[2].path, "$.n");
    EXPECT_EQ(rows[2].b, ("\"a" + e3000).substr(0, 4094));
}

// Diffs deeply nested arrays and objects inside je_run_small_stack. It checks that paths are cut
// to 4095 bytes, that the change is still found at the bottom, and that a whole deep subtree on
// one side becomes a single row.
TEST(Diff, DeepDocumentsOnSmallStack) {
    // The two arrays differ only in the innermost scalar, 1 against 2.
    const std::string arr_a = je_nested(JE_TEST_DEEP, "[", "]", "1");
    const std::string arr_b = je_nested(JE_TEST_DEEP, "[", "]", "2");
    const std::string obj_a = je_nested(JE_TEST_DEEP, "{\"k\":", "}", R"({"x":1,"gone":[[]]})");
    const std::string obj_b = je_nested(JE_TEST_DEEP, "{\"k\":", "}", R"({"new":{},"x":1})");
    je_run_small_stack([&] {
        ASSERT_EQ(json_parse(arr_a.c_str()), 0);
        ASSERT_EQ(json_diff(arr_b.c_str()), 0);
        auto rows = diff_rows();
        ASSERT_EQ(rows.size(), 1u);
        // The path is cut at 4095 bytes, deep below which the change is.
        EXPECT_EQ(rows[0].path, ("$" + repeat("[0]", 1365)).substr(0, 4095));
        // Joining the three fields checks type and both sides at once: changed, 1 and 2.
        EXPECT_EQ(rows[0].type + rows[0].a + rows[0].b, "changed12");

        // Diffing the document against its own text finds nothing at any depth.
        ASSERT_EQ(json_diff(arr_a.c_str()), 0);
        EXPECT_EQ(json_diff_count(), 0);

        // At the bottom of both objects x is equal, "gone" exists only in a and "new" only in b.
        ASSERT_EQ(json_parse(obj_a.c_str()), 0);
        ASSERT_EQ(json_diff(obj_b.c_str()), 0);
        rows = diff_rows();
        ASSERT_EQ(rows.size(), 2u);
        // The removed row comes first, in a's member order, and the added row follows, in b's
        // order.
        EXPECT_EQ(rows[0].type + rows[0].a, "removed[[]]");
        EXPECT_EQ(rows[1].type + rows[1].b, "added{}");
        // The path through the object chain is far longer than the limit, so it is exactly 4095
        // bytes.
        EXPECT_EQ(rows[0].path.size(), 4095u);

        // A whole deep subtree on one side is one row with a cut text.
        ASSERT_EQ(json_diff("{}"), 0);
        rows = diff_rows();
        ASSERT_EQ(rows.size(), 1u);
        // Against {}, only the root member k differs, and it is reported as one removed row.
        EXPECT_EQ(rows[0].path, "$.k");
        // obj_a begins with the 5 bytes {"k":, so k's value text starts at offset 5. The row holds
        // that text cut to 4095 bytes.
        EXPECT_EQ(rows[0].a, obj_a.substr(5, 4095));
    });
}

// ---- JSON to CSV ------------------------------------------------------------------

struct ToCsvRow {
    // A trace label, the document to parse, the path handed to json_to_csv (null is allowed), and
    // the exact CSV text expected.
    const char *name;
    std::string doc;
    const char *path;
    std::string csv;
};

// An array of objects holding n distinct keys "c0".."cn-1" in all, three
// per element.
std::string many_keys(int n) {
    // Each element carries up to three consecutive keys, so n = 300 gives 100 elements. For n = 4
    // the result is [{"c0":0,"c1":1,"c2":2},{"c3":3}].
    std::string s = "[";
    for (int i = 0; i < n; i += 3) {
        if (i) s += ",";
        s += "{";
        // The k < n bound stops the last element early when n is not a multiple of 3.
        for (int k = i; k < i + 3 && k < n; ++k)
            s += (k > i ? ",\"c" : "\"c") + std::to_string(k) + "\":" + std::to_string(k);
        s += "}";
    }
    return s + "]";
}

// The header names columns c0..c(shown-1). The element count is fixed from 300, so the lines only
// match many_keys(300); shown sets how many columns each line has.
std::string many_keys_csv(int shown) {
    std::string head;
    for (int i = 0; i < shown; ++i) {
        head += (i ? ",c" : "c") + std::to_string(i);
    }
    // Element e holds columns 3e..3e+2; every element gives one line.
    std::string out = head + "\n";
    // (300 + 2) / 3 rounds 300 / 3 up, giving 100 elements.
    int elements = (300 + 2) / 3;
    for (int e = 0; e < elements; ++e) {
        std::string l;
        for (int c = 0; c < shown; ++c) {
            if (c) l += ",";
            // A cell is filled only when column c belongs to element e, that is c / 3 == e;
            // element 1 fills columns 3, 4 and 5. Every other cell stays empty, leaving just its
            // comma.
            if (c / 3 == e) l += std::to_string(c);
        }
        out += l + "\n";
    }
    return out;
}

// Each row parses a document and converts the array at its path. The text must match exactly, the
// last error must be cleared and the document must stay as parsed. Rows cover column order,
// quoting, nested values, number forms, NUL bytes, wide and long keys, and one-column empty cells.
TEST(ToCsv, Texts) {
    const std::string long_key(300, 'L');
    const ToCsvRow rows[] = {
        {"columns in first-met order", R"([{"a":1,"b":"x"},{"b":"y,z","c":true}])", "$",
         "a,b,c\n1,x,\n,\"y,z\",true\n"},
        {"no objects: empty lines, no header", "[1,2,3]", "$", "\n\n\n"},
        {"empty array", "[]", "$", ""},
        {"non-object elements give empty cells", R"([{"a":1},5,{"a":2}])", "$", "a\n1\n\n2\n"},
        {"null path means the root", R"([{"a":1}])", nullptr, "a\n1\n"},
        {"empty path means the root", R"([{"a":1}])", "", "a\n1\n"},
        {"array below the root", R"({"d":{"rows":[{"k":"v"}]}})", "$.d.rows", "k\nv\n"},
        {"string quoting", R"([{"s":" lead"},{"s":"trail "},{"s":"q\"q"},{"s":"l\nf"},{"s":"c\rr"},{"s":"mid space"}])",
         "$", "s\n\" lead\"\n\"trail \"\n\"q\"\"q\"\n\"l\nf\"\n\"c\rr\"\nmid space\n"},
        {"name quoting", R"([{"a,b":1,"q\"":2,"l\nf":3,"plain":4}])", "$",
         "\"a,b\",\"q\"\"\",\"l\nf\",plain\n1,2,3,4\n"},
        {"nested values as quoted compact JSON", R"([{"a":{"b":[1,"q"]},"e":[],"o":{}}])", "$",
         "a,e,o\n\"{\"\"b\"\":[1,\"\"q\"\"]}\",\"[]\",\"{}\"\n"},
        {"numbers",
         R"([{"n":0.1},{"n":1e300},{"n":2.0},{"n":-5},{"n":18446744073709551615},{"n":-9223372036854775808},{"n":-0.0}])",
         "$",
         "n\n0.10000000000000001\n1.0000000000000001e+300\n2\n-5\n18446744073709551615\n-9223372036854775808\n-0\n"},
        {"null and empty string are empty cells", R"([{"a":null,"b":"","c":false}])", "$", "a,b,c\n,,false\n"},
        {"first duplicate member counts", R"([{"k":1,"k":2}])", "$", "k\n1\n"},
        {"strings up to their first NUL", R"([{"s":"ab\u0000cd"}])", "$", "s\nab\n"},
        {"keys with a NUL byte are distinct columns", R"([{"a\u0000x":1,"a\u0000y":2}])", "$", "a,a\n1,2\n"},
        {"long keys stay whole and find their cells", "[{\"" + long_key + "\":1},{\"" + long_key + "\":2}]", "$",
         long_key + "\n1\n2\n"},
        {"300 keys give 300 columns", many_keys(300), "$", many_keys_csv(300)},
        {"one-column empty cells are written as \"\"", R"([{"a":null},{"a":""},{"a":1},{},{"a":"x"}])", "$",
         "a\n\"\"\n\"\"\n1\n\"\"\nx\n"},
        {"one-column non-object stays an empty line", R"([{"a":null},5])", "$", "a\n\"\"\n\n"},
        {"two empty cells are one comma", R"([{"a":null,"b":null}])", "$", "a,b\n,\n"},
        {"long string cell whole", "[{\"s\":\"" + std::string(300, 'w') + "\"}]", "$",
         "s\n" + std::string(300, 'w') + "\n"},
        {"reals as %.17g writes them",
         R"([{"n":1e21},{"n":1e-7},{"n":5e-324},{"n":1.7976931348623157e308},{"n":100.0},{"n":1.5},{"n":-2.5e-300}])",
         "$",
         "n\n1e+21\n9.9999999999999995e-08\n4.9406564584124654e-324\n1.7976931348623157e+308\n100\n1.5\n-2.5e-300\n"},
        {"UTF-8 passes unchanged", R"([{"é":"ʤ"}])", "$", "é\nʤ\n"},
    };
    for (const ToCsvRow &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(json_parse(row.doc.c_str()), 0) << json_last_error();
        je_set_error(lib, je_status::internal, "stale");
        // json_to_csv returns a C string, so it is wrapped in std::string to compare the whole
        // text, including any embedded CR.
        EXPECT_EQ(std::string(json_to_csv(row.path)), row.csv);
        EXPECT_STREQ(json_last_error(), "");
        EXPECT_EQ(doc_text(), row.doc);
    }
}

// Every failure returns "" and leaves a message naming the cause and the path as given. The
// missing-document check runs before the path is read.
TEST(ToCsv, Failures) {
    struct Row {
        const char *name;
        const char *doc;  // null: no document
        const char *path;
        std::string message;
    } rows[] = {
        {"no document", nullptr, "$", "no document loaded"},
        {"no document wins over a bad path", nullptr, "x", "no document loaded"},
        {"path must start with $", "[]", "a", "path must start with '$': a"},
        {"object root", R"({"a":[]})", "$", "path $ is not an array"},
        {"object root, null path", R"({"a":[]})", nullptr, "path $ is not an array"},
        {"missing member", R"({"a":[]})", "$.b", "path $.b is not an array"},
        {"index past the end", "[[]]", "$[1]", "path $[1] is not an array"},
        {"scalar", R"({"a":"[]"})", "$.a", "path $.a is not an array"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.doc)
            ASSERT_EQ(json_parse(row.doc), 0);
        else
            unload();
        // On failure the result is the empty string, never a null pointer, so EXPECT_STREQ can
        // compare it.
        EXPECT_STREQ(json_to_csv(row.path), "");
        EXPECT_EQ(std::string(json_last_error()), row.message);
    }
}

// The engine never stores text its writer refuses, so the writer's failure
// is staged by planting an invalid string directly in the document.
void plant_unwritable(const char *path) {
    // The one-byte string the writer refuses, made in the document's own pool.
    yyjson_mut_val *bad = yyjson_mut_strn(je_doc_mut(lib), "\xFF", 1);
    je_path steps;
    // ASSERT inside a void helper returns from the helper only, so the calling test carries on
    // after a failure here.
    ASSERT_TRUE(je_parse_path(lib, steps, path));
    // Walks the parsed path from the root. The result must be an object for the member to be
    // added.
    yyjson_mut_val *obj = je_nav(steps, yyjson_mut_doc_get_root(je_doc_mut(lib)));
    // Adds "bad" to that object, so writing it fails while its siblings still write.
    ASSERT_TRUE(yyjson_mut_obj_add(obj, yyjson_mut_str(je_doc_mut(lib), "bad"), bad));
}

// Element 0's n now holds {"bad": <unwritable>}. Its cell comes out empty while element 1's n is
// written as "{}", and the conversion still returns the text but reports the internal error.
TEST(ToCsv, UnwritableCellIsEmptyAndReported) {
    ASSERT_EQ(json_parse(R"([{"a":1,"n":{}},{"a":2,"n":{}}])"), 0);
    plant_unwritable("$[0].n");
    EXPECT_STREQ(json_to_csv("$"), "a,n\n1,\n2,\"{}\"\n");
    EXPECT_STREQ(json_last_error(), "internal: json write failed");

    // A diff row whose value cannot be written would lose that side's text,
    // so the diff fails as a whole and keeps no rows.
    EXPECT_EQ(json_diff(R"([{"a":1,"n":{}},{"a":2,"n":{}}])"), -1);
    EXPECT_STREQ(json_last_error(), "internal: json write failed");
    // Besides failing, the diff leaves no rows in the table.
    EXPECT_EQ(json_diff_count(), 0);
}

// The cell holds JE_TEST_DEEP nested empty arrays and is written as quoted compact JSON on a small
// stack. The text holds no quote, so the only quotes added are the outer pair.
TEST(ToCsv, DeepCellOnSmallStack) {
    const std::string deep = je_nested(JE_TEST_DEEP, "[", "]");
    const std::string doc = "[{\"d\":" + deep + "}]";
    je_run_small_stack([&] {
        ASSERT_EQ(json_parse(doc.c_str()), 0);
        std::string csv = json_to_csv("$");
        EXPECT_TRUE(csv == "d\n\"" + deep + "\"\n");
    });
}

// ---- CSV to JSON ------------------------------------------------------------------

struct FromCsvRow {
    // A trace label, the CSV text, and the exact compact JSON the records must produce.
    const char *name;
    std::string csv;
    std::string json;
};

// Each row converts a CSV text and checks the exact records. The rows cover line ends, quoting,
// short and blank lines, duplicate and empty names, the byte-order mark, long cells and names, and
// 300 columns.
TEST(FromCsv, Records) {
    const std::string letters300(300, 'z');
    // The header h0,h1,...,h299.
    const std::string names300 = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += (i ? ",h" : "h") + std::to_string(i);
        return s;
    }();
    // The one expected record, with h_i holding i.
    const std::string names300_json = [] {
        std::string s = "[{";
        for (int i = 0; i < 300; ++i) s += (i ? ",\"h" : "\"h") + std::to_string(i) + "\":" + std::to_string(i);
        return s + "}]";
    }();
    const std::string values300 = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += (i ? "," : "") + std::to_string(i);
        return s;
    }();
    const FromCsvRow rows[] = {
        {"short last record", "name,age\nann,30\nbob,\n", R"([{"name":"ann","age":30},{"name":"bob","age":null}])"},
        {"CR LF line ends", "a,b\r\n1,true\r\n", R"([{"a":1,"b":true}])"},
        {"CR alone ends a line", "a,b\r1,2\r3,4", R"([{"a":1,"b":2},{"a":3,"b":4}])"},
        {"quoted cells", "a,b\n\"x \"\"y\"\" z\",\"1,\n2\"\n", R"([{"a":"x \"y\" z","b":"1,\n2"}])"},
        {"quoted CR LF kept", "a\n\"p\r\nq\"\n", R"([{"a":"p\r\nq"}])"},
        {"quoted number is a number", "a,b\n\"42\",\"1,5\"\n", R"([{"a":42,"b":"1,5"}])"},
        {"empty quoted cell is null", "a,b\n\"\",x\n", R"([{"a":null,"b":"x"}])"},
        {"text after a closing quote continues the field", "a,b\n\"ab\"cd\"e,2\n", R"([{"a":"abcd\"e","b":2}])"},
        {"quote inside an unquoted field is a byte", "a\nx\"y\n", R"([{"a":"x\"y"}])"},
        {"unterminated quote runs to the end", "a,b\n1,\"open\nstill", R"([{"a":1,"b":"open\nstill"}])"},
        {"short lines give null for the missing columns", "a,b\n1\n2\n", R"([{"a":1,"b":null},{"a":2,"b":null}])"},
        {"short line between full ones", "a,b,c\n1,2,3\n4\n5,6\n7,8,9\n",
         R"([{"a":1,"b":2,"c":3},{"a":4,"b":null,"c":null},{"a":5,"b":6,"c":null},{"a":7,"b":8,"c":9}])"},
        {"ragged lines of the issue, short side", "name,age\nann,30\nbob\n",
         R"([{"name":"ann","age":30},{"name":"bob","age":null}])"},
        {"quoted line feed stays in its record", "a,b,c\n1,\"x\ny\",3\n4,5,6\n",
         R"([{"a":1,"b":"x\ny","c":3},{"a":4,"b":5,"c":6}])"},
        {"quoted line break ends a short record's cell", "a,b\n\"p\r\nq\"\n2,3\n",
         R"([{"a":"p\r\nq","b":null},{"a":2,"b":3}])"},
        {"CR LF lines, short and full", "a,b\r\n1\r\n2,3\r\n", R"([{"a":1,"b":null},{"a":2,"b":3}])"},
        {"trailing text without a final line break", "a,b\n1,2\n3", R"([{"a":1,"b":2},{"a":3,"b":null}])"},
        {"empty last field at the end of the text", "a,b\n1,", R"([{"a":1,"b":null}])"},
        {"\"\" line in a one-column file is a null record", "a\n\"\"\n1\n\"\"\n", R"([{"a":null},{"a":1},{"a":null}])"},
        {"\"\" line in a wider file fills its first column", "a,b\n\"\"\n", R"([{"a":null,"b":null}])"},
        {"a line of one space is a record", "a\n \n", R"([{"a":" "}])"},
        {"blank lines skipped, no final line feed", "a,b\n1,2\n\n\n3,4", R"([{"a":1,"b":2},{"a":3,"b":4}])"},
        {"blank CR LF lines skipped", "a\r\n\r\n\r\n1\r\n\r\n", R"([{"a":1}])"},
        {"repeated names repeat keys", "a,a\n1,2\n", R"([{"a":1,"a":2}])"},
        {"empty name in the middle", ",x\n1,2\n", R"([{"":1,"x":2}])"},
        {"trailing comma in the header names an empty column", "a,\n1,2\n", R"([{"a":1,"":2}])"},
        {"byte-order mark skipped",
         "\xEF\xBB\xBF"
         "a\n1\n",
         R"([{"a":1}])"},
        {"only the first mark is skipped",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a\n1\n",
         "[{\"\xEF\xBB\xBF"
         "a\":1}]"},
        {"quoted header name", "\"a,b\",\"c\"\"\"\n1,2\n", R"([{"a,b":1,"c\"":2}])"},
        {"300-byte cell whole", "a\n" + letters300 + "\n", "[{\"a\":\"" + letters300 + "\"}]"},
        {"300-byte quoted cell whole", "a,b\n\"" + letters300 + "\",1\n", "[{\"a\":\"" + letters300 + "\",\"b\":1}]"},
        {"characters across byte 255 whole",
         "a\n" + std::string(254, 'y') +
             "\xC3\xA9"
             "tail\n",
         "[{\"a\":\"" + std::string(254, 'y') +
             "\xC3\xA9"
             "tail\"}]"},
        {"300-byte name whole", letters300 + "\n1\n", "[{\"" + letters300 + "\":1}]"},
        {"header of 300 names gives 300 columns", names300 + "\n" + values300 + "\n", names300_json},
        {"UTF-8 cells", "a,b,c\n4,5,\xCA\xA4\n", "[{\"a\":4,\"b\":5,\"c\":\"\xCA\xA4\"}]"},
    };
    // Each row first loads the string "old", so a successful conversion visibly replaces the
    // document.
    for (const FromCsvRow &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(json_parse("\"old\""), 0);
        // A stale message that a successful conversion must clear.
        je_set_error(lib, je_status::internal, "stale");
        EXPECT_EQ(json_from_csv(row.csv.c_str()), 0) << json_last_error();
        EXPECT_STREQ(json_last_error(), "");
        EXPECT_EQ(doc_text(), row.json);
    }
}

// Each cell becomes a one-column CSV, read both quoted and bare, and must give the same value and
// yyjson subtype either way. Quoting never changes the inferred type.
TEST(FromCsv, TypeInference) {
    struct Row {
        const char *cell;
        const char *value;  // compact JSON of the inferred value
        const char *type;   // its yyjson type name
    } rows[] = {
        {"", "null", "null"},
        {"null", "null", "null"},
        {"true", "true", "true"},
        {"false", "false", "false"},
        {"TRUE", "\"TRUE\"", "string"},
        {"True", "\"True\"", "string"},
        {"Null", "\"Null\"", "string"},
        {" true", "\" true\"", "string"},
        {"7", "7", "sint"},
        // A number is a cell whose whole text is a JSON number, and it is
        // what the JSON reader makes of that text.
        {"30", "30", "sint"},
        {"0", "0", "sint"},
        {"-3", "-3", "sint"},
        {"-7", "-7", "sint"},
        {"-0", "0", "sint"},
        {"1.50", "1.5", "real"},
        {"1e3", "1000.0", "real"},
        {"1E+3", "1000.0", "real"},
        {"25e-1", "2.5", "real"},
        {"-0.0", "-0.0", "real"},
        {"0.5", "0.5", "real"},
        {" 7", "\" 7\"", "string"},
        {"+7", "\"+7\"", "string"},
        {"007", "\"007\"", "string"},
        {"08123", "\"08123\"", "string"},
        {"7 ", "\"7 \"", "string"},
        {".5", "\".5\"", "string"},
        {"1.", "\"1.\"", "string"},
        {"1e", "\"1e\"", "string"},
        {"1e+", "\"1e+\"", "string"},
        {"-.5", "\"-.5\"", "string"},
        {"--1", "\"--1\"", "string"},
        {"1_000", "\"1_000\"", "string"},
        {"0x10", "\"0x10\"", "string"},
        {"0x1.8p1", "\"0x1.8p1\"", "string"},
        {"-0X.4P-1", "\"-0X.4P-1\"", "string"},
        // Subnormals and the last digits of a long mantissa read exactly.
        {"4.9e-324", "5e-324", "real"},
        {"2.2250738585072011e-308", "2.225073858507201e-308", "real"},
        {"0.1000000000000000055511151231257827", "0.1", "real"},
        {"9223372036854775807", "9223372036854775807", "sint"},
        {"-9223372036854775808", "-9223372036854775808", "sint"},
        {"9223372036854775808", "9223372036854775808", "uint"},
        {"18446744073709551615", "18446744073709551615", "uint"},
        {" +18446744073709551615", "\" +18446744073709551615\"", "string"},
        // Integers beyond 64 bits become reals, as the JSON reader reads them.
        {"18446744073709551616", "18446744073709552000.0", "real"},
        {"99999999999999999999", "100000000000000000000.0", "real"},
        {"-9223372036854775809", "-9223372036854776000.0", "real"},
        {"nan", "\"nan\"", "string"},
        {"NaN", "\"NaN\"", "string"},
        {"inf", "\"inf\"", "string"},
        {"-inf", "\"-inf\"", "string"},
        {"infinity", "\"infinity\"", "string"},
        {"1e999", "\"1e999\"", "string"},
        {"-1e999", "\"-1e999\"", "string"},
        {"1e-999", "0.0", "real"},
        {"-", "\"-\"", "string"},
        {"Infinity", "\"Infinity\"", "string"},
        {" ", "\" \"", "string"},
        {"1,5", "\"1,5\"", "string"},  // quoted below
        {"12abc", "\"12abc\"", "string"},
    };
    // Every cell is tried twice, once inside quotes and once bare.
    for (const Row &row : rows)
        for (bool quoted : {true, false}) {
            // A bare empty cell would be a blank line, and a bare comma splits.
            if (!quoted && (row.cell[0] == '\0' || strchr(row.cell, ','))) continue;
            SCOPED_TRACE(std::string("cell [") + row.cell + (quoted ? "] quoted" : "] bare"));
            // The header is the single column v, so the cell lands at $[0].v.
            std::string csv = quoted ? std::string("v\n\"") + row.cell + "\"\n" : std::string("v\n") + row.cell + "\n";
            ASSERT_EQ(json_from_csv(csv.c_str()), 0) << json_last_error();
            // json_get gives the compact JSON of the value. For example "1e3" comes back as
            // 1000.0, a real.
            EXPECT_STREQ(json_get("$[0].v"), row.value);
            // Reads the stored value directly to learn its subtype, which the text alone cannot
            // show: 9223372036854775808 and 9223372036854775807 print alike but differ as uint and
            // sint.
            yyjson_mut_val *v =
                yyjson_mut_obj_get(yyjson_mut_arr_get(yyjson_mut_doc_get_root(je_doc_mut(lib)), 0), "v");
            ASSERT_NE(v, nullptr);
            // The first matching predicate names the type; "other" would mean an array or object.
            const char *type = yyjson_mut_is_null(v)    ? "null"
                               : yyjson_mut_is_true(v)  ? "true"
                               : yyjson_mut_is_false(v) ? "false"
                               : yyjson_mut_is_sint(v)  ? "sint"
                               : yyjson_mut_is_uint(v)  ? "uint"
                               : yyjson_mut_is_real(v)  ? "real"
                               : yyjson_mut_is_str(v)   ? "string"
                                                        : "other";
            EXPECT_STREQ(type, row.type);
        }
}

// Each failure returns -1 with an exact message and leaves {"keep":1} untouched. The line numbers
// in surplus-field messages count every line break, including blank lines and breaks inside
// quotes, and name the line where the bad record starts.
TEST(FromCsv, FailuresLeaveTheDocument) {
    struct Row {
        const char *name;
        const char *csv;
        const char *message;
    } rows[] = {
        {"null", nullptr, "null csv"},
        {"empty", "", "empty csv (no header)"},
        {"only a byte-order mark", "\xEF\xBB\xBF", "empty csv (no header)"},
        {"lone line feed", "\n", "empty csv (no header)"},
        {"lone CR LF", "\r\n", "empty csv (no header)"},
        {"empty quoted field", "\"\"", "empty csv (no header)"},
        {"header only", "a,b", "csv has no data rows"},
        {"header and line feed", "a,b\n", "csv has no data rows"},
        {"header and blank lines", "a,b\n\n\r\n\r", "csv has no data rows"},
        {"invalid UTF-8 in a cell", "a\n\xFF\n", "csv is not valid UTF-8"},
        {"truncated sequence in the header", "a\xC3\n1\n", "csv is not valid UTF-8"},
        {"surrogate", "a\n\xED\xA0\x80\n", "csv is not valid UTF-8"},
        // A record is a line; one with more fields than the header is an
        // error, reported at the line where the record starts.
        {"one column, two fields", "a\n1,2\n", "csv line 2 has 2 fields, the header has 1"},
        {"surplus field of the issue", "name,age\nann,30,extra\nbob,40\n", "csv line 2 has 3 fields, the header has 2"},
        {"surplus field on a later line", "a,b\n1,2\n3,4\n5,6,7,8\n", "csv line 4 has 4 fields, the header has 2"},
        {"trailing comma is one more field", "a,b\n1,2,\n", "csv line 2 has 3 fields, the header has 2"},
        {"blank lines count", "a,b\n1,2\n\n\n3,4,5", "csv line 5 has 3 fields, the header has 2"},
        {"CR LF counts once", "a,b\r\n1,2\r\n\r\n3,4,5\r\n", "csv line 4 has 3 fields, the header has 2"},
        {"CR alone counts", "a\r1\r2,3\r", "csv line 3 has 2 fields, the header has 1"},
        {"quoted line breaks before count", "a,b\n\"x\ny\nz\",2\n3,4,5\n", "csv line 5 has 3 fields, the header has 2"},
        {"record holding a quoted line break: its first line", "a,b\n1,2\n3,\"x\ny\",5\n",
         "csv line 3 has 3 fields, the header has 2"},
        {"quoted line break in the header counts", "\"a\nb\",c\n1,2,3\n", "csv line 3 has 3 fields, the header has 2"},
        {"a good record after the bad one changes nothing", "a\n1\n2,3\n4\n",
         "csv line 3 has 2 fields, the header has 1"},
        {"byte-order mark is no line",
         "\xEF\xBB\xBF"
         "a\n1,2\n",
         "csv line 2 has 2 fields, the header has 1"},
    };
    // Every row reloads the same document, so each check sees only that row's effect.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(json_parse(R"({"keep":1})"), 0);
        EXPECT_EQ(json_from_csv(row.csv), -1);
        EXPECT_STREQ(json_last_error(), row.message);
        EXPECT_EQ(doc_text(), R"({"keep":1})");
    }
    // No document is needed, and none is left after a failure.
    unload();
    // With no document loaded, a failed conversion leaves none, so the root type reads "".
    EXPECT_EQ(json_from_csv("a,b"), -1);
    EXPECT_STREQ(json_root_type(), "");
    // A conversion needs no document loaded beforehand.
    EXPECT_EQ(json_from_csv("a\n1\n"), 0);
    EXPECT_EQ(doc_text(), R"([{"a":1}])");
}

// Overwriting the input buffer after the conversion must not change the document, so it cannot
// rest on the caller's text.
TEST(FromCsv, DocumentOwnsItsTexts) {
    std::string csv = "key,other\nvalue,\"quoted\"\n";
    ASSERT_EQ(json_from_csv(csv.c_str()), 0);
    // First overwrites the bytes in place, then assigns a new string over them.
    std::fill(csv.begin(), csv.end(), '#');
    csv = std::string(csv.size(), '?');
    EXPECT_EQ(doc_text(), R"([{"key":"value","other":"quoted"}])");
    // A second conversion reuses the call's tables; the first document's
    // keys must not change with them.
    ASSERT_EQ(json_from_csv("zz\n1\n"), 0);
    ASSERT_EQ(json_parse(R"([{"key":"value"}])"), 0);
    EXPECT_EQ(doc_text(), R"([{"key":"value"}])");
}

// Each text is exactly what json_to_csv writes for the records json_from_csv reads from it. Quotes
// appear only where needed, numbers use the writer's forms, and an all-empty record is ",,".
TEST(FromCsv, RoundTripsFlatData) {
    const char *texts[] = {
        "a,b,c\n1,x,true\n-2,\"y,z\",false\n,,\n",
        "name,note\nann,\"she said \"\"hi\"\"\"\nbob,\"two\nlines\"\n",
        "n\n0.5\n-9223372036854775808\n18446744073709551615\n1.0000000000000001e+300\n",
        "s\n\" padded \"\nplain words\n\"cr\rinside\"\n",
        "\"a,b\",\"c\"\"d\"\n1,2\n",
        // A first name that starts with a byte-order mark keeps it: quoted, the
        // mark is not the start of the text, which a reader drops.
        "\"\xEF\xBB\xBF"
        "a\",b\n1,2\n",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(json_from_csv(text), 0) << json_last_error();
        // The conversion back must reproduce the input byte for byte.
        EXPECT_STREQ(json_to_csv("$"), text);
    }
}

// Random arrays of objects through json_to_csv and back: every object comes
// back as one record, holding every column (null where its object had no
// such member), every number by value and every text whole. Strings are
// made so that they cannot read as another type (they start with a letter
// and are not a keyword); the empty string reads as null by design.
struct RoundTripCase {
    // The array text, and the number of its objects, which is the number of records expected back.
    std::string json;
    size_t objects = 0;
};

// A small 64-bit generator with no dependence on the standard library's engines.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t next() {  // xorshift64*: the same sequence on every platform
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 2685821657736338717ull;
    }
    // A value in [0, n); n must not be zero.
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }

private:
    uint64_t s_;
};

// Escapes quote, backslash, LF and CR; every other byte, including multi-byte UTF-8, passes
// through unchanged. Those are the only special characters the string pieces hold.
std::string json_quote(const std::string &s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += c;
        } else if (c == '\n') {
            q += "\\n";
        } else if (c == '\r') {
            q += "\\r";
        } else {
            q += c;
        }
    }
    return q + "\"";
}

// Eight equal choices: null, a boolean, a listed real, a listed integer, a real from random bits,
// a random signed 64-bit integer, or, for choices 6 and 7, a string.
std::string random_value(Rng &rng) {
    static const char *const reals[] = {"1.5",   "0.1",  "-2.5e-300", "1e300", "5e-324", "1.7976931348623157e308",
                                        "100.0", "-0.0", "1e21",      "1e-7",  "2.0",    "123456789.125"};
    static const char *const ints[] = {
        "0", "-1", "42", "9223372036854775807", "-9223372036854775808", "18446744073709551615", "1000000"};
    static const char *const pieces[] = {"a", "b", "z", "1", " ", ",", "\"", "\n", "\r", "\r\n", "é", "0.5", "true"};
    switch (rng.below(8)) {
        case 0: return "null";
        case 1: return rng.below(2) ? "true" : "false";
        case 2: return reals[rng.below(std::size(reals))];
        case 3: return ints[rng.below(std::size(ints))];
        case 4: {
            // A random double with a random bit pattern, finite.
            uint64_t bits = rng.next();
            double d;
            memcpy(&d, &bits, sizeof d);
            // NaN and infinities have no JSON form, so they are replaced by 0.25.
            if (!std::isfinite(d)) d = 0.25;
            char buf[64];
            // Seventeen significant digits are enough for the text to read back as the same
            // double.
            snprintf(buf, sizeof buf, "%.17g", d);
            std::string t = buf;
            // Without '.' or 'e' the text would read as an integer, so ".0" keeps it a real. For
            // example, 1e16 prints as 10000000000000000 and becomes 10000000000000000.0.
            if (t.find_first_of(".e") == std::string::npos) t += ".0";
            return t;
        }
        // Any 64-bit pattern reinterpreted as a signed integer, negatives included.
        case 5: return std::to_string(static_cast<int64_t>(rng.next()));
        default: {
            // Starting with x or a non-ASCII character keeps a string from reading as a number, a
            // keyword or the empty cell, whatever pieces follow.
            std::string t = rng.below(2) ? "x" : "é";
            // Adds 0 to 11 pieces, among them commas, quotes and line breaks that force CSV
            // quoting.
            size_t n = rng.below(12);
            for (size_t i = 0; i < n; ++i) t += pieces[rng.below(std::size(pieces))];
            return json_quote(t);
        }
    }
}

// The columns are a run of 1 to 10 consecutive names starting at first and wrapping around the
// list. With first = 8 and three names, they are "n", "long" and "id".
RoundTripCase random_records(Rng &rng) {
    static const char *const names[] = {"id", "a b", " lead", "x,y", "q\"q", "l\nf", "é", "", "n", "long"};
    const size_t nnames = 1 + rng.below(std::size(names));
    const size_t first = rng.below(std::size(names));
    RoundTripCase c;
    // Makes 1 to 8 objects per case.
    c.objects = 1 + rng.below(8);
    c.json = "[";
    for (size_t o = 0; o < c.objects; ++o) {
        if (o) c.json += ",";
        c.json += "{";
        bool any = false;
        for (size_t k = 0; k < nnames; ++k) {
            // Some members are missing; the first object holds them all, so
            // every array has a header.
            if (o > 0 && rng.below(4) == 0) continue;
            // any tracks whether a member has been written yet, since skipped members leave no
            // place for a comma.
            if (any) c.json += ",";
            any = true;
            c.json += json_quote(names[(first + k) % std::size(names)]) + ":" + random_value(rng);
        }
        c.json += "}";
    }
    c.json += "]";
    return c;
}

// Whether the value read back from CSV stands for the original one.
bool same_cell(yyjson_val *orig, yyjson_val *back, std::string *why) {
    // A missing member (null pointer), null, or the empty string must all come back as null,
    // because empty cells read as null.
    if (!orig || yyjson_is_null(orig) || (yyjson_is_str(orig) && yyjson_get_len(orig) == 0)) {
        *why = "want null";
        return yyjson_is_null(back);
    }
    // Booleans must come back as the same boolean.
    if (yyjson_is_bool(orig)) return yyjson_is_bool(back) && yyjson_get_bool(back) == yyjson_get_bool(orig);
    if (yyjson_is_str(orig)) {
        *why = std::string("want string ") + yyjson_get_str(orig);
        // yyjson_equals compares the string contents in full.
        return yyjson_is_str(back) && yyjson_equals(orig, back);
    }
    // With equal signedness, the raw 64-bit patterns must match. Otherwise both must be
    // non-negative and equal; for example, 42 read from JSON is unsigned, the same cell read from
    // CSV is signed, and both give 42.
    if (yyjson_is_int(orig) && yyjson_is_int(back)) {
        *why = "want the same integer";
        return yyjson_is_sint(orig) == yyjson_is_sint(back)
                   ? yyjson_get_uint(orig) == yyjson_get_uint(back)
                   : yyjson_get_sint(orig) >= 0 && yyjson_get_sint(back) >= 0 &&
                         yyjson_get_uint(orig) == yyjson_get_uint(back);
    }
    *why = "want the same number";
    // Any other pair is compared as doubles. So 2.0, written as 2, matches the integer 2 it reads
    // back as, and -0.0, written as -0, matches 0.
    return yyjson_is_num(back) && yyjson_get_num(orig) == yyjson_get_num(back);
}

// Runs 400 random arrays of objects through CSV and back with a fixed seed. Every record must
// return with every column in first-met order, and every cell must satisfy same_cell.
TEST(FromCsv, RoundTripKeepsEveryRecord) {
    Rng rng(20261213);
    for (int n = 0; n < 400; ++n) {
        RoundTripCase c = random_records(rng);
        SCOPED_TRACE("case " + std::to_string(n) + ": " + c.json);
        ASSERT_EQ(json_parse(c.json.c_str()), 0) << json_last_error();
        std::string csv = json_to_csv("$");
        ASSERT_STREQ(json_last_error(), "");
        SCOPED_TRACE("csv: " + csv);
        ASSERT_EQ(json_from_csv(csv.c_str()), 0) << json_last_error();
        // The original text is reread with yyjson so its values can be compared with what came
        // back.
        je_doc_guard orig(yyjson_read(c.json.data(), c.json.size(), 0));
        std::string back_text = doc_text();
        je_doc_guard back(yyjson_read(back_text.data(), back_text.size(), 0));
        yyjson_val *oa = yyjson_doc_get_root(orig.d), *ba = yyjson_doc_get_root(back.d);
        // One record per object, even when the object has only some of the columns.
        ASSERT_EQ(yyjson_arr_size(ba), c.objects) << back_text;
        // The columns: every key, in the order first met.
        std::vector<std::string> cols;
        // Collects keys across all objects in the order they are first met, which is the column
        // order json_to_csv writes.
        for (size_t i = 0; i < yyjson_arr_size(oa); ++i) {
            yyjson_obj_iter it = yyjson_obj_iter_with(yyjson_arr_get(oa, i));
            while (yyjson_val *k = yyjson_obj_iter_next(&it))
                if (std::find(cols.begin(), cols.end(), yyjson_get_str(k)) == cols.end())
                    cols.push_back(yyjson_get_str(k));
        }
        for (size_t i = 0; i < c.objects; ++i) {
            yyjson_val *o = yyjson_arr_get(oa, i), *b = yyjson_arr_get(ba, i);
            // Every record holds every column, with null filling the gaps.
            ASSERT_EQ(yyjson_obj_size(b), cols.size()) << "record " << i;
            // Walks the record's members alongside the column list, so their order is checked as
            // well as their names.
            yyjson_obj_iter it = yyjson_obj_iter_with(b);
            for (const std::string &col : cols) {
                yyjson_val *k = yyjson_obj_iter_next(&it);
                ASSERT_EQ(yyjson_get_str(k), col) << "record " << i;
                std::string why;
                // yyjson_obj_get returns null when the object had no such member, and same_cell
                // then expects null.
                EXPECT_TRUE(same_cell(yyjson_obj_get(o, col.c_str()), yyjson_obj_iter_get_val(k), &why))
                    << "record " << i << " column [" << col << "]: " << why;
            }
        }
    }
}

// Wide tables: 10,000 columns both ways, each a whole record, in time
// linear in the cells (a column lookup per cell would take minutes).
TEST(FromCsv, TenThousandColumns) {
    // 10,000 columns over 20 records.
    constexpr int kCols = 10000, kRows = 20;
    std::string header, line;
    for (int c = 0; c < kCols; ++c) {
        header += (c ? ",column_" : "column_") + std::to_string(c);
        line += (c ? "," : "") + std::to_string(c);
    }
    std::string csv = header + "\n";
    for (int r = 0; r < kRows; ++r) csv += line + "\n";
    // Every line holds a value for every column, so each record is complete.
    ASSERT_EQ(json_from_csv(csv.c_str()), 0) << json_last_error();
    EXPECT_STREQ(json_get("$[19].column_9999"), "9999");
    EXPECT_STREQ(json_get("$[0].column_0"), "0");
    // Reading back and writing out again gives the same text.
    EXPECT_TRUE(std::string(json_to_csv("$")) == csv);

    // Objects whose keys differ: every key becomes a column.
    std::string doc = "[";
    // Record r holds the 500 keys k(500r)..k(500r+499) with values 0..499. No key is shared
    // between records, so there are 10,000 columns in all.
    for (int r = 0; r < kRows; ++r) {
        doc += r ? ",{" : "{";
        for (int c = 0; c < kCols / kRows; ++c)
            doc += (c ? ",\"k" : "\"k") + std::to_string(r * (kCols / kRows) + c) + "\":" + std::to_string(c);
        doc += "}";
    }
    doc += "]";
    ASSERT_EQ(json_parse(doc.c_str()), 0);
    std::string out = json_to_csv("$");
    // 21 lines: the header plus 20 records.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), kRows + 1);
    // Each line has 10,000 cells and so 9,999 commas. No name or cell needs quoting, so the total
    // is 21 × 9,999.
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), ',')),
              static_cast<size_t>(kRows + 1) * (kCols - 1));
    ASSERT_EQ(json_from_csv(out.c_str()), 0) << json_last_error();
    // 9999 = 19 × 500 + 499, so record 19 holds k9999 with the value 499. In record 0 that column
    // was empty and reads back as null.
    EXPECT_STREQ(json_get("$[19].k9999"), "499");
    EXPECT_STREQ(json_get("$[0].k9999"), "null");
}

// 200,000 records of five columns, with the note always quoted because it holds a comma.
TEST(FromCsv, BigTexts) {
    constexpr int kRows = 200000;
    std::string csv = "id,name,score,flag,note\n";
    for (int i = 0; i < kRows; ++i)
        csv += std::to_string(i) + ",n" + std::to_string(i) + "," + std::to_string(i) + ".5," +
               (i % 2 ? "true" : "false") + ",\"a,b\"\n";
    ASSERT_EQ(json_from_csv(csv.c_str()), 0) << json_last_error();
    // The last record's cells are typed as integer, string, real and boolean. Index 200000 lies
    // past the end, so it reads "".
    EXPECT_STREQ(json_get("$[199999]"), R"({"id":199999,"name":"n199999","score":199999.5,"flag":true,"note":"a,b"})");
    EXPECT_STREQ(json_get("$[200000]"), "");
    // Back to CSV through a text far larger than the first output block.
    std::string back = json_to_csv("$");
    // The quoted note is written back with its quotes, so the whole text comes out unchanged.
    EXPECT_TRUE(back == csv);
    // Diffing the document against its own text finds no rows.
    EXPECT_EQ(json_diff(doc_text().c_str()), 0);
    EXPECT_EQ(json_diff_count(), 0);
}

// The public CSV cases: csvs/NAME.csv with json/NAME.json holding the
// expected records, every cell as a string. The engine types cells, so each
// typed value must be what its expected text reads as.
bool cell_matches(yyjson_val *v, const std::string &want) {
    char *end = nullptr;
    // A string must match the expected text exactly.
    if (yyjson_is_str(v)) return want == yyjson_get_str(v);
    // A null cell matches an empty expected text or the word null.
    if (yyjson_is_null(v)) return want.empty() || want == "null";
    if (yyjson_is_bool(v)) return want == (yyjson_get_bool(v) ? "true" : "false");
    if (yyjson_is_int(v)) {
        // Base-10 parse. The whole text must be consumed and must not be empty.
        long long n = strtoll(want.c_str(), &end, 10);
        int64_t got = yyjson_is_sint(v) ? yyjson_get_sint(v) : static_cast<int64_t>(yyjson_get_uint(v));
        return *end == '\0' && !want.empty() && n == got;
    }
    // Reals compare as doubles read by strtod from the expected text.
    if (yyjson_is_real(v)) {
        double d = strtod(want.c_str(), &end);
        return *end == '\0' && !want.empty() && d == yyjson_get_real(v);
    }
    // Arrays and objects never match a cell.
    return false;
}

// Skips when the shared data directory or its CSV set is absent. Otherwise each CSV must yield as
// many records as its expected JSON, with the same keys in the same order and cells that match.
TEST(FromCsv, PublicCsvCases) {
    const std::string dir = je_data_dir();
    if (dir.empty()) GTEST_SKIP() << "shared data directory absent";
    const std::string root = dir + "/csv-spectrum";
    DIR *d = opendir((root + "/csvs").c_str());
    if (!d) GTEST_SKIP() << "csv-spectrum absent in " << dir;
    std::vector<std::string> names;
    // Collects the base names of the .csv entries.
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".csv") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    // readdir gives no set order, so sorting keeps the case order the same on every run.
    std::sort(names.begin(), names.end());
    // A directory that exists but holds no cases is a failure, not a skip.
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string csv = je_slurp(root + "/csvs/" + name + ".csv");
        std::string want_text = je_slurp(root + "/json/" + name + ".json");
        je_doc_guard want(yyjson_read(want_text.data(), want_text.size(), 0));
        ASSERT_NE(want.d, nullptr) << "expected records do not parse";
        ASSERT_EQ(json_from_csv(csv.c_str()), 0) << json_last_error();
        std::string got_text = doc_text();
        je_doc_guard got(yyjson_read(got_text.data(), got_text.size(), 0));
        ASSERT_NE(got.d, nullptr);
        yyjson_val *wr = yyjson_doc_get_root(want.d), *gr = yyjson_doc_get_root(got.d);
        // Compares record counts first, so the loop below can index both arrays.
        ASSERT_EQ(yyjson_arr_size(gr), yyjson_arr_size(wr)) << got_text;
        for (size_t r = 0; r < yyjson_arr_size(wr); ++r) {
            yyjson_val *wo = yyjson_arr_get(wr, r), *go = yyjson_arr_get(gr, r);
            // Equal member counts let the two iterators run side by side.
            ASSERT_EQ(yyjson_obj_size(go), yyjson_obj_size(wo)) << "record " << r;
            yyjson_obj_iter wi = yyjson_obj_iter_with(wo), gi = yyjson_obj_iter_with(go);
            yyjson_val *wk, *gk;
            // Both objects are walked in step. Once the expected side runs out, the && stops the
            // loop before the other iterator advances.
            while ((wk = yyjson_obj_iter_next(&wi)) && (gk = yyjson_obj_iter_next(&gi))) {
                EXPECT_STREQ(yyjson_get_str(gk), yyjson_get_str(wk)) << "record " << r;
                std::string want_cell = yyjson_get_str(yyjson_obj_iter_get_val(wk));
                EXPECT_TRUE(cell_matches(yyjson_obj_iter_get_val(gk), want_cell))
                    << "record " << r << " column " << yyjson_get_str(wk) << ": want [" << want_cell << "]";
            }
        }
    }
}

// ---- the commands ---------------------------------------------------------------------

TEST(ConvertCli, Merge) {
    // Writes each text to a temporary file and keeps its path for the command line.
    std::string doc = je_temp_file(R"({"a":1,"b":{"x":1}})");
    std::string patch = je_temp_file(R"({"b":{"y":2},"c":null})");
    // The patch comes first and the document second. The merged JSON is printed compact with a
    // final newline, and c:null stays as a member.
    je_cli_result r = je_run_cli("merge '" + patch + "' '" + doc + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"a\":1,\"b\":{\"x\":1,\"y\":2},\"c\":null}\n");
    // With only the patch named, the document is read from standard input; the object patch
    // replaces the [1] root.
    r = je_run_cli("merge '" + patch + "'", "[1]");
    EXPECT_EQ(r.out, "{\"b\":{\"y\":2},\"c\":null}\n");
    std::string bad = je_temp_file("{");
    r = je_run_cli("merge '" + bad + "' '" + doc + "'");
    // A patch that does not parse gives exit status 1 and no output.
    EXPECT_EQ(r.status, 1);
    // The patch is named with the place of the fault.
    EXPECT_EQ(r.err, "jsonengine: " + bad + ": parse error: unexpected end of data (line 1 col 2)\n");
    EXPECT_EQ(r.out, "");
    // Removes the temporary files.
    for (const std::string &f : {doc, patch, bad}) unlink(f.c_str());
}

// The exit status follows diff: 0 when equal, 1 when the inputs differ, 2 on any error. Rows print
// as tab-separated path, type, a and b.
TEST(ConvertCli, DiffExitStatus) {
    std::string a = je_temp_file(R"({"a":1,"b":2})");
    std::string same = je_temp_file(R"({"b":2,"a":1})");
    std::string other = je_temp_file(R"({"a":5,"c":"s"})");
    std::string bad = je_temp_file("[");
    struct Row {
        const char *name;
        std::string args;
        int status;
        std::string out;
    } rows[] = {
        {"equal", "diff '" + a + "' '" + same + "'", 0, ""},
        // As diff(1): how the second input differs from the first.
        {"different", "diff '" + a + "' '" + other + "'", 1,
         "$.a\tchanged\t1\t5\n$.b\tremoved\t2\t\n$.c\tadded\t\t\"s\"\n"},
        {"first from standard input", "diff - '" + other + "'", 1,
         "$.a\tchanged\t1\t5\n$.b\tremoved\t2\t\n$.c\tadded\t\t\"s\"\n"},
        {"second from standard input", "diff '" + other + "' -", 1,
         "$.a\tchanged\t5\t1\n$.c\tremoved\t\"s\"\t\n$.b\tadded\t\t2\n"},
        {"second does not parse", "diff '" + a + "' '" + bad + "'", 2, ""},
        {"first does not parse", "diff '" + bad + "' '" + a + "'", 2, ""},
        {"missing file", "diff /nonexistent/x.json '" + a + "'", 2, ""},
        {"one argument", "diff '" + a + "'", 2, ""},
        {"no arguments", "diff", 2, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Standard input is always {"a":1,"b":2}, the same as a's file. So "-" as the first input
        // gives the same rows as the file, and as the second it gives the reversed rows.
        je_cli_result r = je_run_cli(row.args, R"({"a":1,"b":2})");
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, row.out);
        // Something is written to standard error exactly when the status is 2.
        EXPECT_EQ(r.err.empty(), row.status != 2) << r.err;
    }
    for (const std::string &f : {a, same, other, bad}) unlink(f.c_str());
}

// Runs to-csv with a path and a file, with a file alone, and from standard input, then runs
// from-csv on a file, on standard input and on a header-only text.
TEST(ConvertCli, CsvBothWays) {
    std::string doc = je_temp_file(R"({"rows":[{"a":1,"b":"x,y"},{"a":2}]})");
    // The path comes before the file.
    je_cli_result r = je_run_cli("to-csv '$.rows' '" + doc + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a,b\n1,\"x,y\"\n2,\n");
    // With one argument that argument is the file and the path is "$", here an object, so the
    // command fails with status 1.
    r = je_run_cli("to-csv '" + doc + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jsonengine: path $ is not an array\n");
    // With no arguments the document is read from standard input and the path is "$".
    r = je_run_cli("to-csv", "[{\"k\":true}]");
    EXPECT_EQ(r.out, "k\ntrue\n");
    // An empty array converts to empty text and exits with 0.
    r = je_run_cli("to-csv '$.rows'", R"({"rows":[]})");
    EXPECT_EQ(r.status, 0) << "an empty array is no failure: " << r.err;
    EXPECT_EQ(r.out + r.err, "");

    std::string csv = je_temp_file("a,b\n1,\"x,y\"\n", ".csv");
    // The records are printed as compact JSON with a final newline.
    r = je_run_cli("from-csv '" + csv + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[{\"a\":1,\"b\":\"x,y\"}]\n");
    // With no file the CSV is read from standard input, and CR LF line ends are accepted.
    r = je_run_cli("from-csv", "n\r\n1.5\r\n");
    EXPECT_EQ(r.out, "[{\"n\":1.5}]\n");
    // "-" names standard input explicitly. A header with no data rows is an error with status 1.
    r = je_run_cli("from-csv -", "a,b\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jsonengine: csv has no data rows\n");
    unlink(doc.c_str());
    unlink(csv.c_str());
}

}  // namespace
