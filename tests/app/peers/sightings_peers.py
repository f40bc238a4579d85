#!/usr/bin/python3
"""Independent readers of the sightings tables for the checklist's tests.

  sightings_peers.py TABLE
  sightings_peers.py TABLE --append ROWS

The first form reads TABLE (sighting.dbf or date-loc.dbf, text in code page 437) with dbfread and with
python-dbf and prints its live records, one line per record in file order, the fields in file
order joined by "|": text without trailing blanks, logicals "T", "F" or "" (blank), numbers
as integers or "" (blank).  It also checks the file: the header's record count and lengths
must account for the file's size (one end-of-file byte may follow the records): dbfread
goes by the end mark, python-dbf by the count, so a stray byte would part them.
The second form first appends the records of the file ROWS (lines in the same form) to
TABLE with python-dbf, then reads it as the first.  Lines in and out are in code page 1252,
the program's own text.
Exit status 0 when the readers agree and the file is whole; 1 with the problem on stderr.
"""
import struct
import sys

import dbf
import dbfread


def text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "T" if v else "F"
    if isinstance(v, float) and v.is_integer():
        v = int(v)
    if isinstance(v, bytes):
        v = v.decode("cp437")
    return str(v).rstrip(" ")


def with_dbfread(path):
    table = dbfread.DBF(path, encoding="cp437", char_decode_errors="strict")
    return ["|".join(text(v) for v in rec.values()) for rec in table]


def with_dbf(path):
    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_ONLY)
    try:
        return ["|".join(text(v) for v in rec) for rec in table if not dbf.is_deleted(rec)]
    finally:
        table.close()


def append(path, rows):
    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_WRITE)
    try:
        kinds = [table.field_info(name).field_type for name in table.field_names]
        with open(rows, encoding="cp1252", newline="\n") as f:
            for line in f.read().split("\n")[:-1]:
                values = []
                for kind, v in zip(kinds, line.split("|")):
                    if kind == dbf.FieldType.LOGICAL:
                        values.append({"T": True, "F": False, "": None}[v])
                    elif kind == dbf.FieldType.NUMERIC:
                        values.append(int(v) if v else None)
                    else:
                        values.append(v)
                table.append(tuple(values))
    finally:
        table.close()


def check_structure(path):
    with open(path, "rb") as f:
        data = f.read()
    count, header, record = struct.unpack_from("<IHH", data, 4)
    end = header + count * record
    if len(data) not in (end, end + 1) or (len(data) == end + 1 and data[end] != 0x1A):
        return f"{path}: {len(data)} bytes, but the header accounts for {end} (+1)"
    for i in range(count):
        flag = data[header + i * record]
        if flag not in (0x20, 0x2A):
            return f"{path}: record {i + 1} has the flag byte {flag:#x}"
    return None


def main():
    sys.stdout.reconfigure(encoding="cp1252", newline="\n")
    path = sys.argv[1]
    if len(sys.argv) == 4 and sys.argv[2] == "--append":
        append(path, sys.argv[3])
    problem = check_structure(path)
    if problem:
        print(problem, file=sys.stderr)
        return 1
    first, second = with_dbfread(path), with_dbf(path)
    if first != second:
        print(f"dbfread read {first!r}\npython-dbf read {second!r}", file=sys.stderr)
        return 1
    for line in first:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
