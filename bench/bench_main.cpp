// The benchmark program: reads the three benchmark documents, generates the
// large document and the record array, registers every family per document
// and runs Google Benchmark.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench_common.h"
#include "gen.h"

#ifndef JE_BENCH_DATA_DIR
// When the build does not define this, main looks for the documents under "/bench-docs/" at the
// root of the filesystem, because it appends that suffix to this value.
#define JE_BENCH_DATA_DIR ""
#endif

namespace jebench {

// This is a function-local static, so the list exists before its first use. It holds borrowed
// pointers only: the documents themselves are owned by the vector in main.
std::vector<doc *> &docs() {
    static std::vector<doc *> all;
    return all;
}

// Returns the first document whose name matches, or nullptr when none does.
doc *find_doc(const std::string &name) {
    for (doc *d : docs())
        if (d->name == name) return d;
    return nullptr;
}

// Records which document the engine currently has parsed, identified by address. This lets
// benchmarks that run one after another on the same document skip parsing it again.
static const doc *engine_holds = nullptr;
static std::string current_name;  // of the running benchmark

// Returns true at once when the engine already holds d. Otherwise it parses d's text, and on
// failure it marks the benchmark as skipped and adds the engine's error message.
bool engine_load(benchmark::State &st, const doc &d) {
    if (engine_holds == &d) return true;
    // The claim is dropped before parsing, so a failed parse cannot leave a stale record pointing
    // at a document the engine no longer holds.
    engine_holds = nullptr;
    if (json_parse(d.json().c_str()) != 0) {
        st.SkipWithError((std::string("json_parse: ") + json_last_error()).c_str());
        return false;
    }
    engine_holds = &d;
    return true;
}

// Makes the next engine_load parse again, whatever document it is given.
void engine_forget() { engine_holds = nullptr; }

// Returns ok unchanged, so callers can break or return on it. On false, the benchmark is skipped
// and reported under the given name with the engine's last error.
bool engine_ok(benchmark::State &st, bool ok, const char *what) {
    if (!ok) st.SkipWithError((std::string(what) + ": " + json_last_error()).c_str());
    return ok;
}

void check_same(benchmark::State &st, const std::string &engine, const std::string &baseline) {
    if (engine == baseline) return;
    st.SetLabel("output differs from baseline");
    // With JE_BENCH_DUMP=DIR both texts are kept for a look with diff(1).
    if (const char *dir = getenv("JE_BENCH_DUMP")) {
        // Slashes in the benchmark name become underscores, so "query-filter/twitter/engine" gives
        // the files DIR/query-filter_twitter_engine.engine and
        // DIR/query-filter_twitter_engine.yyjson.
        std::string stem = current_name;
        for (char &c : stem) c = c == '/' ? '_' : c;
        stem = std::string(dir) + "/" + stem;
        std::ofstream(stem + ".engine", std::ios::binary) << engine;
        std::ofstream(stem + ".yyjson", std::ios::binary) << baseline;
    }
}

// Caches one mutable yyjson copy, belonging to the last document asked for. Asking for another
// document frees the cached copy, so a returned pointer stays valid only until that happens. If
// the read or the copy fails, the result is nullptr and held stays null, so the next call tries
// again.
yyjson_mut_doc *baseline_doc(const doc &d) {
    static const doc *held = nullptr;
    static yyjson_mut_doc *copy = nullptr;
    if (held == &d) return copy;
    yyjson_mut_doc_free(copy);
    copy = nullptr;
    held = nullptr;
    yyjson_doc *imut = yyjson_read(d.json().data(), d.json().size(), 0);
    if (!imut) return nullptr;
    copy = yyjson_doc_mut_copy(imut, nullptr);
    yyjson_doc_free(imut);
    if (copy) held = &d;
    return copy;
}

// Splits a path that begins with "$". For example, "$.a[2].b" gives the steps key "a", index 2,
// key "b".
std::vector<step> split_path(const char *path) {
    std::vector<step> steps;
    const char *p = path + 1;  // past "$"
    while (*p) {
        if (*p == '.') {
            const char *start = ++p;
            while (*p && *p != '.' && *p != '[') ++p;
            steps.push_back({true, std::string(start, p), 0});
        } else {  // "[n]"
            // strtoull moves p onto the closing ']', which the next line steps past.
            size_t n = strtoull(p + 1, const_cast<char **>(&p), 10);
            ++p;  // "]"
            steps.push_back({false, {}, n});
        }
    }
    return steps;
}

// Follows the steps from root. Once a key or index finds nothing, cur stays null and is returned.
yyjson_mut_val *nav(yyjson_mut_val *root, const std::vector<step> &steps) {
    yyjson_mut_val *cur = root;
    for (const step &s : steps) {
        if (!cur) break;
        cur = s.is_key ? yyjson_mut_obj_getn(cur, s.key.data(), s.key.size()) : yyjson_mut_arr_get(cur, s.index);
    }
    return cur;
}

// Appends the compact text of the value, written with flag 0. Nothing is appended if writing
// fails, and free accepts the null result in that case.
void append_val(std::string &out, const yyjson_mut_val *val) {
    size_t len = 0;
    char *text = yyjson_mut_val_write(val, 0, &len);
    if (text) out.append(text, len);
    free(text);
}

void append_val(std::string &out, const yyjson_val *val) {
    size_t len = 0;
    char *text = yyjson_val_write(val, 0, &len);
    if (text) out.append(text, len);
    free(text);
}

// The scale is read once from the environment; a value that is missing, unparsable or not positive
// counts as 1.0. With JE_BENCH_TIME_SCALE=2, large documents get 0.6 s and the others 0.2 s.
double min_time(const doc &d) {
    static double scale = [] {
        const char *s = getenv("JE_BENCH_TIME_SCALE");
        double v = s ? atof(s) : 1.0;
        return v > 0 ? v : 1.0;
    }();
    return (d.large ? 0.3 : 0.1) * scale;
}

// Names the benchmark "family/doc/side", for example "query-wildcard/citm/engine". The wrapper
// stores this name in current_name before the benchmark runs, so check_same can name its dump
// files.
void add(const std::string &family, const doc &d, const char *side, std::function<void(benchmark::State &)> fn) {
    std::string name = family + "/" + d.name + "/" + side;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [fn, name](benchmark::State &st) {
                                     current_name = name;
                                     fn(st);
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(min_time(d))
        // With repetitions, the fastest one: other work on the machine only
        // ever adds time.
        ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace jebench

// Reads the whole file as bytes. It returns false only when the file cannot be opened.
static bool read_file(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

int main(int argc, char **argv) {
    using namespace jebench;
    // Blocks up to 32 MiB come from the heap and freed memory stays with the
    // process, so a benchmark does not pay page faults that depend on which
    // benchmark ran before it.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Keeps every document alive until main returns, which covers the whole benchmark run.
    std::vector<std::unique_ptr<doc>> owned;
    std::string dir = std::string(JE_BENCH_DATA_DIR) + "/bench-docs/";
    for (const char *name : {"twitter", "citm_catalog", "canada"}) {
        auto d = std::make_unique<doc>();
        // A missing file only prints a warning: that document is never added, so none of its
        // benchmarks are registered.
        if (!read_file(dir + name + ".json", d->text)) {
            fprintf(stderr, "bench: %s%s.json is absent; its benchmarks are skipped\n", dir.c_str(), name);
            continue;
        }
        d->made = true;
        // The citm_catalog file is registered under the short name "citm", which is the name the
        // query cases look for.
        d->name = name == std::string("citm_catalog") ? "citm" : name;
        owned.push_back(std::move(d));
    }
    auto large = std::make_unique<doc>();
    large->name = "large";
    large->large = true;
    // Documents flagged large get the longer minimum time of 0.3 s in min_time.
    large->make = gen_large;
    owned.push_back(std::move(large));
    auto rows = std::make_unique<doc>();
    rows->name = "rows";
    rows->large = true;
    rows->make = gen_rows;
    owned.push_back(std::move(rows));
    auto addr = std::make_unique<doc>();
    addr->name = "addr";
    addr->make = gen_addr;
    owned.push_back(std::move(addr));
    // Benchmarks are registered in this order: the three read documents, then large, rows and
    // addr.
    for (auto &d : owned) docs().push_back(d.get());
    for (doc *d : docs()) {
        if (d->name == "addr") {  // made for the many-results queries alone
            register_query(*d);
            continue;
        }
        register_core(*d);
        register_query(*d);
        register_inspect(*d);
        register_convert(*d);
    }
    // The sustained benchmarks are registered once, not once per document.
    register_sustained();
    benchmark::Initialize(&argc, argv);
    // Any command-line argument that Google Benchmark does not know ends the program with status 1
    // before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
