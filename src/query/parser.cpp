// The query parser (recursive descent with one token of look-ahead), the
// program records it builds and frees, and the value pool with the two
// makers of query values.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "je_query.h"

static void je_oom(je_parser *p) { je_set_error(*p->eng, je_status::oom, "out of memory"); }

// Map stages and filter operands recurse in the parser, in freeing and in
// the evaluator, so their nesting is bounded; steps and stages are not.
static bool je_nest_enter(je_parser *p) {
    // The count covers filters and map stages that are open right now. A failed enter does not
    // raise it, so callers return without calling je_nest_leave on that path, and every successful
    // enter is paired with exactly one leave.
    if (p->nest >= JE_QMAX_NEST) {
        je_set_error(*p->eng, je_status::parse, "query: nesting too deep");
        return false;
    }
    ++p->nest;
    return true;
}

static void je_nest_leave(je_parser *p) { --p->nest; }

static bool je_is_cmp(je_tok kind) { return kind >= JE_TOK_EQ && kind <= JE_TOK_GE; }

// Indexes truncate toward zero; a number outside 32 bits (or NaN) becomes -1,
// which selects nothing, like any negative index.
static int32_t je_index_of(double n) {
    // The test is negated so that NaN, which fails every comparison, also gives -1. For example,
    // 3.9 becomes 3, -0.5 becomes 0, -2147483648.7 becomes INT32_MIN, and 2147483648.0 becomes -1.
    if (!(n > -2147483649.0 && n < 2147483648.0)) return -1;
    return static_cast<int32_t>(n);
}

// A heap copy of n bytes and a NUL after them; null with "out of memory".
static char *je_text_dup(je_parser *p, const std::string &text) {
    auto *copy = static_cast<char *>(malloc(text.size() + 1));
    if (!copy) {
        je_oom(p);
        return nullptr;
    }
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Frees what one step owns: a filter's operands, a field's name.
static void je_step_free(je_qstep *st) {
    // A step made with je_qstep st{} starts with null pointers, so a half-built step frees
    // cleanly. Nulling the pointers afterwards makes a second free harmless.
    je_operand_free(st->left);
    je_operand_free(st->right);
    free(st->name);
    st->left = st->right = nullptr;
    st->name = nullptr;
}

static void je_steps_free(je_qstep *steps, int32_t n) {
    // Only the first n steps are freed, not the whole capacity, because entries past nsteps were
    // never filled.
    for (int32_t i = 0; i < n; ++i) je_step_free(&steps[i]);
    free(steps);
}

void je_operand_free(je_operand *op) {
    if (!op) return;
    je_steps_free(op->steps, op->nsteps);
    free(op->str);
    free(op);
}

// Appends a step; the array doubles so that long paths parse in linear time.
static bool je_steps_push(je_parser *p, je_operand *op, const je_qstep *st) {
    // The guard keeps cap * 2 inside int32_t. If realloc fails, op keeps its old array, so the
    // caller's je_operand_free still frees it.
    if (op->nsteps == op->cap) {
        if (op->cap > INT32_MAX / 2) {
            je_oom(p);
            return false;
        }
        int32_t cap = op->cap ? op->cap * 2 : JE_QSTEPS_FIRST_CAP;
        void *grown = realloc(op->steps, static_cast<size_t>(cap) * sizeof(je_qstep));
        if (!grown) {
            je_oom(p);
            return false;
        }
        op->steps = static_cast<je_qstep *>(grown);
        op->cap = cap;
    }
    // The step is copied by value, and its name and operands now belong to op. A caller must not
    // free st after this returns true.
    op->steps[op->nsteps++] = *st;
    return true;
}

// A length step for "length", otherwise a field step with the whole name.
static bool je_head_step(je_parser *p, const std::string &ident, je_qstep *st) {
    // Because of this test, a head or dotted "length" is always a length step and never a field of
    // that name.
    if (ident == "length") {
        st->kind = JE_QS_LENGTH;
        return true;
    }
    st->kind = JE_QS_FIELD;
    st->name = je_text_dup(p, ident);
    st->name_len = ident.size();
    return st->name != nullptr;
}

// The "[?" of a filter is consumed; parses up to and including its "]".
static bool je_parse_filter(je_parser *p, je_qstep *st) {
    st->kind = JE_QS_FILTER;
    if (!je_nest_enter(p)) return false;
    bool ok = je_parse_operand(p, &st->left);
    if (ok && je_is_cmp(p->kind)) {
        st->has_cmp = true;
        // The cast depends on the tokens JE_TOK_EQ to JE_TOK_GE being listed in the same order as
        // je_cmp. For example, JE_TOK_EQ maps to 0. Without a comparison, the filter has only a
        // left operand.
        st->op = static_cast<je_cmp>(p->kind - JE_TOK_EQ);
        ok = je_p_next(p) && je_parse_operand(p, &st->right);
    }
    // The leave runs on failure as well, so p->nest stays balanced. Operands parsed before a
    // failure stay in st and are freed by the caller's je_step_free.
    je_nest_leave(p);
    if (ok && p->kind != JE_TOK_RBRACKET) {
        je_set_error(*p->eng, je_status::parse, "query: expected ']' after filter");
        ok = false;
    }
    return ok;
}

// The number of an index step is current; parses up to and including "]".
static bool je_parse_index(je_parser *p, je_qstep *st) {
    st->kind = JE_QS_INDEX;
    // The number is read before je_p_next is called, because lexing the next token resets p->num
    // to 0.
    st->index = je_index_of(p->num);
    if (!je_p_next(p)) return false;
    if (p->kind != JE_TOK_RBRACKET) {
        je_set_error(*p->eng, je_status::parse, "query: expected ']' after index");
        return false;
    }
    return true;
}

// One step from its "." or "[" to its last token, which stays current.
static bool je_parse_step(je_parser *p, je_qstep *st) {
    // The kind must be saved before advancing, since je_p_next overwrites it. After "." the
    // accepted forms are a name, ".[]" and ".[n]". After "[" they are "[?...]", "[]" and "[n]".
    bool dot = p->kind == JE_TOK_DOT;
    if (!je_p_next(p)) return false;
    if (dot) {
        if (p->kind == JE_TOK_IDENT) return je_head_step(p, p->ident, st);
        if (p->kind != JE_TOK_LBRACKET) {
            je_set_error(*p->eng, je_status::parse, "query: expected field name after '.'");
            return false;
        }
        if (!je_p_next(p)) return false;
        if (p->kind == JE_TOK_RBRACKET) {
            st->kind = JE_QS_WILDCARD;
            return true;
        }
        if (p->kind == JE_TOK_NUMBER) return je_parse_index(p, st);
        je_set_error(*p->eng, je_status::parse, "query: expected index or ']' after '.'");
        return false;
    }
    if (p->kind == JE_TOK_QUESTION) return je_p_next(p) && je_parse_filter(p, st);
    if (p->kind == JE_TOK_RBRACKET) {
        st->kind = JE_QS_WILDCARD;
        return true;
    }
    if (p->kind == JE_TOK_NUMBER) return je_parse_index(p, st);
    je_set_error(*p->eng, je_status::parse, "query: expected index or filter in '['");
    return false;
}

static bool je_parse_steps(je_parser *p, je_operand *op) {
    while (p->kind == JE_TOK_DOT || p->kind == JE_TOK_LBRACKET) {
        je_qstep st{};
        // The step's last token is consumed before the push. If parsing, advancing or pushing
        // fails, st is freed here, including a name it already owns.
        if (!je_parse_step(p, &st) || !je_p_next(p) || !je_steps_push(p, op, &st)) {
            je_step_free(&st);
            return false;
        }
    }
    return true;
}

static bool je_parse_operand_into(je_parser *p, je_operand *op) {
    switch (p->kind) {
        // A number literal keeps both the double and the exact 64-bit reading from the lexer.
        case JE_TOK_NUMBER:
            op->kind = JE_OPND_LITERAL;
            op->lit = JE_LIT_NUMBER;
            op->num = p->num;
            op->inum = p->inum;
            return je_p_next(p);
        case JE_TOK_STRING:
            op->kind = JE_OPND_LITERAL;
            op->lit = JE_LIT_STRING;
            op->str = je_text_dup(p, p->str);
            op->str_len = p->str.size();
            // If the copy fails, the error is already set, and the caller frees the partial
            // operand.
            return op->str && je_p_next(p);
        case JE_TOK_IDENT: {
            // The bare words true, false and null are literals. Any other bare name starts a path
            // with a head step, so "foo.bar" needs no "$".
            if (p->ident == "true" || p->ident == "false") {
                op->kind = JE_OPND_LITERAL;
                op->lit = JE_LIT_BOOL;
                op->bval = p->ident[0] == 't';
                return je_p_next(p);
            }
            if (p->ident == "null") {
                op->kind = JE_OPND_LITERAL;
                op->lit = JE_LIT_NULL;
                return je_p_next(p);
            }
            op->kind = JE_OPND_PATH;
            je_qstep st{};
            if (!je_head_step(p, p->ident, &st) || !je_steps_push(p, op, &st)) {
                je_step_free(&st);
                return false;
            }
            return je_p_next(p) && je_parse_steps(p, op);
        }
        case JE_TOK_DOLLAR:
            op->kind = JE_OPND_PATH;
            // "$" alone is a path with no steps, which is the current value. "$name" takes the
            // name as a head step without a dot.
            if (!je_p_next(p)) return false;
            if (p->kind == JE_TOK_IDENT) {
                je_qstep st{};
                if (!je_head_step(p, p->ident, &st) || !je_steps_push(p, op, &st)) {
                    je_step_free(&st);
                    return false;
                }
                if (!je_p_next(p)) return false;
            }
            return je_parse_steps(p, op);
        case JE_TOK_DOT:
        case JE_TOK_LBRACKET: op->kind = JE_OPND_PATH; return je_parse_steps(p, op);
        default:
            je_set_error(*p->eng, je_status::parse, "query: operand must start with '$', '.' or a literal");
            return false;
    }
}

bool je_parse_operand(je_parser *p, je_operand **out) {
    // calloc zeroes the new operand, so freeing a partly filled one touches only what was set. On
    // failure, *out is left unchanged.
    auto *op = static_cast<je_operand *>(calloc(1, sizeof(je_operand)));
    if (!op) {
        je_oom(p);
        return false;
    }
    if (!je_parse_operand_into(p, op)) {
        je_operand_free(op);
        return false;
    }
    *out = op;
    return true;
}

bool je_prog_push(je_parser *p, je_prog *prog, const je_stage *stage) {
    if (prog->count == prog->cap) {
        // This grows the stage array the same way as steps. If realloc fails, the old items stay
        // in prog for je_ast_free_prog.
        if (prog->cap > INT32_MAX / 2) {
            je_oom(p);
            return false;
        }
        int32_t cap = prog->cap ? prog->cap * 2 : JE_QPROG_FIRST_CAP;
        void *grown = realloc(prog->items, static_cast<size_t>(cap) * sizeof(je_stage));
        if (!grown) {
            je_oom(p);
            return false;
        }
        prog->items = static_cast<je_stage *>(grown);
        prog->cap = cap;
    }
    prog->items[prog->count++] = *stage;
    return true;
}

static void je_stage_free(je_stage *st) {
    je_steps_free(st->steps, st->nsteps);
    st->steps = nullptr;
    st->nsteps = 0;
    // A map stage owns both its sub-program's contents and the je_prog block itself, so both are
    // freed.
    if (st->sub) {
        je_ast_free_prog(st->sub);
        free(st->sub);
        st->sub = nullptr;
    }
}

void je_ast_free_prog(je_prog *prog) {
    if (!prog) return;
    for (int32_t i = 0; i < prog->count; ++i) je_stage_free(&prog->items[i]);
    free(prog->items);
    // Zeroing the fields lets the same prog be freed again or refilled.
    prog->items = nullptr;
    prog->count = 0;
    prog->cap = 0;
}

// "map" is current; parses up to and including the closing ")" into st.
static bool je_parse_map(je_parser *p, je_stage *st) {
    // The sub-program is allocated before it is parsed, so whatever it holds on failure belongs to
    // st and is freed by the caller's je_stage_free. The ")" stays current.
    if (!je_p_next(p)) return false;
    if (p->kind != JE_TOK_LPAREN) {
        je_set_error(*p->eng, je_status::parse, "query: expected '(' after 'map'");
        return false;
    }
    if (!je_nest_enter(p)) return false;
    st->kind = JE_STAGE_MAP;
    st->sub = static_cast<je_prog *>(calloc(1, sizeof(je_prog)));
    bool ok = st->sub != nullptr;
    if (!ok) je_oom(p);
    ok = ok && je_p_next(p) && je_parse_prog(p, st->sub);
    je_nest_leave(p);
    if (ok && p->kind != JE_TOK_RPAREN) {
        je_set_error(*p->eng, je_status::parse, "query: expected ')' after map expression");
        ok = false;
    }
    return ok;
}

bool je_parse_prog(je_parser *p, je_prog *prog) {
    // prog is emptied first, so a caller can free it even if the parse fails at once.
    prog->items = nullptr;
    prog->count = 0;
    prog->cap = 0;
    for (;;) {
        je_stage st{};
        bool ok;
        if (p->kind == JE_TOK_IDENT && p->ident == "map") {
            ok = je_parse_map(p, &st) && je_p_next(p);
        } else {
            je_operand *op = nullptr;
            ok = je_parse_operand(p, &op);
            if (ok) {
                st.kind = JE_STAGE_PATH;
                // This takes over the operand's steps and nulls them there, so je_operand_free
                // releases only the operand's other parts.
                st.steps = op->steps;
                st.nsteps = op->nsteps;
                op->steps = nullptr;
                op->nsteps = 0;
                je_operand_free(op);
            }
        }
        // On failure, the stages already pushed stay in prog, and the caller frees them with
        // je_ast_free_prog.
        if (!ok || !je_prog_push(p, prog, &st)) {
            je_stage_free(&st);
            return false;
        }
        // Stages are separated by "|". The first token that is not a pipe, such as the ")" of a
        // map or the end of the query, stays current for the caller.
        if (p->kind != JE_TOK_PIPE) return true;
        if (!je_p_next(p)) return false;
    }
}
