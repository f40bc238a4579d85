#!/usr/bin/python3
"""Prints what python3-pefile reads from a PE file's version resource, as JSON: the fixed
block's fields, the string tables by language key, and the translation entries (pefile keeps
only the last pair of a Var)."""
import json
import sys

import pefile


def text(value):
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return value


def main(path):
    pe = pefile.PE(path)
    out = {"fixed": None, "tables": [], "translations": []}
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if fixed:
        f = fixed[0] if isinstance(fixed, list) else fixed
        out["fixed"] = {name: getattr(f, name) for name in (
            "FileVersionMS", "FileVersionLS", "ProductVersionMS", "ProductVersionLS",
            "FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype")}
    for group in getattr(pe, "FileInfo", []):
        for entry in group:
            for table in getattr(entry, "StringTable", []):
                out["tables"].append({
                    "lang": text(table.LangID).upper(),
                    "entries": {text(k): text(v) for k, v in table.entries.items()},
                })
            for var in getattr(entry, "Var", []):
                for key, value in getattr(var, "entry", {}).items():
                    if text(key) == "Translation":
                        out["translations"].append(value)
    json.dump(out, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main(sys.argv[1])
