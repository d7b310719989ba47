// The documents' blocks (src/core/mem.cpp): a block keeps its bytes when it
// grows or shrinks across the large-block size and when it is reused from
// the spares, and a host that loads document after document keeps about
// what its largest load takes, not what its history of loads took.
#include <gtest/gtest.h>
#if defined(__linux__)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "je_internal.h"

namespace {

// A byte pattern that tells every offset of a block from its neighbours.
unsigned char pattern(size_t i, unsigned seed) { return static_cast<unsigned char>((i * 131 + seed) % 251); }

void fill(void *p, size_t n, unsigned seed) {
    auto *b = static_cast<unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) b[i] = pattern(i, seed);
}

// The first offset where the block differs from the pattern, or n.
size_t first_difference(const void *p, size_t n, unsigned seed) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != pattern(i, seed)) return i;
    return n;
}

constexpr size_t KiB = 1024, MiB = 1024 * KiB;

TEST(Blocks, ReallocKeepsTheBytesAcrossEverySize) {
    struct Row {
        const char *name;
        size_t from, to;
    } rows[] = {
        {"small to small", 100, 5000},
        {"small to large", 1000, JE_BIG_BLOCK_MIN + 10},
        {"large to large within its mapping", JE_BIG_BLOCK_MIN, JE_BIG_BLOCK_MIN * 2},
        {"large to a longer mapping", JE_BIG_BLOCK_MIN, 5 * MiB + 3},
        {"large to a much shorter large one", 9 * MiB, JE_BIG_BLOCK_MIN + 1},
        {"large to small", 3 * MiB, 4 * KiB},
        {"small shrinking", 64 * KiB, 16},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        void *p = je_block_alloc(row.from);
        ASSERT_NE(p, nullptr);
        fill(p, row.from, 7);
        void *q = je_block_realloc(p, row.from, row.to);
        ASSERT_NE(q, nullptr);
        size_t kept = std::min(row.from, row.to);
        EXPECT_EQ(first_difference(q, kept, 7), kept);
        // The whole new length is the caller's to write.
        fill(q, row.to, 9);
        EXPECT_EQ(first_difference(q, row.to, 9), row.to);
        je_block_free(q);
    }
}

// Blocks released and asked for again, of the same sizes and of others,
// come back whole and apart from each other, whichever spare serves them.
TEST(Blocks, ReusedBlocksAreWholeAndApart) {
    const size_t sizes[] = {JE_BIG_BLOCK_MIN, 3 * MiB, 700 * KiB, 12 * MiB, 2 * MiB - 16, 40 * MiB, 100};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<void *> blocks;
        for (size_t i = 0; i < std::size(sizes); ++i) {
            size_t n = sizes[(i + static_cast<size_t>(round)) % std::size(sizes)];
            void *p = je_block_alloc(n);
            ASSERT_NE(p, nullptr);
            fill(p, n, static_cast<unsigned>(i));
            blocks.push_back(p);
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            size_t n = sizes[(i + static_cast<size_t>(round)) % std::size(sizes)];
            EXPECT_EQ(first_difference(blocks[i], n, static_cast<unsigned>(i)), n) << "block " << i;
            je_block_free(blocks[i]);
        }
    }
    je_block_free(nullptr);
}

// More large blocks live at once than the allocator lists: the ones past
// its list come from the heap, and each is released as what it is.
TEST(Blocks, MoreLiveLargeBlocksThanListedAreHeapBlocks) {
    std::vector<void *> blocks;
    for (int i = 0; i < JE_LIVE_SLOTS + 8; ++i) {
        void *p = je_block_alloc(JE_BIG_BLOCK_MIN);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    std::vector<void *> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a block was handed out twice";
    // Released newest first, so heap blocks go while the list is still full.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) je_block_free(*it);
    void *again = je_block_alloc(JE_BIG_BLOCK_MIN);
    ASSERT_NE(again, nullptr);
    fill(again, JE_BIG_BLOCK_MIN, 3);
    EXPECT_EQ(first_difference(again, JE_BIG_BLOCK_MIN, 3), JE_BIG_BLOCK_MIN);
    je_block_free(again);
}

// A file loaded after larger ones were released reads as itself.
TEST(Blocks, LoadsAfterLargerOnesReadTheirOwnText) {
    std::string big = "[\"" + std::string(3 * MiB, 'b') + "\",1]";
    std::string mid = "{\"k\":\"" + std::string(600 * KiB, 'm') + "\",\"n\":2}";
    ASSERT_EQ(json_parse(big.c_str()), 0);
    ASSERT_EQ(json_set("$[1]", "5"), 0);
    ASSERT_EQ(json_parse(mid.c_str()), 0);
    EXPECT_STREQ(json_get("$.n"), "2");
    EXPECT_EQ(strlen(json_get("$.k")), 600 * KiB + 2);
    ASSERT_EQ(json_parse("[1,2]"), 0);
    EXPECT_STREQ(json_get("$"), "[1,2]");
}

// The resident set tells about the engine's memory on Linux, and not under
// a sanitizer, whose allocator and shadow memory have their own.
#if defined(__SANITIZE_ADDRESS__)
#define JE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JE_TEST_SANITIZED 1
#endif
#endif

#if defined(__linux__) && !defined(JE_TEST_SANITIZED)
long rss_kib() {
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    int got = fscanf(f, "%ld %ld", &size, &resident);
    fclose(f);
    return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Runs fn in a child process, so that what an earlier test left in this
// one counts for nothing; the number it returns, or -1.
long in_child(const std::function<long()> &fn) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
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

// {"meta":{"v":0},"records":[{"id":..,"name":..,"score":..},...]} of about
// the given size.
std::string records(size_t bytes) {
    std::string out = "{\"meta\":{\"v\":0},\"records\":[";
    char piece[96];
    for (size_t i = 0; out.size() < bytes; ++i) {
        int n = snprintf(piece, sizeof piece, "%s{\"id\":%zu,\"name\":\"n%zu\",\"score\":%zu.%02zu}", i ? "," : "", i,
                         i, (i * 7919) % 400, i % 100);
        out.append(piece, static_cast<size_t>(n));
    }
    return out + "]}";
}

// Resident memory after each of many loads of documents of 10 KB to 32 MB
// in a fixed random order, the largest twice in a row first, stays within
// 1.5 times what one load of the largest adds to a fresh process: released
// documents go back to the system but for a bounded reserve.
TEST(Blocks, RepeatedLoadsKeepAboutWhatTheLargestTakes) {
    constexpr double bound = 1.5;
    std::vector<std::string> texts;
    for (double s = 10e3; s < 32e6; s *= 2.2) texts.push_back(records(static_cast<size_t>(s)));
    texts.push_back(records(32000000));
    const std::string &largest = texts.back();

    long single = in_child([&] {
        long start = rss_kib();
        if (json_parse(largest.c_str()) != 0) return -1L;
        return rss_kib() - start;
    });
    long most = in_child([&] {
        std::mt19937 rng(1);
        std::vector<size_t> order = {texts.size() - 1, texts.size() - 1};
        for (int i = 0; i < 80; ++i) order.push_back(rng() % texts.size());
        long start = rss_kib(), high = 0;
        for (size_t k : order) {
            if (json_parse(texts[k].c_str()) != 0) return -1L;
            high = std::max(high, rss_kib() - start);
        }
        return high;
    });
    ASSERT_GT(single, 0);
    ASSERT_GE(most, 0);
    EXPECT_LE(static_cast<double>(most), bound * static_cast<double>(single))
        << "one load of the largest added " << single << " KiB; after a load the process stood up to " << most
        << " KiB above its start";
}
#endif

}  // namespace
