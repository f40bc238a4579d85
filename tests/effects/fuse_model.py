#!/usr/bin/python3
"""Reference model of the fuse frames, written from the pattern drawings alone, for FuseTest.

Usage: fuse_model.py CASES_FILE
Each line: style reversed width height stride stem frames
Files stem.old, stem.new (32-bit rows) and stem.fN (the frame bitmap after frame N, N from
1 to frames - 1).  Exits 1 and names the first difference on a mismatch.
"""
import sys
import numpy as np

DITHER = [[2, 34, 10, 42, 3, 35, 11, 43], [54, 30, 62, 22, 55, 31, 63, 23],
          [14, 46, 6, 38, 15, 47, 7, 39], [58, 18, 50, 26, 59, 19, 51, 27],
          [4, 36, 12, 44, 1, 33, 9, 41], [56, 32, 64, 24, 53, 29, 61, 21],
          [16, 48, 8, 40, 13, 45, 5, 37], [60, 20, 52, 28, 57, 17, 49, 25]]
SPIRAL = [[64, 37, 38, 39, 40, 41, 42, 43], [63, 36, 17, 18, 19, 20, 21, 44],
          [62, 35, 16, 5, 6, 7, 22, 45], [61, 34, 15, 4, 1, 8, 23, 46],
          [60, 33, 14, 3, 2, 9, 24, 47], [59, 32, 13, 12, 11, 10, 25, 48],
          [58, 31, 30, 29, 28, 27, 26, 49], [57, 56, 55, 54, 53, 52, 51, 50]]


def line(p, a, b, c, d):
    """A pen line from (a, b) to (c, d): every point but the last, straight or at 45 degrees."""
    n = max(abs(c - a), abs(d - b))
    sx = (c > a) - (c < a)
    sy = (d > b) - (d < b)
    for k in range(n):
        x, y = a + k * sx, b + k * sy
        if 0 <= x < 8 and 0 <= y < 8:
            p[y][x] = True


def cell_of(table, rank):
    for y in range(8):
        for x in range(8):
            if table[y][x] == rank:
                return x, y


def element(p, style, i, total):
    if style in (3, 5, 7, 9, 11, 13):
        style, i = style - 1, total - i + 1
    if style == 1:
        x, y = cell_of(DITHER, i)
        p[y][x] = True
    elif style == 2:
        line(p, 0, i - 1, 8, i - 1)
    elif style == 4:
        line(p, i - 1, 0, i - 1, 8)
    elif style == 6:
        if i == 1:
            p[0][0] = True
        else:
            line(p, i - 1, 0, i - 1, i - 1)
            line(p, i - 1, i - 1, -1, i - 1)
    elif style == 8:
        x, y = cell_of(SPIRAL, i)
        p[y][x] = True
    elif style == 10:
        line(p, i - 8, 0, i, 8)
        line(p, i, 0, i + 8, 8)
    elif style == 12:
        line(p, i + 7, 0, i - 1, 8)
        line(p, i - 1, 0, i - 9, 8)


def main():
    failures = 0
    for text in open(sys.argv[1]):
        if not text.strip():
            continue
        style, rev, w, h, stride, stem, frames = text.split()
        style, rev, w, h, stride, frames = int(style), int(rev), int(w), int(h), int(stride), int(frames)
        if rev and style >= 2:
            style = style + 1 if style % 2 == 0 else style - 1
        want_frames = 64 if style in (1, 8, 9) else 8
        if frames != want_frames:
            print(f'{text.strip()}: {frames} frames, the model gives {want_frames}')
            failures += 1
            continue
        old = np.fromfile(stem + '.old', dtype=np.uint8).reshape(h, stride)
        new = np.fromfile(stem + '.new', dtype=np.uint8).reshape(h, stride)
        img = old.copy()
        p = [[False] * 8 for _ in range(8)]
        for f in range(1, frames):
            element(p, style, f, frames)
            for y in range(h):
                for x in range(w):
                    if p[y % 8][x % 8]:
                        img[y, 4 * x:4 * x + 4] = new[y, 4 * x:4 * x + 4]
            got = np.fromfile(f'{stem}.f{f}', dtype=np.uint8).reshape(h, stride)
            if not np.array_equal(got[:, :4 * w], img[:, :4 * w]):
                print(f'{text.strip()}: frame {f} differs')
                failures += 1
                break
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
