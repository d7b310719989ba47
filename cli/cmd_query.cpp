// The query command: one compact value per line; --paths puts each
// result's path and a tab before it, --array prints all values as one
// array, -r prints strings decoded.
#include <cstring>
#include <string>

#include "cli.h"
#include "quendral/jsonengine.h"

int cmd_query(int argc, char **argv) {
    cli_args a;
    if (int rc = cli_parse("query", argc, argv, 1, 2, a); rc >= 0) return rc;
    if (a.paths && a.array) return cli_usage_error("query", "--paths and --array exclude each other");
    const char *query = a.pos[0];
    bool any = false, last_truthy = false;
    int status = cli_each_document(a.pos.size() > 1 ? a.pos[1] : nullptr, a.lines, [&] {
        if (a.array) {
            if (cli_json_query(query) != 0) return cli_fail();
            int n = cli_json_query_count();
            const char *text = cli_json_query_raw();
            if (!text[0]) return cli_fail();
            cli_print(text);
            any = any || n > 0;
            last_truthy = n > 0;
            return CLI_OK;
        }
        // Each result is printed as the evaluator hands it over, whole;
        // none is kept.
        std::string v;
        int rc = cli_json_query_each(query, [&](const char *path, size_t path_len, const char *value, size_t len) {
            v.assign(value, len);
            if (a.paths) {
                cli_write_field(std::string(path, path_len).c_str());
                cli_write("\t", 1);
            }
            // Beside a path a decoded string is escaped as the path
            // is, so that each result stays one line of two fields.
            if (a.raw && a.paths)
                cli_write_field(cli_raw_text(v.c_str()));
            else if (a.raw)
                cli_print_raw(v.c_str());
            else
                cli_write(v.data(), v.size());
            cli_write("\n", 1);
            any = true;
            last_truthy = v != "null" && v != "false";
            return !cli_output_failed();
        });
        if (rc != 0) return cli_fail();
        return CLI_OK;
    });
    if (a.exit_status && status == CLI_OK && !(any && last_truthy)) return CLI_FAILED;
    return status;
}
