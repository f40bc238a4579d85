#!/usr/bin/python3
"""Independent dBASE readers and writers as test peers for the table engine.

  dbf_peers.py read TABLE EXPECTED.jsonl [PEERS]
      reads TABLE with every peer that can read it (dbfread, XBase, GDAL, dbf), or with the
      ones named in PEERS (a comma-separated list), and compares its records with the
      expected ones (one JSON object per line: "deleted" and "values").
  dbf_peers.py write DBFTOOL DIR
      writes tables with every peer that can write them and checks that `DBFTOOL dump`
      reads the same values.

Values are compared, not bytes.  Memo fields are left out (their text is another issue's),
and a numeric field that overflowed ("***") may read as null or as its asterisks.
Exit status 0 when every peer agreed; the differences are printed otherwise.
"""
import datetime
import json
import os
import subprocess
import sys

OVERFLOW = "***"


def norm(v):
    if isinstance(v, bool) or v is None:
        return v
    if isinstance(v, (int, float)):
        return float(v)
    if isinstance(v, (datetime.date, datetime.datetime)):
        return v.strftime("%Y-%m-%d")
    if isinstance(v, bytes):
        v = v.decode("cp437")
    return str(v).rstrip(" ")


def same(expected, got):
    stars = isinstance(got, str) and got.strip() != "" and set(got.strip()) <= {"*"}
    if expected is None and stars:
        return True  # GDAL writes a null number as asterisks
    if expected == OVERFLOW:
        return got is None or (isinstance(got, str) and set(got.strip()) <= {"*"})
    if isinstance(expected, float) and isinstance(got, float):
        return abs(expected - got) < 1e-9
    return expected == got


def compare(peer, expected, got, problems):
    """expected, got: lists of (deleted, {name: value}); got may lack deleted records."""
    if len(expected) != len(got):
        problems.append(f"{peer}: {len(got)} records, expected {len(expected)}")
        return
    for i, ((edel, evals), (gdel, gvals)) in enumerate(zip(expected, got), 1):
        if gdel is not None and edel != gdel:
            problems.append(f"{peer}: record {i} deleted={gdel}, expected {edel}")
        for name, ev in evals.items():
            gv = gvals.get(name, "<missing>")
            if not same(ev, gv):
                problems.append(f"{peer}: record {i} {name}={gv!r}, expected {ev!r}")


# ---- Readers -------------------------------------------------------------------------------

def read_dbfread(path, memo_fields):
    import dbfread
    table = dbfread.DBF(path, encoding="cp437", ignore_missing_memofile=True, char_decode_errors="strict")
    out = []
    # dbfread gives live and deleted records apart; walk the file's flag bytes to merge them.
    live, dead = iter(table), iter(table.deleted)
    with open(path, "rb") as f:
        data = f.read()
    header_len = int.from_bytes(data[8:10], "little")
    rec_len = int.from_bytes(data[10:12], "little")
    count = int.from_bytes(data[4:8], "little")
    for n in range(count):
        flag = data[header_len + n * rec_len]
        rec = next(dead) if flag == 0x2A else next(live)
        out.append((flag == 0x2A, {k: norm(v) for k, v in rec.items() if k not in memo_fields}))
    return out


def read_dbf(path, memo_fields):
    import dbf
    out = []
    with dbf.Table(path, codepage="cp437") as table:
        for rec in table:
            vals = {}
            for n in table.field_names:
                if n.upper() in memo_fields:
                    continue
                v = rec[n]
                if type(v).__name__ == "Logical":
                    v = None if v is dbf.Unknown else bool(v)
                vals[n.upper()] = norm(v)
            out.append((dbf.is_deleted(rec), vals))
    return out


PERL_READER = r'''
use XBase;
my $t = new XBase($ARGV[0], "ignorememo" => 1) or die XBase->errstr;
my @names = $t->field_names;
my @types = $t->field_types;
for my $i (0 .. $t->last_record) {
    my @r = $t->get_record($i);
    my $del = shift @r;
    my @cells;
    for my $j (0 .. $#names) {
        my $v = $r[$j];
        $v = defined $v ? $v : "\x01NULL";
        $v =~ s/\\/\\\\/g; $v =~ s/\t/\\t/g; $v =~ s/\n/\\n/g;
        push @cells, "$names[$j]\t$types[$j]\t$v";
    }
    print join("\x02", $del ? 1 : 0, @cells), "\n";
}
'''


def read_xbase(path, memo_fields):
    raw = subprocess.run(["perl", "-e", PERL_READER, path], check=True, capture_output=True).stdout
    out = []
    for line in raw.decode("cp437").split("\n"):
        if not line:
            continue
        parts = line.split("\x02")
        vals = {}
        for cell in parts[1:]:
            name, typ, v = cell.split("\t", 2)
            if name.upper() in memo_fields:
                continue
            v = v.replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\")
            if v == "\x01NULL":
                v = None
            elif typ in ("N", "F"):
                v = float(v) if v.strip() not in ("",) and set(v.strip()) - {"*"} else (v if v.strip() else None)
            elif typ == "L":
                v = {"1": True, "0": False}.get(v)
            elif typ == "D":
                v = None if not v.strip() else f"{v[0:4]}-{v[4:6]}-{v[6:8]}"
            vals[name.upper()] = norm(v)
        out.append((parts[0] == "1", vals))
    return out


def read_gdal(path, memo_fields):
    raw = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "/vsistdout/", path, "-oo", "ENCODING=CP437"],
                         check=True, capture_output=True).stdout
    types = field_types(path)
    out = []
    for feat in json.loads(raw)["features"]:
        vals = {}
        props = {k.upper(): v for k, v in feat["properties"].items()}
        for name, typ in types.items():
            if name in memo_fields:
                continue
            v = props.get(name)  # GDAL leaves out null values
            if typ == "C" and v is None:
                v = ""  # and takes blank text for null
            elif typ == "L":
                v = {"T": True, "t": True, "Y": True, "y": True, "F": False, "f": False, "N": False,
                     "n": False}.get(v)
            elif typ == "D" and isinstance(v, str):
                v = v.replace("/", "-")
            vals[name] = norm(v)
        out.append((None, vals))
    return out


def field_types(path):
    with open(path, "rb") as f:
        data = f.read()
    header_len = int.from_bytes(data[8:10], "little")
    types = {}
    for at in range(32, header_len - 1, 32):
        if data[at] == 0x0D:
            break
        name = data[at:at + 11].split(b"\0")[0].decode("ascii").upper()
        types[name] = chr(data[at + 11])
    return types


def cmd_read(table, expected_path, only=None):
    version = open(table, "rb").read(1)[0]
    types = field_types(table)
    memo = {n for n, t in types.items() if t == "M"}
    expected = []
    with open(expected_path) as f:
        for line in f:
            rec = json.loads(line)
            vals = {k: (float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else v)
                    for k, v in rec["values"].items() if k not in memo}
            expected.append((rec["deleted"], vals))
    problems = []
    peers = [("dbfread", read_dbfread), ("XBase", read_xbase), ("GDAL", read_gdal)]
    # dbf reads dBASE III and FoxPro-style tables; it refuses dBASE IV memo tables.
    if version in (0x03, 0x83, 0xF5):
        peers.append(("dbf", read_dbf))
    if only:
        wanted = only.split(",")
        problems += [f"{w}: not a peer of this table" for w in wanted if w not in [p[0] for p in peers]]
        peers = [p for p in peers if p[0] in wanted]
    for name, reader in peers:
        try:
            got = reader(table, memo)
        except Exception as e:  # a peer that fails is a difference too
            problems.append(f"{name}: {type(e).__name__}: {e}")
            continue
        if name == "GDAL":
            compare(name, [r for r in expected if not r[0]], got, problems)
        else:
            compare(name, expected, got, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


# ---- Writers -------------------------------------------------------------------------------

ROWS = [
    # NAME, AGE, PRICE, BORN, OK, deleted
    ("Ann", 42, 123.45, datetime.date(1999, 12, 31), True, False),
    ("Bé Ñu", -7, -0.5, datetime.date(2024, 2, 29), False, True),
    ("", None, None, None, None, False),
]


def expected_rows():
    out = []
    for name, age, price, born, ok, deleted in ROWS:
        out.append((deleted, {"NAME": name, "AGE": None if age is None else float(age),
                              "PRICE": None if price is None else float(price),
                              "BORN": born.isoformat() if born else None, "OK": ok}))
    return out


def write_dbf(path, dbf_type):
    import dbf
    # Its FoxPro-style tables need a memo field (without one it writes version byte 0).
    memo = dbf_type == "fp"
    table = dbf.Table(path, "NAME C(10); AGE N(3,0); PRICE N(8,2); BORN D; OK L" + ("; NOTE M" if memo else ""),
                      dbf_type=dbf_type, codepage="cp437")
    with table:
        for name, age, price, born, ok, deleted in ROWS:
            table.append((name, age, price, born, ok) + (("memo of " + name,) if memo else ()))
            if deleted:
                dbf.delete(table[-1])


PERL_WRITER = r'''
use XBase;
my $t = XBase->create("name" => $ARGV[0], "version" => 3,
    "field_names" => ["NAME", "AGE", "PRICE", "BORN", "OK"],
    "field_types" => ["C", "N", "N", "D", "L"],
    "field_lengths" => [10, 3, 8, 8, 1], "field_decimals" => [0, 0, 2, 0, 0]) or die XBase->errstr;
my $i = 0;
while (my $line = <STDIN>) {
    chomp $line;
    my ($name, $age, $price, $born, $ok, $del) = split /\t/, $line, -1;
    $t->set_record($i, $name, $age eq "" ? undef : $age, $price eq "" ? undef : $price,
                   $born eq "" ? undef : $born, $ok eq "" ? undef : $ok);
    $t->delete_record($i) if $del;
    $i++;
}
$t->close;
'''


def write_xbase(path):
    lines = []
    for name, age, price, born, ok, deleted in ROWS:
        lines.append("\t".join([name, "" if age is None else str(age), "" if price is None else str(price),
                                born.strftime("%Y%m%d") if born else "", "" if ok is None else ("1" if ok else "0"),
                                "1" if deleted else ""]))
    subprocess.run(["perl", "-e", PERL_WRITER, path], input=("\n".join(lines) + "\n").encode("cp437"),
                   check=True)


def write_gdal(path):
    folder = os.path.dirname(path)
    csv = os.path.join(folder, "gdalsrc.csv")
    with open(csv, "w", encoding="cp437") as f:
        f.write("NAME,AGE,PRICE,BORN\n")
        for name, age, price, born, ok, deleted in ROWS:
            if deleted:
                continue  # GDAL writes no deleted records
            f.write(f'"{name}",{"" if age is None else age},{"" if price is None else price},'
                    f'{born.strftime("%Y/%m/%d") if born else ""}\n')
    with open(os.path.join(folder, "gdalsrc.csvt"), "w") as f:
        f.write('"String(10)","Integer(3)","Real(8.2)","Date"\n')
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=CP437", path, csv], check=True,
                   capture_output=True)


def dump(dbftool, path):
    raw = subprocess.run([dbftool, "dump", path, "--codepage", "437"], check=True, capture_output=True).stdout
    out = []
    for line in raw.decode("utf-8").splitlines():
        rec = json.loads(line)
        deleted = rec.pop("deleted")
        rec.pop("recno")
        out.append((deleted, {k: norm(v) for k, v in rec.items()}))
    return out


def cmd_write(dbftool, folder):
    problems = []
    writers = [
        ("dbf db3", lambda p: write_dbf(p, "db3"), True),
        ("dbf fp", lambda p: write_dbf(p, "fp"), True),
        ("XBase", write_xbase, True),
        ("GDAL", write_gdal, False),
    ]
    for i, (name, writer, with_deleted) in enumerate(writers):
        path = os.path.join(folder, f"peer{i}.dbf")
        try:
            writer(path)
            got = dump(dbftool, path)
        except Exception as e:
            problems.append(f"{name}: {type(e).__name__}: {e}")
            continue
        expected = expected_rows()
        if not with_deleted:
            expected = [r for r in expected if not r[0]]
            if name == "GDAL":  # GDAL was given no logical column
                expected = [(d, {k: v for k, v in vals.items() if k != "OK"}) for d, vals in expected]
        compare(f"{name} -> dbftool", expected, got, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) in (4, 5) and sys.argv[1] == "read":
        sys.exit(cmd_read(*sys.argv[2:]))
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        sys.exit(cmd_write(sys.argv[2], sys.argv[3]))
    print(__doc__)
    sys.exit(2)
