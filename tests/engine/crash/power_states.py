#!/usr/bin/python3
"""Power-loss states of the table engine's writes, built from the system calls they made.

    power_states.py BUILD_DIR [--ops REGEX] [--sample N] [--keep DIR] [--jobs N]

Each operation (appends, replaces, deletions and recalls with tags, shared and exclusive; a
pack; a memo pack; a zap; a first index build; a tag added to an index and a first index made
by adding one; a tag removed, shared and exclusive; and on a table with a memo field of each
kind, dBASE III, dBASE IV and FoxPro: memos appended, rewritten, grown by a line through the
text-file adapter, written through a blob stream, and copied in from another table) runs once under the write tracer
(tests/engine/programs/WriteTrace.c, loaded with LD_PRELOAD), in both flush settings where it
has them (the engine's flushes off with FlushDbf after each step, as the program runs; and
on).  The trace holds every write with its bytes, every size change, flush, rename and unlink
of the table's folder, and the steps the writer reported done.  From it every state a power
loss can leave is built, apart from the file layer's own fault seam: at every call, any subset
of the changes no flush has made safe reaches the disk (a disk writes back in its own order),
and any one of those writes may be torn at a 512-byte boundary inside it, its first part kept.
A change is safe once its file was flushed (a new file's name too); a rename or unlink once the
folder was flushed.  The fixtures are small enough for every state to be checked on every run
(an operation that leaves more than MAX_STATES_PER_CALL sets of unflushed changes at one call
is refused as too large for that).  Each distinct state is then checked (a scratch file is told
only by being there: nothing reads one):

  - the peers (dbfread, python3-dbf; for memos those that read the kind, XBase for dBASE IV)
    read the table as it lies, every record a record and every memo whole;
  - the engine reads every record and memo (`dbftool dump`): no memo is refused, cut or empty;
  - a writer opens it and appends (which mends what a dead writer's mark asks for), and
    `dbftool check` accepts the tags and memos against the records;
  - every step the writer reported done before the power went is there, and nothing else
    changed; a tag removal leaves the old tag set or the new one, the new one once reported.

--sample N checks only the states at each run's last call and N others (the same on every run):
the sanitizer build's form, where each check costs several times as much and the release build
checks every state.  Exit status 0 when every state passed; the failures are printed otherwise,
with the state's files kept under --keep when given.
"""
import argparse
import base64
import hashlib
import itertools
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))

import dbf  # noqa: E402  (python3-dbf)
import dbfread  # noqa: E402
import memo_peers  # noqa: E402

BASE = 12        # records of the table before each run
SECTOR = 512     # a torn write keeps whole sectors
MAX_STATES_PER_CALL = 4096  # sets of unflushed changes at one call that a fixture may leave
SEED = 64        # --sample's seed: the same states on every run
TABLE = "run.dbf"
TAGGED = ["NAME", "QTY", "LIVE"]   # the tags of the index before each run (RunRecords::Tags)
UNTAGGED = ["NAME", "LIVE"]        # after QTY's removal
MEMO_TABLE = "MEMO.DBF"  # named in capitals, as the memo file the engine makes beside it ("MEMO.FPT")
SOURCE = "FROM.DBF"  # the table a memo copy appends from
MEMO_BASE = 2    # records of a memo table before each run
MEMO_KINDS = {"iii": "DBT", "iv": "DBT", "fpt": "FPT"}

# --------------------------------------------------------------------------------------------
# The records (tests/engine/RunRecords.h)


def name_of(r):
    h = r & 0xFFFFFFFF
    h ^= h >> 16
    h = (h * 0x7FEB352D) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 0x846CA68B) & 0xFFFFFFFF
    h ^= h >> 16
    name = ""
    for _ in range(3):
        name += chr(ord("A") + h % 26)
        h //= 26
    return name + str(r)


def stored(r, deleted=False):
    return ("*" if deleted else " ") + name_of(r).ljust(10) + str(r % 100000).rjust(5) + "    1.50" + "T" + "20240517"


def replaced(r):
    return stored(r + 5 * 100000)


def write_table(path, records):
    fields = [("NAME", "C", 10, 0), ("QTY", "N", 5, 0), ("PRICE", "N", 8, 2), ("SEEN", "L", 1, 0), ("DAY", "D", 8, 0)]
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(f[2] for f in fields)
    out = bytearray([0x03, 124, 5, 17])
    out += len(records).to_bytes(4, "little") + header_length.to_bytes(2, "little") + record_length.to_bytes(2, "little")
    out += bytes(20)
    for name, kind, length, decimals in fields:
        out += name.encode().ljust(11, b"\0") + kind.encode() + bytes(4) + bytes([length, decimals]) + bytes(14)
    out += b"\r"
    for r in records:
        out += r.encode("ascii")
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def memo_note(name):
    return "note of " + name + " " + "~" * (len(name) * 7)


# The memo tables' records (tests/engine/RunRecords.h): record r names name_of(r) and holds note(r);
# the memo writes change it to new_note(r), note_with_line(r) or binary_note(r).
NOTE_LENGTH = 600  # past 512 bytes: a write of a note spans two sectors


def note(r):
    return ("note of " + name_of(r) + " " + "~" * NOTE_LENGTH).encode()


def new_note(r):
    return ("new note of " + name_of(r) + " " + "=" * NOTE_LENGTH).encode()


def note_with_line(r):
    return note(r) + b"\r\n" + ("seen again: " + name_of(r)).encode() + b"\r\n"


def binary_note(r):
    return bytes((i * 7 + r) % 256 for i in range(NOTE_LENGTH))


def write_memo_table(path):
    t = dbf.Table(path, "NAME C(10); NOTE M", dbf_type="db3")
    t.open(dbf.READ_WRITE)
    for r in range(1, BASE + 1):
        t.append((name_of(r), memo_note(name_of(r))))
    for i, rec in enumerate(t):
        if (i + 1) % 3 == 0:
            dbf.delete(rec)
    t.close()


# --------------------------------------------------------------------------------------------
# The operations

class Op:
    def __init__(self, name, argv, indexed=True, count=0, steps=1, memo=False, settings=(False, True), shared=False,
                 kind=None):
        self.name, self.argv, self.indexed, self.count = name, argv, indexed, count
        self.steps, self.memo, self.settings, self.shared = steps, memo, settings, shared
        self.kind = kind  # the memo kind of a memo write's table (iii, iv, fpt), else None


def writer_op(op, count, shared, indexed=True):
    steps = count if op in ("append", "replace", "delete", "recall") else (count // 3 + 1 if op == "pack" else 1)
    return Op(f"{op} {'shared' if shared else 'exclusive'}{'' if indexed else ', no index before'}",
              ["writer", op, str(count)] + (["--shared"] if shared else []), indexed, count, steps, shared=shared)


OPERATIONS = [writer_op(o, n, s) for o, n in (("append", 3), ("replace", 3), ("delete", 2), ("recall", 2))
              for s in (False, True)] + [
    writer_op("pack", BASE, False), writer_op("zap", 0, False), writer_op("index", 0, False, indexed=False),
    writer_op("tag", 0, False), writer_op("tag", 0, True), writer_op("untag", 0, False), writer_op("untag", 0, True),
    Op("first index by dbftool index", ["dbftool", "index", "QTYNAME", "STR(QTY,5)+NAME"], indexed=False,
       settings=(False,)),
    Op("memo pack by dbftool pack", ["dbftool", "pack"], indexed=False, memo=True, settings=(False,)),
]


def table_name(op):
    return MEMO_TABLE if op.kind else TABLE


def memo_op(op, count, kind, shared=False, settings=(False,)):
    steps = 1 if op == "memo-copy" else count
    return Op(f"{op} {kind}{' shared' if shared else ''}", ["writer", op, str(count)] + (["--shared"] if shared else []),
              indexed=False, count=count, steps=steps, shared=shared, kind=kind, settings=settings)


# Every memo write path of each kind in the program's setting, where the memo is flushed for the
# record that names it; with the flushes on, where each memo write flushes itself, the appends
# (MemoDurabilityTest takes every path in both settings).  The program's own tables are shared:
# a shared append too.  Two appends, two copied records: the second lands after the first.
OPERATIONS += [memo_op("memo-append", 2, k, settings=(False, True)) for k in MEMO_KINDS]
OPERATIONS += [memo_op(o, 1, k) for k in MEMO_KINDS for o in ("memo-replace", "memo-lines", "blob")]
OPERATIONS += [memo_op("memo-copy", 2, k) for k in MEMO_KINDS]
OPERATIONS += [memo_op("memo-append", 2, k, shared=True) for k in MEMO_KINDS]

# --------------------------------------------------------------------------------------------
# The trace


def read_trace(path):
    """The calls as tuples: ("W", inode, offset, data, path), ("T", inode, size, path),
    ("S", inode), ("D",), ("R", from, to), ("U", path), ("C", text)."""
    calls = []
    with open(path, "rb") as f:
        while True:
            line = f.readline()
            if not line:
                return calls
            kind, rest = line[:1].decode(), line[2:-1].decode("utf-8", "surrogateescape")
            if kind == "W":
                inode, offset, count, name = rest.split(" ", 3)
                data = f.read(int(count))
                f.read(1)
                calls.append(("W", int(inode), int(offset), data, name))
            elif kind == "T":
                inode, size, name = rest.split(" ", 2)
                calls.append(("T", int(inode), int(size), name))
            elif kind == "S":
                calls.append(("S", int(rest.split(" ", 1)[0])))
            elif kind == "D":
                calls.append(("D",))
            elif kind == "R":
                a, b = rest.split("\t")
                calls.append(("R", a, b))
            elif kind == "U":
                calls.append(("U", rest))
            elif kind == "C":
                text = f.read(int(rest))
                f.read(1)
                calls.append(("C", text.decode()))


def with_names(calls, start):
    """The calls with each file told by an identity of its own (an inode number is used again
    once its file is gone) and a ("N", identity, path) before the first change of a file not in
    start ({inode: (name, data)}): its name is a change of its own."""
    out = []
    names = {name: ino for ino, (name, data) in start.items()}  # name -> identity
    current = {ino: ino for ino in start}  # inode -> its file's identity now
    fresh = max(list(start) + [0]) + 1
    for c in calls:
        if c[0] in ("W", "T"):
            base = os.path.basename(c[-1])
            if names.get(base) is None or names.get(base) != current.get(c[1]):
                current[c[1]] = fresh
                names[base] = fresh
                out.append(("N", fresh, c[-1]))
                fresh += 1
            out.append((c[0], current[c[1]]) + c[2:])
        elif c[0] == "S":
            out.append(("S", current.get(c[1], -1)))
        elif c[0] == "R":
            a, b = os.path.basename(c[1]), os.path.basename(c[2])
            if a in names:
                names[b] = names.pop(a)
            out.append(c)
        elif c[0] == "U":
            names.pop(os.path.basename(c[1]), None)
            out.append(c)
        else:
            out.append(c)
    return out


def safe_set(calls, k):
    """Indices of the changes among calls[:k] that a flush made safe before call k."""
    safe = set()
    flushed_inodes, folder_flushed_at = {}, -1
    for i in range(k - 1, -1, -1):
        c = calls[i]
        if c[0] == "S":
            flushed_inodes.setdefault(c[1], i)
        elif c[0] == "D" and folder_flushed_at < 0:
            folder_flushed_at = i
        elif c[0] in ("W", "T", "N") and c[1] in flushed_inodes:
            safe.add(i)
        elif c[0] in ("R", "U", "N") and folder_flushed_at > i:
            safe.add(i)
    return safe


def build_state(calls, k, start, lost=(), torn=None):
    """The folder's files ({name: bytes}) after calls[:k] without the changes in lost; torn,
    (i, at), keeps write i only up to byte at of its file."""
    files = {ino: bytearray(data) for ino, (name, data) in start.items()}
    names = {name: ino for ino, (name, data) in start.items()}
    lost = set(lost)
    for i in range(k):
        if i in lost:
            continue
        c = calls[i]
        if c[0] == "N":
            files.setdefault(c[1], bytearray())
            names[os.path.basename(c[2])] = c[1]
        elif c[0] == "W":
            data = c[3]
            if torn is not None and i == torn[0]:
                data = data[: torn[1] - c[2]]
            f = files.setdefault(c[1], bytearray())
            end = c[2] + len(data)
            if len(f) < end:
                f.extend(bytes(end - len(f)))
            f[c[2]:end] = data
        elif c[0] == "T":
            f = files.setdefault(c[1], bytearray())
            if len(f) < c[2]:
                f.extend(bytes(c[2] - len(f)))
            else:
                del f[c[2]:]
        elif c[0] == "R":
            a, b = os.path.basename(c[1]), os.path.basename(c[2])
            if a in names:
                names[b] = names.pop(a)
        elif c[0] == "U":
            names.pop(os.path.basename(c[1]), None)
    return {name: bytes(files.get(ino, b"")) for name, ino in names.items()}


class TooLarge(Exception):
    """A fixture that leaves too many changes unflushed at once for every state to be checked."""


def tears(call):
    """The 512-byte boundaries inside a write, where a torn one may end."""
    first = (call[2] // SECTOR + 1) * SECTOR
    return range(first, call[2] + len(call[3]), SECTOR)


def same_bytes(calls, a, b):
    """Whether changes a and b are writes of one file over exactly the same bytes."""
    ca, cb = calls[a], calls[b]
    return ca[0] == cb[0] == "W" and ca[1] == cb[1] and ca[2] == cb[2] and len(ca[3]) == len(cb[3])


def lost_sets(calls, unsafe, where):
    """The changes lost, for every distinct subset of unsafe that can reach the disk.  Writes of
    one file over the same bytes form a group in which only the newest one kept counts (it
    covers the others), so a group gives one state per member and one for none: the same
    states as every subset, without their repeats."""
    groups = []
    for u in unsafe:
        for g in groups:
            if same_bytes(calls, g[0], u):
                g.append(u)
                break
        else:
            groups.append([u])
    count = 1
    for g in groups:
        count *= len(g) + 1
    if count > MAX_STATES_PER_CALL:
        raise TooLarge(f"{count} sets of the changes unflushed at {where}: make the fixture smaller")
    for picks in itertools.product(*[[None] + g for g in groups]):
        kept = {p for p in picks if p is not None}
        yield [u for u in unsafe if u not in kept]


def state_key(files, committed):
    """What tells two states apart: a scratch file ("NAME.part-XXXXXX") only by being there, as
    nothing ever reads one (the table's next open removes it)."""
    shown = sorted((name, b"" if ".part-" in name else data) for name, data in files.items())
    return hashlib.sha1(repr(shown).encode() + bytes([committed])).hexdigest()


def states(calls, start, sample=None):
    """(description, files, committed steps) of every distinct state a power loss can leave:
    after each call, any subset of the changes no flush made safe reaches the disk, and any one
    write among them may be torn at a sector boundary, its first part kept.  With sample, those
    at the last call and sample others."""
    changes = {"W", "T", "N", "R", "U"}
    seen, found, last = set(), [], []
    # After a flush the states are those before it (fewer, in fact): nothing new to check.
    checked = [k for k in range(1, len(calls) + 1) if calls[k - 1][0] in changes or calls[k - 1][0] == "C"]
    for k in checked:
        committed = sum(1 for c in calls[:k] if c[0] == "C")
        safe = safe_set(calls, k)
        unsafe = [i for i in range(k) if calls[i][0] in changes and i not in safe]
        variants = [(lost, None) for lost in lost_sets(calls, unsafe, f"call {k}")]
        for w in unsafe:
            if calls[w][0] != "W":
                continue
            # A later write over the same bytes that is kept covers the torn one: lost here.
            covering = [u for u in unsafe if u > w and same_bytes(calls, u, w)]
            others = [u for u in unsafe if u != w and u not in covering]
            for at in tears(calls[w]):
                variants += [(lost + covering, (w, at)) for lost in lost_sets(calls, others, f"call {k}")]
        for lost, torn in variants:
            files = build_state(calls, k, start, lost, torn)
            key = state_key(files, committed)
            if key in seen:
                continue
            seen.add(key)
            kept = sorted(set(unsafe) - set(lost))
            what = f"unflushed changes kept: {kept}" + (f", change {torn[0]} torn at byte {torn[1]}" if torn else "")
            (last if k == checked[-1] else found).append((f"after call {k}: {what}", files, committed))
    if sample is not None:
        found = random.Random(SEED).sample(found, min(sample, len(found)))
    return found + last


# --------------------------------------------------------------------------------------------
# The checks


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", **kw)


def peers_read(path, memo):
    """The records as dbfread and python3-dbf read them (deleted flag, values); a problem raises."""
    got = []
    for rec in dbfread.DBF(path, load=True, raw=False, ignore_missing_memofile=False).records:
        got.append((False, dict(rec)))
    deleted = dbfread.DBF(path, load=True).deleted
    got += [(True, dict(rec)) for rec in deleted]
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    try:
        count = 0
        for rec in t:
            count += 1
            name = rec.name.rstrip()
            # python3-dbf reads a dBASE III memo on to a second end byte, past its end.
            if memo and name and not rec.note.startswith(memo_note(name)):
                raise ValueError(f"python3-dbf: the memo of {name} is {rec.note[:20]!r}")
        # dbfread reads on to the end mark, past the header's count, as the engine does: the
        # whole record a run in flight left there.
        if count > len(got):
            raise ValueError(f"python3-dbf reads {count} records, dbfread {len(got)}")
    finally:
        t.close()
    if memo:
        for _, values in got:
            if values["NOTE"] != memo_note(values["NAME"]):
                raise ValueError(f"dbfread: the memo of {values['NAME']} is {values['NOTE'][:20]!r}")
    return got


def raw_records(path):
    """The records as stored (flag and fields), as many as the header counts."""
    with open(path, "rb") as f:
        data = f.read()
    count = int.from_bytes(data[4:8], "little")
    header, length = int.from_bytes(data[8:10], "little"), int.from_bytes(data[10:12], "little")
    return [data[header + i * length: header + (i + 1) * length].decode("latin-1") for i in range(count)]


def expect_left(op, committed, left):
    """Problems of the records (as stored) that op may leave after committed steps."""
    verb, n = op.argv[1], len(left)
    if verb == "append":
        if not BASE + committed <= n <= BASE + op.count:
            return [f"{n} records, {committed} appends reported"]
        return [f"record {r}: {left[r - 1]!r}" for r in range(1, n + 1) if left[r - 1] != stored(r)]
    if verb in ("replace", "delete", "recall"):
        if n != BASE:
            return [f"{n} records"]
        problems = []
        for r in range(1, n + 1):
            done = stored(r, verb == "delete") if verb != "replace" else replaced(r)
            was = stored(r)
            if verb == "recall":
                done, was = stored(r), stored(r)
            allowed = {done} if r <= committed else {was}
            if r == committed + 1 and r <= op.count:
                allowed = {was, done, stored(r, True)}
            if left[r - 1] not in allowed:
                problems.append(f"record {r} ({committed} steps reported): {left[r - 1]!r}")
        return problems
    if verb == "pack":
        deletions = op.count // 3
        if committed > deletions or n != BASE:
            packed = [stored(r) for r in range(1, BASE + 1) if r % 3 != 0]
            return [] if left == packed else [f"neither the old table nor the packed one: {left}"]
        problems = []
        for r in range(1, n + 1):
            k = r // 3 if r % 3 == 0 else 0
            allowed = {stored(r, 0 < k <= committed)}
            if k == committed + 1:
                allowed = {stored(r), stored(r, True)}
            if left[r - 1] not in allowed:
                problems.append(f"record {r}: {left[r - 1]!r}")
        return problems
    if verb == "zap" and (committed or n == 0):
        return [] if n == 0 else ["a reported zap left records"]
    return [] if left == [stored(r) for r in range(1, BASE + 1)] else [f"records changed: {left}"]


def memo_expected(op, committed, n):
    """The memos records 1 to n of a memo write's table may hold after committed steps (a set
    per record), or what is wrong with n."""
    verb, count = op.argv[1], op.count
    if verb in ("memo-append", "memo-copy"):
        done = MEMO_BASE + (count if verb == "memo-copy" and committed else committed)
        if not done <= n <= MEMO_BASE + count:
            return f"{n} records, {committed} steps reported"
        return [{note(r)} for r in range(1, n + 1)]
    if n != MEMO_BASE:
        return f"{n} records"
    new = {"memo-replace": new_note, "memo-lines": note_with_line, "blob": binary_note}[verb]
    allowed = []
    for r in range(1, n + 1):
        if r <= committed:
            allowed.append({new(r)})
        elif r == committed + 1 and r <= count:
            allowed.append({note(r), new(r)})  # the step under way
        else:
            allowed.append({note(r)})
    return allowed


def engine_rows(tools, table, env):
    """The records as `dbftool dump` reads them: (name, memo bytes or an error), and its problem."""
    dumped = run([tools["dbftool"], "dump", table, "--codepage", "1252"], env=env)
    rows = []
    for line in dumped.stdout.splitlines():
        v = json.loads(line)
        memo = v["NOTES"]
        if isinstance(memo, dict):
            memo = base64.b64decode(memo["base64"]) if "base64" in memo else ("error", memo.get("error"))
        elif memo is not None:
            memo = memo.encode("cp1252")
        rows.append((v["NAME"], memo))
    problem = None if dumped.returncode == 0 else f"dbftool dump: {dumped.stderr.strip()}"
    return rows, problem


def memo_problems(who, op, committed, got, skip_binary):
    """got (memo bytes per record) against the memos op may leave after committed steps;
    skip_binary for peers that do not read this engine's binary memos in dBASE III (negative
    block numbers)."""
    allowed = memo_expected(op, committed, len(got))
    if isinstance(allowed, str):
        return [f"{who}: {allowed}"]
    problems = []
    for r, (want, g) in enumerate(zip(allowed, got), 1):
        if skip_binary and not all(memo_peers.is_text(w) for w in want):
            continue
        if g not in want:
            shown = g[:40] if isinstance(g, bytes) else g
            problems.append(f"{who}: record {r}'s memo is {shown!r} ({len(g) if isinstance(g, bytes) else '-'} bytes)")
    return problems


def check_memo_state(op, durable, tools, folder, committed):
    """Problems of a memo write's state in folder: every reported memo there whole, for the peers
    as the table lies and for the engine, and the next writer's append on top."""
    table = os.path.join(folder, table_name(op))
    problems = []
    for peer, reader in memo_peers.PEERS[op.kind]:
        # pgdbf reads no more than dbfread does; XBase only where no other peer reads the kind.
        if peer == "pgdbf" or (peer == "XBase" and len(memo_peers.PEERS[op.kind]) > 1):
            continue
        try:
            got = reader(table)
        except Exception as e:  # a peer that cannot read the table
            problems.append(f"as it lies, {peer} cannot read the table: {type(e).__name__}: {e}")
            continue
        problems += memo_problems(f"as it lies, {peer}", op, committed, got, op.kind == "iii")
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    rows, refused = engine_rows(tools, table, env)
    if refused:
        problems.append(f"as it lies, {refused}")
    if [name for name, _ in rows] != [name_of(r) for r in range(1, len(rows) + 1)]:
        problems.append(f"as it lies, the engine reads the names {[name for name, _ in rows]}")
    problems += memo_problems("as it lies, the engine", op, committed, [memo for _, memo in rows], False)
    nxt = run([tools["writer"], "memo-append", table, "1"] + (["--shared"] if op.shared else []) +
              (["--durable"] if durable else []), env=env)
    if nxt.returncode != 0:
        return problems + [f"the next writer: {nxt.stdout}{nxt.stderr}"]
    checked = run([tools["dbftool"], "check", table], env=env)
    if checked.returncode != 0:
        problems.append(f"dbftool check: {checked.stdout}{checked.stderr}")
    return problems


def check_state(op, durable, tools, folder, committed):
    """Problems of the state in folder."""
    problems = []
    table = os.path.join(folder, table_name(op))
    if not os.path.exists(table):
        return ["the table is gone"]
    if op.kind:
        return check_memo_state(op, durable, tools, folder, committed)
    try:
        peers_read(table, op.memo)
        if not op.memo:
            for i, rec in enumerate(raw_records(table), 1):
                if rec[:1] not in (" ", "*"):
                    problems.append(f"as it lies: record {i} is no record: {rec!r}")
                    break
    except Exception as e:  # a peer that cannot read the table
        problems.append(f"the peers cannot read the table as it lies: {type(e).__name__}: {e}")
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    if op.memo:
        # The engine's open finishes what an interrupted pack left; then the peers again.
        opened = run([tools["dbftool"], "dump", table], env=env)
        if opened.returncode != 0:
            problems.append(f"dbftool dump: {opened.stdout}{opened.stderr}")
        try:
            got = peers_read(table, True)
            live = [v["NAME"] for d, v in got if not d]
            packed = [name_of(r) for r in range(1, BASE + 1) if r % 3 != 0]
            if committed and sorted(live) != sorted(packed):
                problems.append(f"a reported memo pack left {live}")
        except Exception as e:
            problems.append(f"the peers cannot read the table after the engine's open: {e}")
        return problems
    left = [r for r in raw_records_all(table)]
    problems += [f"as it lies: {p}" for p in expect_left(op, committed, left)] if left is not None else []
    nxt = run([tools["writer"], "append", table, "1"] + (["--shared"] if op.shared else []) +
              (["--durable"] if durable else []), env=env)
    if nxt.returncode != 0:
        return problems + [f"the next writer: {nxt.stdout}{nxt.stderr}"]
    if os.path.exists(os.path.join(folder, "run.mdx")):
        checked = run([tools["dbftool"], "check", table], env=env)
        if checked.returncode != 0:
            problems.append(f"dbftool check: {checked.stdout}{checked.stderr}")
    if committed and op.argv[1] in ("index", "tag"):
        tags = run([tools["dbftool"], "tags", table], env=env)
        wanted = "QTYNAME" if op.argv[1] == "tag" else "NAME"
        if tags.returncode != 0 or wanted not in tags.stdout:
            problems.append(f"the reported index or tag is missing: {tags.stdout}{tags.stderr}")
    if op.argv[1] == "untag":
        # The last tag takes the removed one's entry (tests/engine/RunRecords.h, RemovedTag).
        tags = run([tools["dbftool"], "tags", table], env=env)
        names = [json.loads(line)["name"] for line in tags.stdout.splitlines() if line.startswith("{")]
        allowed = [UNTAGGED] if committed else [TAGGED, UNTAGGED]
        if tags.returncode != 0 or names not in allowed:
            problems.append(f"tags {names} after {committed} removals reported: {tags.stdout}{tags.stderr}")
    try:
        got = peers_read(table, False)
        if len(raw_records(table)) != len(got):
            problems.append(f"after the next writer dbfread reads {len(got)} records, the header counts "
                            f"{len(raw_records(table))}")
    except Exception as e:
        problems.append(f"the peers cannot read the table after the next writer: {e}")
    return problems


def raw_records_all(table):
    """The whole records the engine would count (flag blank or '*'), past the header's count too."""
    with open(table, "rb") as f:
        data = f.read()
    header, length = int.from_bytes(data[8:10], "little"), int.from_bytes(data[10:12], "little")
    count = int.from_bytes(data[4:8], "little")
    records = []
    i = 0
    while header + (i + 1) * length <= len(data):
        rec = data[header + i * length: header + (i + 1) * length].decode("latin-1")
        if i >= count and rec[:1] not in (" ", "*"):
            break
        records.append(rec)
        i += 1
    return records


# --------------------------------------------------------------------------------------------


def prepare(op, tools, folder):
    os.makedirs(folder)
    table = os.path.join(folder, table_name(op))
    if op.kind:
        tables = [(table, MEMO_BASE, 1)]
        if op.argv[1] == "memo-copy":
            tables.append((os.path.join(folder, SOURCE), op.count, MEMO_BASE + 1))
        for path, count, first in tables:
            made = run([tools["writer"], "memotable", path, str(count), "--memo", op.kind, "--first", str(first)])
            if made.returncode != 0:
                raise RuntimeError("cannot make the memo table: " + made.stdout + made.stderr)
        return
    if op.memo:
        write_memo_table(table)
        return
    write_table(table, [stored(r) for r in range(1, BASE + 1)])
    if op.indexed:
        made = run([tools["writer"], "index", table, "0"])
        if made.returncode != 0:
            raise RuntimeError("cannot build the index: " + made.stdout + made.stderr)


def traced_run(op, durable, tools, folder, log):
    table = os.path.join(folder, table_name(op))
    if op.argv[0] == "writer":
        cmd = [tools["writer"], op.argv[1], table] + op.argv[2:] + (["--durable"] if durable else []) + ["--mark-commits"]
        if op.argv[1] == "memo-copy":
            cmd += ["--from", os.path.join(folder, SOURCE)]
    else:
        cmd = [tools["dbftool"], op.argv[1], table] + op.argv[2:]
    env = dict(os.environ, FG_WRITE_TRACE=log, FG_WRITE_TRACE_DIR=folder, LD_PRELOAD=tools["trace"],
               ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")
    done = run(cmd, env=env)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {done.stdout}{done.stderr}")
    calls = read_trace(log)
    if op.argv[0] == "dbftool":
        calls.append(("C", "done"))  # its one step is done when it ends
    return calls


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--ops", default="")
    ap.add_argument("--sample", type=int)
    ap.add_argument("--keep")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)),
                    help="states checked at once (default: the processors this process may use)")
    a = ap.parse_args()
    tools = {"writer": os.path.join(a.build, "tests", "run_writer"), "dbftool": os.path.join(a.build, "tools", "dbftool"),
             "trace": os.path.join(a.build, "tests", "libwrite_trace.so")}
    for t in tools.values():
        if not os.path.exists(t):
            sys.exit(f"power_states: {t} is missing (build it first)")
    failures, checked = 0, 0
    with tempfile.TemporaryDirectory(prefix="power-states-") as scratch:
        for op in OPERATIONS:
            if a.ops and not re.search(a.ops, op.name):
                continue
            for durable in op.settings:
                label = f"{op.name}, flushes {'on' if durable else 'off'}"
                work = os.path.join(scratch, "run")
                shutil.rmtree(work, ignore_errors=True)
                prepare(op, tools, work)
                start = {}
                for name in os.listdir(work):
                    p = os.path.join(work, name)
                    with open(p, "rb") as f:
                        start[os.stat(p).st_ino] = (name, f.read())
                log = os.path.join(scratch, "trace.log")
                if os.path.exists(log):
                    os.remove(log)
                calls = with_names(traced_run(op, durable, tools, work, log), start)
                if not any(c[0] == "C" for c in calls):
                    print(f"{label}: the writer reported no step")
                    failures += 1
                    continue
                try:
                    found = states(calls, start, a.sample)
                except TooLarge as e:
                    print(f"{label}: {e}")
                    failures += 1
                    continue
                # Each state is checked in a folder of its own, several at once: the checks are
                # child programs, and one at a time the full run took most of an hour on a
                # busy machine.
                def check(n, what=None, files=None, committed=None):
                    state = os.path.join(scratch, f"state-{n}")
                    shutil.rmtree(state, ignore_errors=True)
                    os.makedirs(state)
                    for name, data in files.items():
                        with open(os.path.join(state, name), "wb") as f:
                            f.write(data)
                    problems = check_state(op, durable, tools, state, committed)
                    if problems and a.keep:
                        kept = os.path.join(a.keep, f"{re.sub(r'[^A-Za-z0-9]+', '-', label)}-{checked + n + 1}")
                        shutil.copytree(state, kept)
                    shutil.rmtree(state, ignore_errors=True)
                    return what, committed, problems
                with ThreadPoolExecutor(max_workers=a.jobs) as pool:
                    results = list(pool.map(lambda job: check(job[0], *job[1]), enumerate(found)))
                bad = 0
                for what, committed, problems in results:
                    checked += 1
                    if problems:
                        bad += 1
                        print(f"FAILED {label}, {what} ({committed} steps reported):")
                        for p in problems[:6]:
                            print("   ", p.strip().replace("\n", "\n    "))
                print(f"{label}: {len(calls)} calls, {len(found)} states checked, {bad} failed", flush=True)
                failures += bad
    print(f"{checked - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
