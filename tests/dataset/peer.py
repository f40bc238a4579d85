#!/usr/bin/python3
"""Independent table writer (python3-dbf) and reader (python3-dbfread) for the dataset tests.

  peer.py write TABLE      writes the walk table: NAME C 12, QTY N 5 0, PRICE N 8 2, SEEN L,
                           DAY D; seven records, the 2nd and 5th deleted, the 4th without date
  peer.py read TABLE       one line per record: deleted flag, then the values separated by "|"
                           (numbers with the field's decimals, logicals T/F, dates YYYY-MM-DD)
  peer.py fields TABLE     one line per field: NAME,TYPE,LENGTH,DECIMALS
"""
import datetime
import sys


def write(path):
    import dbf
    table = dbf.Table(path, "NAME C(12); QTY N(5,0); PRICE N(8,2); SEEN L; DAY D", codepage="cp437")
    table.open(dbf.READ_WRITE)
    rows = [
        ("Angelfish", 1, 1.25, True, datetime.date(2024, 5, 17)),
        ("Bass", 22, 10.5, False, datetime.date(1999, 12, 31)),
        ("Chromis", 333, 0.01, True, datetime.date(2000, 2, 29)),
        ("Damsel", 4444, 99.99, False, None),
        ("Eel", 5, 1234.5, True, datetime.date(1850, 1, 2)),
        ("Filefish", -6, -2.75, False, datetime.date(2049, 7, 4)),
        ("Goby", 0, 0.0, True, datetime.date(1956, 3, 8)),
    ]
    for r in rows:
        table.append(r)
    for i in (1, 4):
        with table[i] as rec:
            dbf.delete(rec)
    table.close()


def text(field, v):
    if v is None:
        return ""
    if field.type == "N":
        return ("%." + str(field.decimal_count) + "f") % v if field.decimal_count else str(int(v))
    if field.type == "L":
        return "T" if v else "F"
    if field.type == "D":
        return v.strftime("%Y-%m-%d")
    return str(v).rstrip(" ")


def read(path):
    import dbfread
    table = dbfread.DBF(path, load=True, char_decode_errors="replace")
    rows = [(False, r) for r in table.records] + [(True, r) for r in table.deleted]
    # dbfread separates live and deleted records; put them back in file order by position.
    order = []
    with open(path, "rb") as f:
        data = f.read()
    header_len = int.from_bytes(data[8:10], "little")
    rec_len = int.from_bytes(data[10:12], "little")
    count = int.from_bytes(data[4:8], "little")
    live = iter(table.records)
    dead = iter(table.deleted)
    for i in range(count):
        flag = data[header_len + i * rec_len]
        order.append((True, next(dead)) if flag == 0x2A else (False, next(live)))
    del rows
    for deleted, rec in order:
        values = [text(f, rec[f.name]) for f in table.fields]
        print(("*" if deleted else " ") + "|".join(values))


def fields(path):
    import dbfread
    table = dbfread.DBF(path, load=False)
    for f in table.fields:
        print("%s,%s,%d,%d" % (f.name, f.type, f.length, f.decimal_count))


if __name__ == "__main__":
    {"write": write, "read": read, "fields": fields}[sys.argv[1]](sys.argv[2])
