// json_diff and its row table: a positional, structural comparison of the
// engine document (side a) with another document (side b), one row per
// difference, read back through json_diff_count and json_diff_field.
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "je_convert.h"

// Thrown when a value text cannot be written: a row with a lost text would
// read as a real difference, so the whole diff fails instead.
struct je_diff_write_failed {};

// The value's compact text, cut to the field; empty when absent.
template <class V>
static size_t je_diff_text(je_engine &e, V *val) {
    if (!val) return je_texts::none;
    je_free_guard text(je_write_val(val, nullptr));
    if (!text.p) throw je_diff_write_failed();
    return e.diff_texts.add(static_cast<const char *>(text.p), e.limits.diff_field_max);
}

template <class A, class B>
static void je_diff_add(je_engine &e, const std::string &path, const char *type, A *a, B *b) {
    if (e.ndiff >= e.limits.diff_rows) return;
    je_diff_entry &row = e.diff.row(e.ndiff);
    ++e.ndiff;
    row.path = e.diff_texts.add(path.c_str(), e.limits.diff_field_max);
    je_copy_field(row.type, sizeof row.type, type);
    row.a = je_diff_text(e, a);
    row.b = je_diff_text(e, b);
}

// yyjson's equality for two values that are not both containers of one
// kind: types must match; numbers compare by value across signed and
// unsigned integers, reals by bit pattern, and a real never equals an
// integer.
template <class A, class B>
static bool je_scalar_equal(A *a, B *b) {
    yyjson_type type = je_type(a);
    if (type != je_type(b)) return false;
    yyjson_subtype sa = je_subtype(a), sb = je_subtype(b);
    switch (type) {
        case YYJSON_TYPE_NULL: return true;
        case YYJSON_TYPE_BOOL: return sa == sb;
        case YYJSON_TYPE_STR:
        case YYJSON_TYPE_RAW: return je_len(a) == je_len(b) && memcmp(je_str(a), je_str(b), je_len(a)) == 0;
        case YYJSON_TYPE_NUM:
            if (sa == YYJSON_SUBTYPE_REAL || sb == YYJSON_SUBTYPE_REAL) return sa == sb && je_yy_u64(a) == je_yy_u64(b);
            if (sa == sb) return je_yy_u64(a) == je_yy_u64(b);
            // One signed, one unsigned: equal only when the signed one is not
            // negative and the bits agree.
            return (sa == YYJSON_SUBTYPE_SINT ? je_yy_i64(a) : je_yy_i64(b)) >= 0 && je_yy_u64(a) == je_yy_u64(b);
        default: return false;
    }
}

namespace {

// Key tables of a large object pair, so matching members costs no scan.
template <class B>
struct je_diff_index {
    je_key_table a_keys;
    je_key_table b_keys;
    std::vector<B *> b_first;  // first b value per b key
};

// One container pair on the walk. Objects run two phases: a's members
// (matched in b), then b's members missing from a. Arrays step both sides
// by index. The cursors point at the current key or element of each side.
template <class A, class B>
struct je_diff_frame {
    A *a;
    B *b;
    A *cur_a;
    B *cur_b;
    size_t i;       // members done in this phase, or the array index
    size_t n;       // members of this phase, or the longer array's size
    uint32_t plen;  // length of this container's path
    bool is_obj;
    bool b_phase;
    int32_t index;  // position in the index stack, or -1 for scanning
};

template <class A, class B>
class je_diff_walker {
public:
    explicit je_diff_walker(je_engine &e) : e_(e) {}

    // Walks the pair. Once the table is full nothing more can be recorded,
    // so the walk ends there. Throws std::bad_alloc when its stack cannot grow.
    void run(A *a, B *b) {
        path_ = "$";
        visit(a, b);
        while (!stack_.empty() && e_.ndiff < e_.limits.diff_rows) step();
    }

private:
    je_engine &e_;
    std::string path_;
    using frame = je_diff_frame<A, B>;
    std::vector<frame> stack_;
    std::vector<std::unique_ptr<je_diff_index<B>>> indexes_;

    void visit(A *a, B *b) {
        if (!a && !b) return;
        if (!a) return je_diff_add(e_, path_, "added", a, b);
        if (!b) return je_diff_add(e_, path_, "removed", a, b);
        bool objs = je_is_obj(a) && je_is_obj(b);
        if (objs || (je_is_arr(a) && je_is_arr(b))) return push(a, b, objs);
        if (!je_scalar_equal(a, b)) je_diff_add(e_, path_, "changed", a, b);
    }

    void push(A *a, B *b, bool is_obj) {
        frame f{};
        f.a = a;
        f.b = b;
        f.plen = static_cast<uint32_t>(path_.size());
        f.is_obj = is_obj;
        f.index = -1;
        if (is_obj) {
            f.cur_a = je_first_key(a);
            f.n = je_len(a);
            if (je_len(a) >= JE_KEY_INDEX_MIN || je_len(b) >= JE_KEY_INDEX_MIN) {
                f.index = static_cast<int32_t>(indexes_.size());
                indexes_.push_back(build_index(a, b));
            }
        } else {
            f.cur_a = je_first_elem(a);
            f.cur_b = je_first_elem(b);
            size_t na = je_len(a), nb = je_len(b);
            f.n = na > nb ? na : nb;
        }
        stack_.push_back(f);
    }

    static std::unique_ptr<je_diff_index<B>> build_index(A *a, B *b) {
        auto idx = std::make_unique<je_diff_index<B>>();
        je_kids<A> ka = je_kids_of(a);
        while (A *key = je_next_key(ka))
            if (idx->a_keys.find(je_key_view(key)) < 0) idx->a_keys.add(je_key_view(key));
        je_kids<B> kb = je_kids_of(b);
        while (B *key = je_next_key(kb)) {
            if (idx->b_keys.find(je_key_view(key)) >= 0) continue;
            idx->b_keys.add(je_key_view(key));
            idx->b_first.push_back(je_key_val(key));
        }
        return idx;
    }

    // First member of b with the key's exact bytes.
    B *find_in_b(const frame &f, A *key) const {
        if (f.index < 0) return je_obj_find(f.b, je_str(key), je_len(key));
        const je_diff_index<B> &idx = *indexes_[static_cast<size_t>(f.index)];
        int32_t at = idx.b_keys.find(je_key_view(key));
        return at < 0 ? nullptr : idx.b_first[static_cast<size_t>(at)];
    }

    bool a_has(const frame &f, B *key) const {
        if (f.index < 0) return je_obj_find(f.a, je_str(key), je_len(key)) != nullptr;
        return indexes_[static_cast<size_t>(f.index)]->a_keys.find(je_key_view(key)) >= 0;
    }

    void pop() {
        if (stack_.back().index >= 0) indexes_.pop_back();
        stack_.pop_back();
    }

    // Handles the next child of the innermost pair. The frame is advanced
    // before visiting, since visiting may push a frame and move the stack.
    void step() {
        frame &f = stack_.back();
        path_.resize(f.plen);
        if (f.is_obj) {
            if (!f.b_phase && f.i == f.n) {
                f.b_phase = true;
                f.i = 0;
                f.n = je_len(f.b);
                f.cur_b = je_first_key(f.b);
            }
            if (f.i == f.n) return pop();
            ++f.i;
            if (!f.b_phase) {
                A *key = f.cur_a;
                if (f.i < f.n) f.cur_a = je_next_key(key);
                je_path_key(path_, key, e_.limits.path_max);
                B *vb = find_in_b(f, key);
                return visit(je_key_val(key), vb);
            }
            B *key = f.cur_b;
            if (f.i < f.n) f.cur_b = je_next_key(key);
            if (a_has(f, key)) return;
            je_path_key(path_, key, e_.limits.path_max);
            return je_diff_add(e_, path_, "added", static_cast<A *>(nullptr), je_key_val(key));
        }
        if (f.i == f.n) return pop();
        size_t na = je_len(f.a), nb = je_len(f.b);
        A *va = f.i < na ? f.cur_a : nullptr;
        B *vb = f.i < nb ? f.cur_b : nullptr;
        if (va && f.i + 1 < na) f.cur_a = je_elem_after(va);
        if (vb && f.i + 1 < nb) f.cur_b = je_elem_after(vb);
        je_path_index(path_, f.i++, e_.limits.path_max);
        visit(va, vb);
    }
};

}  // namespace

int je_diff(je_engine &e, const char *other) {
    e.ndiff = 0;
    e.diff_texts.clear();
    if (!je_doc_ensure(e)) {
        je_set_error(e, je_status::no_document, "no document loaded");
        return -1;
    }
    // The other document lives only for this call.
    je_fault fault;
    je_doc_guard other_doc(je_read_value(other, fault));
    if (!other_doc.d) {
        je_set_errorf(e, fault.status, "diff target: %s", fault.message);
        return -1;
    }
    yyjson_val *value = yyjson_doc_get_root(other_doc.d);
    try {
        je_with_root(e, [&](auto *root) {
            je_diff_walker<std::remove_pointer_t<decltype(root)>, yyjson_val> walker(e);
            walker.run(root, value);
        });
    } catch (const std::bad_alloc &) {
        // A walk that could not finish leaves no partial table behind.
        e.ndiff = 0;
        je_set_error(e, je_status::oom, "out of memory");
        return -1;
    } catch (const je_diff_write_failed &) {
        e.ndiff = 0;
        je_set_error(e, je_status::internal, "internal: json write failed");
        return -1;
    }
    return 0;
}

int je_diff_count(je_engine &e) { return e.ndiff; }

const char *je_diff_field(je_engine &e, int index, const char *field) {
    if (!field || index < 0 || index >= e.ndiff) return je_empty;
    const je_diff_entry &row = e.diff[index];
    bool bounded = e.limits.diff_field_max != JE_NO_CAP;
    // A bounded engine's fields are made once with room for their longest
    // text, so a host's pointer never dangles.
    size_t room = bounded ? e.limits.diff_field_max + 1 : 0;
    auto put = [&](je_field &out, const char *text) { return out.set(text, strlen(text), room); };
    if (strcmp(field, "path") == 0) return put(e.diff_path, e.diff_texts.at(row.path));
    if (strcmp(field, "type") == 0) return put(e.diff_type, row.type);
    if (strcmp(field, "a") == 0) return put(e.diff_a, e.diff_texts.at(row.a));
    if (strcmp(field, "b") == 0) return put(e.diff_b, e.diff_texts.at(row.b));
    return je_empty;
}
