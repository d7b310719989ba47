// Inspection commands: validate, stats, search, flatten, format.
#include <cstring>
#include <string>

#include "cli.h"
#include "quendral/jsonengine.h"

int cmd_validate(int argc, char **argv) {
    cli_args a;
    if (int rc = cli_parse("validate", argc, argv, 0, 1, a); rc >= 0) return rc;
    return cli_each_text(a.pos.empty() ? nullptr : a.pos[0], a.lines, [](const std::string &text) {
        int rc = cli_json_validate(text.c_str());
        cli_print(cli_json_validate_report_json());
        return rc == 0 ? CLI_OK : cli_fail();
    });
}

int cmd_stats(int argc, char **argv) {
    cli_args a;
    if (int rc = cli_parse("stats", argc, argv, 0, 1, a); rc >= 0) return rc;
    return cli_each_document(a.pos.empty() ? nullptr : a.pos[0], a.lines, [] {
        const char *text = cli_json_stats_json();
        if (!text[0]) return cli_fail();
        return cli_print(text);
    });
}

int cmd_search(int argc, char **argv) {
    cli_args a;
    if (int rc = cli_parse("search", argc, argv, 1, 2, a); rc >= 0) return rc;
    const char *mode = a.mode ? a.mode : "both";
    if (strcmp(mode, "key") != 0 && strcmp(mode, "value") != 0 && strcmp(mode, "both") != 0)
        return cli_usage_error("search", "unknown mode: %s (use key, value or both)", mode);
    return cli_each_document(a.pos.size() > 1 ? a.pos[1] : nullptr, a.lines, [&] {
        if (cli_json_search(mode, a.pos[0]) != 0) return cli_fail();
        int n = cli_json_search_count();
        for (int k = 0; k < n; ++k) {
            cli_write_field(cli_json_search_field(k, "path"));
            cli_write("\t", 1);
            const char *key = cli_json_search_field(k, "key");
            cli_write_field(key);
            cli_write("\t", 1);
            // A key hit carries the member's value as JSON already; a value
            // hit carries the string's own text, written here as JSON too.
            if (key[0])
                cli_puts(cli_json_search_field(k, "value"));
            else
                cli_write_json_string(cli_json_search_field(k, "value"));
            cli_write("\n", 1);
        }
        // A failure beside the hits means a key hit's value could not be written.
        return cli_json_status() != je_status::ok ? cli_fail() : CLI_OK;
    });
}

int cmd_flatten(int argc, char **argv) {
    cli_args a;
    if (int rc = cli_parse("flatten", argc, argv, 0, 1, a); rc >= 0) return rc;
    return cli_each_document(a.pos.empty() ? nullptr : a.pos[0], a.lines, [] {
        const char *text = cli_json_flatten();
        if (!text[0]) return cli_fail();
        cli_print(text);
        // A failure beside the text means a leaf could not be written.
        return cli_json_status() != je_status::ok ? cli_fail() : CLI_OK;
    });
}

static bool cli_is_layout(const char *s) {
    return strcmp(s, "pretty") == 0 || strcmp(s, "minify") == 0 || strcmp(s, "sorted") == 0;
}

int cmd_format(int argc, char **argv) {
    cli_args a;
    if (int rc = cli_parse("format", argc, argv, 0, 2, a); rc >= 0) return rc;
    const char *mode = "pretty";
    const char *file = nullptr;
    if (a.pos.size() == 2) {
        mode = a.pos[0];
        file = a.pos[1];
    } else if (a.pos.size() == 1) {
        if (cli_is_layout(a.pos[0]))
            mode = a.pos[0];
        else
            file = a.pos[0];
    }
    if (!cli_is_layout(mode))
        return cli_usage_error("format", "unknown layout: %s (use pretty, minify or sorted)", mode);
    return cli_each_document(file, a.lines, [&] {
        // A failed write to stdout is reported once, as for every command.
        if (cli_json_format_out(mode) != 0) return cli_output_failed() ? CLI_OK : cli_fail();
        cli_write("\n", 1);
        return CLI_OK;
    });
}
