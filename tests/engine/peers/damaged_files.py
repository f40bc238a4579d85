#!/usr/bin/python3
"""Damaged tables, memo files and index files, written byte by byte without the project's
engine (so that the engine never judges bytes of its own making).

  damaged_files.py OUTDIR
  damaged_files.py --fuzz-seeds CORPUS   (the seeds of fuzz/corpus/{mdx_open,memo_open,dbf_open})

writes every kind into a folder of its own, OUTDIR/KIND/T.DBF beside its T.MDX, T.DBT or
T.FPT, and prints one line per kind: the kind, a tab and what is wrong with it.  The "sound-"
kinds are the same files undamaged; the peers (dbfread, python3-dbf, XBase) read those.

The index kinds hold one character tag NAME on the field NAME (C 8) over 200 records whose
keys "K0001" to "K0200" stand in the records in a shuffled order (record r holds key
((37 r) mod 200) + 1).  The tree has three levels: leaves of at most 10 keys, interior pages
of at most 5 children; it is a sound B-tree that only uses part of each page.
"""
import os
import struct
import sys

RECORDS = 200
KEY_LENGTH = 8
LEAF_KEYS = 10
FANOUT = 5

# ---- Tables -----------------------------------------------------------------------------------

HEADER_SIZE = 32
DESCRIPTOR_SIZE = 32
TERMINATOR = b"\x0d"
END_OF_FILE = b"\x1a"
MDX_FLAG_OFFSET = 28


def table_bytes(version, fields, records, mdx=False, counted=None, record_length=None):
    """A dBASE table: fields are (name, type, length); records are (flag, field bytes)."""
    length = 1 + sum(f[2] for f in fields)
    header_length = HEADER_SIZE + DESCRIPTOR_SIZE * len(fields) + 1
    head = bytearray(HEADER_SIZE)
    head[0] = version
    head[1:4] = bytes([124, 6, 1])
    struct.pack_into("<IHH", head, 4, len(records) if counted is None else counted, header_length,
                     length if record_length is None else record_length)
    head[MDX_FLAG_OFFSET] = 1 if mdx else 0
    out = bytes(head)
    for name, kind, size in fields:
        d = bytearray(DESCRIPTOR_SIZE)
        d[0:len(name)] = name.encode("ascii")
        d[11] = ord(kind)
        d[16] = size
        out += bytes(d)
    out += TERMINATOR
    for flag, body in records:
        assert len(body) == length - 1
        out += flag + body
    return out + END_OF_FILE


def key_of(r):
    return ("K%04d" % ((37 * r) % RECORDS + 1)).ljust(KEY_LENGTH).encode("ascii")


INDEX_FIELDS = [("NAME", "C", KEY_LENGTH), ("N", "N", 4)]


def index_records():
    return [(b" ", key_of(r) + ("%4d" % r).encode("ascii")) for r in range(1, RECORDS + 1)]


# ---- MDX index files --------------------------------------------------------------------------

BLOCK = 512
PAGE = 1024
HEADER_AREA = 2048
TAG_TABLE = 512
TAG_ENTRY = 32


class Tree:
    """Pages of one tag laid out from block 6 on (blocks 4 and 5 hold the tag header): leaves
    of at most leaf_keys keys, interior pages of at most fanout children."""

    def __init__(self, entries, key_length=KEY_LENGTH, leaf_keys=LEAF_KEYS, fanout=FANOUT):
        self.key_length = key_length
        self.entry = key_length + 4 + (4 - key_length % 4) % 4
        self.pages = {}  # block -> bytearray of the page
        self.levels = []  # lists of blocks, leaves first
        self.next_block = HEADER_AREA // BLOCK + PAGE // BLOCK
        level = []  # (block, highest key)
        for i in range(0, len(entries), leaf_keys):
            chunk = entries[i:i + leaf_keys]
            level.append((self.add(chunk, 0), chunk[-1][0]))
        self.levels.append([b for b, _ in level])
        while len(level) > 1:
            upper = []
            for i in range(0, len(level), fanout):
                group = level[i:i + fanout]
                keyed = [(key, block) for block, key in group[:-1]]
                upper.append((self.add([(k, b) for k, b in keyed], group[-1][0]), group[-1][1]))
            level = upper
            self.levels.append([b for b, _ in level])
        self.root = level[0][0]

    def add(self, entries, rightmost):
        page = bytearray(PAGE)
        struct.pack_into("<H", page, 0, len(entries))
        at = 8
        for key, number in entries:
            struct.pack_into("<I", page, at, number)
            page[at + 4:at + 4 + self.key_length] = key
            at += self.entry
        struct.pack_into("<I", page, at, rightmost)
        block = self.next_block
        self.pages[block] = page
        self.next_block += PAGE // BLOCK
        return block

    def entry_offset(self, i):
        return 8 + i * self.entry


def mdx_bytes(tree, patch=None, data_name=b"T"):
    header = bytearray(HEADER_AREA)
    header[0] = 2
    header[1:4] = bytes([124, 6, 1])
    header[4:4 + len(data_name)] = data_name
    struct.pack_into("<HH", header, 20, PAGE // BLOCK, PAGE)
    header[24] = 1
    header[25] = 48
    struct.pack_into("<H", header, 26, TAG_ENTRY)
    header[28] = 1
    header[44:47] = bytes([124, 6, 1])
    tag = TAG_TABLE + TAG_ENTRY
    header[TAG_TABLE + 17] = 1  # the tag-name tree: the head's right link is tag 1
    struct.pack_into("<I", header, tag, HEADER_AREA // BLOCK)
    header[tag + 4:tag + 8] = b"NAME"
    header[tag + 19] = 2
    header[tag + 20] = ord("C")
    tag_header = bytearray(PAGE)
    struct.pack_into("<I", tag_header, 0, tree.root)
    tag_header[8] = 0x10
    tag_header[9] = ord("C")
    struct.pack_into("<HHHH", tag_header, 12, tree.key_length, 1012 // tree.entry, 0, tree.entry)
    tag_header[24:28] = b"NAME"
    pages = {b: bytearray(p) for b, p in tree.pages.items()}
    if patch:
        patch(tree, pages, tag_header)
    struct.pack_into("<I", header, 32, tree.next_block - 1)
    out = bytes(header) + bytes(tag_header)
    for block in sorted(pages):
        assert len(out) == block * BLOCK
        out += bytes(pages[block])
    return out


def sorted_entries():
    return sorted((key_of(r), r) for r in range(1, RECORDS + 1))


def put32(page, offset, value):
    struct.pack_into("<I", page, offset, value)


def get32(page, offset):
    return struct.unpack_from("<I", page, offset)[0]


def swap_entries(tree, page, i, j):
    a, b, n = tree.entry_offset(i), tree.entry_offset(j), tree.entry
    page[a:a + n], page[b:b + n] = page[b:b + n], page[a:a + n]


def loop_at_root(tree, pages, tag_header):
    # The root's second child is the root itself.
    put32(pages[tree.root], tree.entry_offset(1), tree.root)


def loop_below(tree, pages, tag_header):
    # The last interior page below the root names the root as its first child.
    put32(pages[tree.levels[1][-1]], tree.entry_offset(0), tree.root)


def page_names_itself(tree, pages, tag_header):
    middle = tree.levels[1][1]
    put32(pages[middle], tree.entry_offset(2), middle)


def deep_chain(tree, pages, tag_header):
    # Ten interior pages without keys, each leading to the next, above the real root: no page
    # comes twice, but no tree of this file's size is that tall.
    below = tree.root
    for _ in range(10):
        below = tree.add([], below)
        pages[below] = bytearray(tree.pages[below])
    struct.pack_into("<I", tag_header, 0, below)


def leaf_out_of_order(tree, pages, tag_header):
    swap_entries(tree, pages[tree.levels[0][7]], 3, 4)


def interior_out_of_order(tree, pages, tag_header):
    swap_entries(tree, pages[tree.levels[1][1]], 0, 1)


def record_past_table(tree, pages, tag_header):
    put32(pages[tree.levels[0][12]], tree.entry_offset(5), RECORDS + 50)


def child_past_file(tree, pages, tag_header):
    put32(pages[tree.levels[1][2]], tree.entry_offset(1), 100000)


INDEX_KINDS = [
    ("sound-index", None, "a sound tag"),
    ("index-loop-at-root", loop_at_root, "the root's second child is the root"),
    ("index-loop-below", loop_below, "an interior page names the root as a child"),
    ("index-page-names-itself", page_names_itself, "an interior page names itself as a child"),
    ("index-too-deep", deep_chain, "ten key-less pages above the root: taller than the file allows"),
    ("index-leaf-out-of-order", leaf_out_of_order, "two keys of a leaf swapped"),
    ("index-interior-out-of-order", interior_out_of_order, "two separators of an interior page swapped"),
    ("index-record-past-table", record_past_table, "a leaf names record 250 of 200"),
    ("index-child-past-file", child_past_file, "an interior page names a page past the file's end"),
]

# ---- Memo files -------------------------------------------------------------------------------

MEMO_FIELDS = [("ID", "C", 4), ("NOTES", "M", 10)]
MEMOS = [b"Queen angelfish\r\nHolacanthus ciliaris", b"Bluehead wrasse", b"Sergeant major"]


def memo_field(text):
    return text.rjust(10).encode("latin-1") if isinstance(text, str) else text


def memo_table(version, references):
    return table_bytes(version, MEMO_FIELDS,
                       [(b" ", ("R%03d" % (i + 1)).encode("ascii") + memo_field(ref)) for i, ref in enumerate(references)])


def pad(data, size):
    return data + b"\0" * (-len(data) % size)


def dbt3(memos):
    """dBASE III: a 512-byte header (next free block), then each memo's text ended by 0x1A 0x1A."""
    blocks, body, block = [], b"", 1
    for m in memos:
        blocks.append(block)
        data = pad(m + b"\x1a\x1a", 512)
        body += data
        block += len(data) // 512
    return pad(struct.pack("<I", block), 512) + body, blocks


def dbt4(memos, block_size=512, lengths=None):
    """dBASE IV: the header (next free block, block size at 20), memos behind FF FF 08 00 and
    their total length (the 8 header bytes included)."""
    first = (512 + block_size - 1) // block_size
    blocks, body, block = [], b"", first
    for i, m in enumerate(memos):
        blocks.append(block)
        total = len(m) + 8 if lengths is None or lengths[i] is None else lengths[i]
        data = pad(b"\xff\xff\x08\x00" + struct.pack("<I", total) + m, block_size)
        body += data
        block += len(data) // block_size
    head = bytearray(first * block_size)
    struct.pack_into("<I", head, 0, block)
    head[8:9] = b"T"
    struct.pack_into("<HH", head, 18, 0x0102, block_size)
    return bytes(head) + body, blocks


def fpt(memos, block_size=64, lengths=None, stored_block_size=None):
    """FoxPro: a 512-byte header (next free block and block size, big-endian), memos behind
    their type (1, text) and length, big-endian."""
    first = (512 + block_size - 1) // block_size
    blocks, body, block = [], b"", first
    for i, m in enumerate(memos):
        blocks.append(block)
        length = len(m) if lengths is None or lengths[i] is None else lengths[i]
        data = pad(struct.pack(">II", 1, length) + m, block_size)
        body += data
        block += len(data) // block_size
    head = bytearray(max(512, first * block_size))
    struct.pack_into(">IHH", head, 0, block, 0, block_size if stored_block_size is None else stored_block_size)
    return bytes(head) + body, blocks


FORMATS = {
    # version byte, memo extension, writer
    "iii": (0x83, "DBT", dbt3),
    "iv": (0x8B, "DBT", dbt4),
    "fpt": (0xF5, "FPT", fpt),
}


def memo_kind(fmt, references=None, **memo_options):
    """A table of three records and its memo file; references(blocks) gives the memo fields'
    texts (default: each record its own memo)."""
    version, ext, writer = FORMATS[fmt]
    memo, blocks = writer(MEMOS, **memo_options)
    refs = references(blocks) if references else [str(b) for b in blocks]
    return {"T.DBF": memo_table(version, refs), "T." + ext: memo}


def keep_first(refs):
    return lambda blocks: refs + [str(b) for b in blocks[len(refs):]]


MEMO_KINDS = [
    ("sound-memo-iii", lambda: memo_kind("iii"), "three text memos, dBASE III"),
    ("sound-memo-iv", lambda: memo_kind("iv"), "three memos, dBASE IV"),
    ("sound-memo-fpt", lambda: memo_kind("fpt"), "three memos, FoxPro, 64-byte blocks"),
    ("sound-memo-fpt-byte-blocks", lambda: memo_kind("fpt", block_size=1),
     "three memos, FoxPro with one-byte blocks (Visual FoxPro's SET BLOCKSIZE TO 0)"),
    ("sound-memo-references", lambda: memo_kind(
        "iv", lambda b: [" " + str(b[0]).rjust(9, "0"), "", "0"]),
     "leading zeros, blanks and 0: the first memo, no memo, no memo"),
    ("memo-fpt-length-past-end", lambda: memo_kind("fpt", lengths=[0x7FFFFFFF, None, None]),
     "the first memo's length runs past the file's end"),
    ("memo-iv-length-past-end", lambda: memo_kind("iv", lengths=[None, None, 5000]),
     "the last memo's length runs past the file's end"),
    ("memo-iv-reference-negative", lambda: memo_kind("iv", lambda b: [str(b[0]), "-%d" % b[2], str(b[2])]),
     "record 2 names minus the block of record 3's memo"),
    ("memo-fpt-reference-negative", lambda: memo_kind("fpt", lambda b: [str(b[0]), "-%d" % b[2], str(b[2])]),
     "record 2 names minus the block of record 3's memo"),
    ("memo-iii-reference-negative-text", lambda: memo_kind("iii", lambda b: [str(b[0]), "-%d" % b[2], str(b[2])]),
     "record 2 names minus the block of record 3's text memo (only binary memos go negative)"),
    ("memo-reference-garbage", lambda: memo_kind("iv", keep_first([b"12\xffab".rjust(10)])),
     "record 1's reference is '12' and bytes that are no digits"),
    ("memo-reference-past-end", lambda: memo_kind("fpt", keep_first(["99999"])),
     "record 1 names a block past the file's end"),
    ("memo-reference-too-large", lambda: memo_kind("iv", keep_first(["9999999999"])),
     "record 1 names a block beyond 32 bits"),
    ("memo-reference-in-header", lambda: memo_kind("fpt", keep_first(["3"])),
     "record 1 names a block inside the file's 512-byte header"),
    ("memo-fpt-block-size-changed-to-1", lambda: memo_kind("fpt", stored_block_size=1),
     "a file of 64-byte blocks whose header says 1: every reference lies in the header"),
    ("memo-fpt-block-size-16", lambda: memo_kind("fpt", stored_block_size=16),
     "a header block size of 16 bytes, which no program writes"),
    ("memo-iv-block-size-8", lambda: memo_kind("iv", block_size=8),
     "a dBASE IV block size of 8 bytes, which no program writes"),
]

# ---- Tables -----------------------------------------------------------------------------------


# Each with the sound index of its records beside it.
def indexed_table(table):
    return {"T.DBF": table, "T.MDX": mdx_bytes(Tree(sorted_entries()))}


def table_kind(**options):
    return indexed_table(table_bytes(0x03, INDEX_FIELDS, index_records(), mdx=True, **options))


def flag_1a():
    records = index_records()
    records[1] = (b"\x1a", records[1][1])
    return indexed_table(table_bytes(0x03, INDEX_FIELDS, records, mdx=True))


def cut_after_header():
    whole = table_bytes(0x03, INDEX_FIELDS, index_records(), mdx=True)
    return indexed_table(whole[:HEADER_SIZE + 2 * DESCRIPTOR_SIZE + 1])


def cut_inside_record():
    whole = table_bytes(0x03, INDEX_FIELDS, index_records(), mdx=True)
    return indexed_table(whole[:HEADER_SIZE + 2 * DESCRIPTOR_SIZE + 1 + 150 * 13 + 6])


TABLE_KINDS = [
    ("sound-table", lambda: table_kind(), "200 records"),
    ("table-flag-1a", flag_1a, "record 2's flag byte is 0x1A, the end-of-file mark"),
    ("table-record-length-65535", lambda: table_kind(record_length=65535), "the header's record length is 65535"),
    ("table-record-length-too-short", lambda: table_kind(record_length=9),
     "the header's record length (9) cannot hold the fields (13)"),
    ("table-header-only", cut_after_header, "the header counts 200 records; the file ends after the header"),
    ("table-cut-short", cut_inside_record, "the header counts 200 records; the file ends inside record 151"),
]


# ---- Seeds of the fuzz targets ------------------------------------------------------------------

# mdx_open's table: NAME C 10 over ANGEL (1), BASS (2) and CHROMIS (3).
FUZZ_KEYS = [(k.ljust(10).encode("ascii"), r) for r, k in enumerate(["ANGEL", "BASS", "CHROMIS"], 1)]


def fuzz_mdx(leaf_keys, fanout, patch=None):
    return mdx_bytes(Tree(FUZZ_KEYS, key_length=10, leaf_keys=leaf_keys, fanout=fanout), patch, b"FISH")


def swap(level, which, i, j):
    return lambda tree, pages, tag_header: swap_entries(tree, pages[tree.levels[level][which]], i, j)


def chain_above_root(tree, pages, tag_header):
    below = tree.root
    for _ in range(6):
        below = tree.add([], below)
        pages[below] = bytearray(tree.pages[below])
    struct.pack_into("<I", tag_header, 0, below)


def window_text_memo(text):
    """A dBASE III memo file whose block 1 holds text (memo_open: first byte, the options)."""
    return pad(struct.pack("<I", 2), 512) + pad(text + b"\x1a", 512)


# memo_open's first byte: bits 0-1 the memo type (0 dBASE III, 1 dBASE IV, 3 FPT), bit 4 Wrap,
# bits 5-7 WinReadMemo's width.
WIDTH_3, WIDTH_4 = 3 << 5, 4 << 5


def fuzz_seeds():
    memo = lambda fmt, **o: memo_kind(fmt, **o)["T." + FORMATS[fmt][1]]
    return {
        "mdx_open": {
            "sound-three-levels": fuzz_mdx(1, 2),
            "loop-at-root": fuzz_mdx(1, 3, lambda t, p, h: put32(p[t.root], t.entry_offset(1), t.root)),
            "loop-below": fuzz_mdx(1, 2, lambda t, p, h: put32(p[t.levels[1][-1]], t.entry_offset(0), t.root)),
            "page-names-itself": fuzz_mdx(1, 2, lambda t, p, h: put32(p[t.levels[1][0]], t.entry_offset(1), t.levels[1][0])),
            "too-deep": fuzz_mdx(1, 2, chain_above_root),
            "leaf-out-of-order": fuzz_mdx(3, 2, swap(0, 0, 0, 2)),
            "interior-out-of-order": fuzz_mdx(1, 3, swap(1, 0, 0, 1)),
        },
        "memo_open": {
            # A soft return kept in a full line with a blank after it (where a break that lost
            # its place in the memo would read past the line's buffer), and its neighbours.
            "window-kept-soft-return-then-blank": bytes([WIDTH_4]) + window_text_memo(b"a\x8db\x8dc\x8d x"),
            "window-kept-soft-return-line-feed-blank": bytes([WIDTH_4]) + window_text_memo(b"a\x8d\nb\x8d\nc\x8d\n x"),
            "window-two-kept-soft-returns-then-blank": bytes([WIDTH_3]) + window_text_memo(b"ab\x8d\x8d\x8d x"),
            "window-kept-soft-return-wrapped": bytes([WIDTH_3 | 16]) + window_text_memo(b"a\x8db\x8dc \x8d\x8d  y z"),
            "fpt-length-past-end": bytes([3]) + memo("fpt", lengths=[0x7FFFFFFF, None, None]),
            "iv-length-past-end": bytes([1]) + memo("iv", lengths=[None, None, 5000]),
            "fpt-block-size-1": bytes([3]) + memo("fpt", stored_block_size=1),
            "fpt-byte-blocks": bytes([3]) + memo("fpt", block_size=1),
            "fpt-block-size-16": bytes([3]) + memo("fpt", stored_block_size=16),
            "iv-block-size-8": bytes([1]) + memo("iv", block_size=8),
        },
        "dbf_open": {
            kind: make()["T.DBF"] for kind, make, _ in TABLE_KINDS + MEMO_KINDS
            if kind.startswith("table-") or kind.startswith("memo-reference") or "negative" in kind
        },
    }


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fuzz-seeds":
        for target, seeds in fuzz_seeds().items():
            folder = os.path.join(sys.argv[2], target)
            os.makedirs(folder, exist_ok=True)
            for name, data in seeds.items():
                with open(os.path.join(folder, "damaged-" + name), "wb") as f:
                    f.write(data)
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]

    def write(kind, files, what):
        folder = os.path.join(out, kind)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print(kind + "\t" + what)

    table = table_bytes(0x03, INDEX_FIELDS, index_records(), mdx=True)
    for kind, patch, what in INDEX_KINDS:
        write(kind, {"T.DBF": table, "T.MDX": mdx_bytes(Tree(sorted_entries()), patch)}, what)
    for kind, make, what in MEMO_KINDS + TABLE_KINDS:
        write(kind, make(), what)


if __name__ == "__main__":
    main()
