// Repeated loads in one long-lived process: what a host pays that loads
// document after document, beside yyjson alone, and the memory such a host
// keeps. bench/loads.sh runs both; bench/startup.sh times the other end,
// short runs of the program.
//
//   jsonengine_loadloop time [ROUNDS] FILE...
//       per file, ROUNDS rounds (default 51) of each pair, the two sides in
//       turn (the order swapped every round) so that a drift of the
//       machine's speed reaches both alike:
//         parse       json_parse                 / yyjson_read
//         parse_file  json_parse_file            / yyjson_read_file
//         first_edit  json_parse + json_set      / yyjson_read + yyjson_doc_mut_copy
//         replace     json_parse over the loaded / yyjson_read, then freeing
//                     same document                the previous one
//       yyjson's side runs on a C heap that keeps its freed blocks for the
//       next ones (the fastest it gets; JE_LOADS_NATURAL_HEAP=1 leaves the
//       C heap to itself). Before each timed engine load but in "replace",
//       the engine's document is released (json_parse("null")), as
//       yyjson's is freed after each of its reads. Prints the median of
//       each side and the median of the per-round ratios; the target is
//       informative only, the exit status never depends on it.
//
//   jsonengine_loadloop memory [LOADS] [LARGEST_MB] [SEED]
//       generates documents of 10 KB up to LARGEST_MB (default 1,000 loads,
//       50 MB, seed 1), measures in a child process what one json_parse of
//       the largest adds to the resident set, then loads them LOADS times in
//       an order drawn from SEED and prints the most the resident set stood
//       above its start after a load, and its ratio to the single load.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gen.h"
#include "quendral/jsonengine.h"

namespace {

// Informative targets: the engine's repeated loads beside yyjson's.
constexpr double LOOP_TARGET = 1.10;
constexpr double MEMORY_TARGET = 1.5;

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The resident set in KiB, from /proc/self/statm.
long rss_kib() {
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    int got = fscanf(f, "%ld %ld", &size, &resident);
    fclose(f);
    return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

bool read_text(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    char chunk[1 << 16];
    size_t n;
    out->clear();
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, n);
    fclose(f);
    return true;
}

void engine_release() { json_parse("null"); }

void fail(const char *what) {
    fprintf(stderr, "loadloop: %s: %s\n", what, json_last_error());
    exit(1);
}

struct pair_result {
    std::vector<double> engine, yyjson, ratio;
};

// Runs rounds of one pair, the sides in turn; each side returns its time.
template <class E, class Y>
pair_result run_pair(int rounds, E &&engine, Y &&baseline) {
    pair_result r;
    for (int i = 0; i < rounds + 2; ++i) {  // two rounds warm the caches and are not counted
        double e, y;
        if (i % 2) {
            e = engine();
            y = baseline();
        } else {
            y = baseline();
            e = engine();
        }
        if (i < 2) continue;
        r.engine.push_back(e);
        r.yyjson.push_back(y);
        r.ratio.push_back(e / y);
    }
    return r;
}

void print_pair(const char *doc, const char *what, const char *against, const pair_result &r) {
    double ratio = median(r.ratio);
    printf("%-18s %-11s %9.3f ms %9.3f ms  %-34s %5.2fx  %s\n", doc, what, median(r.engine), median(r.yyjson), against,
           ratio, ratio <= LOOP_TARGET ? "met" : "MISSED");
}

int time_loads(int rounds, int nfiles, char **files) {
    // yyjson's side is timed at its best, on blocks the C heap keeps and
    // hands out again: left to itself, the C heap decides from the history
    // of the process whether it maps every block afresh (which the engine's
    // side would then change); it then returns them to the system between
    // rounds and yyjson's read costs up to three times as much.
    // JE_LOADS_NATURAL_HEAP=1 leaves the C heap as it is.
    const char *natural = getenv("JE_LOADS_NATURAL_HEAP");
    if (!natural || strcmp(natural, "1") != 0) {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
    printf("== repeated loads in one process: engine beside yyjson (median of %d rounds, sides in turn) ==\n", rounds);
    printf("%-18s %-11s %12s %12s  %-34s %6s  target <= %.2fx\n", "document", "operation", "engine", "yyjson",
           "yyjson does", "ratio", LOOP_TARGET);
    for (int f = 0; f < nfiles; ++f) {
        const char *path = files[f];
        const char *slash = strrchr(path, '/');
        const char *name = slash ? slash + 1 : path;
        std::string text;
        if (!read_text(path, &text)) {
            fprintf(stderr, "loadloop: cannot read %s\n", path);
            return 1;
        }
        const char *s = text.c_str();
        size_t len = text.size();

        print_pair(name, "parse", "yyjson_read",
                   run_pair(
                       rounds,
                       [&] {
                           engine_release();
                           double t0 = now_ms();
                           if (json_parse(s) != 0) fail("json_parse");
                           return now_ms() - t0;
                       },
                       [&] {
                           double t0 = now_ms();
                           yyjson_doc *d = yyjson_read(s, len, 0);
                           double t = now_ms() - t0;
                           if (!d) fail("yyjson_read");
                           yyjson_doc_free(d);
                           return t;
                       }));

        print_pair(name, "parse_file", "yyjson_read_file",
                   run_pair(
                       rounds,
                       [&] {
                           engine_release();
                           double t0 = now_ms();
                           if (json_parse_file(path) != 0) fail("json_parse_file");
                           return now_ms() - t0;
                       },
                       [&] {
                           double t0 = now_ms();
                           yyjson_doc *d = yyjson_read_file(path, 0, nullptr, nullptr);
                           double t = now_ms() - t0;
                           if (!d) fail("yyjson_read_file");
                           yyjson_doc_free(d);
                           return t;
                       }));

        print_pair(name, "first_edit", "yyjson_read + yyjson_doc_mut_copy",
                   run_pair(
                       rounds,
                       [&] {
                           engine_release();
                           double t0 = now_ms();
                           if (json_parse(s) != 0) fail("json_parse");
                           if (json_set("$.loadloop_key", "1") != 0) fail("json_set");
                           return now_ms() - t0;
                       },
                       [&] {
                           double t0 = now_ms();
                           yyjson_doc *d = yyjson_read(s, len, 0);
                           yyjson_mut_doc *m = d ? yyjson_doc_mut_copy(d, nullptr) : nullptr;
                           yyjson_doc_free(d);
                           if (m) yyjson_mut_obj_add_int(m, yyjson_mut_doc_get_root(m), "loadloop_key", 1);
                           double t = now_ms() - t0;
                           if (!m) fail("yyjson_doc_mut_copy");
                           yyjson_mut_doc_free(m);
                           return t;
                       }));

        yyjson_doc *previous = yyjson_read(s, len, 0);
        if (json_parse(s) != 0) fail("json_parse");
        print_pair(name, "replace", "yyjson_read, free the previous",
                   run_pair(
                       rounds,
                       [&] {
                           double t0 = now_ms();
                           if (json_parse(s) != 0) fail("json_parse");
                           return now_ms() - t0;
                       },
                       [&] {
                           double t0 = now_ms();
                           yyjson_doc *d = yyjson_read(s, len, 0);
                           yyjson_doc_free(previous);
                           double t = now_ms() - t0;
                           if (!d) fail("yyjson_read");
                           previous = d;
                           return t;
                       }));
        yyjson_doc_free(previous);
        engine_release();
    }
    return 0;
}

// Runs fn in a child process and returns the number it writes back, or -1.
template <class F>
long in_child(F &&fn) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        long v = fn();
        ssize_t w = write(fds[1], &v, sizeof v);
        _exit(w == static_cast<ssize_t>(sizeof v) ? 0 : 1);
    }
    close(fds[1]);
    long v = -1;
    if (pid < 0 || read(fds[0], &v, sizeof v) != static_cast<ssize_t>(sizeof v)) v = -1;
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return v;
}

int memory(long loads, long largest_mb, unsigned seed) {
    // Sizes from 10 KB to the largest, each about 2.2 times the one before.
    std::vector<size_t> sizes;
    size_t largest = static_cast<size_t>(largest_mb) << 20;
    for (double s = 10e3; s < largest; s *= 2.2) sizes.push_back(static_cast<size_t>(s));
    sizes.push_back(largest);
    std::vector<std::string> texts;
    for (size_t s : sizes) texts.push_back(jebench::gen_records(static_cast<long>(s / 60)));  // about 60 bytes a record
    printf(
        "== memory of repeated loads: %ld json_parse of %zu documents of %.0f KB to %.1f MB, random order "
        "(seed %u) ==\n",
        loads, texts.size(), texts.front().size() / 1e3, texts.back().size() / 1e6, seed);

    long single = in_child([&] {
        long start = rss_kib();
        if (json_parse(texts.back().c_str()) != 0) fail("json_parse");
        return rss_kib() - start;
    });
    long worst = in_child([&] {
        std::mt19937 rng(seed);
        long start = rss_kib(), high = 0;
        for (long i = 0; i < loads; ++i) {
            if (json_parse(texts[rng() % texts.size()].c_str()) != 0) fail("json_parse");
            high = std::max(high, rss_kib() - start);
        }
        return high;
    });
    if (single <= 0 || worst < 0) {
        fprintf(stderr, "loadloop: the resident set could not be measured\n");
        return 1;
    }
    double ratio = static_cast<double>(worst) / static_cast<double>(single);
    printf(
        "one load of the largest: %+.1f MiB; after each of %ld loads at most: %+.1f MiB; ratio %.2fx  %s "
        "(target <= %.1fx)\n",
        single / 1024.0, loads, worst / 1024.0, ratio, ratio <= MEMORY_TARGET ? "met" : "MISSED", MEMORY_TARGET);
    return 0;
}

int usage() {
    fprintf(stderr, "usage: jsonengine_loadloop time [ROUNDS] FILE... | memory [LOADS] [LARGEST_MB] [SEED]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    if (cmd == "time") {
        int first = 2, rounds = 51;
        if (argc > 2 && argv[2][0] >= '0' && argv[2][0] <= '9') {
            rounds = atoi(argv[2]);
            first = 3;
        }
        if (first >= argc || rounds < 1) return usage();
        return time_loads(rounds, argc - first, argv + first);
    }
    if (cmd == "memory") {
        long loads = argc > 2 ? atol(argv[2]) : 1000;
        long largest = argc > 3 ? atol(argv[3]) : 50;
        unsigned seed = argc > 4 ? static_cast<unsigned>(atol(argv[4])) : 1;
        if (loads < 1 || largest < 1) return usage();
        return memory(loads, largest, seed);
    }
    return usage();
}
