#!/usr/bin/python3
"""Power-loss states of the table engine's writes, built from the system calls they made.

    power_states.py BUILD_DIR [--full] [--ops REGEX] [--keep DIR]

Each operation (appends, replaces, deletions and recalls with tags, shared and exclusive; a
pack; a memo pack; a zap; a first index build; a tag added to an index and a first index made
by adding one; a tag removed, shared and exclusive) runs once under the write tracer (tests/engine/programs/WriteTrace.c, loaded
with LD_PRELOAD), in both flush settings where it has them (the engine's flushes off with
FlushDbf after each step, as the program runs; and on).  The trace holds every write with its
bytes, every size change, flush, rename and unlink of the table's folder, and the steps the
writer reported done.  From it the states a power loss can leave are built, apart from the
file layer's own fault seam:

  - every prefix of the calls, with every change that no flush made safe lost;
  - every prefix with one such change lost alone, and with one kept alone (a disk writes back
    in its own order);
  - every prefix whose last call is a write, torn at each 512-byte boundary inside it.

A change is safe once its file was flushed (a new file's name too); a rename or unlink once the
folder was flushed.  Each distinct state is then checked:

  - the peers (dbfread, python3-dbf) read the table as it lies, every record a record;
  - a writer opens it and appends (which mends what a dead writer's mark asks for), and
    `dbftool check` accepts the tags against the records;
  - every step the writer reported done before the power went is there, and nothing else
    changed; a tag removal leaves the old tag set or the new one, the new one once reported.

The CI form checks every state of the run's end and a fixed sample of the others (the same on
every run); --full checks every state.  Exit status 0 when every state passed; the failures
are printed otherwise, with the state's files kept under --keep when given.
"""
import argparse
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))

import dbf  # noqa: E402  (python3-dbf)
import dbfread  # noqa: E402

BASE = 12        # records of the table before each run
SECTOR = 512     # a torn write keeps whole sectors
SAMPLE = 4       # states sampled per operation besides the end's, in the CI form
SEED = 64        # the sample's seed: the same states on every run
TABLE = "run.dbf"
TAGGED = ["NAME", "QTY", "LIVE"]   # the tags of the index before each run (RunRecords::Tags)
UNTAGGED = ["NAME", "LIVE"]        # after QTY's removal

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
    def __init__(self, name, argv, indexed=True, count=0, steps=1, memo=False, settings=(False, True), shared=False):
        self.name, self.argv, self.indexed, self.count = name, argv, indexed, count
        self.steps, self.memo, self.settings, self.shared = steps, memo, settings, shared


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


def build_state(calls, k, start, lost=(), torn_at=None):
    """The folder's files ({name: bytes}) after calls[:k] without the changes in lost, the
    last call kept up to torn_at bytes of the file when given."""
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
            if torn_at is not None and i == k - 1:
                data = data[: torn_at - c[2]]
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


def states(calls, start, full):
    """(description, files, committed steps) of every distinct state, or of the CI sample."""
    changes = {"W", "T", "N", "R", "U"}
    seen, end_states, others = set(), [], []
    n = len(calls)
    for k in range(1, n + 1):
        committed = sum(1 for c in calls[:k] if c[0] == "C")
        safe = safe_set(calls, k)
        unsafe = [i for i in range(k) if calls[i][0] in changes and i not in safe]
        variants = [("every unsafe change lost", unsafe)]
        variants += [(f"change {i} lost alone", [i]) for i in unsafe]
        variants += [(f"change {i} kept alone", [j for j in unsafe if j != i]) for i in unsafe]
        candidates = [(f"after call {k}: {what}", build_state(calls, k, start, lost)) for what, lost in variants]
        last = calls[k - 1]
        if last[0] == "W":
            first = (last[2] // SECTOR + 1) * SECTOR
            for cut in range(first, last[2] + len(last[3]), SECTOR):
                candidates.append((f"after call {k}: torn at byte {cut}", build_state(calls, k, start, (), cut)))
        for what, files in candidates:
            key = hashlib.sha1(repr(sorted(files.items())).encode() + bytes([committed])).hexdigest()
            if key in seen:
                continue
            seen.add(key)
            (end_states if k == n else others).append((what, files, committed))
    if not full:
        others = random.Random(SEED).sample(others, min(SAMPLE, len(others)))
    return end_states + others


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


def check_state(op, durable, tools, folder, committed):
    """Problems of the state in folder."""
    problems = []
    table = os.path.join(folder, TABLE)
    if not os.path.exists(table):
        return ["the table is gone"]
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
    table = os.path.join(folder, TABLE)
    if op.memo:
        write_memo_table(table)
        return
    write_table(table, [stored(r) for r in range(1, BASE + 1)])
    if op.indexed:
        made = run([tools["writer"], "index", table, "0"])
        if made.returncode != 0:
            raise RuntimeError("cannot build the index: " + made.stdout + made.stderr)


def traced_run(op, durable, tools, folder, log):
    table = os.path.join(folder, TABLE)
    if op.argv[0] == "writer":
        cmd = [tools["writer"], op.argv[1], table] + op.argv[2:] + (["--durable"] if durable else []) + ["--mark-commits"]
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
    ap.add_argument("--full", action="store_true")
    ap.add_argument("--ops", default="")
    ap.add_argument("--keep")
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
                found = states(calls, start, a.full)
                bad = 0
                for what, files, committed in found:
                    state = os.path.join(scratch, "state")
                    shutil.rmtree(state, ignore_errors=True)
                    os.makedirs(state)
                    for name, data in files.items():
                        with open(os.path.join(state, name), "wb") as f:
                            f.write(data)
                    problems = check_state(op, durable, tools, state, committed)
                    checked += 1
                    if problems:
                        bad += 1
                        print(f"FAILED {label}, {what} ({committed} steps reported):")
                        for p in problems[:6]:
                            print("   ", p.strip().replace("\n", "\n    "))
                        if a.keep:
                            kept = os.path.join(a.keep, f"{re.sub(r'[^A-Za-z0-9]+', '-', label)}-{checked}")
                            shutil.copytree(state, kept)
                print(f"{label}: {len(calls)} calls, {len(found)} states checked, {bad} failed", flush=True)
                failures += bad
    print(f"{checked - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
