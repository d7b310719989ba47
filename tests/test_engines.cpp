// Several engines in one process: engine objects share nothing but the
// block allocator, so two of them on two threads give the same bytes as
// the same work done one after the other, with the library's limits and
// without any, on the bench documents and on a million-level document
// read on small stacks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "je_internal.h"
#include "je_test_util.h"
#include "quendral/jsonengine.h"

namespace {

// Every result and message of a mix of operations, as one text.
class transcript {
public:
    // Holds a reference to the engine, not a copy, so the engine must outlive the transcript, and
    // each put reads the engine's err as it stands right after the call being recorded.
    explicit transcript(je_engine &e) : e_(e) {}

    // Runs an operation that takes the engine and one text argument inside je_call, with je_empty
    // given beside the body, and records the returned text under the label together with the
    // engine's message.
    void text(const std::string &label, const char *(*op)(je_engine &, const char *), const char *arg) {
        put(label, je_call<const char *>(e_, je_empty, [&] { return op(e_, arg); }));
    }
    // Records an integer return code as decimal text, so a status of 0 reads "parse=0".
    void status(const std::string &label, int rc) { put(label, std::to_string(rc)); }
    template <class F>
    int call(F &&body) {
        // Wraps an int-returning body in je_call with -1 given beside it, the same value the
        // library's calls return on failure; the body is forwarded unchanged.
        return je_call(e_, -1, static_cast<F &&>(body));
    }
    // Each entry is one line "label=value | message": a successful parse with an empty message
    // reads "parse=0 | " and a newline, the exact text MillionLevelsOnTwoSmallStacksAtOnce
    // searches for. Values can hold newlines themselves, so transcripts are compared whole, not
    // line by line.
    void put(const std::string &label, const std::string &value) {
        out_ += label;
        out_ += '=';
        out_ += value;
        out_ += " | ";
        out_ += e_.err;
        out_ += '\n';
    }
    // Returned by non-const reference so callers can move the finished text out instead of copying
    // it.
    std::string &out() { return out_; }
    je_engine &engine() { return e_; }

private:
    je_engine &e_;
    std::string out_;
};

// The rows of the query, search and diff tables, through the accessors.
void put_tables(transcript &t) {
    // Reads the query table the last je_query left; it must run before the next query replaces the
    // rows.
    je_engine &e = t.engine();
    std::string rows;
    for (int i = 0; i < je_query_count(e); ++i)
        rows += std::string(je_query_field(e, i, "path")) + "=" + je_query_field(e, i, "value") + "\n";
    t.put("query rows", rows);
    t.put("query raw", je_query_raw(e));
}

// Records the search table as tab-separated path, key and value, one hit per line, as the last
// je_search left it.
void put_hits(transcript &t) {
    je_engine &e = t.engine();
    std::string rows;
    for (int i = 0; i < je_search_count(e); ++i)
        rows += std::string(je_search_field(e, i, "path")) + "\t" + je_search_field(e, i, "key") + "\t" +
                je_search_field(e, i, "value") + "\n";
    t.put("hits", rows);
}

// Records the diff table as tab-separated path, type and the two sides, one row per line, as the
// last je_diff left it.
void put_diff(transcript &t) {
    je_engine &e = t.engine();
    std::string rows;
    for (int i = 0; i < je_diff_count(e); ++i)
        rows += std::string(je_diff_field(e, i, "path")) + "\t" + je_diff_field(e, i, "type") + "\t" +
                je_diff_field(e, i, "a") + "\t" + je_diff_field(e, i, "b") + "\n";
    t.put("diff rows", rows);
}

// get, query, search, flatten, format, to_csv, diff, validate, stats and
// set over one document.
std::string run_mix(je_engine &e, const std::string &doc, const std::vector<std::string> &queries,
                    const std::string &array_path) {
    transcript t(e);
    // The parse result comes first: every later read works on the document it loads, and a failed
    // parse shows in the message of every following line.
    t.status("parse", t.call([&] { return je_parse(e, doc.c_str()); }));
    t.put("type", je_root_type(e));
    t.text("get $", je_get, "$");
    // The array path names each bench document's main array; the same path feeds to_csv below.
    t.text("get array", je_get, array_path.c_str());
    for (const std::string &q : queries) {
        // Each query's rows are taken right after it runs, since the next query replaces the
        // table.
        t.status("query " + q, t.call([&] { return je_query(e, q.c_str()); }));
        put_tables(t);
    }
    // The double-quote pattern matches key and value text that holds a literal quote character.
    for (const char *pattern : {"a", "http", "\""}) {
        t.status(std::string("search ") + pattern, t.call([&] { return je_search(e, "both", pattern); }));
        put_hits(t);
    }
    t.put("flatten", je_call<const char *>(e, je_empty, [&] { return je_flatten(e); }));
    for (const char *mode : {"pretty", "minify", "sorted"}) t.text(std::string("format ") + mode, je_format, mode);
    t.text("csv", je_to_csv, array_path.c_str());
    t.put("stats", je_call<const char *>(e, je_empty, [&] { return je_stats_json(e); }));
    // Validation checks the original text and leaves the loaded document as it is, so the set
    // below still edits the parsed document.
    t.status("validate", t.call([&] { return je_validate(e, doc.c_str()); }));
    t.put("report", je_validate_report_json(e));
    // An edit makes the document mutable; the reads then walk the other tree.
    t.status("set", t.call([&] { return je_set(e, "$.engines", "{\"two\":[1,2,{\"x\":null}]}"); }));
    // Diffing against the original text after the set brings the added engines member into the
    // rows.
    t.status("diff", t.call([&] { return je_diff(e, doc.c_str()); }));
    put_diff(t);
    t.status("delete", t.call([&] { return je_delete(e, "$.engines"); }));
    t.status("diff again", t.call([&] { return je_diff(e, doc.c_str()); }));
    put_diff(t);
    // The merge and the stats after it run on the edited tree, so counting over that tree is also
    // in the transcript.
    t.status("merge", t.call([&] { return je_merge(e, "{\"merged\":true}"); }));
    t.put("stats", je_call<const char *>(e, je_empty, [&] { return je_stats_json(e); }));
    // out() returns a reference, so the move empties the transcript's text just before the
    // transcript is destroyed.
    return std::move(t.out());
}

// One bench document: its file under bench-docs, the queries run on it, and the path of the array
// used by get and to_csv.
struct bench_doc {
    const char *file;
    std::vector<std::string> queries;
    std::string array_path;
};

// A function-local static is built once, on the first call; C++ makes that initialization safe
// when both test threads call bench_docs() at once, and afterwards they only read it.
const std::vector<bench_doc> &bench_docs() {
    static const std::vector<bench_doc> docs = {
        {"twitter.json",
         {"$.statuses[].id", "$.statuses[?.retweet_count > 0].user.screen_name", "$.statuses | map(.text | length)",
          "$.statuses[].entities"},
         "$.statuses"},
        {"citm_catalog.json",
         {"$.performances[].seatCategories[].areas[].areaId", "$.events[]", "$.* | length"},
         "$.performances"},
        {"canada.json", {"$.features[].geometry.coordinates[][0]", "$.type", "$.features | length"}, "$.features"},
    };
    return docs;
}

// The two engines: one with the library's limits, one without caps.
struct engine_pair {
    // One engine built from je_library_limits and one from je_no_limits; a fresh pair starts with
    // no document and empty tables.
    std::unique_ptr<je_engine> capped = std::make_unique<je_engine>(je_library_limits());
    std::unique_ptr<je_engine> uncapped = std::make_unique<je_engine>(je_no_limits());
};

TEST(Engines, TwoThreadsGiveTheBytesOfOneAfterTheOther) {
    std::string dir = je_data_dir();
    // Skips rather than fails when the data directory is unset or has no bench-docs folder.
    if (dir.empty() || !std::filesystem::is_directory(dir + "/bench-docs")) {
        GTEST_SKIP() << "the bench documents are absent (" << JE_DATA_DIR << "/bench-docs)";
    }
    std::vector<std::string> texts;
    // Each text is read once, before any thread starts; both threads then only read it.
    for (const bench_doc &d : bench_docs()) texts.push_back(je_slurp(dir + "/bench-docs/" + d.file));
    // Runs the whole mix over every bench document in order and joins the transcripts, so one
    // string captures everything an engine produced.
    auto all = [&](je_engine &e) {
        std::string out;
        for (size_t i = 0; i < texts.size(); ++i)
            out += run_mix(e, texts[i], bench_docs()[i].queries, bench_docs()[i].array_path);
        return out;
    };
    // One after the other.
    engine_pair one;
    // The sequential run is the reference: the capped engine, then the uncapped one, on this
    // thread.
    std::string capped = all(*one.capped);
    std::string uncapped = all(*one.uncapped);
    // The caps show: the uncapped engine keeps what the capped one cuts.
    EXPECT_NE(capped, uncapped);
    // Side by side, twice over, each thread on an engine of its own.
    for (int round = 0; round < 2; ++round) {
        // New engines each round, so the threaded run starts from the same fresh state the
        // reference run did.
        engine_pair two;
        std::string a, b;
        // Each thread uses only its own engine and writes only its own string; join() makes the
        // strings visible here before they are compared.
        std::thread ta([&] { a = all(*two.capped); });
        std::thread tb([&] { b = all(*two.uncapped); });
        ta.join();
        tb.join();
        // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing both transcripts;
        // the message names only the round and the engine.
        EXPECT_TRUE(a == capped) << "round " << round << ": the capped engine's transcript differs";
        EXPECT_TRUE(b == uncapped) << "round " << round << ": the uncapped engine's transcript differs";
    }
}

TEST(Engines, UncappedEngineKeepsEveryRow) {
    je_engine e(je_no_limits());
    std::string doc = "[";
    // Builds 12000 objects {"k":"v0"} through {"k":"v11999"}, more rows than the 10000 the
    // library's search and flatten tables keep in the inspection tests.
    for (int i = 0; i < 12000; ++i) doc += std::string(i ? "," : "") + "{\"k\":\"v" + std::to_string(i) + "\"}";
    doc += "]";
    ASSERT_EQ(je_parse(e, doc.c_str()), 0);
    ASSERT_EQ(je_query(e, "$[].k"), 0);
    EXPECT_EQ(je_query_count(e), 12000);
    // Every value "vN" contains "v", so each of the 12000 strings is a hit; the keys are not
    // searched in value mode.
    ASSERT_EQ(je_search(e, "value", "v"), 0);
    EXPECT_EQ(je_search_count(e), 12000);
    // Against an empty array, each of the 12000 elements gives one diff row.
    ASSERT_EQ(je_diff(e, "[]"), 0);
    EXPECT_EQ(je_diff_count(e), 12000);
    std::string flat = je_flatten(e);
    // The last element's pair is present, so flattening went past 10000 pairs.
    EXPECT_NE(flat.find("\"[11999].k\":\"v11999\""), std::string::npos);
    // A value longer than the library's query field and search value.
    std::string long_value(20000, 'x');
    // A 600-byte key and a 20000-byte value, both past the library's cuts of 511 bytes for a
    // search key and 4095 for a search value.
    ASSERT_EQ(je_parse(e, ("{\"" + std::string(600, 'k') + "\":\"" + long_value + "\"}").c_str()), 0);
    ASSERT_EQ(je_query(e, "$[]"), 0);
    // A query row's value is JSON text, so the string comes back with its quotes and all 20000
    // bytes.
    EXPECT_EQ(std::string(je_query_field(e, 0, "value")), "\"" + long_value + "\"");
    ASSERT_EQ(je_search(e, "key", "kkk"), 0);
    ASSERT_EQ(je_search_count(e), 1);
    EXPECT_EQ(std::string(je_search_field(e, 0, "key")), std::string(600, 'k'));
    EXPECT_EQ(std::string(je_search_field(e, 0, "value")), "\"" + long_value + "\"");
    // The library's engine cuts the same texts.
    je_engine lib(je_library_limits());
    ASSERT_EQ(je_parse(lib, ("{\"" + std::string(600, 'k') + "\":\"" + long_value + "\"}").c_str()), 0);
    ASSERT_EQ(je_search(lib, "key", "kkk"), 0);
    // The text is ASCII, so no cut backs off from a partial character and each field's length
    // equals its cap exactly.
    EXPECT_EQ(std::string(je_search_field(lib, 0, "key")).size(), size_t{JSONENGINE_SEARCH_KEY_MAX});
    EXPECT_EQ(std::string(je_search_field(lib, 0, "value")).size(), size_t{JSONENGINE_SEARCH_VALUE_MAX});
}

TEST(Engines, OutputPastTheLibraryCapWithoutCaps) {
    // A text longer than the library's output buffer takes: the library's
    // engine refuses it, an uncapped one returns it whole.
    std::string doc = "[\"" + std::string(size_t{JSONENGINE_OUTPUT_MAX}, 'a') + "\"]";
    // The array's one string has exactly JSONENGINE_OUTPUT_MAX bytes, so its minified text,
    // brackets and quotes included, is four bytes over the cap.
    je_engine capped(je_library_limits()), uncapped(je_no_limits());
    ASSERT_EQ(je_parse(capped, doc.c_str()), 0);
    // Over the cap the call returns an empty text, sets the limit status and names the cap in its
    // message.
    EXPECT_STREQ(je_format(capped, "minify"), "");
    EXPECT_STREQ(capped.err, "output too large (>64MB)");
    EXPECT_EQ(capped.status, je_status::limit);
    ASSERT_EQ(je_parse(uncapped, doc.c_str()), 0);
    const char *text = je_format(uncapped, "minify");
    // The input is already minified, so the uncapped output equals it byte for byte and its length
    // is doc.size().
    EXPECT_EQ(strlen(text), doc.size());
    EXPECT_STREQ(uncapped.err, "");
}

TEST(Engines, MillionLevelsOnTwoSmallStacksAtOnce) {
    const size_t depth = 1000000;
    // A million nested arrays around the number 1, far deeper than the 512 levels validation
    // accepts.
    std::string doc = je_nested(depth, "[", "]", "1");
    auto mix = [&](je_engine &e, std::string &out) {
        transcript t(e);
        t.status("parse", t.call([&] { return je_parse(e, doc.c_str()); }));
        // Lengths are recorded rather than the texts, which keeps each transcript small while
        // still showing whether output was produced.
        t.put("minify length", std::to_string(strlen(je_format(e, "minify"))));
        t.put("flatten length", std::to_string(strlen(je_flatten(e))));
        t.put("stats", je_stats_json(e));
        t.status("query", t.call([&] { return je_query(e, "$[0][0][0] | length"); }));
        put_tables(t);
        t.status("search", t.call([&] { return je_search(e, "value", "x"); }));
        // Setting $[0] replaces the outermost array's single element, with all the levels below
        // it, by 2, so the diff that follows compares that against the original nesting.
        t.status("set", t.call([&] { return je_set(e, "$[0]", "2"); }));
        t.status("diff", t.call([&] { return je_diff(e, doc.c_str()); }));
        t.put("diff rows", std::to_string(je_diff_count(e)));
        t.status("validate", t.call([&] { return je_validate(e, doc.c_str()); }));
        out = std::move(t.out());
    };
    std::string first, second;
    {
        je_engine e(je_library_limits());
        // Runs the mix on a small stack, so any step that recursed once per level would overflow;
        // the engine is destroyed at the closing brace, before the threaded engines are built.
        je_run_small_stack([&] { mix(e, first); });
    }
    // The parse succeeded with an empty message; otherwise the first 400 bytes are printed.
    EXPECT_NE(first.find("parse=0 | \n"), std::string::npos) << first.substr(0, 400);
    je_engine a(je_library_limits()), b(je_library_limits());
    std::string out_a, out_b;
    // Two threads, each with its own small stack and its own engine, run the same mix at once.
    std::thread ta([&] { je_run_small_stack([&] { mix(a, out_a); }); });
    std::thread tb([&] { je_run_small_stack([&] { mix(b, out_b); }); });
    ta.join();
    tb.join();
    // Both transcripts must equal the one from the single engine.
    EXPECT_EQ(out_a, first);
    EXPECT_EQ(out_b, first);
}

}  // namespace

// Every failure carries a status beside its message, so a caller acts on
// the kind of failure without reading the message.
TEST(Engines, FailuresCarryAStatus) {
    // The json_* functions work on the library's own engine; its status is read straight after
    // each call.
    je_engine &lib = je_lib_engine();
    std::string too_deep = "$";
    // 300 ".k" steps, more than the path depth the library accepts, so the get fails with the
    // limit status.
    for (int i = 0; i < 300; ++i) too_deep += ".k";
    // Each row: a call that returns true on failure, the status expected afterwards, and the
    // expected message, or nullptr to check the status alone.
    struct Row {
        const char *name;
        std::function<bool()> call;  // true when the call failed
        je_status status;
        const char *message;
    } rows[] = {
        {"no document", [] { return json_get("$")[0] == '\0'; }, je_status::no_document, "no document loaded"},
        {"parse", [] { return json_parse("[1,") != 0; }, je_status::parse, nullptr},
        {"file", [] { return json_parse_file("/nonexistent/je.json") != 0; }, je_status::io, nullptr},
        {"load", [] { return json_parse("{\"a\":{\"b\":[1,2]},\"s\":\"x\"}") != 0; }, je_status::ok, ""},
        {"success clears", [] { return json_get("$.a")[0] == '\0'; }, je_status::ok, ""},
        {"path syntax", [] { return json_get("a.b")[0] == '\0'; }, je_status::usage, nullptr},
        {"path too deep", [&] { return json_get(too_deep.c_str())[0] == '\0'; }, je_status::limit, "path too deep"},
        {"not found", [] { return json_get("$.zz")[0] == '\0'; }, je_status::not_found, "path not found: $.zz"},
        {"set element missing", [] { return json_set("$.a.b[5].c", "1") != 0; }, je_status::not_found, nullptr},
        {"set value", [] { return json_set("$.n", "{") != 0; }, je_status::parse, nullptr},
        {"delete root", [] { return json_delete("$") != 0; }, je_status::usage, nullptr},
        {"query syntax", [] { return json_query("$.a[") != 0; }, je_status::parse, nullptr},
        {"empty query", [] { return json_query("") != 0; }, je_status::usage, "empty query"},
        {"format mode", [] { return json_format("wide")[0] == '\0'; }, je_status::usage, nullptr},
        {"search mode", [] { return json_search("keys", "a") != 0; }, je_status::usage, nullptr},
        {"merge target", [] { return json_merge("{\"a\":") != 0; }, je_status::parse, nullptr},
        {"diff target", [] { return json_diff("nul") != 0; }, je_status::parse, nullptr},
        {"csv path", [] { return json_to_csv("$.s")[0] == '\0'; }, je_status::usage, nullptr},
        {"csv text", [] { return json_from_csv("a,b\n1,2,3\n") != 0; }, je_status::parse, nullptr},
        {"duplicate key", [] { return json_validate("{\"a\":1,\"a\":2}") != 0; }, je_status::invalid, nullptr},
        {"invalid JSON", [] { return json_validate("[") != 0; }, je_status::parse, nullptr},
        {"null input", [] { return json_parse(nullptr) != 0; }, je_status::usage, "null input"},
    };
    // The suite's other tests use engines of their own: the library's has
    // no document yet.
    for (const Row &row : rows) {
        // Rows run in order and share the library's document: "no document" must come before
        // "load", and every later row works on what "load" parsed; "success clears" shows that a
        // successful get resets the status to ok and the message to "".
        SCOPED_TRACE(row.name);
        bool failed = row.call();
        // A call fails exactly when its row expects a status other than ok.
        EXPECT_EQ(failed, row.status != je_status::ok);
        // Both statuses are compared as ints so a mismatch prints numbers, with the library's
        // message as context.
        EXPECT_EQ(static_cast<int>(lib.status), static_cast<int>(row.status)) << json_last_error();
        if (row.message) {
            EXPECT_STREQ(json_last_error(), row.message);
        }
    }
}

// ---- streamed formatting ------------------------------------------------------------

namespace {
// Appends each piece to the std::string given as context and accepts it by returning true, so the
// streamed text builds up in order.
bool collect(void *ctx, const char *bytes, size_t n) {
    static_cast<std::string *>(ctx)->append(bytes, n);
    return true;
}
}  // namespace

// The streamed layouts give json_format's bytes, from either tree and on a
// small stack, in pieces whatever the text's length.
TEST(Streaming, FormatToASinkGivesTheFormattedBytes) {
    std::string many = "[";
    // 20000 objects of about 40 bytes each, a text long enough to reach the sink in many pieces.
    for (int i = 0; i < 20000; ++i) many += (i ? "," : "") + std::string("{\"k\\u00e9\":\"v\\t\",\"n\":-1.5e-7}");
    many += "]";
    struct Row {
        const char *name;
        std::string doc;
        bool edit;
        std::vector<const char *> modes;
    };
    // Each row lists the layouts it is checked in; the deep rows leave out pretty, whose
    // indentation grows with the square of the depth, and a row of 2000 levels checks pretty
    // alone.
    const Row rows[] = {
        {"scalars and escapes",
         "{\"s\":\"\\u0000\\u001f\\\"\\\\/\\b\\f\\n\\r\\t\\u007f\\u2028\",\"z\":[],\"y\":{},\"n\":null}",
         false,
         {"pretty", "minify", "sorted"}},
        {"numbers",
         "[0,-0,-0.0,1e300,18446744073709551615,-9223372036854775808,0.1,true,false]",
         false,
         {"pretty", "minify", "sorted"}},
        {"edited tree", "{\"b\":[[[]],{}],\"a\":{\"x\":[1,{\"y\":\"z\"}]}}", true, {"pretty", "minify", "sorted"}},
        {"many chunks", many, false, {"pretty", "minify"}},
        {"deep arrays", je_nested(JE_TEST_DEEP, "[", "]"), false, {"minify", "sorted"}},
        {"deep objects", je_nested(JE_TEST_DEEP, "{\"a\":", "}", "\"x\""), true, {"minify", "sorted"}},
        {"deep pretty", je_nested(2000, "{\"a\":", "}", "[1]"), false, {"pretty"}},
    };
    // One uncapped engine serves every row; each row parses its own text first.
    je_engine e(je_no_limits());
    for (const Row &row : rows) {
        for (const char *mode : row.modes) {
            SCOPED_TRACE(std::string(row.name) + " " + mode);
            // Both the streamed and the whole writer run on a small stack, so neither may recurse
            // once per level of the deep rows.
            je_run_small_stack([&] {
                ASSERT_EQ(je_parse(e, row.doc.c_str()), 0) << e.err;
                // The edit makes the document mutable, so edited rows are formatted from the other
                // tree.
                if (row.edit) {
                    ASSERT_EQ(je_set(e, "$.added", "[1,2]"), 0) << e.err;
                }
                std::string streamed;
                ASSERT_EQ(je_format_to(e, mode, je_sink{collect, &streamed}), 0) << e.err;
                std::string whole = je_format(e, mode);
                // Guards against both writers giving an empty text, which would make the equality
                // below pass without proving anything.
                EXPECT_FALSE(whole.empty()) << e.err;
                // == keeps a mismatch from printing texts that can run to megabytes.
                EXPECT_TRUE(streamed == whole);
            });
        }
    }
}

// A sink that refuses its first piece stops the writer with a failure;
// an unknown layout and a missing document fail as json_format does.
TEST(Streaming, FailuresOfTheStreamedFormat) {
    je_engine e(je_no_limits());
    std::string out;
    // With no document loaded the stream fails before writing anything.
    EXPECT_EQ(je_format_to(e, "pretty", je_sink{collect, &out}), -1);
    EXPECT_EQ(e.status, je_status::no_document);
    ASSERT_EQ(je_parse(e, "[1,2,3]"), 0);
    // An unknown layout fails with the same usage status and message that json_format gives.
    EXPECT_EQ(je_format_to(e, "wide", je_sink{collect, &out}), -1);
    EXPECT_EQ(e.status, je_status::usage);
    EXPECT_STREQ(e.err, "unknown format mode: wide (use pretty|minify|sorted)");
    int calls = 0;
    // Counts its calls through the int context and refuses every piece.
    auto refuse = [](void *ctx, const char *, size_t) {
        ++*static_cast<int *>(ctx);
        return false;
    };
    EXPECT_EQ(je_format_to(e, "minify", je_sink{refuse, &calls}), -1);
    EXPECT_EQ(e.status, je_status::io);
    // The first refusal stops the writer: exactly one call, reported with the io status.
    EXPECT_EQ(calls, 1);
    // None of the failed calls wrote into the collecting string.
    EXPECT_TRUE(out.empty());
}

// ---- query results handed over one by one ---------------------------------------------

// The results handed over are the table's rows, path and value, in order;
// the table is emptied, false from the visitor stops, and a query that
// fails hands nothing over.
TEST(QueryEach, HandsOverTheTablesRows) {
    struct Row {
        const char *name;
        const char *doc;
        const char *query;
    };
    // "none" yields no rows, so both the table and the handed-over text stay empty.
    const Row rows[] = {
        {"wildcard", "{\"a\":[{\"b\":1},{\"b\":\"x\\u0000\\u00e9\"},{\"c\":2}]}", "$.a[].b"},
        {"filter", "[{\"n\":5,\"v\":[1]},{\"n\":1},{\"n\":9,\"v\":{}}]", "$[?.n > 2].v"},
        {"map", "{\"k\":[{\"x\":1},{\"x\":[2]}]}", "$.k | map(.x)"},
        {"whole", "{\"q\\\"\":[true,null]}", "$"},
        {"none", "{\"a\":1}", "$.b"},
    };
    je_engine e(je_no_limits());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(je_parse(e, row.doc), 0) << e.err;
        ASSERT_EQ(je_query(e, row.query), 0) << e.err;
        std::string table;
        // The table from je_query is the reference the handed-over results must match row for row.
        for (int i = 0; i < je_query_count(e); ++i)
            table += std::string(je_query_field(e, i, "path")) + "\t" + je_query_field(e, i, "value") + "\n";
        std::string handed;
        // je_query_each runs the query again; paths and values arrive with their lengths because a
        // value can hold a NUL byte, as in the wildcard row.
        ASSERT_EQ(je_query_each(e, row.query,
                                [&](const char *path, size_t path_len, const char *value, size_t len) {
                                    handed += std::string(path, path_len) + "\t" + std::string(value, len) + "\n";
                                    return true;
                                }),
                  0)
            << e.err;
        EXPECT_EQ(handed, table);
        // Handing the results over leaves the query table empty.
        EXPECT_EQ(je_query_count(e), 0);
    }
    ASSERT_EQ(je_parse(e, "[1,2,3]"), 0);
    int calls = 0;
    // Returns true on the first call and false on the second, so the walk over three elements
    // stops after two.
    auto stop = [&](const char *, size_t, const char *, size_t) { return ++calls < 2; };
    // Stopping early still counts as success.
    EXPECT_EQ(je_query_each(e, "$[]", stop), 0);
    EXPECT_EQ(calls, 2);
    calls = 0;
    // A query that does not parse fails with the parse status before the visitor is ever called.
    EXPECT_EQ(je_query_each(e, "$[", stop), -1);
    EXPECT_EQ(e.status, je_status::parse);
    EXPECT_EQ(calls, 0);
}
