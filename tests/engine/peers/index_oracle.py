#!/usr/bin/python3
"""The entries a tag holds, computed from the table alone (python3-dbfread), for the index tests.

  index_oracle.py TABLE FIELD [--desc] [--for FIELD>MIN] [--hide-deleted]

The tag's key is FIELD itself; the table's field SEQ holds each record's number.  Keys are
ordered as the index file orders them: character keys by their bytes, numeric keys by value,
dates by day number with the blank date last (first when descending).  Equal keys come newest
record first, as appends leave them.  Prints {"key", "recno"} per entry, as dbftool walk does.
"""
import json
import sys

from dbfread import DBF

DAY_NUMBER_OF_ORDINAL_ZERO = 1721425


def main():
    args = sys.argv[1:]
    path, field = args[0], args[1]
    desc = "--desc" in args
    hide = "--hide-deleted" in args
    cond = None
    if "--for" in args:
        name, minimum = args[args.index("--for") + 1].split(">")
        cond = (name, float(minimum))
    table = DBF(path, raw=True)
    kind = next(f.type for f in table.fields if f.name == field)
    cooked = DBF(path)
    rows = [(r, c, False) for r, c in zip(table, cooked)]
    if not hide:
        rows += [(r, c, True) for r, c in zip(table.deleted, cooked.deleted)]
    entries = []
    for raw, value, _ in rows:
        if cond and not (value[cond[0]] is not None and value[cond[0]] > cond[1]):
            continue
        seq = int(value["SEQ"])
        if kind == "C":
            shown = raw[field].decode("cp437")
            order = raw[field]
        elif kind == "N":
            shown = int(value[field])
            order = value[field]
        else:
            d = value[field]
            shown = d.toordinal() + DAY_NUMBER_OF_ORDINAL_ZERO if d else None
            order = shown if shown is not None else 1e100
        entries.append((order, seq, shown))
    if kind == "C":
        # Bytes in reverse for a descending tag, newest first among equals either way.
        entries.sort(key=lambda e: e[1], reverse=True)
        entries.sort(key=lambda e: e[0], reverse=desc)
    else:
        entries.sort(key=lambda e: (-e[0] if desc else e[0], -e[1]))
    for _, seq, shown in entries:
        print(json.dumps({"key": shown, "recno": seq}))


if __name__ == "__main__":
    main()
