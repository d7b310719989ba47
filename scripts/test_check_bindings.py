#!/usr/bin/env python3
"""Tests of scripts/check_bindings.py: it passes on the repository as it is,
and fails, naming the binding and the function, on a copy of the header and
the bindings with one declaration altered."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(SCRIPTS)
CHECKER = os.path.join(SCRIPTS, "check_bindings.py")
sys.path.insert(0, SCRIPTS)
import check_bindings  # noqa: E402

FILES = [check_bindings.HEADER, *check_bindings.BINDINGS.values()]

# name, file, text, its replacement, what the report must say.
ALTERATIONS = [
    ("header result type", check_bindings.HEADER,
     "JSONENGINE_API int json_diff_count(void);", "JSONENGINE_API const char *json_diff_count(void);",
     ["Python (bindings/python/quendral_jsonengine/_library.py): json_diff_count is declared as int",
      "C# (bindings/csharp/JsonEngine.cs): json_diff_count", "Node.js (bindings/node/index.js): json_diff_count",
      "Pascal (bindings/pascal/QuendralJsonEngine.pas): json_diff_count"]),
    ("header type without mapping", check_bindings.HEADER,
     "JSONENGINE_API int json_parse(const char *text);", "JSONENGINE_API int json_parse(const void *text);",
     ["json_parse: C type 'const void *' has no binding mapping"]),
    ("header function added", check_bindings.HEADER,
     "JSONENGINE_API int json_from_csv(const char *csv);",
     "JSONENGINE_API int json_from_csv(const char *csv);\nJSONENGINE_API int json_version(void);",
     ["Python (bindings/python/quendral_jsonengine/_library.py): json_version is missing",
      "Pascal (bindings/pascal/QuendralJsonEngine.pas): json_version is missing"]),
    ("Python argument type", check_bindings.BINDINGS["Python"],
     '("json_set", _I, [_S, _S]),', '("json_set", _I, [_S, _I]),',
     ["Python (bindings/python/quendral_jsonengine/_library.py): json_set is declared as int json_set(text, int), "
      "the header has int json_set(text, text)"]),
    ("C# argument type", check_bindings.BINDINGS["C#"],
     "json_query_field(int index, byte[] field);", "json_query_field(byte[] index, byte[] field);",
     ["C# (bindings/csharp/JsonEngine.cs): json_query_field is declared as text json_query_field(text, text)"]),
    ("C# string marshalled by the runtime", check_bindings.BINDINGS["C#"],
     "extern IntPtr json_get(byte[] path);", "extern string json_get(byte[] path);",
     ["json_get: result type 'string' has no mapping"]),
    ("Node.js result type", check_bindings.BINDINGS["Node.js"],
     "'int json_merge(const char *patch)',", "'const char *json_merge(const char *patch)',",
     ["Node.js (bindings/node/index.js): json_merge is declared as text json_merge(text)"]),
    ("Node.js function renamed", check_bindings.BINDINGS["Node.js"],
     "'const char *json_to_csv(const char *path)',", "'const char *json_to_cvs(const char *path)',",
     ["Node.js (bindings/node/index.js): json_to_csv is missing",
      "Node.js (bindings/node/index.js): json_to_cvs is not in the header"]),
    ("Pascal result type", check_bindings.BINDINGS["Pascal"],
     "function json_diff_count: Integer;", "function json_diff_count: PAnsiChar;",
     ["Pascal (bindings/pascal/QuendralJsonEngine.pas): json_diff_count is declared as text json_diff_count(void)"]),
    ("Pascal 64-bit integer", check_bindings.BINDINGS["Pascal"],
     "json_search_field(index: Integer;", "json_search_field(index: Int64;",
     ["json_search_field: Pascal type 'Int64' has no mapping"]),
    ("Pascal calling convention", check_bindings.BINDINGS["Pascal"],
     "function json_merge(patch: PAnsiChar): Integer; cdecl;", "function json_merge(patch: PAnsiChar): Integer; stdcall;",
     ["json_merge: declared stdcall, not cdecl"]),
    ("Pascal declaration removed", check_bindings.BINDINGS["Pascal"],
     "function json_from_csv(csv: PAnsiChar): Integer; cdecl; external JsonEngineLib;\n", "",
     ["Pascal (bindings/pascal/QuendralJsonEngine.pas): json_from_csv is missing"]),
]


def run_checker(root: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)


class CheckBindingsTest(unittest.TestCase):
    def setUp(self) -> None:
        self.tmp = tempfile.mkdtemp(prefix="check_bindings.")
        for rel in FILES:
            os.makedirs(os.path.dirname(os.path.join(self.tmp, rel)), exist_ok=True)
            shutil.copyfile(os.path.join(ROOT, rel), os.path.join(self.tmp, rel))

    def tearDown(self) -> None:
        shutil.rmtree(self.tmp)

    def test_repository_passes(self) -> None:
        r = run_checker(ROOT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("4 bindings declare the 26 functions", r.stdout)

    def test_unaltered_copy_passes(self) -> None:
        r = run_checker(self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_altered_declaration_fails(self) -> None:
        for name, rel, old, new, expected in ALTERATIONS:
            with self.subTest(name):
                path = os.path.join(self.tmp, rel)
                with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
                    original = f.read()
                self.assertEqual(original.count(old), 1, f"{name}: the text to alter is not in {rel} once")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original.replace(old, new))
                try:
                    r = run_checker(self.tmp)
                finally:
                    shutil.copyfile(os.path.join(ROOT, rel), path)
                self.assertEqual(r.returncode, 1, f"{name}: the checker passed:\n{r.stdout}")
                for text in expected:
                    self.assertIn(text, r.stderr, f"{name}")

    def test_missing_binding_file_fails(self) -> None:
        os.remove(os.path.join(self.tmp, check_bindings.BINDINGS["C#"]))
        r = run_checker(self.tmp)
        self.assertEqual(r.returncode, 1)
        self.assertIn("C#: [Errno 2]", r.stderr)


if __name__ == "__main__":
    unittest.main()
