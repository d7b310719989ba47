// json_from_csv: CSV text with a header line becomes the engine document,
// an array of one object per record with typed cell values. A record is one
// line of the text (line breaks inside quotes belong to the cell).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "je_convert.h"

// Consumes a field terminator at cur, if any: "," or a line break (LF, CR
// LF, or CR alone). Sets *ends_line when the field was the last of its line
// (a line break or the end of the text). Returns whether cur stood on a
// terminator or on the end of the text.
static bool je_csv_end(const char *&cur, bool *ends_line) {
    switch (*cur) {
        case '\0': *ends_line = true; return true;
        case ',':
            ++cur;
            *ends_line = false;
            return true;
        case '\n':
            ++cur;
            *ends_line = true;
            return true;
        case '\r':
            ++cur;
            if (*cur == '\n') ++cur;
            *ends_line = true;
            return true;
        default: return false;
    }
}

const char *je_csv_field(const char *cur, std::string &out, bool *ends_line) {
    out.clear();
    bool ended = false;
    if (*cur == '"') {
        ++cur;
        for (;;) {
            // Runs of plain bytes are copied in one piece.
            size_t run = strcspn(cur, "\"");
            out.append(cur, run);
            cur += run;
            if (*cur == '\0') break;  // no closing quote: the field ends with the text
            if (cur[1] == '"') {
                out.push_back('"');
                cur += 2;
                continue;
            }
            ++cur;
            break;
        }
        // Text right after the closing quote continues the field unquoted.
        ended = je_csv_end(cur, ends_line);
    }
    if (!ended) {
        size_t run = strcspn(cur, ",\n\r");
        out.append(cur, run);
        cur += run;
        je_csv_end(cur, ends_line);
    }
    return cur;
}

// The 1-based line of the text on which the byte at lies, counting every
// line break before it (those inside quoted cells too) as an editor does;
// CR LF is one line break, and so is a CR alone.
static size_t je_csv_line_of(const char *text, const char *at) {
    size_t line = 1;
    for (const char *p = text; p < at; ++p) {
        if (*p == '\n' || (*p == '\r' && p[1] != '\n')) ++line;
    }
    return line;
}

// Whether the whole of s is a number by JSON's grammar:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? (no "+" sign, no leading
// zeros, digits on both sides of a decimal point, no white space).
static bool je_csv_is_json_number(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    auto digits = [&] {
        size_t from = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < n && s[i] == '-') ++i;
    if (i < n && s[i] == '0')
        ++i;
    else if (i >= n || s[i] < '1' || s[i] > '9' || !digits())
        return false;
    if (i < n && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

// The cell's value by the inference order: empty, the three words, a JSON
// number, else the text as a string. A number is what the JSON reader makes
// of the text (so an integer beyond 64 bits becomes a real, and a real too
// large for a double is refused and stays a string); the reader ignores the
// host's locale.
static yyjson_mut_val *je_csv_value(yyjson_mut_doc *doc, const std::string &s) {
    if (s.empty() || s == "null") return yyjson_mut_null(doc);
    if (s == "true") return yyjson_mut_true(doc);
    if (s == "false") return yyjson_mut_false(doc);
    if (je_csv_is_json_number(s)) {
        yyjson_val num;
        const char *end = yyjson_read_number(s.c_str(), &num, 0, nullptr, nullptr);
        if (end == s.c_str() + s.size()) {
            // Integers that fit the signed type are made signed, so every
            // cell of a column has one integer type; only larger ones need
            // the unsigned type.
            if (yyjson_is_uint(&num) && yyjson_get_uint(&num) > static_cast<uint64_t>(INT64_MAX))
                return yyjson_mut_uint(doc, yyjson_get_uint(&num));
            if (yyjson_is_uint(&num)) return yyjson_mut_sint(doc, static_cast<int64_t>(yyjson_get_uint(&num)));
            if (yyjson_is_sint(&num)) return yyjson_mut_sint(doc, yyjson_get_sint(&num));
            if (yyjson_is_real(&num)) return yyjson_mut_real(doc, yyjson_get_real(&num));
        }
    }
    return yyjson_mut_strncpy(doc, s.data(), s.size());
}

// Reads the header line into names and returns the cursor where the data
// begin. A last field that is empty and reaches the end of the text names no
// column (a text that is only a line break has no header).
static const char *je_csv_header(const char *text, std::vector<std::string> &names) {
    const char *cur = text;
    std::string field;
    bool ends_line = false;
    for (;;) {
        const char *next = je_csv_field(cur, field, &ends_line);
        if (field.empty() && *next == '\0') return next;
        names.push_back(field);
        cur = next;
        if (ends_line) return cur;
    }
}

// Builds the records from cur on into doc's root array, one per line;
// blank lines between records are skipped. A line with fewer fields than
// the header gives null for the missing columns; a line with more fails the
// call. False with the message set on failure; *records receives the number
// of records.
static bool je_csv_records(je_engine &e, yyjson_mut_doc *doc, yyjson_mut_val *root,
                           const std::vector<std::string> &names, const char *text, const char *cur, size_t *records) {
    // One copy of each name serves as the key text of every record.
    const size_t ncols = names.size();
    std::vector<const char *> keys(ncols);
    for (size_t c = 0; c < ncols; ++c) {
        yyjson_mut_val *k = yyjson_mut_strncpy(doc, names[c].data(), names[c].size());
        if (!k) {
            je_set_error(e, je_status::oom, "out of memory");
            return false;
        }
        keys[c] = yyjson_mut_get_str(k);
    }
    std::string field;
    *records = 0;
    while (*cur != '\0') {
        while (*cur == '\n' || *cur == '\r') ++cur;
        if (*cur == '\0') break;
        const char *start = cur;
        yyjson_mut_val *obj = yyjson_mut_obj(doc);
        if (!obj) {
            je_set_error(e, je_status::oom, "out of memory");
            return false;
        }
        size_t nfields = 0;
        bool ends_line = false;
        while (!ends_line) {
            cur = je_csv_field(cur, field, &ends_line);
            if (nfields == ncols) {
                // Count the rest of the line for the message.
                size_t total = nfields + 1;
                while (!ends_line) {
                    cur = je_csv_field(cur, field, &ends_line);
                    ++total;
                }
                je_set_errorf(e, je_status::parse, "csv line %zu has %zu fields, the header has %zu",
                              je_csv_line_of(text, start), total, ncols);
                return false;
            }
            yyjson_mut_val *key = yyjson_mut_strn(doc, keys[nfields], names[nfields].size());
            yyjson_mut_val *val = je_csv_value(doc, field);
            if (!key || !val || !yyjson_mut_obj_add(obj, key, val)) {
                je_set_error(e, je_status::oom, "out of memory");
                return false;
            }
            ++nfields;
        }
        for (size_t c = nfields; c < ncols; ++c) {
            yyjson_mut_val *key = yyjson_mut_strn(doc, keys[c], names[c].size());
            yyjson_mut_val *val = yyjson_mut_null(doc);
            if (!key || !val || !yyjson_mut_obj_add(obj, key, val)) {
                je_set_error(e, je_status::oom, "out of memory");
                return false;
            }
        }
        if (!yyjson_mut_arr_append(root, obj)) {
            je_set_error(e, je_status::oom, "out of memory");
            return false;
        }
        ++*records;
    }
    return true;
}

int je_from_csv(je_engine &e, const char *csv) {
    if (!csv) {
        je_set_error(e, je_status::usage, "null csv");
        return -1;
    }
    const char *text = csv;
    if (strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;  // byte-order mark
    if (text[0] == '\0') {
        je_set_error(e, je_status::parse, "empty csv (no header)");
        return -1;
    }
    if (!je_utf8_valid(text, strlen(text))) {
        je_set_error(e, je_status::parse, "csv is not valid UTF-8");
        return -1;
    }
    std::vector<std::string> names;
    const char *data = je_csv_header(text, names);
    if (names.empty()) {
        je_set_error(e, je_status::parse, "empty csv (no header)");
        return -1;
    }
    je_mut_doc_guard doc(yyjson_mut_doc_new(je_big_alc()));
    if (!doc.d) {
        je_set_error(e, je_status::oom, "out of memory");
        return -1;
    }
    if (*data == '\0') {
        je_set_error(e, je_status::parse, "csv has no data rows");
        return -1;
    }
    yyjson_mut_val *root = yyjson_mut_arr(doc.d);
    if (!root) {
        je_set_error(e, je_status::oom, "out of memory");
        return -1;
    }
    yyjson_mut_doc_set_root(doc.d, root);
    size_t records = 0;
    if (!je_csv_records(e, doc.d, root, names, text, data, &records)) return -1;
    if (records == 0) {
        je_set_error(e, je_status::parse, "csv has no data rows");
        return -1;
    }
    je_doc_replace(e, doc.release());
    return 0;
}
