// Statistics: json_stats_json counts the live document's keys, numbers,
// strings, arrays and objects, its depth and its minified length.
#include <cstdio>
#include <vector>

#include "je_inspect.h"

namespace {
struct je_statcounts {
    uint64_t keys;
    uint64_t numbers;
    uint64_t strings;
    uint64_t arrays;
    uint64_t objects;
    uint64_t depth;
};
}  // namespace

// The root is level 1; a value's level is one more than its container's,
// which is the number of open containers plus one.
template <class V>
static void je_stats_walk(V *root, je_statcounts &c) {
    je_walk(root, [&](V *key, V *val, size_t depth) {
        if (key) ++c.keys;
        uint64_t level = depth + 1;
        if (level > c.depth) c.depth = level;
        switch (je_type(val)) {
            case YYJSON_TYPE_OBJ: ++c.objects; break;
            case YYJSON_TYPE_ARR: ++c.arrays; break;
            case YYJSON_TYPE_NUM: ++c.numbers; break;
            case YYJSON_TYPE_STR: ++c.strings; break;
            default: break;
        }
        return je_step_to::into;
    });
}

const char *je_stats_json(je_engine &e) {
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return je_empty;
    }
    je_statcounts c{};
    size_t bytes = 0;
    je_with_root(e, [&](auto *root) {
        je_stats_walk(root, c);
        char *text = je_write_val(root, &bytes);
        if (!text) je_set_error(e, je_status::internal, "internal: json write failed");
        free(text);
    });
    snprintf(e.stats, sizeof e.stats,
             "{\"bytes\":%llu,\"depth\":%llu,\"keys\":%llu,\"numbers\":%llu,\"strings\":%llu,\"arrays\":%llu,"
             "\"objects\":%llu}",
             static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(c.depth),
             static_cast<unsigned long long>(c.keys), static_cast<unsigned long long>(c.numbers),
             static_cast<unsigned long long>(c.strings), static_cast<unsigned long long>(c.arrays),
             static_cast<unsigned long long>(c.objects));
    return e.stats;
}
