"""Reads the program's built-in lookup tables from their C++ sources, so that the sample data
uses exactly the codes, names, glossary terms and map numbers the program looks up."""

import os
import re

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
LOOKUP = os.path.join(ROOT, "app", "lookup")

_STRING = r'"((?:[^"\\]|\\.)*)"'


def _rows(unit, pattern):
    with open(os.path.join(LOOKUP, unit), encoding="ascii") as f:
        rows = [m.groups() for m in re.finditer(pattern, f.read())]
    if not rows:
        raise RuntimeError(f"no table rows found in app/lookup/{unit}")
    return rows


def species():
    """(code, common name, scientific name) per species, in code order."""
    rows = _rows("FishNames.cpp", r"\{" + _STRING + r",\s*" + _STRING + r",\s*" + _STRING + r"\}")
    assert len(rows) == 827, len(rows)
    return rows


def glossary():
    """(code, term) in table order."""
    rows = _rows("GlossaryTerms.cpp", r"\{" + _STRING + r",\s*" + _STRING + r"\}")
    assert len(rows) == 169, len(rows)
    return rows


def places():
    """(name, x, y, map) in table order."""
    rows = _rows("DivePlaces.cpp", r"\{" + _STRING + r",\s*(\d+),\s*(\d+),\s*(\d+)\}")
    assert len(rows) == 329, len(rows)
    return [(n, int(x), int(y), int(m)) for n, x, y, m in rows]
