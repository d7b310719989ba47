// Paths: the path parser, and reading by path (json_get, json_extract).
#include <cstdio>
#include <cstring>

#include "je_tree.h"

static bool je_is_digit(char c) { return c >= '0' && c <= '9'; }

// Fills out.steps from a path such as "$.a[12]": a key step for "a" (length 1), then an index step
// for 12. A key step points into path rather than copying it, so path must outlive out. On a false
// return, out.n may count the step that failed, so callers go by the return value alone.
bool je_parse_path(je_engine &e, je_path &out, const char *path) {
    out.n = 0;
    if (!path) {
        je_set_error(e, je_status::usage, "null path");
        return false;
    }
    // A bare "$" is the root and yields zero steps.
    if (path[0] == '$' && path[1] == '\0') return true;
    if (path[0] != '$') {
        je_set_errorf(e, je_status::usage, "path must start with '$': %s", path);
        return false;
    }
    const char *p = path + 1;
    for (;;) {
        // A key has no quoting: it runs until the next '.', '[' or the end. So a key can never
        // contain those characters.
        if (*p == '.') {
            ++p;
            if (*p == '[') {
                je_set_error(e, je_status::usage, "expected key after '.'");
                return false;
            }
            je_step &s = out.steps[out.n++];
            s.kind = JE_STEP_KEY;
            s.index = 0;
            if (*p == '\0' || *p == '.') {
                je_set_error(e, je_status::usage, "empty path key");
                return false;
            }
            // The key is not NUL-terminated at its end inside path, so key_len marks where it
            // stops.
            s.key = p;
            size_t n = 0;
            while (*p != '\0' && *p != '.' && *p != '[') {
                // At most JE_STEP_KEY_SIZE - 1 bytes are accepted; a key of exactly
                // JE_STEP_KEY_SIZE bytes fails here before its last byte is counted.
                if (n == JE_STEP_KEY_SIZE - 1) {
                    je_set_error(e, je_status::limit, "path key too long");
                    return false;
                }
                ++n;
                ++p;
            }
            s.key_len = n;
        } else if (*p == '[') {
            const char *after = p + 1;
            je_step &s = out.steps[out.n++];
            s.kind = JE_STEP_INDEX;
            s.key = "";
            s.key_len = 0;
            // A digit must follow '[' directly, so "[-1]", "[ 1]" and "[\"k\"]" are all rejected.
            if (!je_is_digit(*after)) {
                je_set_errorf(e, je_status::usage, "expected array index in path at: %s", after);
                return false;
            }
            int64_t value = 0;
            const char *q = after;
            while (je_is_digit(*q)) {
                // Accumulation stops once the value passes JE_MAX_INDEX, and the remaining digits
                // are only skipped. A long digit run therefore cannot overflow; it is clamped just
                // below.
                if (value <= JE_MAX_INDEX) value = value * 10 + (*q - '0');
                ++q;
            }
            if (value > JE_MAX_INDEX) value = JE_MAX_INDEX;
            if (*q != ']') {
                je_set_errorf(e, je_status::usage, "expected ']' in path at: %s", after);
                return false;
            }
            s.index = value;
            p = q + 1;
        } else {
            // Any character after a step other than '.' or '[' lands here, e.g. "$a" or "$.a]". A
            // byte that does not start valid UTF-8 is shown as \xHH.
            char shown[JE_SHOWN_CHAR_SIZE];
            je_show_char(p, shown);
            je_set_errorf(e, je_status::usage, "unexpected character in path: '%s'", shown);
            return false;
        }
        // The depth check runs only when more text follows. A path of exactly JE_MAX_STEPS steps
        // is therefore accepted, and the check comes before the next step writes out.steps[out.n].
        if (*p == '\0') return true;
        if (out.n == JE_MAX_STEPS) {
            je_set_error(e, je_status::limit, "path too deep");
            return false;
        }
    }
}

// Returns the value at path as minified JSON (write flags 0), or je_empty with the status set. The
// text lives in the engine's shared output buffer.
const char *je_get(je_engine &e, const char *path) {
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return je_empty;
    }
    je_path steps;
    if (!je_parse_path(e, steps, path)) return je_empty;
    // The generic lambda runs on whichever tree is live, the read-only one or the mutable one.
    return je_with_root(e, [&](auto *root) -> const char * {
        auto *val = je_nav(steps, root);
        if (!val) {
            je_set_errorf(e, je_status::not_found, "path not found: %s", path);
            return je_empty;
        }
        size_t len = 0;
        // je_out_begin saves the previously published text first, so a failed write can put it
        // back.
        char *text = je_write_opts(val, 0, je_out_begin(e), &len);
        return je_out_text(e, text, len);
    });
}
