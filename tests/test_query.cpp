// The query language: lexer tokens, parsed programs, parse errors, queries
// over a small store document, filters and the three-way comparison,
// reported paths near their length limit, the result table and its
// accessors across calls, depth safety and the query command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../src/query/je_query.h"
#include "je_test_util.h"

// The library's process engine, which the C interface works on.
je_engine &lib = je_lib_engine();

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Two books, with only the second carrying "tags", plus a name. book0 and book1 are the exact
// compact texts of the two elements, used as expected values in the result tables.
const char *const store_doc =
    "{\"store\":{\"book\":[{\"title\":\"A\",\"price\":8},{\"title\":\"B\",\"price\":12,\"tags\":[\"x\",\"y\"]}],"
    "\"name\":\"S\"}}";
const char *const book0 = "{\"title\":\"A\",\"price\":8}";
const char *const book1 = "{\"title\":\"B\",\"price\":12,\"tags\":[\"x\",\"y\"]}";

// Replaces the document with null, after which calls report "no document loaded".
void unload() { je_doc_replace(lib, nullptr); }

// Every row of the result table as (path, value).
Rows table() {
    // Each field is copied into a std::string as soon as it is read, because later accessor calls
    // reuse their buffers. "path" and "value" have separate buffers (TableFieldsAndRaw), so both
    // pointers remain valid until the pair is built, whatever order the arguments are evaluated
    // in.
    Rows rows;
    for (int i = 0; i < json_query_count(); ++i)
        rows.emplace_back(json_query_field(i, "path"), json_query_field(i, "value"));
    return rows;
}

// ---- lexer --------------------------------------------------------------------

const char *tok_name(je_tok kind) {
    // Indexed by je_tok, so the order must match the enum: END, the punctuation, id, num, str,
    // then the six comparisons. Reordering the enum without updating this array would mislabel
    // tokens.
    static const char *const names[] = {"END", "$",   ".",   "[",  "]",  "(", ")",  "|", "?",
                                        "id",  "num", "str", "==", "!=", "<", "<=", ">", ">="};
    return names[kind];
}

// The tokens of text, rendered one per word ("id(a)", "num(3)", "str(x)"),
// up to the end (read twice, to show the end repeats) or the first error,
// shown as "ERR(message)".
std::string lex_all(const char *text) {
    // Zero-initialised, with only the engine and the input position set. je_p_next lexes one token
    // from pos and leaves its kind and value in the parser.
    je_parser p{};
    p.eng = &lib;
    p.pos = text;
    std::string out;
    // The loop stops at the second END. That shows END keeps repeating once the text is exhausted
    // rather than reading further.
    int ends = 0;
    while (ends < 2) {
        if (!out.empty()) out += ' ';
        // A failed token ends the listing with the message json_last_error reports.
        if (!je_p_next(&p)) return out + "ERR(" + json_last_error() + ")";
        out += tok_name(p.kind);
        char num[64];
        switch (p.kind) {
            case JE_TOK_IDENT: out += std::string("(") + p.ident + ")"; break;
            case JE_TOK_STRING: out += std::string("(") + p.str + ")"; break;
            case JE_TOK_NUMBER:
                // The C runtimes differ in how %g shows a NaN's sign.
                if (std::isnan(p.num))
                    snprintf(num, sizeof num, "(%snan)", std::signbit(p.num) ? "-" : "");
                else
                    snprintf(num, sizeof num, "(%g)", p.num);
                out += num;
                break;
            case JE_TOK_END: ++ends; break;
            default: break;
        }
        // p.num must be 0 for every token that is not a number, even right after a number token.
        // The lexer therefore resets the number for each token.
        if (p.kind != JE_TOK_NUMBER) {
            EXPECT_EQ(p.num, 0.0) << text;
        }
    }
    return out;
}

TEST(QueryLexer, Tokens) {
    struct Row {
        const char *name;
        const char *text;
        std::string tokens;
    };
    // Messages quote at most 16 bytes of text, cut back to a whole UTF-8 character. For example,
    // "=0123456789abcd" is 15 bytes, and the following two-byte character would make 17, so it is
    // dropped. Invalid lead, continuation or overlong bytes are shown as \x escapes. Numbers take
    // strtod's forms, including hexadecimal and signed inf or nan. A leading letter makes a name,
    // so "inf" is an identifier.
    const Row rows[] = {
        {"empty text", "", "END END"},
        {"only white space", " \t\r\n\x01 ", "END END"},
        {"path", "$.a[0]", "$ . id(a) [ num(0) ] END END"},
        {"path with spaces", "$ . a [ 0 ]", "$ . id(a) [ num(0) ] END END"},
        {"all punctuation", "$.[]()|?", "$ . [ ] ( ) | ? END END"},
        {"comparisons", "== != < <= > >=", "== != < <= > >= END END"},
        {"less-equal without spaces", "a<=b", "id(a) <= id(b) END END"},
        {"less then lone equals", "a< =b", "id(a) < ERR(query: expected '==' at: =b)"},
        {"equals then greater", "=>", "ERR(query: expected '==' at: =>)"},
        {"equals filled with 16 bytes", "=0123456789abcdefghij", "ERR(query: expected '==' at: =0123456789abcde)"},
        {"shown text ends on a whole character", "=0123456789abcd\xc3\xa9z",
         "ERR(query: expected '==' at: =0123456789abcd)"},
        {"shown text holds a character that fits", "=0123456789abc\xc3\xa9z",
         "ERR(query: expected '==' at: =0123456789abc\xc3\xa9)"},
        {"shown text before a four-byte character", "!0123456789ab\xf0\x9f\x98\x80",
         "ERR(query: unexpected '!' at: !0123456789ab)"},
        {"bad number text cut before a character", "-x123456789abcd\xe2\x82\xac",
         "ERR(query: bad number at: -x123456789abcd)"},
        {"bang alone", "!x", "ERR(query: unexpected '!' at: !x)"},
        {"minus without number", "-x", "ERR(query: bad number at: -x)"},
        {"minus then space", "- 5", "ERR(query: bad number at: - 5)"},
        {"ampersand", "&&", "ERR(query: unexpected character '&')"},
        {"plus", "+1", "ERR(query: unexpected character '+')"},
        {"single quote", "'a'", "ERR(query: unexpected character ''')"},
        {"delete byte", "\x7f", "ERR(query: unexpected character '\x7f')"},
        {"two-byte character shown whole", "\xc3\xa9", "ERR(query: unexpected character '\xc3\xa9')"},
        {"three-byte character shown whole", "\xe2\x82\xac!", "ERR(query: unexpected character '\xe2\x82\xac')"},
        {"four-byte character shown whole", "\xf0\x9f\x98\x80", "ERR(query: unexpected character '\xf0\x9f\x98\x80')"},
        {"lead byte without its tail", "\xc3 a", "ERR(query: unexpected character '\\xc3')"},
        {"character cut by the end", "\xe2\x82", "ERR(query: unexpected character '\\xe2')"},
        {"continuation byte", "\xa9", "ERR(query: unexpected character '\\xa9')"},
        {"overlong form", "\xc0\xaf", "ERR(query: unexpected character '\\xc0')"},
        {"encoded surrogate", "\xed\xa0\xbd", "ERR(query: unexpected character '\\xed')"},
        {"byte that starts nothing", "\xff", "ERR(query: unexpected character '\\xff')"},
        {"decimal forms", "12 -3.5 1e5", "num(12) num(-3.5) num(100000) END END"},
        {"hexadecimal", "0x1f", "num(31) END END"},
        {"signed infinity and nan", "-inf -nan", "num(-inf) num(-nan) END END"},
        {"unsigned infinity is a name", "inf nan", "id(inf) id(nan) END END"},
        {"number ends where the number stops", "1a", "num(1) id(a) END END"},
        {"point and exponent forms", "1. 1.e2 -.5 2E-1", "num(1) num(100) num(-0.5) num(0.2) END END"},
        {"exponent without digits is not read", "1e+x", "num(1) id(e) ERR(query: unexpected character '+')"},
        {"hexadecimal with point and exponent", "0x1.8p3 0XaP-1 0x.8", "num(12) num(5) num(0.5) END END"},
        {"hexadecimal prefix without digits", "0x", "num(0) id(x) END END"},
        {"hexadecimal exponent without digits", "0x1p", "num(1) id(p) END END"},
        {"out of range", "1e400 -1e400 1e-400 0x1p-2000 0x1p2000", "num(inf) num(-inf) num(0) num(0) num(inf) END END"},
        {"smallest subnormal", "4.9e-324", "num(4.94066e-324) END END"},
        {"long infinity and nan with text", "-infinity -Nan(x_1) -nan(", "num(-inf) num(-nan) num(-nan) ( END END"},
        {"leading dot is not a number", ".5", ". num(5) END END"},
        {"words are identifiers", "map length true false null _x9",
         "id(map) id(length) id(true) id(false) id(null) id(_x9) END END"},
        {"escaped quote", "\"a\\\"b\" ]", "str(a\"b) ] END END"},
        {"escaped backslash then n", "\"\\\\n\"", "str(\\n) END END"},
        {"short escapes", "\"\\/\\b\\f\\n\\r\\t\"", "str(/\b\f\n\r\t) END END"},
        {"control and high bytes copied", "\"\x01\xc3\xa9\"", "str(\x01\xc3\xa9) END END"},
        {"two-byte escape", "\"\\u00e9\"", "str(\xc3\xa9) END END"},
        {"three-byte escape, upper case", "\"\\u20AC\"", "str(\xe2\x82\xac) END END"},
        {"surrogate pair is one character", "\"\\ud83d\\ude00\"", "str(\xf0\x9f\x98\x80) END END"},
        {"highest surrogate pair", "\"\\uDBFF\\uDFFF\"", "str(\xf4\x8f\xbf\xbf) END END"},
        {"lone high surrogate", "\"\\ud83d\"", "ERR(query: lone surrogate in \\u escape)"},
        {"lone low surrogate", "\"\\ude00\\ud83d\"", "ERR(query: lone surrogate in \\u escape)"},
        {"high surrogate then text", "\"\\ud83dx\"", "ERR(query: lone surrogate in \\u escape)"},
        {"high surrogate then another high", "\"\\ud83d\\ud83d\"", "ERR(query: lone surrogate in \\u escape)"},
        {"high surrogate then a plain escape", "\"\\ud83d\\u0041\"", "ERR(query: lone surrogate in \\u escape)"},
        {"high surrogate then a short escape", "\"\\ud83d\\u12\"", "ERR(query: bad \\u escape)"},
        {"high surrogate at the end", "\"\\ud83d", "ERR(query: lone surrogate in \\u escape)"},
        {"escaped NUL is kept", "\"a\\u0000b\" .", std::string("str(a\0b) . END END", 18)},
        {"short unicode escape", "\"\\u12\"", "ERR(query: bad \\u escape)"},
        {"text ends in unicode escape", "\"\\u12", "ERR(query: bad \\u escape)"},
        {"unknown escape", "\"\\q\"", "ERR(query: bad escape)"},
        {"unterminated", "\"abc", "ERR(query: unterminated string)"},
        {"ends after backslash", "\"abc\\", "ERR(query: unterminated string)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lex_all(row.text), row.tokens);
    }
}

// String literals and identifiers are not truncated to any fixed buffer. Each row's single token
// is followed by ']', which must be the next token, showing the lexer stopped exactly at the
// token's end.
TEST(QueryLexer, LongTextsAreKeptWhole) {
    struct Row {
        const char *name;
        std::string text;  // one token, then "]"
        je_tok kind;
        std::string value;  // the token's text
    };
    // 510 's' bytes followed by a three-byte escape put one character across bytes 510 to 512,
    // testing a boundary a 511-byte buffer would hit.
    const std::string s600(600, 's'), s510(510, 's'), q200(200, 'q'), big(100000, 'b');
    const Row rows[] = {
        {"literal of 600 bytes", "\"" + s600 + "\"]", JE_TOK_STRING, s600},
        {"character across byte 511", "\"" + s510 + "\\u20ac\"]", JE_TOK_STRING, s510 + "\xe2\x82\xac"},
        {"literal of 100000 bytes", "\"" + big + "\"]", JE_TOK_STRING, big},
        {"NUL bytes inside", std::string("\"\\u0000x\\u0000\"]"), JE_TOK_STRING, std::string("\0x\0", 3)},
        {"identifier of 200 letters", q200 + " ]", JE_TOK_IDENT, q200},
        {"identifier of 100000 letters", big + "]", JE_TOK_IDENT, big},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_parser p{};
        p.eng = &lib;
        p.pos = row.text.c_str();
        ASSERT_TRUE(je_p_next(&p)) << json_last_error();
        ASSERT_EQ(p.kind, row.kind);
        // Identifier and string rows store their text in different parser fields, so the field
        // matching the expected kind is compared.
        EXPECT_EQ(row.kind == JE_TOK_STRING ? p.str : p.ident, row.value);
        ASSERT_TRUE(je_p_next(&p));
        EXPECT_EQ(p.kind, JE_TOK_RBRACKET);
    }
}

#if defined(__GLIBC__)
// Numbers are read as C's strtod reads them in the "C" locale (the
// test's locale): the same prefix and the same value, bit for bit.
TEST(QueryLexer, NumbersReadAsStrtodInTheCLocale) {
    // Bodies cover digit forms, partial exponents, hexadecimal with and without digits, inf and
    // nan spellings, values that overflow or round to subnormals, and integers past 64 bits. Each
    // body is tried with and without '-', and followed by nothing, ']' or 'x'.
    const char *const bodies[] = {"0",
                                  "1",
                                  "12",
                                  "007",
                                  "1.",
                                  "1.5",
                                  ".5",
                                  ".",
                                  "1e5",
                                  "1E+5",
                                  "1e-5",
                                  "1e",
                                  "1e+",
                                  "1.e3",
                                  "1..2",
                                  "0x",
                                  "0x1f",
                                  "0X1F",
                                  "0x1.8p3",
                                  "0x1p",
                                  "0x1p-2",
                                  "0x.8",
                                  "0x1.",
                                  "0x.p1",
                                  "0xg",
                                  "0x1.p1",
                                  "00x1",
                                  "inf",
                                  "INF",
                                  "infinity",
                                  "InFiNiTy",
                                  "infinit",
                                  "nan",
                                  "NaN",
                                  "nan()",
                                  "nan(abc_1)",
                                  "nan(a-b)",
                                  "nan(",
                                  "1e400",
                                  "1e-400",
                                  "2.4703282292062327e-324",
                                  "2.4703282292062328e-324",
                                  "4.9e-324",
                                  "1.7976931348623157e308",
                                  "1.7976931348623159e308",
                                  "0x1p1024",
                                  "0x1p-1075",
                                  "0x1p-1074",
                                  "0x1.fffffffffffff8p1023",
                                  "123456789012345678901234567890",
                                  "9007199254740993",
                                  "0.1e-999999999999",
                                  "1e999999999999",
                                  "0.000000000000000000000000000001e330",
                                  "1000000000000000000000e-330",
                                  "0x0.0000000000001p-1022",
                                  "0x123456789abcdef123p-10",
                                  "18446744073709551615",
                                  "18446744073709551616"};
    for (const char *sign : {"", "-"}) {
        for (const char *body : bodies) {
            for (const char *tail : {"", "]", "x"}) {
                std::string text = std::string(sign) + body + tail;
                SCOPED_TRACE(text);
                unsigned char c0 = static_cast<unsigned char>(text[0]);
                // Only a '-' or a digit starts a number token, so texts such as ".5" or "inf" are
                // skipped; the lexer reads those as '.' or an identifier.
                if (!(c0 == '-' || (c0 >= '0' && c0 <= '9'))) continue;  // no number token
                char *end = nullptr;
                // The reference is strtod in the test's "C" locale. end marks the prefix strtod
                // consumed.
                double want = strtod(text.c_str(), &end);
                je_parser p{};
                p.eng = &lib;
                p.pos = text.c_str();
                bool ok = je_p_next(&p);
                // If strtod consumes nothing, as with "-.", the lexer must fail with the
                // bad-number message.
                if (end == text.c_str()) {
                    EXPECT_FALSE(ok);
                    EXPECT_EQ(std::string(json_last_error()).rfind("query: bad number at: ", 0), 0u);
                    continue;
                }
                ASSERT_TRUE(ok) << json_last_error();
                EXPECT_EQ(p.kind, JE_TOK_NUMBER);
                // Matching end positions means the same prefix was read. For "1e+" both stop after
                // "1" and leave "e+" for the next token.
                EXPECT_EQ(p.pos, end);
                // The sign bit is compared separately so -0 against 0, and the sign of a NaN, are
                // checked. A NaN is then compared by isnan, since NaN never equals itself.
                EXPECT_EQ(std::signbit(p.num), std::signbit(want));
                if (std::isnan(want))
                    EXPECT_TRUE(std::isnan(p.num));
                else
                    EXPECT_EQ(p.num, want);
            }
        }
    }
}
#endif

// ---- parser ----------------------------------------------------------------------

std::string render_steps(const je_qstep *steps, int32_t n);

// A path operand renders as "$" followed by its steps. A number literal prints its exact 64-bit
// integer when inum holds one, and otherwise its double in %g form. That is why "num(1.84467e+19)"
// marks a literal past 64 bits.
std::string render_operand(const je_operand *op) {
    if (op->kind == JE_OPND_PATH) return "$" + render_steps(op->steps, op->nsteps);
    char num[64];
    switch (op->lit) {
        case JE_LIT_NUMBER:
            if (op->inum.kind == JE_INT_UINT) return "num(" + std::to_string(op->inum.u64) + ")";
            if (op->inum.kind == JE_INT_SINT) return "num(" + std::to_string(op->inum.i64) + ")";
            snprintf(num, sizeof num, "num(%g)", op->num);
            return num;
        case JE_LIT_STRING: return "str(" + std::string(op->str, op->str_len) + ")";
        case JE_LIT_BOOL: return op->bval ? "true" : "false";
        case JE_LIT_NULL: return "null";
    }
    // Reached only for a lit value outside the listed kinds.
    return "?";
}

// Steps as ".name", "[i]", "[]", "#len", "[?L]" and "[?L op R]".
std::string render_steps(const je_qstep *steps, int32_t n) {
    // Indexed by s.op, so the order must match the comparison enum: ==, !=, <, <=, >, >=.
    static const char *const ops[] = {"==", "!=", "<", "<=", ">", ">="};
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        const je_qstep &s = steps[i];
        switch (s.kind) {
            // Field names are a pointer plus name_len and are not NUL-terminated.
            case JE_QS_FIELD: out += "." + std::string(s.name, s.name_len); break;
            case JE_QS_INDEX: out += "[" + std::to_string(s.index) + "]"; break;
            case JE_QS_WILDCARD: out += "[]"; break;
            case JE_QS_LENGTH: out += "#len"; break;
            case JE_QS_FILTER:
                out += "[?" + render_operand(s.left);
                // A filter without a comparison must leave its right operand null.
                if (s.has_cmp)
                    out += std::string(" ") + ops[s.op] + " " + render_operand(s.right);
                else
                    EXPECT_EQ(s.right, nullptr);
                out += "]";
                break;
        }
    }
    return out;
}

// Stages are joined with " | ". A map stage renders its sub-program recursively inside map(...),
// and every other stage renders as a path.
std::string render_prog(const je_prog *prog) {
    std::string out;
    for (int32_t i = 0; i < prog->count; ++i) {
        if (i) out += " | ";
        const je_stage &st = prog->items[i];
        if (st.kind == JE_STAGE_MAP)
            out += "map(" + render_prog(st.sub) + ")";
        else
            out += "$" + render_steps(st.steps, st.nsteps);
    }
    return out;
}

// The rendered program of a whole query, or "ERR(message)".
std::string parse_query(const char *text) {
    je_parser p{};
    p.eng = &lib;
    p.pos = text;
    je_prog prog{};
    // Frees the program's allocations on every return, including the error return on the next
    // line.
    je_prog_guard guard(&prog);
    // The first token is read before je_parse_prog, because the parser starts from the token
    // already in p.kind.
    if (!je_p_next(&p) || !je_parse_prog(&p, &prog)) return std::string("ERR(") + json_last_error() + ")";
    // The program parser consumes every '|' it can, so it never stops on a pipe.
    EXPECT_NE(p.kind, JE_TOK_PIPE);
    std::string out = render_prog(&prog);
    // Parsing stops at the first token that cannot continue the program. " +trailing" marks text
    // that json_query would report as trailing garbage.
    if (p.kind != JE_TOK_END) out += " +trailing";
    return out;
}

// The head may be "$", '.' or a bare name. "length" becomes a #len step, "map" introduces a stage,
// and any other name is a field. Integer literals within 64 bits stay exact. Indexes truncate
// toward zero, and values outside 32 bits and NaN become -1, which selects nothing. A literal used
// as a stage parses as the identity path "$".
TEST(QueryParser, Programs) {
    struct Row {
        const char *name;
        const char *query;
        const char *program;
    };
    const Row rows[] = {
        {"root alone", "$", "$"},
        {"dotted fields", "$.a.b", "$.a.b"},
        {"field right after $", "$a.b", "$.a.b"},
        {"bare head field", "a.b", "$.a.b"},
        {"spaces everywhere", " $ . a . b ", "$.a.b"},
        {"dot start", ".a[0]", "$.a[0]"},
        {"dot before bracket", ".a.[0]", "$.a[0]"},
        {"bare head then index", "a[0]", "$.a[0]"},
        {"wildcard", "$[]", "$[]"},
        {"dotted wildcard", "$.[]", "$[]"},
        {"filter with comparison", "$.items[?.price > 10]", "$.items[?$.price > num(10)]"},
        {"filter without comparison", "$.items[?active]", "$.items[?$.active]"},
        {"filter on string literal", "$[?.a == \"x\"]", "$[?$.a == str(x)]"},
        {"exact integer literal", "$[?.id == 1234567890123456789]", "$[?$.id == num(1234567890123456789)]"},
        {"largest unsigned literal", "$[?$ == 18446744073709551615]", "$[?$ == num(18446744073709551615)]"},
        {"smallest signed literal", "$[?$ == -9223372036854775808]", "$[?$ == num(-9223372036854775808)]"},
        {"integer past 64 bits is a double", "$[?$ == 18446744073709551616]", "$[?$ == num(1.84467e+19)]"},
        {"negative past 64 bits is a double", "$[?$ == -9223372036854775809]", "$[?$ == num(-9.22337e+18)]"},
        {"leading zero is a double", "$[?$ == 007]", "$[?$ == num(7)]"},
        {"fraction is a double", "$[?$ == 2.5]", "$[?$ == num(2.5)]"},
        {"filter with literals both sides", "$[?null != false]", "$[?null != false]"},
        {"literal true operand", "$[?true]", "$[?true]"},
        {"nested filter operand", "$[?.a[?.b <= 1]]", "$[?$.a[?$.b <= num(1)]]"},
        {"map names a field in an operand", "$[?map]", "$[?$.map]"},
        {"length as head of operand", "$[?length >= 2]", "$[?$#len >= num(2)]"},
        {"length stage", "$.a | length", "$.a | $#len"},
        {"length step", "$.a.length", "$.a#len"},
        {"length after $", "$length", "$#len"},
        {"reserved words after a dot", "$.true.null.map.false", "$.true.null.map.false"},
        {"any identifier after $", "$true", "$.true"},
        {"map stage", "map(.name)", "map($.name)"},
        {"map of a pipeline", "$.a | map(.b | length)", "$.a | map($.b | $#len)"},
        {"nested maps", "map(map($))", "map(map($))"},
        {"negative index", "$[-1]", "$[-1]"},
        {"index past 32 bits selects nothing", "$[4294967296]", "$[-1]"},
        {"fractional index truncates", "$[2.7]", "$[2]"},
        {"negative fraction truncates toward zero", "$[-2.7]", "$[-2]"},
        {"hexadecimal index", "$.[0x10]", "$[16]"},
        {"nan index selects nothing", "$[-nan]", "$[-1]"},
        {"number literal as stage", "42", "$"},
        {"boolean literal as stage", "$.a | true", "$.a | $"},
        {"map result piped on", "map(.a) | [0]", "map($.a) | $[0]"},
        {"map result cannot be indexed directly", "map(.a)[0]", "map($.a) +trailing"},
        {"comparison after a path ends it", "$.a == 1", "$.a +trailing"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_query(row.query), row.program);
    }
}

// A 200-byte field name and a 600-byte string literal come back whole. A 41-stage pipeline parses
// completely, so the stage list grows as needed.
TEST(QueryParser, LongNamesAreWholeAndLongPipelinesGrow) {
    std::string q = "$." + std::string(200, 'n');
    EXPECT_EQ(parse_query(q.c_str()), q);
    std::string lit = "$[?.a == \"" + std::string(600, 'l') + "\"]";
    EXPECT_EQ(parse_query(lit.c_str()), "$[?$.a == str(" + std::string(600, 'l') + ")]");

    std::string pipes = "$";
    std::string want = "$";
    for (int i = 0; i < 40; ++i) {
        pipes += " | .k" + std::to_string(i);
        want += " | $.k" + std::to_string(i);
    }
    EXPECT_EQ(parse_query(pipes.c_str()), want);
}

TEST(QueryParser, Errors) {
    // A document is loaded so each failure comes from parsing rather than from a missing document.
    ASSERT_EQ(json_parse(store_doc), 0);
    struct Row {
        const char *name;
        const char *query;
        const char *message;
    };
    // The shared message for a missing operand, which also covers empty maps, a leading pipe and a
    // query of only spaces.
    const char *const operand = "query: operand must start with '$', '.' or a literal";
    const Row rows[] = {
        {"map without parenthesis", "map .a", "query: expected '(' after 'map'"},
        {"map not closed", "map(.a", "query: expected ')' after map expression"},
        {"empty map", "map()", operand},
        {"dot at the end", "$.", "query: expected field name after '.'"},
        {"dot then number", "$.1", "query: expected field name after '.'"},
        {"dot bracket name", "$.[x]", "query: expected index or ']' after '.'"},
        {"dot bracket index unclosed", "$.[0", "query: expected ']' after index"},
        {"index unclosed", "$[0", "query: expected ']' after index"},
        {"index then name", "$[0 a]", "query: expected ']' after index"},
        {"bracket name", "$[x]", "query: expected index or filter in '['"},
        {"bracket string", "$[\"x\"]", "query: expected index or filter in '['"},
        {"single equals in filter", "$[?.a = 1]", "query: expected '==' at: = 1]"},
        {"comparison without right operand", "$[?.a >]", operand},
        {"filter without operand", "$[?]", operand},
        {"two operands without comparison", "$[?.a 1]", "query: expected ']' after filter"},
        {"two comparisons", "$[?.a == 1 == 2]", "query: expected ']' after filter"},
        {"filter unclosed", "$[?.a", "query: expected ']' after filter"},
        {"leading pipe", "| $", operand},
        {"only spaces", "   ", operand},
        {"pipe at the end", "$.a |", operand},
        {"closing parenthesis first", ")", operand},
        {"comparison first", "== 1", operand},
        {"trailing text", "$.a)x", "query: trailing garbage near: x"},
        {"trailing comparison", "$.a ==", "query: trailing garbage near: "},
        {"indexed map", "map(.a)[0]", "query: trailing garbage near: 0]"},
        {"second root", "$ $", "query: trailing garbage near: "},
        {"trailing text cut at 16 bytes", "$ ) 0123456789abcdefghij", "query: trailing garbage near:  0123456789abcde"},
        {"lexer message passes through", "$[?.a => 1]", "query: expected '==' at: => 1]"},
        {"lexer error in a map", "map(.a & .b)", "query: unexpected character '&'"},
        {"trailing text cut before a character", "$ ) 0123456789abc\xe2\x82\xac",
         "query: trailing garbage near:  0123456789abc"},
        {"unexpected character shown whole", "$[?$ == \xc3\xa9]", "query: unexpected character '\xc3\xa9'"},
        {"lone surrogate in a literal", "$[?$ == \"\\ud83d\"]", "query: lone surrogate in \\u escape"},
        {"empty query", "", "empty query"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A successful "$" first fills the table with one row, so a count of 0 after the failure
        // shows a failed query empties the table.
        ASSERT_EQ(json_query("$"), 0);
        EXPECT_EQ(json_query(row.query), -1);
        EXPECT_STREQ(json_last_error(), row.message);
        EXPECT_EQ(json_query_count(), 0);
    }
    // A null query is treated like an empty one.
    EXPECT_EQ(json_query(nullptr), -1);
    EXPECT_STREQ(json_last_error(), "empty query");
}

TEST(QueryParser, NestingIsBounded) {
    // JE_QMAX_NEST levels of map stages and of filter operands still parse
    // and run; one more, or thousands, fail with the bound's message.
    auto maps = [](int n) {
        // maps(n) wraps "$" in n map stages, so maps(2) is "map(map($))".
        std::string q;
        for (int i = 0; i < n; ++i) q += "map(";
        q += "$";
        for (int i = 0; i < n; ++i) q += ")";
        return q;
    };
    // filters(n) nests n filters whose operands each start with ".a", so filters(2) is
    // "$[?.a[?.a]]".
    auto filters = [](int n) {
        std::string q = "$";
        for (int i = 0; i < n; ++i) q += "[?.a";
        for (int i = 0; i < n; ++i) q += "]";
        return q;
    };
    je_run_small_stack([&] {
        // A JE_QMAX_NEST-deep nest of arrays. Nested identity maps over it must return the whole
        // document as a single row at "$".
        std::string nested = je_nested(JE_QMAX_NEST, "[", "]", "1");
        ASSERT_EQ(json_parse(nested.c_str()), 0);
        ASSERT_EQ(json_query(maps(JE_QMAX_NEST).c_str()), 0) << json_last_error();
        EXPECT_EQ(table(), (Rows{{"$", nested}}));
        ASSERT_EQ(json_query(filters(JE_QMAX_NEST).c_str()), 0) << json_last_error();
        // Both one level past the bound and 100000 levels fail with the bound's message, on the
        // small stack.
        for (int n : {JE_QMAX_NEST + 1, 100000}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(json_query(maps(n).c_str()), -1);
            EXPECT_STREQ(json_last_error(), "query: nesting too deep");
            EXPECT_EQ(json_query(filters(n).c_str()), -1);
            EXPECT_STREQ(json_last_error(), "query: nesting too deep");
        }
        // Both kinds count towards the same bound.
        std::string mixed;
        // JE_QMAX_NEST maps plus one filter inside is one level past the bound, so maps and
        // filters share the same counter.
        for (int i = 0; i < JE_QMAX_NEST; ++i) mixed += "map(";
        mixed += "$[?.a]";
        for (int i = 0; i < JE_QMAX_NEST; ++i) mixed += ")";
        EXPECT_EQ(json_query(mixed.c_str()), -1);
        EXPECT_STREQ(json_last_error(), "query: nesting too deep");
    });
}

// je_make_lit turns a literal operand into a pool value. An integral double within the signed
// 64-bit range becomes an integer (-0.0 writes as 0), while fractions, 1e300 and 2^63
// (9223372036854775808.0, one past the signed maximum) stay real. An exact inum takes precedence
// over the double.
TEST(QueryParser, LiteralValues) {
    struct Row {
        const char *name;
        je_lit_kind lit;
        double num;
        je_qint inum;
        std::string str;
        bool is_real;
        const char *text;
    };
    // JE_INT_NONE leaves the decision to the double in num.
    const je_qint none{JE_INT_NONE, 0, 0};
    const Row rows[] = {
        {"integral real becomes an integer", JE_LIT_NUMBER, 3.0, none, "", false, "3"},
        {"negative zero becomes 0", JE_LIT_NUMBER, -0.0, none, "", false, "0"},
        {"smallest signed 64-bit", JE_LIT_NUMBER, -9223372036854775808.0, none, "", false, "-9223372036854775808"},
        {"fraction stays real", JE_LIT_NUMBER, 3.5, none, "", true, "3.5"},
        {"huge stays real", JE_LIT_NUMBER, 1e300, none, "", true, "1e300"},
        {"just past signed 64-bit stays real", JE_LIT_NUMBER, 9223372036854775808.0, none, "", true,
         "9223372036854776000.0"},
        {"exact unsigned integer",
         JE_LIT_NUMBER,
         1234567890123456789.0,
         {JE_INT_UINT, 1234567890123456789ull, 0},
         "",
         false,
         "1234567890123456789"},
        {"largest unsigned integer",
         JE_LIT_NUMBER,
         18446744073709551615.0,
         {JE_INT_UINT, 18446744073709551615ull, 0},
         "",
         false,
         "18446744073709551615"},
        {"exact signed integer",
         JE_LIT_NUMBER,
         -9007199254740993.0,
         {JE_INT_SINT, 0, -9007199254740993ll},
         "",
         false,
         "-9007199254740993"},
        {"string", JE_LIT_STRING, 0, none, "a\"b", false, "\"a\\\"b\""},
        {"string with NUL bytes", JE_LIT_STRING, 0, none, std::string("a\0secret", 8), false, "\"a\\u0000secret\""},
        {"long string", JE_LIT_STRING, 0, none, std::string(600, 'l'), false, nullptr},
        {"boolean", JE_LIT_BOOL, 0, none, "", false, "true"},
        {"null", JE_LIT_NULL, 0, none, "", false, "null"},
    };
    // Provides the pool document in which je_make_lit builds its values for this test.
    je_pool_guard pool(lib);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A local copy, because the operand only points at the string's bytes.
        std::string str = row.str;  // the operand borrows it
        je_operand op{};
        op.kind = JE_OPND_LITERAL;
        op.lit = row.lit;
        op.num = row.num;
        op.inum = row.inum;
        op.str = str.data();
        op.str_len = str.size();
        // Set on every row; only the JE_LIT_BOOL row reads it.
        op.bval = true;
        yyjson_mut_val *v = je_make_lit(&op, &pool.pool);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(yyjson_mut_is_real(v), row.is_real);
        size_t len = 0;
        char *text = je_write_val(v, &len);
        ASSERT_NE(text, nullptr);
        // A null expected text means the string row's value written within quotes.
        EXPECT_EQ(std::string(text, len), row.text ? std::string(row.text) : "\"" + row.str + "\"");
        free(text);
    }
    // A zero-initialised operand whose num is NaN must produce a real NaN rather than being turned
    // into an integer.
    je_operand nan{};
    nan.num = NAN;
    yyjson_mut_val *v = je_make_lit(&nan, &pool.pool);
    ASSERT_TRUE(yyjson_mut_is_real(v));
    EXPECT_TRUE(std::isnan(yyjson_mut_get_real(v)));
    // je_make_numdoc keeps the largest unsigned 64-bit value as an exact unsigned integer.
    v = je_make_numdoc(18446744073709551615ull, &pool.pool);
    ASSERT_TRUE(yyjson_mut_is_uint(v));
    EXPECT_EQ(yyjson_mut_get_uint(v), 18446744073709551615ull);
}

// ---- evaluation -------------------------------------------------------------------

struct QueryRow {
    const char *name;
    std::string query;
    Rows rows;
};

void run_rows(const std::string &doc, const std::vector<QueryRow> &rows) {
    ASSERT_EQ(json_parse(doc.c_str()), 0) << json_last_error();
    for (const QueryRow &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(json_query(row.query.c_str()), 0) << json_last_error();
        EXPECT_STREQ(json_last_error(), "");
        EXPECT_EQ(table(), row.rows);
    }
    // Queries only read: the document is unchanged after all of them.
    EXPECT_EQ(std::string(json_get("$")), doc);
}

// run_rows over the immutable tree a load reads, then again over the
// mutable tree the first edit makes (the root replaced by the same value).
void run_rows_both_trees(const std::string &doc, const std::vector<QueryRow> &rows) {
    run_rows(doc, rows);
    ASSERT_EQ(json_set("$", doc.c_str()), 0) << json_last_error();
    ASSERT_EQ(lib.idoc, nullptr);
    SCOPED_TRACE("mutable tree");
    for (const QueryRow &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(json_query(row.query.c_str()), 0) << json_last_error();
        EXPECT_EQ(table(), row.rows);
    }
}

// Misses give empty tables rather than errors. An unresolved operand fails every operator,
// including !=. length gives element, member or byte counts and 0 for a number. map turns an array
// into one array row at the input's path and yields nothing for an object. A literal stage passes
// its input through.
TEST(QueryEval, StoreDocument) {
    // The compact text of the book array, expected as the value of "$.store.book".
    const std::string books = std::string("[") + book0 + "," + book1 + "]";
    run_rows(
        store_doc,
        {
            {"root", "$", {{"$", store_doc}}},
            {"index and field", "$.store.book[1].title", {{"$.store.book[1].title", "\"B\""}}},
            {"index past the end", "$.store.book[2]", {}},
            {"negative index", "$.store.book[-1]", {}},
            {"index on an object", "$.store[0]", {}},
            {"field on an array", "$.store.book.title", {}},
            {"wildcard over an array",
             "$.store.book[].title",
             {{"$.store.book[0].title", "\"A\""}, {"$.store.book[1].title", "\"B\""}}},
            {"wildcard over an object", "$.store[]", {{"$.store.book", books}, {"$.store.name", "\"S\""}}},
            {"wildcards in a row",
             "$.store.book[].tags[]",
             {{"$.store.book[1].tags[0]", "\"x\""}, {"$.store.book[1].tags[1]", "\"y\""}}},
            {"wildcard on a string", "$.store.name[]", {}},
            {"filter with comparison", "$.store.book[?.price > 10].title", {{"$.store.book[1].title", "\"B\""}}},
            {"filter on truth", "$.store.book[?.price]", {{"$.store.book[0]", book0}, {"$.store.book[1]", book1}}},
            {"filter on presence", "$.store.book[?.tags]", {{"$.store.book[1]", book1}}},
            {"unresolved operand fails every operator", "$.store.book[?.missing != 1]", {}},
            {"length in a filter", "$.store.book[?.tags.length == 2]", {{"$.store.book[1]", book1}}},
            {"string comparison", "$.store.book[?.title < \"B\"]", {{"$.store.book[0]", book0}}},
            {"filter on an object tests it",
             "$.store.book[?.price >= 8][?.price < 10].title",
             {{"$.store.book[0].title", "\"A\""}}},
            {"filter on a string with $", "$.store.name[?$ == \"S\"]", {{"$.store.name", "\"S\""}}},
            {"failing filter on a non-array", "$.store.name[?$ == \"T\"]", {}},
            {"length stage", "$.store.book | length", {{"$.store.book", "2"}}},
            {"length of a string", "$.store.name.length", {{"$.store.name", "1"}}},
            {"length of a number", "$.store.book[0].price.length", {{"$.store.book[0].price", "0"}}},
            {"length of an object", "$.store.length", {{"$.store", "2"}}},
            {"length per input", "$.store[].length", {{"$.store.book", "2"}, {"$.store.name", "1"}}},
            {"map", "$.store.book | map(.price)", {{"$.store.book", "[8,12]"}}},
            {"map of an object", "$.store | map(.x)", {}},
            {"map with several values per element", "$.store.book | map(.tags[])", {{"$.store.book", "[\"x\",\"y\"]"}}},
            {"map with nothing per element", "$.store.book | map(.x)", {{"$.store.book", "[]"}}},
            {"map of a pipeline", "$.store.book | map(.tags | length)", {{"$.store.book", "[2]"}}},
            {"nested map", "$.store.book | map(.tags | map($))", {{"$.store.book", "[[\"x\",\"y\"]]"}}},
            {"map result piped on", "$.store.book | map(.title) | [1]", {{"$.store.book[1]", "\"B\""}}},
            {"map result measured", "$.store.book | map(.title) | length", {{"$.store.book", "2"}}},
            {"stages are breadth-first",
             "$.store.book[] | .title",
             {{"$.store.book[0].title", "\"A\""}, {"$.store.book[1].title", "\"B\""}}},
            {"literal as a stage passes through", "$.store.name | 42", {{"$.store.name", "\"S\""}}},
            {"literal as the whole query", "\"x\"", {{"$", store_doc}}},
            {"bare head path", "store.name", {{"$.store.name", "\"S\""}}},
            {"member named like a reserved word", "$.store.null", {}},
        });
}

TEST(QueryEval, FilterOperatorsAndOperands) {
    // "1 == true" holds for every element because a number and a boolean compare by value, so the
    // filter keeps all three.
    run_rows("[1,2,3]", {
                            {"==", "$[?$ == 2]", {{"$[1]", "2"}}},
                            {"!=", "$[?$ != 2]", {{"$[0]", "1"}, {"$[2]", "3"}}},
                            {"<", "$[?$ < 2]", {{"$[0]", "1"}}},
                            {"<=", "$[?$ <= 2]", {{"$[0]", "1"}, {"$[1]", "2"}}},
                            {">", "$[?$ > 2]", {{"$[2]", "3"}}},
                            {">=", "$[?$ >= 2]", {{"$[1]", "2"}, {"$[2]", "3"}}},
                            {"literal on the left", "$[?2 < $]", {{"$[2]", "3"}}},
                            {"literals only", "$[?1 == true]", {{"$[0]", "1"}, {"$[1]", "2"}, {"$[2]", "3"}}},
                            {"real literal", "$[?$ == 2.0]", {{"$[1]", "2"}}},
                        });

    // Elements give operands that resolve through an index, a missing member, a null member, and a
    // string starting with a NUL byte.
    const char *doc = "[{\"a\":{\"b\":[10,20]},\"s\":\"xy\"},{\"a\":5},{\"a\":null},{\"s\":\"\\u0000z\"}]";
    run_rows(doc,
             {
                 {"path through index", "$[?.a.b[1] == 20]", {{"$[0]", "{\"a\":{\"b\":[10,20]},\"s\":\"xy\"}"}}},
                 {"index out of range", "$[?.a.b[5]]", {}},
                 {"negative index", "$[?.a.b[-1]]", {}},
                 {"wildcard leaves it unresolved", "$[?.a.b[]]", {}},
                 {"nested filter leaves it unresolved", "$[?.a.b[?$]]", {}},
                 {"length ends the walk",
                  "$[?.s.length.zz == 2]",
                  {{"$[0]", "{\"a\":{\"b\":[10,20]},\"s\":\"xy\"}"}, {"$[3]", "{\"s\":\"\\u0000z\"}"}}},
                 {"length counts every byte", "$[?.s.length == 2][?.s > \"\"].a", {{"$[0].a", "{\"b\":[10,20]}"}}},
                 {"$ starts from the element", "$[?$.a == 5]", {{"$[1]", "{\"a\":5}"}}},
                 {"bare identifier", "$[?a == 5]", {{"$[1]", "{\"a\":5}"}}},
                 {"both sides start from the element",
                  "$[?.a == .a]",
                  {{"$[0]", "{\"a\":{\"b\":[10,20]},\"s\":\"xy\"}"}, {"$[1]", "{\"a\":5}"}, {"$[2]", "{\"a\":null}"}}},
                 {"null member resolves", "$[?.a == null]", {{"$[2]", "{\"a\":null}"}}},
                 {"missing member does not equal null", "$[?.zz == null]", {}},
                 {"missing right operand", "$[?.a != .zz]", {}},
                 {"object above string", "$[?.a > \"a\"]", {{"$[0]", "{\"a\":{\"b\":[10,20]},\"s\":\"xy\"}"}}},
                 {"string compares by all its bytes", "$[?.s > \"\"][?.s < \"a\"]", {{"$[3]", "{\"s\":\"\\u0000z\"}"}}},
                 {"NUL-led string is not empty", "$[?.s == \"\"]", {}},
             });
}

TEST(QueryEval, Truthiness) {
    // Only 0, 0.0, -0.0, "", null and false are false. "0", " ", empty containers and the largest
    // unsigned integer all pass.
    run_rows("[0,0.0,-0.0,\"\",null,false,1,-1,0.5,\"0\",\" \",[],{},true,18446744073709551615]",
             {{"filter without comparison",
               "$[?$]",
               {{"$[6]", "1"},
                {"$[7]", "-1"},
                {"$[8]", "0.5"},
                {"$[9]", "\"0\""},
                {"$[10]", "\" \""},
                {"$[11]", "[]"},
                {"$[12]", "{}"},
                {"$[13]", "true"},
                {"$[14]", "18446744073709551615"}}}});
}

TEST(QueryEval, ExactComparisons) {
    // 9007199254740993 is 2^53 + 1, which has no exact double, so integer pairs must be compared
    // as integers. An integer compared with a real is compared as doubles, which makes .a equal .r
    // in the first element. Strings compare by all their bytes, including those after a NUL.
    const std::string doc =
        "[{\"a\":9007199254740993,\"b\":9007199254740992,\"r\":9007199254740992.0},"
        "{\"a\":18446744073709551615,\"b\":18446744073709551614},"
        "{\"a\":-9223372036854775808,\"b\":9223372036854775807},"
        "{\"id\":1234567890123456788},{\"id\":1234567890123456789},"
        "{\"t\":\"a\\u0000secret\"},{\"t\":\"a\"},{\"t\":\"\xf0\x9f\x98\x80\"}]";
    const std::string e0 = "{\"a\":9007199254740993,\"b\":9007199254740992,\"r\":9007199254740992.0}";
    const std::string e1 = "{\"a\":18446744073709551615,\"b\":18446744073709551614}";
    const std::string e2 = "{\"a\":-9223372036854775808,\"b\":9223372036854775807}";
    const std::string e3 = "{\"id\":1234567890123456788}", e4 = "{\"id\":1234567890123456789}";
    const std::string e5 = "{\"t\":\"a\\u0000secret\"}", e6 = "{\"t\":\"a\"}", e7 = "{\"t\":\"\xf0\x9f\x98\x80\"}";
    run_rows_both_trees(doc,
                        {
                            {"53-bit neighbours differ", "$[?.a == .b]", {}},
                            {"integers order exactly", "$[?.a > .b]", {{"$[0]", e0}, {"$[1]", e1}}},
                            {"signed below unsigned", "$[?.a < .b]", {{"$[2]", e2}}},
                            {"neighbours are not equal", "$[?.a != .b]", {{"$[0]", e0}, {"$[1]", e1}, {"$[2]", e2}}},
                            {"integer literal read exactly", "$[?.id == 1234567890123456789]", {{"$[4]", e4}}},
                            {"integer literal orders exactly", "$[?.id < 1234567890123456789]", {{"$[3]", e3}}},
                            {"largest unsigned literal", "$[?.a == 18446744073709551615]", {{"$[1]", e1}}},
                            {"its neighbour", "$[?18446744073709551614 == .b]", {{"$[1]", e1}}},
                            {"smallest signed literal", "$[?.a <= -9223372036854775808]", {{"$[2]", e2}}},
                            {"integer against a real compares as doubles", "$[?.a == .r]", {{"$[0]", e0}}},
                            {"integral real literal is an integer", "$[?.a == 9007199254740992.0]", {}},
                            {"integer against a boolean", "$[?.id > true]", {{"$[3]", e3}, {"$[4]", e4}}},
                            {"NUL byte is compared", "$[?.t == \"a\"]", {{"$[6]", e6}}},
                            {"literal with a NUL byte is whole", "$[?.t == \"a\\u0000secret\"]", {{"$[5]", e5}}},
                            {"prefix is smaller", "$[?.t < \"a\\u0000\"]", {{"$[6]", e6}}},
                            {"surrogate pair literal", "$[?.t == \"\\ud83d\\ude00\"]", {{"$[7]", e7}}},
                            {"surrogate pair orders as its character", "$[?.t > \"\\uffff\"]", {{"$[7]", e7}}},
                        });
}

TEST(QueryEval, NamesAndLiteralsAreWhole) {
    // 127 and 511 bytes sit just below 128 and 512, where a fixed buffer would cut names and
    // literals. Keys and literals one byte longer must still match whole.
    const std::string a127(127, 'a'), x511(511, 'x'), l600(600, 'l');
    const std::string doc =
        "{\"" + a127 + "\":1,\"" + a127 + "Y\":2,\"s\":[\"" + x511 + "\",\"" + x511 + "A\",\"" + l600 + "\"]}";
    run_rows_both_trees(
        doc, {
                 {"name past 127 bytes", "$." + a127 + "Y", {{"$." + a127 + "Y", "2"}}},
                 {"name of 127 bytes", "$." + a127, {{"$." + a127, "1"}}},
                 {"name in a filter operand", "$[?." + a127 + "Y == 2]", {{"$", doc}}},
                 {"literal past 511 bytes", "$.s[?$ == \"" + x511 + "A\"]", {{"$.s[1]", "\"" + x511 + "A\""}}},
                 {"literal of 511 bytes", "$.s[?$ == \"" + x511 + "\"]", {{"$.s[0]", "\"" + x511 + "\""}}},
                 {"long literal orders whole", "$.s[?$ > \"" + x511 + "\"]", {{"$.s[1]", "\"" + x511 + "A\""}}},
                 {"literal of 600 bytes", "$.s[?$ == \"" + l600 + "\"].length", {{"$.s[2]", "600"}}},
             });
}

// A mutable value parsed from text, kept alive in docs.
yyjson_mut_val *mval(const char *text, std::deque<je_mut_doc_guard> &docs) {
    // The text is read into an immutable document, copied to a mutable one kept in docs, and the
    // immutable one is freed. A deque keeps the guards at fixed addresses as it grows, so roots
    // returned earlier stay valid.
    yyjson_doc *d = yyjson_read(text, strlen(text), 0);
    EXPECT_NE(d, nullptr) << text;
    docs.emplace_back(yyjson_doc_mut_copy(d, nullptr));
    yyjson_doc_free(d);
    return yyjson_mut_doc_get_root(docs.back().d);
}

// The rows show null below booleans and numbers, which compare by value (true equals 1). Numbers
// sit below strings, which compare bytewise with a shorter prefix first. Strings sit below arrays,
// and arrays below objects. Arrays compare with arrays, and objects with objects, by element count
// only, so [1,2] equals [3,4].
TEST(QueryEval, ThreeWayComparison) {
    struct Row {
        const char *a;
        const char *b;
        int sign;
    };
    const Row rows[] = {
        {"1", "true", 0},
        {"0", "false", 0},
        {"true", "0.5", 1},
        {"2", "2.0", 0},
        {"18446744073709551615", "-1", 1},
        {"-5", "3", -1},
        {"null", "false", -1},
        {"null", "null", 0},
        {"5", "\"a\"", -1},
        {"\"b\"", "\"abc\"", 1},
        {"\"\"", "\"a\"", -1},
        {"\"a\"", "\"a\"", 0},
        {"\"\\u00e9\"", "\"z\"", 1},
        {"\"a\\u0000b\"", "\"a\\u0000c\"", -1},
        {"\"a\"", "\"a\\u0000secret\"", -1},
        {"\"a\\u0000\"", "\"a\"", 1},
        {"\"\\u0000\"", "\"\"", 1},
        {"\"\\u00ff\"", "\"\\u0100\"", -1},
        {"9007199254740993", "9007199254740992", 1},
        {"-9007199254740993", "-9007199254740992", -1},
        {"18446744073709551615", "18446744073709551614", 1},
        {"18446744073709551615", "-9223372036854775808", 1},
        {"9223372036854775808", "9223372036854775807", 1},
        {"-1", "0", -1},
        {"0", "-0", 0},
        {"1234567890123456789", "1234567890123456788", 1},
        {"9007199254740993", "9007199254740992.0", 0},
        {"9007199254740993", "9.007199254740992e15", 0},
        {"1", "1.5", -1},
        {"\"z\"", "[]", -1},
        {"[1,2]", "[3,4]", 0},
        {"[1]", "[[],[]]", -1},
        {"{\"a\":1}", "[]", 1},
        {"{}", "{\"a\":1}", -1},
        {"{\"a\":1}", "{\"b\":[1,2,3]}", 0},
    };
    std::deque<je_mut_doc_guard> docs;
    // Reduces je_qcmp's result to -1, 0 or 1, since only its sign is specified.
    auto sign = [](int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        yyjson_mut_val *a = mval(row.a, docs), *b = mval(row.b, docs);
        // Each pair is checked in both orders, and the reversed order must give the opposite sign.
        EXPECT_EQ(sign(je_qcmp(a, b)), row.sign);
        EXPECT_EQ(sign(je_qcmp(b, a)), -row.sign);
        // The same over the immutable tree a load reads.
        je_doc_guard da(yyjson_read(row.a, strlen(row.a), 0)), db(yyjson_read(row.b, strlen(row.b), 0));
        yyjson_val *ia = yyjson_doc_get_root(da.d), *ib = yyjson_doc_get_root(db.d);
        EXPECT_EQ(sign(je_qcmp(ia, ib)), row.sign);
        EXPECT_EQ(sign(je_qcmp(ib, ia)), -row.sign);
    }
    // NaN compares equal to every number and boolean.
    yyjson_mut_val nan{}, one{};
    // The values are built on the stack with no document. je_qcmp only needs the value nodes.
    yyjson_mut_set_real(&nan, NAN);
    yyjson_mut_set_uint(&one, 1);
    EXPECT_EQ(je_qcmp(&nan, &one), 0);
    EXPECT_EQ(je_qcmp(&one, &nan), 0);
}

TEST(QueryEval, ReportedPaths) {
    // Keys appear in paths without escaping, so "a.b" yields "$.a.b", and a key holding a NUL
    // appears only up to the NUL. The wildcard lists both duplicate "d" members, while a field
    // step stops at the first.
    run_rows("{\"a.b\":1,\"\":2,\"x y[0]\":3,\"a\\u0000b\":4,\"d\":5,\"d\":6}",
             {{"keys are written raw, up to a NUL",
               "$[]",
               {{"$.a.b", "1"}, {"$.", "2"}, {"$.x y[0]", "3"}, {"$.a", "4"}, {"$.d", "5"}, {"$.d", "6"}}},
              {"a field finds the first of equal keys", "$.d", {{"$.d", "5"}}}});

    // Long keys: a member piece is added while path + key + 2 <= 4096, an
    // index piece while the path is at most 4072 characters long.
    struct Row {
        const char *name;
        size_t key_len;
        std::string value;
        const char *query;
        std::string tail;  // expected path after "$." and the key
    };
    // With a 4093-byte key, 1 + 4093 + 2 = 4096, so the member piece is added. At 4094 it would be
    // 4097, so the path stays "$". A 4070-byte key gives a 4072-character path, so "[0]" is still
    // added. At 4071 the path is 4073 characters, so index pieces stop, though ".b" (4073 + 1 + 2
    // = 4076) still fits.
    const Row rows[] = {
        {"member piece fits exactly", 4093, "[{\"b\":1}]", "$[][0].b", ""},
        {"member piece one byte too long", 4094, "1", "$[]", "-"},
        {"index piece at 4072 characters", 4070, "[[{\"b\":1}]]", "$[][0][0].b", "[0].b"},
        {"no index piece past 4072", 4071, "[[{\"b\":1}]]", "$[][0][0].b", ".b"},
        {"no index piece past 4072, wildcard", 4071, "[7]", "$[][]", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string key(row.key_len, 'k');
        std::string doc = "{\"" + key + "\":" + row.value + "}";
        ASSERT_EQ(json_parse(doc.c_str()), 0);
        ASSERT_EQ(json_query(row.query), 0);
        ASSERT_EQ(json_query_count(), 1);
        // "-" means the path stays "$" with no piece at all.
        std::string want = row.tail == "-" ? "$" : "$." + key + row.tail;
        EXPECT_EQ(std::string(json_query_field(0, "path")), want);
        EXPECT_LE(want.size(), JE_PATH_MAX);
    }
}

// An allocator that serves `budget` requests and then fails.
struct FailingAlc {
    int budget;
};
// Every call decrements the budget, even one that has already failed, so once the budget is spent
// every later request fails.
void *fa_malloc(void *ctx, size_t n) { return static_cast<FailingAlc *>(ctx)->budget-- > 0 ? malloc(n) : nullptr; }
void *fa_realloc(void *ctx, void *p, size_t, size_t n) {
    return static_cast<FailingAlc *>(ctx)->budget-- > 0 ? realloc(p, n) : nullptr;
}
// Frees regardless of the budget, so blocks from successful requests are always released.
void fa_free(void *, void *p) { free(p); }

// A literal in a filter or a length stage that cannot get pool memory ends the run with "out of
// memory". A failing map stage ends it with no message. A length inside a filter and a plain
// wildcard succeed because they allocate nothing from the pool.
TEST(QueryEval, PoolAllocationFailures) {
    struct Row {
        const char *name;
        const char *query;
        bool ok;
        const char *message;
    };
    const Row rows[] = {
        {"literal in a filter ends the run", "$[?$ == 1]", false, "out of memory"},
        {"length step", "$ | length", false, "out of memory"},
        {"map stage fails without a message", "$ | map($)", false, ""},
        {"length inside a filter makes no value", "$[?$.length]", true, ""},
        {"no values made", "$[]", true, ""},
    };
    ASSERT_EQ(json_parse("[1,2]"), 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_parser p{};
        p.eng = &lib;
        p.pos = row.query;
        je_prog prog{};
        je_prog_guard guard(&prog);
        ASSERT_TRUE(je_p_next(&p) && je_parse_prog(&p, &prog));
        FailingAlc budget{1};  // the pool document itself, then nothing
        yyjson_alc alc{fa_malloc, fa_realloc, fa_free, &budget};
        je_pool_guard pool(lib);
        pool.pool.doc = yyjson_mut_doc_new(&alc);
        ASSERT_NE(pool.pool.doc, nullptr);
        je_es out;
        // Clears the message so it reflects only this evaluation.
        je_err_clear(lib);
        // Evaluates directly on the root of the mutable document with "$" as the starting path,
        // collecting results into out.
        EXPECT_EQ(je_eval_prog(&prog, yyjson_mut_doc_get_root(je_doc_mut(lib)), "$", &out, &pool.pool), row.ok);
        EXPECT_STREQ(json_last_error(), row.message);
    }
}

TEST(QueryEval, ReadsTheEditedDocument) {
    // Two edits replace $.a and add $.b. The queries must then see the edited tree: the new array,
    // the new member and a filter inside the replaced value.
    ASSERT_EQ(json_parse("{\"a\":[1,2]}"), 0);
    ASSERT_EQ(json_set("$.a", "[{\"n\":7},2]"), 0);
    ASSERT_EQ(json_set("$.b", "\"new\""), 0);
    ASSERT_EQ(json_query("$[]"), 0);
    EXPECT_EQ(table(), (Rows{{"$.a", "[{\"n\":7},2]"}, {"$.b", "\"new\""}}));
    ASSERT_EQ(json_query("$.a[?.n > 5].n"), 0);
    EXPECT_EQ(table(), (Rows{{"$.a[0].n", "7"}}));
}

// ---- the host's locale ---------------------------------------------------------------

// Sets the C library's locale for one scope, the first of names that the
// system has, and puts the earlier one back.
class LocaleGuard {
public:
    // Records the current locale, or "C" if none is reported, then tries each name in order and
    // keeps the first the C library accepts. If none is accepted, name_ stays null and the locale
    // is unchanged.
    explicit LocaleGuard(std::initializer_list<const char *> names) {
        const char *cur = setlocale(LC_ALL, nullptr);
        old_ = cur ? cur : "C";
        for (const char *n : names) {
            if (setlocale(LC_ALL, n)) {
                name_ = n;
                break;
            }
        }
    }
    // Restores the recorded locale whether or not any name was accepted.
    ~LocaleGuard() { setlocale(LC_ALL, old_.c_str()); }
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;
    // Points at the caller's string literal, so it stays valid.
    const char *name() const { return name_; }

private:
    std::string old_;
    const char *name_ = nullptr;
};

TEST(QueryLocale, NumbersIgnoreTheHostLocale) {
    LocaleGuard locale({"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252"});
    if (!locale.name())
        GTEST_SKIP() << "no German locale on this system (de_DE.UTF-8, or German_Germany.1252 on Windows)";
    // The locale's decimal point must really be ',', or the test would show nothing.
    ASSERT_STREQ(localeconv()->decimal_point, ",") << locale.name();
    struct Row {
        const char *text;
        double num;
    };
    const Row rows[] = {
        {"1.4", 1.4}, {"-3.5e2", -350.0}, {"0.125", 0.125}, {"-.5", -0.5}, {"0x1.8p3", 12.0}, {"1e-400", 0.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        je_parser p{};
        p.eng = &lib;
        p.pos = row.text;
        ASSERT_TRUE(je_p_next(&p)) << json_last_error();
        EXPECT_EQ(p.kind, JE_TOK_NUMBER);
        EXPECT_EQ(p.num, row.num);
        // The whole text was consumed, so '.' in the number was read as the decimal point even
        // though the host locale uses ','.
        EXPECT_EQ(*p.pos, '\0');
    }
    run_rows("[{\"a\":1.5},{\"a\":1.25},{\"a\":2}]",
             {{"real literal", "$[?.a > 1.4]", {{"$[0]", "{\"a\":1.5}"}, {"$[2]", "{\"a\":2}"}}},
              {"real literal equal", "$[?.a == 1.25]", {{"$[1]", "{\"a\":1.25}"}}},
              {"integral real", "$[?.a >= 2.0]", {{"$[2]", "{\"a\":2}"}}}});
    // A ',' in a query is never part of a number, so "1,4" fails on the comma.
    EXPECT_EQ(json_query("$[?.a > 1,4]"), -1);
    EXPECT_STREQ(json_last_error(), "query: unexpected character ','");
}

// ---- result table and accessors -------------------------------------------------------

TEST(QueryResults, TableFieldsAndRaw) {
    ASSERT_EQ(json_parse("{\"a\":[1,\"x\",{\"b\":true}]}"), 0);
    ASSERT_EQ(json_query("$.a[]"), 0);
    EXPECT_EQ(table(), (Rows{{"$.a[0]", "1"}, {"$.a[1]", "\"x\""}, {"$.a[2]", "{\"b\":true}"}}));
    EXPECT_STREQ(json_query_raw(), "[1,\"x\",{\"b\":true}]");
    EXPECT_EQ(json_query_raw(), lib.bigbuf.ptr);

    // Path and value have buffers of their own, so both texts hold at once.
    const char *path = json_query_field(2, "path");
    const char *value = json_query_field(2, "value");
    EXPECT_STREQ(path, "$.a[2]");
    EXPECT_STREQ(value, "{\"b\":true}");

    struct Row {
        const char *name;
        int index;
        const char *field;
        bool clears;
    };
    // An index outside the table or a null field name returns "" and also empties both field
    // buffers. An unknown, empty or differently cased name returns "" but leaves the buffers
    // holding their last texts.
    const Row rows[] = {
        {"index past the end", 3, "path", true}, {"negative index", -1, "value", true},
        {"absent field name", 0, nullptr, true}, {"field names are case-sensitive", 0, "Path", false},
        {"unknown field name", 0, "key", false}, {"empty field name", 0, "", false},
    };
    // None of these calls may set or clear the message, so "kept" must survive every row.
    je_set_error(lib, je_status::internal, "kept");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_STREQ(json_query_field(2, "path"), "$.a[2]");
        ASSERT_STREQ(json_query_field(2, "value"), "{\"b\":true}");
        EXPECT_STREQ(json_query_field(row.index, row.field), "");
        EXPECT_STREQ(path, row.clears ? "" : "$.a[2]");
        EXPECT_STREQ(value, row.clears ? "" : "{\"b\":true}");
        EXPECT_STREQ(json_last_error(), "kept");
    }

    // A query with no results succeeds, with an empty table and raw text "[]".
    ASSERT_EQ(json_query("$.a[5]"), 0);
    EXPECT_EQ(json_query_count(), 0);
    EXPECT_STREQ(json_query_raw(), "[]");
    EXPECT_STREQ(json_query_field(0, "path"), "");

    ASSERT_EQ(json_query("$.a | length"), 0);
    EXPECT_EQ(table(), (Rows{{"$.a", "3"}}));
}

// The query walks 5000 elements but keeps only the first 4000 rows, without any error. The raw
// array holds the same 4000 values.
TEST(QueryResults, TableHolds4000Rows) {
    std::string doc = "[";
    for (int i = 0; i < 5000; ++i) doc += (i ? "," : "") + std::to_string(i);
    doc += "]";
    ASSERT_EQ(json_parse(doc.c_str()), 0);
    ASSERT_EQ(json_query("$[]"), 0);
    EXPECT_STREQ(json_last_error(), "");
    ASSERT_EQ(json_query_count(), 4000);
    EXPECT_STREQ(json_query_field(3999, "path"), "$[3999]");
    EXPECT_STREQ(json_query_field(3999, "value"), "3999");
    EXPECT_STREQ(json_query_field(4000, "value"), "");
    std::string raw = json_query_raw();
    std::string want = "[";
    for (int i = 0; i < 4000; ++i) want += (i ? "," : "") + std::to_string(i);
    EXPECT_EQ(raw, want + "]");
}

TEST(QueryResults, LongValueIsCutInTheFieldOnly) {
    // 19998 'v' bytes plus two quotes make a 20000-byte value. Its field text is cut to the first
    // 12287 bytes, while the raw array holds it whole.
    std::string s(19998, 'v');
    ASSERT_EQ(json_parse(("{\"s\":\"" + s + "\"}").c_str()), 0);
    ASSERT_EQ(json_query("$.s"), 0);
    std::string text = "\"" + s + "\"";
    EXPECT_EQ(std::string(json_query_field(0, "value")), text.substr(0, 12287));
    EXPECT_EQ(std::string(json_query_raw()), "[" + text + "]");

    // A cut that would fall inside a character ends before it: the field
    // stays valid UTF-8 ("a then two-byte characters puts byte 12,287 on
    // the first byte of one).
    std::string wide = "a";
    // '"' and 'a' take bytes 0 and 1, and each following two-byte character starts on an even
    // byte. Byte 12286 is therefore a lead byte, and the field keeps only 12286 bytes.
    for (int i = 0; i < 7000; ++i) wide += "\xC3\xA9";
    ASSERT_EQ(json_parse(("{\"s\":\"" + wide + "\"}").c_str()), 0);
    ASSERT_EQ(json_query("$.s"), 0);
    EXPECT_EQ(std::string(json_query_field(0, "value")), ("\"" + wide).substr(0, 12286));
}

TEST(QueryResults, StateAcrossCalls) {
    ASSERT_EQ(json_parse("{\"a\":[1,\"x\",{\"b\":true}]}"), 0);
    ASSERT_EQ(json_query("$.a[]"), 0);
    const Rows first = table();
    ASSERT_EQ(first.size(), 3u);

    // Loading, editing and other reads leave the results alone.
    ASSERT_EQ(json_parse("{\"k\":9}"), 0);
    ASSERT_EQ(json_set("$.k", "10"), 0);
    EXPECT_STREQ(json_get("$"), "{\"k\":10}");
    EXPECT_EQ(table(), first);
    EXPECT_STREQ(json_query_raw(), "[1,\"x\",{\"b\":true}]");
    unload();
    EXPECT_EQ(table(), first);

    // The next query empties the table whatever its outcome; the accessors
    // leave its message in place.
    EXPECT_EQ(json_query("$"), -1);
    EXPECT_STREQ(json_last_error(), "no document loaded");
    EXPECT_EQ(json_query_count(), 0);
    EXPECT_STREQ(json_query_raw(), "[]");
    EXPECT_STREQ(json_query_field(0, "path"), "");
    EXPECT_STREQ(json_last_error(), "no document loaded");

    ASSERT_EQ(json_parse("[1]"), 0);
    ASSERT_EQ(json_query("$[]"), 0);
    ASSERT_EQ(json_query_count(), 1);
    EXPECT_EQ(json_query(nullptr), -1);
    EXPECT_STREQ(json_last_error(), "empty query");
    EXPECT_EQ(json_query_count(), 0);

    // Checks run in order: an empty query wins over a missing document.
    unload();
    EXPECT_EQ(json_query(""), -1);
    EXPECT_STREQ(json_last_error(), "empty query");
    // A mutable document with no root counts as no document loaded.
    lib.doc = yyjson_mut_doc_new(nullptr);  // a document without a root
    EXPECT_EQ(json_query("$"), -1);
    EXPECT_STREQ(json_last_error(), "no document loaded");
    unload();
}

// The resident set's high-water mark in KiB, from /proc/self/status; -1
// where there is none.
long peak_kib() {
    // Reads the VmHWM line. atol skips the spaces after the label and stops at the " kB" unit. If
    // no such line exists, -1 is returned.
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmHWM:", 6) == 0) kib = atol(line + 6);
    fclose(f);
    return kib;
}

// Resets the high-water mark to the current resident set; false where the
// system has no such reset.
bool reset_peak() {
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    // On Linux, writing "5" to clear_refs resets the peak resident set to the current one. Both
    // the write and the close must succeed.
    bool ok = fputs("5", f) >= 0;
    return fclose(f) == 0 && ok;
}

// 250000 paths of over 4000 bytes each would take about 1 GB. A peak growth below 128 MiB shows
// memory is held only for the 4000 rows kept.
TEST(QueryResults, MemoryFollowsTheKeptResults) {
    // $[][] over one member with a 4000-byte key holding 250000 zeros: every
    // pair's path is over 4000 bytes long, and only 4000 pairs are kept.
    const std::string key(4000, 'k');
    std::string doc = "{\"" + key + "\":[";
    for (int i = 0; i < 250000; ++i) doc += i ? ",0" : "0";
    doc += "]}";
    ASSERT_EQ(json_parse(doc.c_str()), 0);
    // The source text is freed before the peak is reset, so it is not counted in the measurement.
    doc = std::string();
    bool measured = reset_peak();
    long before = peak_kib();
    ASSERT_EQ(json_query("$[][]"), 0) << json_last_error();
    long after = peak_kib();
    ASSERT_EQ(json_query_count(), 4000);
    EXPECT_EQ(std::string(json_query_field(0, "path")), "$." + key + "[0]");
    EXPECT_EQ(std::string(json_query_field(3999, "path")), "$." + key + "[3999]");
    EXPECT_STREQ(json_query_field(3999, "value"), "0");
    // The skip comes after the functional checks, so those still run on systems without a
    // resettable peak.
    if (!measured || before < 0 || after < 0) GTEST_SKIP() << "no resettable peak resident set on this system";
    EXPECT_LT(after - before, 128L * 1024) << "peak grew by " << (after - before) << " KiB";
}

// ---- depth safety ---------------------------------------------------------------

TEST(QueryRobustness, MillionLevelDocument) {
    const size_t depth = JE_TEST_DEEP;
    const std::string doc = je_nested(depth, "[", "]");
    const size_t steps = 100000;
    std::string deep_path = "$";
    for (size_t i = 0; i < steps; ++i) deep_path += "[0]";
    je_run_small_stack([&] {
        ASSERT_EQ(json_parse(doc.c_str()), 0);
        ASSERT_EQ(json_query("$"), 0) << json_last_error();
        ASSERT_EQ(json_query_count(), 1);
        // The single result is the whole document wrapped in one pair of brackets, 2 bytes more
        // than doc. Its field is cut to 12287 bytes like any other value.
        EXPECT_EQ(std::string(json_query_raw()).size(), doc.size() + 2);
        EXPECT_EQ(std::string(json_query_field(0, "value")), doc.substr(0, 12287));

        ASSERT_EQ(json_query("$[]"), 0);
        EXPECT_STREQ(json_query_field(0, "path"), "$[0]");
        // The only element is depth - 1 levels deep, 2 bytes shorter than doc. Wrapping it in the
        // raw array's brackets gives back doc.size().
        EXPECT_EQ(std::string(json_query_raw()).size(), doc.size());

        ASSERT_EQ(json_query(deep_path.c_str()), 0) << json_last_error();
        ASSERT_EQ(json_query_count(), 1);
        std::string path = json_query_field(0, "path");
        // Starting at 1 character, each "[0]" is added while the path is at most 4072 characters.
        // That happens at lengths 1, 4, ... up to 4072, which is (4072 - 1) / 3 + 1 = 1358 pieces,
        // for 4075 characters in all.
        EXPECT_EQ(path.size(), 1 + 3 * ((4072 - 1) / 3 + 1));  // index pieces stop past 4072
        // 100000 levels below the root, depth - steps levels of brackets remain, plus the raw
        // array's own pair.
        EXPECT_EQ(std::string(json_query_raw()).size(), 2 * (depth - steps) + 2);

        // map($) over the root's single element returns a one-element array, so its length is 1 at
        // path "$".
        ASSERT_EQ(json_query("$ | map($) | length"), 0) << json_last_error();
        EXPECT_EQ(table(), (Rows{{"$", "1"}}));
        // $[0][0] is the array nested depth - 2 levels; the map copies its element.
        ASSERT_EQ(json_query("$[?$][?.length == 1] | map($)"), 0) << json_last_error();
        EXPECT_STREQ(json_query_field(0, "path"), "$[0][0]");
        EXPECT_EQ(std::string(json_query_raw()).size(), 2 * (depth - 2) + 2);
        // A field step on an array finds nothing and ends the walk without error.
        ASSERT_EQ(json_query("$.x[]"), 0);
        EXPECT_EQ(json_query_count(), 0);
    });
}

TEST(QueryRobustness, HundredThousandSteps) {
    const size_t steps = 100000;
    std::string query = "$";
    for (size_t i = 0; i < steps; ++i) query += ".a";
    std::string doc = je_nested(JE_TEST_DEEP, "{\"a\":", "}", "1");
    je_run_small_stack([&] {
        ASSERT_EQ(json_parse(doc.c_str()), 0);
        ASSERT_EQ(json_query(query.c_str()), 0) << json_last_error();
        ASSERT_EQ(json_query_count(), 1);
        // Member pieces of two bytes are added while the path stays within 4095.
        std::string path = "$";
        while (path.size() + 1 + 2 <= 4096) path += ".a";
        EXPECT_EQ(path.size(), 4095u);
        EXPECT_EQ(std::string(json_query_field(0, "path")), path);
        EXPECT_EQ(std::string(json_query_raw()).size(), 6 * (JE_TEST_DEEP - steps) + 1 + 2);

        // The object reached still holds one member, so its length is 1.
        ASSERT_EQ(json_query((query + " | length").c_str()), 0);
        EXPECT_STREQ(json_query_field(0, "value"), "1");

        ASSERT_EQ(json_parse("{\"a\":{\"a\":1},\"b\":1}"), 0);
        // The walk reaches the number 1 after two steps, and a field step on a number finds
        // nothing, so the query succeeds with no rows.
        ASSERT_EQ(json_query(query.c_str()), 0) << json_last_error();
        EXPECT_EQ(json_query_count(), 0);
        std::string lengths = "$";
        // The first length turns the two-member root into 2. Every length after that measures a
        // number, giving 0. A length step adds no path piece, so the path stays "$".
        for (size_t i = 0; i < steps; ++i) lengths += ".length";
        ASSERT_EQ(json_query(lengths.c_str()), 0) << json_last_error();
        EXPECT_EQ(table(), (Rows{{"$", "0"}}));
    });
}

// ---- the query command -----------------------------------------------------------

TEST(QueryCli, Command) {
    const std::string doc = "{\"a\":[1,\"x\",{\"b\":true}]}";
    struct Row {
        const char *name;
        std::string args;
        int status;
        std::string out;
        std::string err;
    };
    // Exit status 1 is a query failure and 2 is a usage error. -r prints strings without quotes,
    // and --paths prints the path and value separated by a tab.
    const Row rows[] = {
        {"values", "query '$.a[]'", 0, "1\n\"x\"\n{\"b\":true}\n", ""},
        {"paths", "query --paths '$.a[]'", 0, "$.a[0]\t1\n$.a[1]\t\"x\"\n$.a[2]\t{\"b\":true}\n", ""},
        {"array", "query --array '$.a[]'", 0, "[1,\"x\",{\"b\":true}]\n", ""},
        {"array without results", "query --array '$.zz'", 0, "[]\n", ""},
        {"raw strings", "query -r '$.a[]'", 0, "1\nx\n{\"b\":true}\n", ""},
        {"no results", "query '$.zz'", 0, "", ""},
        {"standard input as -", "query '$.a | length' -", 0, "3\n", ""},
        {"query error", "query '$[x]'", 1, "", "jsonengine: query: expected index or filter in '['\n"},
        {"missing query", "query", 2, "", "jsonengine: query: missing argument: QUERY\nusage: jsonengine query "},
        {"both modes", "query --paths --array '$'", 2, "", "jsonengine: query: --paths and --array"},
        {"unknown option", "query --all '$'", 2, "",
         "jsonengine: query: unknown option: --all\nusage: jsonengine query "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_cli_result r = je_run_cli(row.args, doc);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, row.out);
        // Only a prefix of standard error is compared, because usage messages continue past the
        // part shown.
        EXPECT_EQ(r.err.substr(0, row.err.size()), row.err);
        if (row.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }

    // A file argument, and a value longer than the field cut printed whole.
    std::string big(20000, 'b');
    std::string file = je_temp_file("{\"s\":\"" + big + "\",\"t\":1}");
    je_cli_result r = je_run_cli("query --paths '$[]' '" + file + "'");
    EXPECT_EQ(r.status, 0);
    // The 20000-byte string is printed whole, past the 12287-byte field cut.
    EXPECT_EQ(r.out, "$.s\t\"" + big + "\"\n$.t\t1\n");
    unlink(file.c_str());
}

}  // namespace

// The table keeps copies of the results' values: they read the same after
// the document is edited or replaced, from either tree, and a deep value is
// copied and written on a small stack.
TEST(QueryTable, ResultValuesOutliveTheDocument) {
    // The deep value is JE_TEST_DEEP objects under "a" around a string holding a non-ASCII
    // character and an escaped NUL.
    const std::string deep = je_nested(JE_TEST_DEEP, "{\"a\":", "}", "\"caf\u00e9\\u0000x\"");
    struct Row {
        const char *name;
        std::string doc;
        bool edit_first;  // query the mutable tree
        const char *query;
        std::string raw;
    };
    const Row rows[] = {
        {"loaded tree", "{\"k\":[1,-0.0,1e300,{\"s\":\"a\\\"b\"}],\"n\":null}", false, "$.k[]",
         "[1,-0.0,1e300,{\"s\":\"a\\\"b\"}]"},
        {"edited tree", "{\"k\":[1,-0.0,1e300,{\"s\":\"a\\\"b\"}],\"n\":null}", true, "$.k[]",
         "[1,-0.0,1e300,{\"s\":\"a\\\"b\"}]"},
        {"deep loaded", deep, false, "$.a", "[" + deep.substr(5, deep.size() - 6) + "]"},
        {"deep edited", deep, true, "$.a", "[" + deep.substr(5, deep.size() - 6) + "]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        je_run_small_stack([&] {
            ASSERT_EQ(json_parse(row.doc.c_str()), 0) << json_last_error();
            if (row.edit_first) {
                // The first edit replaces the immutable tree with a mutable one, so the query
                // reads the edited tree.
                ASSERT_EQ(json_set("$.n", "null"), 0) << json_last_error();
            }
            ASSERT_EQ(json_query(row.query), 0) << json_last_error();
            std::string before = json_query_raw();
            EXPECT_TRUE(before == row.raw);
            std::string first = json_query_field(0, "value");
            std::string path = json_query_field(0, "path");
            // Edits and then replaces the document. The table must still give the same raw text,
            // first value and path afterwards.
            ASSERT_EQ(json_set("$.a", "2"), 0) << json_last_error();
            ASSERT_EQ(json_parse("[3]"), 0) << json_last_error();
            EXPECT_TRUE(std::string(json_query_raw()) == before);
            EXPECT_TRUE(json_query_field(0, "value") == first);
            EXPECT_EQ(json_query_field(0, "path"), path);
            // The first value's field text, cut or whole, is a prefix of the raw array that
            // follows its opening bracket.
            EXPECT_EQ(first, row.raw.substr(1, first.size()));
        });
    }
}
