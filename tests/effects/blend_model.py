#!/usr/bin/python3
"""Reference model of the blend frames, written from the formulas alone, for BlendTest.

Usage: blend_model.py CASES_FILE
Each line of CASES_FILE: kind format mmx level skip width height stem
  kind   'blend' (raw pixel blocks) or 'dither' (pixel rows)
  format 15, 16, 24 or 32 (bits per pixel; 8 for dither on palette images)
Files stem.old, stem.new, stem.before (destination before the frame) and stem.after (what
the code produced) hold the blocks.  Exits 1 and names the first difference on a mismatch.
"""
import sys
import numpy as np

DITHER = [[2, 34, 10, 42, 3, 35, 11, 43], [54, 30, 62, 22, 55, 31, 63, 23],
          [14, 46, 6, 38, 15, 47, 7, 39], [58, 18, 50, 26, 59, 19, 51, 27],
          [4, 36, 12, 44, 1, 33, 9, 41], [56, 32, 64, 24, 53, 29, 61, 21],
          [16, 48, 8, 40, 13, 45, 5, 37], [60, 20, 52, 28, 57, 17, 49, 25]]


def blend(o, n, f):
    """o + floor((n - o) * f / 256), elementwise."""
    o = o.astype(np.int64)
    n = n.astype(np.int64)
    return o + np.floor_divide((n - o) * f, 256)


def simd(old, new, level):
    return blend(old, new, level).astype(np.uint8)


def integer(old, new, before, level, fmt, skip):
    L = 8 * level if fmt in (15, 16) else level
    if L <= 128:
        a, b, F = old, new, L
    else:
        a, b, F = new, old, (256 - L) if fmt in (15, 16) else (255 - L)
    if fmt in (24, 32):
        out = blend(a, b, F).astype(np.uint8)
    else:
        pa = a.view('<u2').astype(np.int64)
        pb = b.view('<u2').astype(np.int64)
        if fmt == 16:
            chans = [(0, 0x1F), (5, 0x3F), (11, 0x1F)]
        else:
            chans = [(0, 0x1F), (5, 0x1F), (10, 0x1F)]
        res = np.zeros_like(pa)
        for shift, mask in chans:
            res |= blend((pa >> shift) & mask, (pb >> shift) & mask, F) << shift
        if fmt == 15:
            res &= 0x7FFF
        out = res.astype('<u2').view(np.uint8)
    if skip:
        eq = (old.view('<u4') == new.view('<u4'))
        o32 = out.view('<u4').copy()
        o32[eq] = before.view('<u4')[eq]
        out = o32.view(np.uint8)
    return out


def dither(old_rows, new_rows, before_rows, level, width, height, bpp):
    out = before_rows.copy()
    px = bpp // 8
    ranks = np.array(DITHER)
    for y in range(height):
        for x in range(width):
            if ranks[y % 8][x % 8] <= level:
                out[y, x * px:(x + 1) * px] = new_rows[y, x * px:(x + 1) * px]
    return out


def main():
    failures = 0
    for line in open(sys.argv[1]):
        if not line.strip():
            continue
        kind, fmt, mmx, level, skip, width, height, stem = line.split()
        fmt, mmx, level, skip, width, height = int(fmt), int(mmx), int(level), int(skip), int(width), int(height)
        old, new, before, after = (np.fromfile(stem + ext, dtype=np.uint8) for ext in ('.old', '.new', '.before', '.after'))
        if kind == 'dither':
            stride = len(old) // height
            shape = (height, stride)
            want = dither(old.reshape(shape), new.reshape(shape), before.reshape(shape), level, width, height, fmt).ravel()
        elif fmt in (24, 32) and mmx:
            want = simd(old, new, level)
        else:
            want = integer(old, new, before, level, fmt, skip)
        if not np.array_equal(want, after):
            i = int(np.nonzero(want != after)[0][0])
            print(f'{line.strip()}: byte {i} is {after[i]}, the model gives {want[i]}')
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
