#!/usr/bin/python3
"""Independent memo table writer (python3-dbf) and readers for the table component's memo tests.

  memo_peer.py write TABLE KIND   writes NAME C 12, NOTES M as KIND (db3: dBASE III, fp: FoxPro),
                                  code page 437, three records: Angelfish with a two-line memo,
                                  Bass with an empty one, Chromis with a one-line memo
  memo_peer.py read TABLE         one line per record: the name, "|", the memo as read through code
                                  page 437, with CR shown as \\r and LF as \\n; FoxPro tables by
                                  python3-dbf, dBASE III tables by dbfread (python3-dbf ends a
                                  dBASE III memo only at two 0x1A bytes, the engine writes one)
"""
import sys

import dbf

ROWS = [
    ("Angelfish", "Queen angelfish\r\nHolacanthus ciliaris"),
    ("Bass", ""),
    ("Chromis", "Blue chromis"),
]


def write(path, kind):
    table = dbf.Table(path, "NAME C(12); NOTES M", dbf_type=kind, codepage="cp437")
    table.open(dbf.READ_WRITE)
    for row in ROWS:
        table.append(row)
    table.close()


def show(name, notes):
    notes = notes or ""
    print(name.rstrip() + "|" + notes.replace("\r", "\\r").replace("\n", "\\n"))


def read(path):
    with open(path, "rb") as f:
        version = f.read(1)[0]
    if version == 0x83:
        import dbfread
        for record in dbfread.DBF(path, encoding="cp437"):
            show(record["NAME"], record["NOTES"])
        return
    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_ONLY)
    for record in table:
        show(record.name, record.notes)
    table.close()


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])
