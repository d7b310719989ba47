// Value helpers shared by every unit: the iterative deep copy, UTF-8
// checking and bounded field copies.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "je_internal.h"

// A copy of a non-container value: strings (and raw texts) get their own
// bytes in doc, everything else copies tag and payload.
static yyjson_mut_val *je_copy_scalar(yyjson_mut_doc *doc, const yyjson_mut_val *src) {
    // Strings get fresh bytes in doc, and je_yy_copy_str_tag restores the source's tag, so a raw
    // text stays raw. Other scalars start as a null node and take over the tag and payload.
    yyjson_mut_val *v;
    yyjson_type type = yyjson_mut_get_type(const_cast<yyjson_mut_val *>(src));
    if (type == YYJSON_TYPE_STR || type == YYJSON_TYPE_RAW) {
        v = yyjson_mut_strncpy(doc, je_yy_str(src), yyjson_mut_get_len(const_cast<yyjson_mut_val *>(src)));
        if (!v) return nullptr;
        je_yy_copy_str_tag(v, src);
        return v;
    }
    v = yyjson_mut_null(doc);
    if (!v) return nullptr;
    je_yy_copy_scalar(v, src);
    return v;
}

static yyjson_mut_val *je_new_container(yyjson_mut_doc *doc, const yyjson_mut_val *src) {
    return yyjson_mut_is_obj(const_cast<yyjson_mut_val *>(src)) ? yyjson_mut_obj(doc) : yyjson_mut_arr(doc);
}

// Works without recursion: a heap vector holds one frame per open container, so source depth does
// not use the call stack. A std::bad_alloc from the vector yields null, like any failed node
// allocation. Nodes made before a failure stay in doc.
yyjson_mut_val *je_deep_copy(yyjson_mut_doc *doc, const yyjson_mut_val *val) {
    if (!doc || !val) return nullptr;
    yyjson_mut_val *src_root = const_cast<yyjson_mut_val *>(val);
    if (!yyjson_mut_is_ctn(src_root)) return je_copy_scalar(doc, src_root);
    struct frame {
        bool is_obj;
        yyjson_mut_arr_iter ai;
        yyjson_mut_obj_iter oi;
        yyjson_mut_val *dst;
    };
    try {
        std::vector<frame> stack;
        auto push = [&](yyjson_mut_val *src, yyjson_mut_val *dst) {
            frame f{};
            f.is_obj = yyjson_mut_is_obj(src);
            if (f.is_obj)
                f.oi = yyjson_mut_obj_iter_with(src);
            else
                f.ai = yyjson_mut_arr_iter_with(src);
            f.dst = dst;
            stack.push_back(f);
        };
        yyjson_mut_val *root = je_new_container(doc, src_root);
        if (!root) return nullptr;
        push(src_root, root);
        while (!stack.empty()) {
            frame &f = stack.back();
            yyjson_mut_val *key = nullptr, *child;
            if (f.is_obj) {
                key = yyjson_mut_obj_iter_next(&f.oi);
                child = key ? yyjson_mut_obj_iter_get_val(key) : nullptr;
            } else {
                child = yyjson_mut_arr_iter_next(&f.ai);
            }
            if (!child) {
                stack.pop_back();
                continue;
            }
            // Containers are created empty and filled when their own frame comes up. Children are
            // added in source order, so member order and duplicate keys carry over.
            yyjson_mut_val *copy = yyjson_mut_is_ctn(child) ? je_new_container(doc, child) : je_copy_scalar(doc, child);
            if (!copy) return nullptr;
            yyjson_mut_val *dst = f.dst;
            if (key) {
                // Keys are copied like strings, so the copy owns its key bytes.
                yyjson_mut_val *kc = je_copy_scalar(doc, key);
                if (!kc || !yyjson_mut_obj_add(dst, kc, copy)) return nullptr;
            } else if (!yyjson_mut_arr_append(dst, copy)) {
                return nullptr;
            }
            if (yyjson_mut_is_ctn(child)) push(child, copy);  // f may dangle from here on
        }
        return root;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

yyjson_mut_val *je_deep_copy(yyjson_mut_doc *doc, const yyjson_val *val) {
    if (!doc || !val) return nullptr;
    // An immutable subtree is contiguous, and yyjson copies it in one pass
    // over its values without recursion, strings included.
    return yyjson_val_mut_copy(doc, const_cast<yyjson_val *>(val));
}

// Rejects truncated sequences, stray continuation bytes, overlong forms, surrogates and code
// points above U+10FFFF. Example: E0 80 80 decodes to 0, which is below 0x800, so it fails; ED A0
// 80 decodes to 0xD800, a surrogate, so it fails.
bool je_utf8_valid(const char *s, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // Lead bytes C0, C1 and F5 to FF can only begin overlong or out-of-range sequences, so
        // they fall to the final else.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence would run past the end of the n bytes.
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Copies at most size - 1 bytes plus a NUL. A null src counts as empty, and size 0 writes nothing.
// Example: size 8 with src "abcdefghij" gives strnlen 8, trimmed to 7 bytes, "abcdefg".
void je_copy_field(char *dst, size_t size, const char *src) {
    if (size == 0) return;
    if (!src) src = "";
    size_t n = strnlen(src, size);
    if (n == size) n = je_utf8_trim(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Copies the whole character at p when it is valid UTF-8 and returns its byte count. Otherwise it
// writes \xHH for the first byte (lowercase hex, e.g. byte 0xFF becomes "\xff") and returns 1. A
// NUL at p yields an empty string.
size_t je_show_char(const char *p, char (&out)[JE_SHOWN_CHAR_SIZE]) {
    unsigned char c = static_cast<unsigned char>(*p);
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // The check stops at the first byte that continues nothing, so it never
    // reads past the text's NUL.
    if (n > 1 && !je_utf8_valid(p, n)) n = 0;
    if (n == 0) {
        static const char hex[] = "0123456789abcdef";
        const char shown[] = {'\\', 'x', hex[c >> 4], hex[c & 0xF], '\0'};
        memcpy(out, shown, sizeof shown);
        return 1;
    }
    memcpy(out, p, n);
    out[n] = '\0';
    return n;
}
