#!/usr/bin/python3
"""The order a build gives index tags, computed without the engine, checked against walks.

  build_oracle.py TABLE MDX SPECS

SPECS is a JSON list of tags to check: {"tag": NAME, "field": FIELD, "descending": bool,
"unique": bool, "for": PYEXPR}, the last three optional.  TABLE is read once with dbfread; the
key of each record (deleted ones included) is the value of FIELD: the stored bytes of a
character field, the number of a numeric field (its text read as a decimal), the day number
of a date field (1 January 2000 is 2451545, a blank date 1.0E+100).  PYEXPR, a Python
expression over the record's values (dbfread's), keeps only the records for which it is true.
The expected entries are sorted by key (descending keys in reverse), equal keys by ascending
record number; "unique" keeps the first of each key.

The tags are walked by mdx_walk.pl (libdbd-xbase-perl's XBase::Index, beside this script); the
stored keys are decoded (BCD numbers, little-endian doubles) and compared with the expected
keys and record numbers.  Exit status 0 when all agree; otherwise the first differences of
each tag are printed.
"""
import datetime
import json
import os
import struct
import subprocess
import sys
from decimal import Decimal

from dbfread import DBF

BLANK_DATE = 1.0e100
JULIAN_OFFSET = 1721425  # day number minus date.toordinal()


def decode_bcd(b):
    exponent = b[0]
    count = (b[1] >> 2) & 0x1F
    if count == 0:
        return Decimal(0)
    digits = []
    for i in range(count):
        byte = b[2 + i // 2]
        digits.append(byte >> 4 if i % 2 == 0 else byte & 0x0F)
    sign = 1 if b[1] & 0x80 else 0
    return Decimal((sign, tuple(digits), exponent - 52 - count))


def decode(kind, key):
    if kind == "C":
        return key
    if kind in "NF":
        return decode_bcd(key)
    if kind == "D":
        value = struct.unpack("<d", key[:8])[0]
        return value if value == BLANK_DATE else int(value)
    raise SystemExit(f"unknown key kind {kind}")


def read_table(path):
    """Each record in file order as (raw bytes by field, dbfread's values by field)."""
    raw = DBF(path, raw=True, ignore_missing_memofile=True)
    parsed = DBF(path, encoding="cp437", ignore_missing_memofile=True)
    # The deletion flags, straight from the file; dbfread gives live and deleted records apart.
    with open(path, "rb") as f:
        data = f.read()
    n = struct.unpack("<I", data[4:8])[0]
    start, size = raw.header.headerlen, raw.header.recordlen
    flags = [data[start + i * size:start + i * size + 1] for i in range(n)]
    live = zip(raw._iter_records(b" "), parsed._iter_records(b" "))
    dead = zip(raw._iter_records(b"*"), parsed._iter_records(b"*"))
    types = {f.name: f.type for f in raw.fields}
    return types, [next(dead) if flag == b"*" else next(live) for flag in flags]


def expected(types, records, spec):
    name = spec["field"].upper()
    kind = types[name]
    entries = []
    for recno, (r, p) in enumerate(records, 1):
        if spec.get("for") and not eval(spec["for"], {"Decimal": Decimal, "datetime": datetime}, dict(p)):
            continue
        v = r[name]
        if kind == "C":
            key = v
        elif kind in "NF":
            text = v.decode("ascii").strip()
            key = Decimal(text) if text else Decimal(0)
        elif kind == "D":
            key = p[name].toordinal() + JULIAN_OFFSET if p[name] else BLANK_DATE
        else:
            raise SystemExit(f"field type {kind} has no key here")
        entries.append((key, recno))
    if spec.get("descending"):
        entries.sort(key=lambda e: e[1])
        entries.sort(key=lambda e: e[0], reverse=True)  # stable: equal keys keep record order
    else:
        entries.sort()
    if spec.get("unique"):
        kept = []
        for key, recno in entries:
            if not kept or kept[-1][0] != key:
                kept.append((key, recno))
        entries = kept
    return kind, entries


def walk(mdx, tags):
    """The raw entries of each tag: {tag: [(key bytes, recno)]}."""
    peer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mdx_walk.pl")
    out = subprocess.run(["perl", peer, mdx] + tags, capture_output=True, check=True).stdout.decode()
    got = {t: [] for t in tags}
    for line in out.splitlines():
        tag, keyhex, recno = line.split()
        got[tag].append((bytes.fromhex(keyhex), int(recno)))
    return got


def main():
    table, mdx, specs = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    types, records = read_table(table)
    walks = walk(mdx, [spec["tag"] for spec in specs])
    problems = []
    for spec in specs:
        kind, entries = expected(types, records, spec)
        tag = spec["tag"]
        got = [(decode(kind, key), recno) for key, recno in walks[tag]]
        if len(got) != len(entries):
            problems.append(f"{tag}: {len(got)} entries walked, {len(entries)} expected")
        shown = 0
        for i, (e, g) in enumerate(zip(entries, got)):
            if e != g and shown < 5:
                problems.append(f"{tag}: entry {i + 1}: walked {g!r}, expected {e!r}")
                shown += 1
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
