"""A small writer of dBASE III tables (version byte 0x03: no memo file), deterministic to the
byte: the header carries a fixed update date, and no production index is announced."""

import struct

VERSION_NO_MEMO = 0x03
HEADER_PROLOG = 32
DESCRIPTOR = 32
TERMINATOR = 0x0D
END_OF_FILE = 0x1A
OFFSET_PRODUCTION_INDEX = 28
FIXED_UPDATE_DATE = (2025, 1, 1)  # stamped into every table, so that regenerating changes nothing


def _cell(kind, length, value):
    if kind == "C":
        text = (value or "").encode("cp437")
        if len(text) > length:
            raise ValueError(f"text {value!r} longer than {length}")
        return text.ljust(length, b" ")
    if kind == "N":
        text = b"" if value is None else str(int(value)).encode("ascii")
        if len(text) > length:
            raise ValueError(f"number {value!r} wider than {length}")
        return text.rjust(length, b" ")
    if kind == "L":
        return b"T" if value else b"F"
    raise ValueError(f"field type {kind} is not written here")


def write(path, fields, records):
    """fields: (name, type, length) in record order; records: dicts by field name."""
    record_length = 1 + sum(length for _, _, length in fields)
    header_length = HEADER_PROLOG + DESCRIPTOR * len(fields) + 1
    year, month, day = FIXED_UPDATE_DATE
    prolog = bytearray(HEADER_PROLOG)
    struct.pack_into("<BBBBIHH", prolog, 0, VERSION_NO_MEMO, year - 1900, month, day,
                     len(records), header_length, record_length)
    prolog[OFFSET_PRODUCTION_INDEX] = 0
    out = bytearray(prolog)
    for name, kind, length in fields:
        d = bytearray(DESCRIPTOR)
        d[0:len(name)] = name.encode("ascii")
        d[11] = ord(kind)
        d[16] = length
        d[17] = 0
        out += d
    out.append(TERMINATOR)
    for rec in records:
        row = bytearray(b" ")
        for name, kind, length in fields:
            row += _cell(kind, length, rec.get(name))
        assert len(row) == record_length
        out += row
    out.append(END_OF_FILE)
    with open(path, "wb") as f:
        f.write(out)
