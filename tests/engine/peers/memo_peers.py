#!/usr/bin/python3
"""Independent memo-file readers and writers as test peers for the engine's memo unit.

  memo_peers.py read TABLE FORMAT EXPECTED.json [DBFTOOL]
      reads the memo field NOTES of every record of TABLE (FORMAT: iii, iv or fpt) with every
      peer that reads that format (dbfread: iii, fpt; python3-dbf: fpt; XBase: iv, fpt; pgdbf -m:
      iii, fpt) and, when
      given, with `DBFTOOL dump`; EXPECTED holds one item per record: the memo's bytes in hex,
      or null for no memo.
  memo_peers.py write DBFTOOL DIR
      writes tables with memos with python3-dbf (dBASE III, FoxPro) and XBase (dBASE III, IV,
      FoxPro) and checks that `DBFTOOL dump` shows the same memos.
  memo_peers.py own TABLE FORMAT EXPECTED.json
      reads the live (not deleted) records of TABLE with every peer that reads FORMAT whole
      (dbfread: iii, fpt; python3-dbf: fpt; XBase: iii, iv, fpt) before any other program has
      opened it; EXPECTED maps each live record's ID to its memo's bytes in hex, and every peer
      must read exactly those records, each with its own memo.
  memo_peers.py append TABLE TEXT
      appends a record whose NOTES memo is TEXT with python3-dbf (it places the memo by the
      memo file header's next free block).

A binary memo in a dBASE III file carries a negative block number, which only this engine
writes; peers skip it.  Exit status 0 when every peer agreed; the differences are printed.
"""
import base64
import json
import os
import subprocess
import sys

FIELD = "NOTES"
TEXT = "Queen angelfish\r\nHolacanthus ciliaris"


def is_text(data):
    return all(c >= 32 or c in (9, 10, 13, 0x8D) for c in data)


def as_bytes(v):
    if v is None:
        return None
    if isinstance(v, str):
        return v.encode("latin-1")
    return bytes(v)


# ---- Readers: each returns a list of bytes or None (no memo), one per record ------------------

def read_dbfread(path):
    import dbfread
    table = dbfread.DBF(path, encoding="latin-1", raw=False)
    return [as_bytes(r[FIELD]) or None for r in table]


def read_python_dbf(path):
    import dbf
    # Code page 437 maps every byte, so binary memos come back whole.
    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_ONLY)
    try:
        rows = []
        for r in table:
            v = r[FIELD.lower()]
            rows.append(v.encode("cp437") if isinstance(v, str) else as_bytes(v))
        return rows
    finally:
        table.close()


PERL_READER = r'''
use XBase;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
for my $i (0 .. $t->last_record) {
    my $h = $t->get_record_as_hash($i);
    my $v = $h->{NOTES};
    print defined $v && length $v ? unpack("H*", $v) : "-", "\n";
}
'''


def read_xbase(path):
    out = subprocess.run(["perl", "-e", PERL_READER, path], check=True, capture_output=True).stdout
    return [None if line == b"-" else bytes.fromhex(line.decode()) for line in out.splitlines()]


def unescape_copy(field):
    """One field of PostgreSQL's COPY text format."""
    if field == b"\\N":
        return None
    out = bytearray()
    i = 0
    escapes = {ord("n"): 10, ord("r"): 13, ord("t"): 9, ord("\\"): 92, ord("b"): 8, ord("f"): 12, ord("v"): 11}
    while i < len(field):
        c = field[i]
        if c == 92 and i + 1 < len(field):
            out.append(escapes.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


def without_binary_memos(path):
    """A copy of a dBASE III table whose negative memo numbers (this engine's binary memos,
    which pgdbf cannot read) are blanked; the memo file is shared."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    header_len = int.from_bytes(data[8:10], "little")
    rec_len = int.from_bytes(data[10:12], "little")
    count = int.from_bytes(data[4:8], "little")
    offset, at = 1, 32
    while data[at] != 0x0D:
        name = data[at:at + 11].split(b"\0")[0].decode()
        if name == FIELD:
            break
        offset += data[at + 16]
        at += 32
    for n in range(count):
        start = header_len + n * rec_len + offset
        if data[start:start + 10].strip().startswith(b"-"):
            data[start:start + 10] = b" " * 10
    copy = os.path.join(os.path.dirname(path), "pgdbf-" + os.path.basename(path))
    with open(copy, "wb") as f:
        f.write(data)
    return copy


def read_pgdbf(path):
    stem = os.path.splitext(path)[0]
    memo = next((stem + e for e in (".FPT", ".fpt", ".DBT", ".dbt") if os.path.exists(stem + e)), stem + ".FPT")
    if memo.lower().endswith(".dbt"):
        path = without_binary_memos(path)
    run = subprocess.run(["pgdbf", "-m", memo, path], capture_output=True)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.decode(errors="replace").strip())
    out = run.stdout
    rows, copying = [], False
    for line in out.split(b"\n"):
        if line.startswith(b"COPY ") or line.startswith(b"\\COPY "):
            copying = True
            continue
        if copying:
            if line == b"\\.":
                break
            fields = line.split(b"\t")
            value = unescape_copy(fields[1])
            rows.append(value or None)
    return rows


def read_dbftool(dbftool, path):
    out = subprocess.run([dbftool, "dump", path, "--codepage", "1252"], check=True, capture_output=True).stdout
    rows = []
    for line in out.decode("utf-8").splitlines():
        v = json.loads(line)[FIELD]
        if isinstance(v, dict):
            rows.append(base64.b64decode(v["base64"]) if "base64" in v else ("error", v))
        elif v is None:
            rows.append(None)
        else:
            rows.append(v.encode("cp1252"))
    return rows


PEERS = {
    # python3-dbf ends a dBASE III memo at two 0x1A bytes, where this engine (and dbfread, pgdbf)
    # write and read one: it reads on into the memos after, so it is no peer for dBASE III.
    "iii": [("dbfread", read_dbfread), ("pgdbf", read_pgdbf)],
    "iv": [("XBase", read_xbase)],  # pgdbf, dbfread and python3-dbf read no dBASE IV memos
    "fpt": [("dbfread", read_dbfread), ("python3-dbf", read_python_dbf), ("XBase", read_xbase), ("pgdbf", read_pgdbf)],
}


def compare(peer, expected, got, problems, skip_binary=False):
    got = [g or None for g in got]  # an empty memo is no memo
    expected = [e or None for e in expected]
    if len(got) != len(expected):
        problems.append(f"{peer}: {len(got)} records, expected {len(expected)}")
        return
    for i, (e, g) in enumerate(zip(expected, got), 1):
        if skip_binary and e is not None and not is_text(e):
            continue
        if e != g:
            problems.append(f"{peer}: record {i}: {g[:80] if g else g!r}..., expected {e[:80] if e else e!r}")


def cmd_read(path, fmt, expected_path, dbftool=None):
    with open(expected_path) as f:
        expected = [None if v is None else bytes.fromhex(v) for v in json.load(f)]
    problems = []
    for name, reader in PEERS[fmt]:
        try:
            got = reader(path)
        except Exception as e:  # a peer that cannot read the file is a difference too
            problems.append(f"{name}: {type(e).__name__}: {e}")
            continue
        # Binary memos: negative numbers in dBASE III; PostgreSQL text holds no zero bytes.
        compare(name, expected, got, problems, skip_binary=(fmt == "iii" or name == "pgdbf"))
    if dbftool:
        compare("dbftool", expected, read_dbftool(dbftool, path), problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


# ---- Live records with their own memos ------------------------------------------------------

def own_dbfread(path):
    import dbfread
    return [(r["ID"], as_bytes(r[FIELD]) or None) for r in dbfread.DBF(path, encoding="latin-1")]


def own_python_dbf(path):
    import dbf
    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_ONLY)
    try:
        rows = []
        for r in table:
            if not dbf.is_deleted(r):
                v = r[FIELD.lower()]
                rows.append((r["id"].strip(), (v.encode("cp437") if isinstance(v, str) else as_bytes(v)) or None))
        return rows
    finally:
        table.close()


PERL_OWN_READER = r'''
use XBase;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
for my $i (0 .. $t->last_record) {
    my $h = $t->get_record_as_hash($i);
    next if $h->{_DELETED};
    my $v = $h->{NOTES};
    print $h->{ID}, " ", (defined $v && length $v ? unpack("H*", $v) : "-"), "\n";
}
'''


def own_xbase(path):
    out = subprocess.run(["perl", "-e", PERL_OWN_READER, path], check=True, capture_output=True).stdout
    rows = []
    for line in out.decode().splitlines():
        ident, memo = line.rsplit(" ", 1)
        rows.append((ident.strip(), None if memo == "-" else bytes.fromhex(memo)))
    return rows


OWN_PEERS = {
    "iii": [("dbfread", own_dbfread), ("XBase", own_xbase)],
    "iv": [("XBase", own_xbase)],
    "fpt": [("dbfread", own_dbfread), ("python3-dbf", own_python_dbf), ("XBase", own_xbase)],
}


def cmd_own(path, fmt, expected_path):
    with open(expected_path) as f:
        expected = {k: bytes.fromhex(v) for k, v in json.load(f).items()}
    problems = []
    for name, reader in OWN_PEERS[fmt]:
        try:
            rows = reader(path)
        except Exception as e:  # a peer that cannot read the table is a difference too
            problems.append(f"{name}: {type(e).__name__}: {e}")
            continue
        ids = [i for i, _ in rows]
        if sorted(ids) != sorted(expected):
            problems.append(f"{name}: records {ids}, expected {sorted(expected)}")
            continue
        for ident, memo in rows:
            if memo != expected[ident]:
                problems.append(f"{name}: record {ident}: {memo[:60] if memo else memo!r}..., "
                                f"expected {expected[ident][:60]!r}...")
    for p in problems:
        print(p)
    return 1 if problems else 0


# ---- Writers -------------------------------------------------------------------------------

def memos(binary):
    rows = [TEXT.encode(), ("x" * 26 * 23 + "abc").encode()[:600], None, b"second\r\nline"]
    if binary:
        rows.append(bytes((i * 37 + 11) % 256 for i in range(900)))
    return rows


def write_dbf(path, dbf_type):
    import dbf
    table = dbf.Table(path, "ID C(6); NOTES M", dbf_type=dbf_type, codepage="cp1252")
    rows = memos(False)
    with table:
        for i, m in enumerate(rows):
            table.append(("R%d" % (i + 1), m.decode("cp1252") if m else ""))
    return rows


PERL_WRITER = r'''
use XBase;
my %opt = ("name" => $ARGV[0], "field_names" => ["ID", "NOTES"], "field_types" => ["C", "M"],
           "field_lengths" => [6, 10], "field_decimals" => [0, 0]);
$opt{"version"} = $ARGV[1] if $ARGV[1] ne "fox";
$opt{"memofile"} = $ARGV[0] . ".fpt" if $ARGV[1] eq "fox";
my $t = XBase->create(%opt) or die XBase->errstr;
my $i = 0;
while (my $line = <STDIN>) {
    chomp $line;
    my $v = $line eq "-" ? undef : pack("H*", $line);
    $t->set_record($i, "R" . ($i + 1), $v);
    $i++;
}
$t->close;
'''


def write_xbase(path, version):
    rows = memos(version != "3")
    lines = ["-" if m is None else m.hex() for m in rows]
    base = path[:-4]
    subprocess.run(["perl", "-e", PERL_WRITER, base, version], input=("\n".join(lines) + "\n").encode(),
                   check=True, capture_output=True)
    return rows


def cmd_write(dbftool, folder):
    problems = []
    writers = [
        ("dbf dBASE III", "dbf3.dbf", lambda p: write_dbf(p, "db3")),
        ("dbf FoxPro", "dbffp.dbf", lambda p: write_dbf(p, "fp")),
        ("XBase dBASE III", "xb3.dbf", lambda p: write_xbase(p, "3")),
        ("XBase dBASE IV", "xb4.dbf", lambda p: write_xbase(p, str(0x8B))),
        ("XBase FoxPro", "xbfox.dbf", lambda p: write_xbase(p, "fox")),
    ]
    for name, file, writer in writers:
        path = os.path.join(folder, file)
        try:
            expected = writer(path)
            got = read_dbftool(dbftool, path)
        except Exception as e:
            problems.append(f"{name}: {type(e).__name__}: {e}")
            continue
        compare(f"{name} -> dbftool", expected, got, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


def cmd_append(path, text):
    import dbf
    table = dbf.Table(path)
    with table:
        table.append(("PEER", text))
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "read":
        return cmd_read(argv[2], argv[3], argv[4], argv[5] if len(argv) > 5 else None)
    if len(argv) == 4 and argv[1] == "write":
        return cmd_write(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "own":
        return cmd_own(argv[2], argv[3], argv[4])
    if len(argv) == 4 and argv[1] == "append":
        return cmd_append(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
