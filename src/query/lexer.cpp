// The query lexer: one token at a time from the parser state; lexical
// errors go to the error slot. Names and string literals are kept whole,
// numbers are read the same whatever the host's locale.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "je_query.h"

static bool je_is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
static bool je_is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

static int je_hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int je_qshow_len(const char *s) {
    size_t n = 0;
    while (n < JE_QSHOW_MAX && s[n]) ++n;
    return static_cast<int>(je_utf8_trim(s, n));
}

// ---- string literals ------------------------------------------------------------

// The code unit of the four hexadecimal digits at s, or -1 (also when the
// text ends among them: a NUL is no hex digit).
static long je_hex4(const char *s) {
    long cu = 0;
    for (int k = 0; k < 4; ++k) {
        int h = je_hex_value(static_cast<unsigned char>(s[k]));
        if (h < 0) return -1;
        cu = cu * 16 + h;
    }
    return cu;
}

static void je_put_utf8(std::string &out, unsigned long cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The \u escape at s (its backslash) as UTF-8 into out, as the JSON reader
// reads it: a high surrogate and the low one of the \u escape right after
// it are the one character they encode; any other surrogate is an error.
// Returns the end of the escape, or null with the message set.
static const char *je_lex_u_escape(je_parser *p, const char *s, std::string &out) {
    long cu = je_hex4(s + 2);
    if (cu < 0) {
        je_set_error(*p->eng, je_status::parse, "query: bad \\u escape");
        return nullptr;
    }
    if (cu < 0xD800 || cu > 0xDFFF) {
        je_put_utf8(out, static_cast<unsigned long>(cu));
        return s + 6;
    }
    long lo = -1;
    if (cu <= 0xDBFF && s[6] == '\\' && s[7] == 'u') {
        lo = je_hex4(s + 8);
        if (lo < 0) {
            je_set_error(*p->eng, je_status::parse, "query: bad \\u escape");
            return nullptr;
        }
    }
    if (lo < 0xDC00 || lo > 0xDFFF) {
        je_set_error(*p->eng, je_status::parse, "query: lone surrogate in \\u escape");
        return nullptr;
    }
    je_put_utf8(
        out, 0x10000 + ((static_cast<unsigned long>(cu) - 0xD800) << 10) + (static_cast<unsigned long>(lo) - 0xDC00));
    return s + 12;
}

static bool je_lex_string(je_parser *p) {
    const char *s = p->pos + 1;  // past the opening quote
    std::string &out = p->str;
    out.clear();
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c == '\0') {
            je_set_error(*p->eng, je_status::parse, "query: unterminated string");
            return false;
        }
        if (c == '"') {
            ++s;
            break;
        }
        if (c != '\\') {
            // Plain bytes up to the next quote, backslash or end in one go.
            const char *run = s;
            while (*s && *s != '"' && *s != '\\') ++s;
            out.append(run, static_cast<size_t>(s - run));
            continue;
        }
        char put;
        switch (s[1]) {
            case '\0': je_set_error(*p->eng, je_status::parse, "query: unterminated string"); return false;
            case '"': put = '"'; break;
            case '\\': put = '\\'; break;
            case '/': put = '/'; break;
            case 'b': put = 0x08; break;
            case 'f': put = 0x0C; break;
            case 'n': put = 0x0A; break;
            case 'r': put = 0x0D; break;
            case 't': put = 0x09; break;
            case 'u':
                s = je_lex_u_escape(p, s, out);
                if (!s) return false;
                continue;
            default: je_set_error(*p->eng, je_status::parse, "query: bad escape"); return false;
        }
        out.push_back(put);
        s += 2;
    }
    p->kind = JE_TOK_STRING;
    p->pos = s;
    return true;
}

// ---- numbers -----------------------------------------------------------------------

// Case-insensitive: whether s starts with the lower-case word w.
static bool je_starts_nocase(const char *s, const char *w) {
    for (; *w; ++s, ++w) {
        char c = *s;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *w) return false;
    }
    return true;
}

// The end of digits (hexadecimal ones when hex) from s.
static const char *je_skip_digits(const char *s, bool hex) {
    while (hex ? je_hex_value(static_cast<unsigned char>(*s)) >= 0 : je_is_digit(static_cast<unsigned char>(*s))) ++s;
    return s;
}

// A number's mantissa and exponent as the text writes them, to tell an
// overflow from an underflow when std::from_chars reports neither value.
struct je_num_shape {
    const char *mant;      // first mantissa character (a digit or the point)
    const char *mant_end;  // end of the mantissa
    long long exp;         // the written exponent, saturated
    bool hex;
};

// Whether the number is at least 1 in size, judged by where its first
// non-zero digit stands and its exponent. Only asked for values out of the
// double's range, which lie far from 1.
static bool je_num_large(const je_num_shape &sh) {
    long long lead = 0;  // digits before the point, counting from the first non-zero one
    bool seen = false, point = false;
    for (const char *q = sh.mant; q < sh.mant_end; ++q) {
        if (*q == '.') {
            point = true;
            continue;
        }
        bool zero = *q == '0';
        if (!seen && zero) {
            if (point) --lead;
            continue;
        }
        if (!seen) {
            seen = true;
            if (point) --lead;
            continue;
        }
        if (!point) ++lead;
    }
    return (sh.hex ? 4 * lead : lead) + sh.exp >= 0;
}

// The exponent part at s ("e" or "p", an optional sign, digits): its end and
// value, or s itself when no digits follow, as C's strtod takes it.
static const char *je_scan_exp(const char *s, char letter, long long *exp) {
    *exp = 0;
    if ((*s | 0x20) != letter) return s;
    const char *q = s + 1;
    bool neg = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (!je_is_digit(static_cast<unsigned char>(*q))) return s;
    long long e = 0;
    for (; je_is_digit(static_cast<unsigned char>(*q)); ++q) e = e < 1000000000LL ? e * 10 + (*q - '0') : e;
    *exp = neg ? -e : e;
    return q;
}

// The longest prefix at s that C's strtod reads in the "C" locale, read with
// std::from_chars so that the host's locale has no say ("." is the point):
// decimal forms (12, -3.5, 1e5, .5 after a minus), hexadecimal ones (0x1f,
// 0x1.8p3), and infinity and NaN spellings. Sets *out and returns the end,
// or returns s when nothing is read.
static const char *je_scan_number(const char *s, double *out) {
    bool neg = *s == '-';
    const char *t = s + (neg ? 1 : 0);
    double sign = neg ? -1.0 : 1.0;
    if (je_starts_nocase(t, "inf")) {
        *out = sign * std::numeric_limits<double>::infinity();
        return t + (je_starts_nocase(t, "infinity") ? 8 : 3);
    }
    if (je_starts_nocase(t, "nan")) {
        const char *end = t + 3;
        if (*end == '(') {
            const char *q = end + 1;
            while (je_is_alpha(static_cast<unsigned char>(*q)) || je_is_digit(static_cast<unsigned char>(*q))) ++q;
            if (*q == ')') end = q + 1;
        }
        *out = std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
        return end;
    }
    je_num_shape sh{};
    sh.hex = t[0] == '0' && (t[1] | 0x20) == 'x' &&
             (je_hex_value(static_cast<unsigned char>(t[2])) >= 0 ||
              (t[2] == '.' && je_hex_value(static_cast<unsigned char>(t[3])) >= 0));
    sh.mant = sh.hex ? t + 2 : t;
    const char *q = je_skip_digits(sh.mant, sh.hex);
    bool digits = q > sh.mant;
    if (*q == '.') {
        const char *frac = je_skip_digits(q + 1, sh.hex);
        digits = digits || frac > q + 1;
        q = frac;
    }
    if (!digits) return s;
    sh.mant_end = q;
    const char *end = je_scan_exp(q, sh.hex ? 'p' : 'e', &sh.exp);
    double v = 0.0;
    auto r = std::from_chars(sh.mant, end, v, sh.hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = je_num_large(sh) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc() || r.ptr != end)
        return s;  // not reached: the text was checked above
    *out = sign * v;
    return end;
}

// The exact value of the number text [s, end) when it is an integer as JSON
// writes it and fits in 64 bits (a minus sign allows down to -2^63), as the
// JSON reader reads it: unsigned when not negative, signed otherwise.
static je_qint je_exact_int(const char *s, const char *end) {
    je_qint r{JE_INT_NONE, 0, 0};
    bool neg = *s == '-';
    const char *d = s + (neg ? 1 : 0);
    if (d == end || (*d == '0' && end - d > 1)) return r;
    for (const char *q = d; q < end; ++q)
        if (!je_is_digit(static_cast<unsigned char>(*q))) return r;
    uint64_t mag = 0;
    auto fc = std::from_chars(d, end, mag);
    if (fc.ec != std::errc() || fc.ptr != end) return r;
    if (!neg) {
        r.kind = JE_INT_UINT;
        r.u64 = mag;
    } else if (mag <= 9223372036854775808ULL) {
        r.kind = JE_INT_SINT;
        r.i64 = mag == 9223372036854775808ULL ? INT64_MIN : -static_cast<int64_t>(mag);
    }
    return r;
}

static bool je_lex_number(je_parser *p) {
    double v = 0.0;
    const char *end = je_scan_number(p->pos, &v);
    if (end == p->pos) {
        je_set_errorf(*p->eng, je_status::parse, "query: bad number at: %.*s", je_qshow_len(p->pos), p->pos);
        return false;
    }
    p->kind = JE_TOK_NUMBER;
    p->num = v;
    p->inum = je_exact_int(p->pos, end);
    p->pos = end;
    return true;
}

// ---- the rest ----------------------------------------------------------------------

static void je_lex_ident(je_parser *p) {
    const char *s = p->pos;
    while (je_is_alpha(static_cast<unsigned char>(*s)) || je_is_digit(static_cast<unsigned char>(*s))) ++s;
    p->ident.assign(p->pos, static_cast<size_t>(s - p->pos));
    p->kind = JE_TOK_IDENT;
    p->pos = s;
}

static void je_lex_one(je_parser *p, je_tok kind, size_t width) {
    p->kind = kind;
    p->pos += width;
}

// "query: unexpected character" with the whole UTF-8 character at s, or
// \xNN for a byte that starts none.
static void je_lex_unexpected(je_parser *p, const char *s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
        je_set_errorf(*p->eng, je_status::parse, "query: unexpected character '%c'", static_cast<char>(c));
        return;
    }
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    size_t have = 0;
    while (have < need && s[have]) ++have;
    if (need && have == need && je_utf8_valid(s, need))
        je_set_errorf(*p->eng, je_status::parse, "query: unexpected character '%.*s'", static_cast<int>(need), s);
    else
        je_set_errorf(*p->eng, je_status::parse, "query: unexpected character '\\x%02x'", static_cast<unsigned>(c));
}

static bool je_lex_token(je_parser *p) {
    const char *s = p->pos;
    while (static_cast<unsigned char>(*s) >= 0x01 && static_cast<unsigned char>(*s) <= 0x20) ++s;
    p->pos = s;
    p->num = 0.0;
    p->inum = je_qint{JE_INT_NONE, 0, 0};
    unsigned char c = static_cast<unsigned char>(*s);
    switch (c) {
        case '\0': p->kind = JE_TOK_END; return true;
        case '$': je_lex_one(p, JE_TOK_DOLLAR, 1); return true;
        case '.': je_lex_one(p, JE_TOK_DOT, 1); return true;
        case '[': je_lex_one(p, JE_TOK_LBRACKET, 1); return true;
        case ']': je_lex_one(p, JE_TOK_RBRACKET, 1); return true;
        case '(': je_lex_one(p, JE_TOK_LPAREN, 1); return true;
        case ')': je_lex_one(p, JE_TOK_RPAREN, 1); return true;
        case '|': je_lex_one(p, JE_TOK_PIPE, 1); return true;
        case '?': je_lex_one(p, JE_TOK_QUESTION, 1); return true;
        case '=':
            if (s[1] != '=') {
                je_set_errorf(*p->eng, je_status::parse, "query: expected '==' at: %.*s", je_qshow_len(s), s);
                return false;
            }
            je_lex_one(p, JE_TOK_EQ, 2);
            return true;
        case '!':
            if (s[1] != '=') {
                je_set_errorf(*p->eng, je_status::parse, "query: unexpected '!' at: %.*s", je_qshow_len(s), s);
                return false;
            }
            je_lex_one(p, JE_TOK_NE, 2);
            return true;
        case '<':
            if (s[1] == '=')
                je_lex_one(p, JE_TOK_LE, 2);
            else
                je_lex_one(p, JE_TOK_LT, 1);
            return true;
        case '>':
            if (s[1] == '=')
                je_lex_one(p, JE_TOK_GE, 2);
            else
                je_lex_one(p, JE_TOK_GT, 1);
            return true;
        case '"': return je_lex_string(p);
        default: break;
    }
    if (je_is_digit(c) || c == '-') return je_lex_number(p);
    if (je_is_alpha(c)) {
        je_lex_ident(p);
        return true;
    }
    je_lex_unexpected(p, s);
    return false;
}

bool je_p_next(je_parser *p) {
    // Names and literals grow strings; the parser's callers hold records
    // that only a false return lets them free.
    try {
        return je_lex_token(p);
    } catch (const std::bad_alloc &) {
        je_set_error(*p->eng, je_status::oom, "out of memory");
        return false;
    }
}
