#!/usr/bin/env python3
"""Checks every binding's declarations of the C interface against the public
header, the one place the functions are stated.

Each declaration is reduced to its name, result type and argument types, with
every type mapped to "text" (const char *) or "int" by the rules of its
language:

- header (include/quendral/jsonengine.h): the JSONENGINE_API prototypes;
- Python (bindings/python/quendral_jsonengine/_library.py): SIGNATURES,
  ctypes.c_char_p as _S, ctypes.c_int as _I;
- C# (bindings/csharp/JsonEngine.cs): the cdecl [DllImport] externs, IntPtr
  results for texts (copied by the binding, never marshalled as string, which
  would free engine storage), byte[] arguments for texts (UTF-8 with a NUL),
  int for int;
- Node.js (bindings/node/index.js): DECLARATIONS, C prototypes as koffi reads
  them;
- Pascal (bindings/pascal/QuendralJsonEngine.pas): cdecl externals, PAnsiChar
  for texts, Integer for int (32 bits in Free Pascal's and Delphi's modes
  alike, where LongInt is 64 bits on some Delphi targets).

A type outside these rules, a missing or extra function, or a difference in
the result or argument types is reported; the exit status is 1 then, 0 when
every binding agrees with the header.

Usage: check_bindings.py [--root DIR]   (DIR: the repository, by default the
one this script is in)
"""

from __future__ import annotations

import argparse
import os
import re
import sys
from typing import Dict, List, Tuple

Signature = Tuple[str, Tuple[str, ...]]  # result type, argument types
Declarations = Dict[str, Signature]

HEADER = "include/quendral/jsonengine.h"
BINDINGS = {
    "Python": "bindings/python/quendral_jsonengine/_library.py",
    "C#": "bindings/csharp/JsonEngine.cs",
    "Node.js": "bindings/node/index.js",
    "Pascal": "bindings/pascal/QuendralJsonEngine.pas",
}


class CheckError(Exception):
    """A declaration the checker cannot map; the message says where."""


def _add(decls: Declarations, name: str, sig: Signature, where: str) -> None:
    if name in decls:
        raise CheckError(f"{where}: {name} is declared twice")
    decls[name] = sig


def _c_type(text: str, where: str) -> str:
    t = re.sub(r"\s+", " ", text.replace("*", " * ")).strip()
    if t == "const char *":
        return "text"
    if t == "int":
        return "int"
    raise CheckError(f"{where}: C type '{text.strip()}' has no binding mapping")


def _c_prototype(proto: str, where: str) -> Tuple[str, Signature]:
    m = re.fullmatch(r"\s*(.*?)\b(json_\w+)\s*\((.*)\)\s*", proto, re.S)
    if not m:
        raise CheckError(f"{where}: cannot read the prototype '{proto}'")
    result, name, args = m.groups()
    where = f"{where}: {name}"
    arg_types: List[str] = []
    if args.strip() not in ("", "void"):
        for arg in args.split(","):
            # The parameter's name, if any, is the last identifier after the type.
            am = re.fullmatch(r"\s*(.*?[\s*])(\w+)\s*", arg)
            type_text = am.group(1) if am and am.group(1).strip() else arg
            arg_types.append(_c_type(type_text, where))
    return name, (_c_type(result, where), tuple(arg_types))


def read_header(text: str, where: str) -> Declarations:
    decls: Declarations = {}
    for m in re.finditer(r"JSONENGINE_API\s+([^;]*?\))\s*;", text):
        name, sig = _c_prototype(m.group(1), where)
        _add(decls, name, sig, where)
    if not decls:
        raise CheckError(f"{where}: no JSONENGINE_API declarations found")
    return decls


def read_python(text: str, where: str) -> Declarations:
    types = {"_S": "text", "_I": "int"}

    def mapped(token: str) -> str:
        token = token.strip()
        if token not in types:
            raise CheckError(f"{where}: ctypes type '{token}' has no mapping (use _S or _I)")
        return types[token]

    decls: Declarations = {}
    for m in re.finditer(r'\(\s*"(json_\w+)"\s*,\s*(\w+)\s*,\s*\[([^\]]*)\]\s*\)', text):
        name, result, args = m.groups()
        arg_types = tuple(mapped(a) for a in args.split(",") if a.strip())
        _add(decls, name, (mapped(result), arg_types), where)
    return decls


def read_csharp(text: str, where: str) -> Declarations:
    results = {"IntPtr": "text", "int": "int"}
    args_map = {"byte[]": "text", "int": "int"}
    decls: Declarations = {}
    pattern = r"\[DllImport\(([^\]]*)\)\]\s*(?:\w+\s+)*?extern\s+([\w\[\]]+)\s+(json_\w+)\s*\(([^)]*)\)\s*;"
    for m in re.finditer(pattern, text):
        attrs, result, name, args = m.groups()
        w = f"{where}: {name}"
        if "Cdecl" not in attrs:
            raise CheckError(f"{w}: not declared with CallingConvention.Cdecl")
        if result not in results:
            raise CheckError(f"{w}: result type '{result}' has no mapping (IntPtr for a text, int)")
        arg_types = []
        for arg in (a.strip() for a in args.split(",") if a.strip()):
            type_text = arg.rsplit(None, 1)[0] if len(arg.split()) > 1 else arg
            if type_text not in args_map:
                raise CheckError(f"{w}: argument type '{type_text}' has no mapping (byte[] for a text, int)")
            arg_types.append(args_map[type_text])
        _add(decls, name, (results[result], tuple(arg_types)), where)
    return decls


def read_node(text: str, where: str) -> Declarations:
    m = re.search(r"const\s+DECLARATIONS\s*=\s*\[(.*?)\];", text, re.S)
    if not m:
        raise CheckError(f"{where}: no DECLARATIONS list found")
    decls: Declarations = {}
    for proto in re.findall(r"'([^']*)'|\"([^\"]*)\"", m.group(1)):
        name, sig = _c_prototype(proto[0] or proto[1], where)
        _add(decls, name, sig, where)
    return decls


def read_pascal(text: str, where: str) -> Declarations:
    types = {"pansichar": "text", "integer": "int"}

    def mapped(token: str, w: str) -> str:
        if token.lower() not in types:
            raise CheckError(f"{w}: Pascal type '{token}' has no mapping (PAnsiChar, Integer)")
        return types[token.lower()]

    decls: Declarations = {}
    pattern = r"\bfunction\s+(json_\w+)\s*(?:\(([^)]*)\))?\s*:\s*(\w+)\s*;\s*(\w+)\s*;\s*external\b"
    for m in re.finditer(pattern, text, re.I):
        name, args, result, convention = m.groups()
        w = f"{where}: {name}"
        if convention.lower() != "cdecl":
            raise CheckError(f"{w}: declared {convention}, not cdecl")
        arg_types: List[str] = []
        for group in (g for g in (args or "").split(";") if g.strip()):
            names, _, type_text = group.partition(":")
            arg_types += [mapped(type_text.strip(), w)] * len([n for n in names.split(",") if n.strip()])
        _add(decls, name, (mapped(result, w), tuple(arg_types)), where)
    return decls


READERS = {"Python": read_python, "C#": read_csharp, "Node.js": read_node, "Pascal": read_pascal}


def _show(name: str, sig: Signature) -> str:
    return f"{sig[0]} {name}({', '.join(sig[1]) or 'void'})"


def compare(header: Declarations, binding: Declarations, label: str) -> List[str]:
    problems = []
    for name in sorted(header.keys() - binding.keys()):
        problems.append(f"{label}: {name} is missing")
    for name in sorted(binding.keys() - header.keys()):
        problems.append(f"{label}: {name} is not in the header")
    for name in sorted(header.keys() & binding.keys()):
        if header[name] != binding[name]:
            problems.append(
                f"{label}: {name} is declared as {_show(name, binding[name])}, the header has {_show(name, header[name])}"
            )
    return problems


def _read(root: str, rel: str) -> str:
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        return f.read()


def check(root: str) -> Tuple[List[str], int]:
    """The problems found under root, and the number of header functions."""
    try:
        header = read_header(_read(root, HEADER), HEADER)
    except (OSError, CheckError) as e:
        return [str(e)], 0
    problems: List[str] = []
    for label, rel in BINDINGS.items():
        try:
            decls = READERS[label](_read(root, rel), rel)
        except (OSError, CheckError) as e:
            problems.append(f"{label}: {e}")
            continue
        problems += compare(header, decls, f"{label} ({rel})")
    return problems, len(header)


def main(argv: List[str]) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = ap.parse_args(argv)
    problems, count = check(args.root)
    for p in problems:
        print(f"check_bindings: {p}", file=sys.stderr)
    if problems:
        print(f"check_bindings: {len(problems)} declaration(s) differ from {HEADER}", file=sys.stderr)
        return 1
    print(f"check_bindings: {len(BINDINGS)} bindings declare the {count} functions of {HEADER} alike")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
