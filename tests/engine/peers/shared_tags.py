#!/usr/bin/python3
"""The tags of a shared-writers table against its records, computed without the engine.

  shared_tags.py TABLE MDX

TABLE has the fields KEY C 12, WORKER N 2, SEQ N 6, CNT N 8 and MDX the tags KEY (KEY), CNT
(CNT) and UKEY (UPPER(KEY) FOR .NOT. DELETED()).  The records are read with dbfread and with
python3-dbf, which must agree (values and deletion flags).  Each tag's expected entries are
the keys those records make (deleted records are in KEY and CNT, not in UKEY); the entries
the tag holds are walked by mdx_walk.pl (libdbd-xbase-perl's XBase::Index, beside this script)
and decoded.  A tag must hold exactly the expected (key, record) pairs, each once, in key
order (equal keys in any order of their records).

Prints one line per record, "RECNO DELETED KEY WORKER SEQ CNT", and exits 0 when everything
agrees; otherwise prints the problems (at most a few per tag) and exits 1.
"""
import os
import sys
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_oracle import decode_bcd, walk  # noqa: E402
from dbf_peers import read_dbf, read_dbfread  # noqa: E402

SHOWN = 5


def records(table, problems):
    """[(deleted, key bytes, worker, seq, cnt)] in record order, as both peers read them."""
    by_dbfread = read_dbfread(table, set())
    by_dbf = read_dbf(table, set())
    if len(by_dbfread) != len(by_dbf):
        problems.append(f"dbfread reads {len(by_dbfread)} records, python3-dbf {len(by_dbf)}")
    out = []
    for n, ((del1, v1), (del2, v2)) in enumerate(zip(by_dbfread, by_dbf), 1):
        if del1 != del2 or v1 != v2:
            problems.append(f"record {n}: dbfread reads {del1} {v1}, python3-dbf {del2} {v2}")
        key = v1["KEY"].ljust(12).encode("cp437")
        out.append((del1, key, int(v1["WORKER"]), int(v1["SEQ"]), int(v1["CNT"])))
    return out


def expected(rows):
    """{tag: sorted [(key, recno)]}: the keys the records make."""
    tags = {"KEY": [], "CNT": [], "UKEY": []}
    for recno, (deleted, key, _, _, cnt) in enumerate(rows, 1):
        tags["KEY"].append((key, recno))
        tags["CNT"].append((Decimal(cnt), recno))
        if not deleted:
            tags["UKEY"].append((key.upper(), recno))
    return {t: sorted(e) for t, e in tags.items()}


def main():
    table, mdx = sys.argv[1], sys.argv[2]
    problems = []
    rows = records(table, problems)
    walks = walk(mdx, ["KEY", "CNT", "UKEY"])
    for tag, want in expected(rows).items():
        got = [(decode_bcd(k) if tag == "CNT" else k, r) for k, r in walks[tag]]
        shown = []
        if any(a[0] > b[0] for a, b in zip(got, got[1:])):
            shown.append(f"{tag}: keys out of order")
        if len(set(got)) != len(got):
            shown.append(f"{tag}: an entry is listed twice")
        have = sorted(got)
        missing = sorted(set(want) - set(have))
        stale = sorted(set(have) - set(want))
        current = {r: k for k, r in want}
        shown += [f"{tag}: record {r} (key {k!r}) is missing" for k, r in missing[:SHOWN]]
        shown += [f"{tag}: key {k!r} points at record {r}, whose key is {current.get(r, 'none')!r}"
                  for k, r in stale[:SHOWN]]
        if missing or stale:
            shown.append(f"{tag}: {len(missing)} missing, {len(stale)} stale of {len(want)}")
        problems += shown
    for p in problems:
        print(p)
    if problems:
        return 1
    for recno, (deleted, key, worker, seq, cnt) in enumerate(rows, 1):
        print(recno, 1 if deleted else 0, key.decode("cp437"), worker, seq, cnt)
    return 0


if __name__ == "__main__":
    sys.exit(main())
