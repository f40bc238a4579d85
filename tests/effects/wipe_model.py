#!/usr/bin/python3
"""Reference model of the wipe frames, written from the wipe's rules alone, for WipeModelTest.

Usage: wipe_model.py CASES_FILE
Each line: direction reversed band width height frames stem
  direction  ordinal 1 to 10 (right, left, down, up, down-right, down-left, up-right, up-left, in, out)
Files: stem.old, stem.new (32-bit pixels, rows top-down); per drawn frame f: stem.b<f> (the frame
bitmap, only with a band) and stem.s<f> (the surface after the flush); stem.dirty: one line
"f L T R B" per frame with the dirty rectangle before the flush.
The frames are drawn one by one (frame f after frame f - 1) with the generator as the wipe
leaves it.  Exits 1 and names the first difference.
"""
import sys
import numpy as np

RIGHT, LEFT, DOWN, UP, DOWN_RIGHT, DOWN_LEFT, UP_RIGHT, UP_LEFT, IN, OUT = range(1, 11)
MIRROR = {RIGHT: LEFT, LEFT: RIGHT, DOWN: UP, UP: DOWN, DOWN_RIGHT: UP_LEFT, UP_LEFT: DOWN_RIGHT,
          DOWN_LEFT: UP_RIGHT, UP_RIGHT: DOWN_LEFT, IN: OUT, OUT: IN}
SHIMMER = 75


class Gen:
    def __init__(self, seed):
        self.seed = seed & 0xFFFFFFFF

    def random(self, n):
        self.seed = (self.seed * 134775813 + 1) & 0xFFFFFFFF
        return (self.seed * n) >> 32


def empty(r):
    return r[2] <= r[0] or r[3] <= r[1]


def union(a, b):
    if empty(a):
        return b
    if empty(b):
        return a
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def paint(dst, rect, src_img):
    """Copies rect of src_img onto dst at the same place, clipped to the image."""
    h, w = dst.shape
    l, t, r, b = max(rect[0], 0), max(rect[1], 0), min(rect[2], w), min(rect[3], h)
    if r > l and b > t:
        dst[t:b, l:r] = src_img[t:b, l:r]


def run_case(direction, reversed_, band, w, h, old, new):
    d = MIRROR[direction] if reversed_ else direction
    straight = d in (RIGHT, LEFT, DOWN, UP)
    B = max(band, 0) if straight else 0
    horizontal = d in (RIGHT, LEFT)
    gen = Gen(1642000)
    mask = None
    surface = old.copy()
    bitmap = None
    if B:
        mw, mh = (B, h + SHIMMER) if horizontal else (w + SHIMMER, B)
        mask = np.zeros((mh, mw), dtype=bool)  # True: black, the new look
        for i in range(B):
            if d in (RIGHT, DOWN):
                dens = 100 - (i * 100 // B)
            else:
                dens = i * 100 // B or 1
            if horizontal:
                for y in range(mh):
                    mask[y, i] = dens >= gen.random(100)
            else:
                for x in range(mw):
                    mask[i, x] = dens >= gen.random(100)
        bitmap = old.copy()
    m = max(w, h)
    if d == RIGHT:
        T, wr, br = B + w, [1 - B, 0, -B, h], [1 - B, 0, 1, h]
    elif d == LEFT:
        T, wr, br = B + w, [B + w, 0, B + w, h], [w - 1, 0, B + w - 1, h]
    elif d == DOWN:
        T, wr, br = B + h, [0, -B, w, -B], [0, 1 - B, w, 1]
    elif d == UP:
        T, wr, br = B + h, [0, B + h, w, B + h], [0, h - 1, w, B + h - 1]
    elif d == DOWN_RIGHT:
        T, wr = w + h, [0, 0, 0, 0]
    elif d == DOWN_LEFT:
        T, wr = m, [w, 0, w, 0]
    elif d == UP_RIGHT:
        T, wr = m, [0, h, 0, h]
    elif d == UP_LEFT:
        T, wr = m, [w, h, w, h]
    elif d == IN:
        T, wr = m // 2, [0, 0, w, h]
    else:
        T, wr = m // 2, [w // 2, h // 2, w // 2, h // 2]
    frames = []
    for f in range(1, T):
        dirty = (0, 0, 0, 0)
        target = bitmap if bitmap is not None else surface
        if straight:
            ox = oy = 0
            if d == RIGHT:
                wr[0] = wr[2]; wr[2] += 1; br[0] = wr[2] + 1; br[2] = br[0] + B
            elif d == LEFT:
                wr[2] = wr[0]; wr[0] -= 1; br[2] = wr[0] - 1; br[0] = br[2] - B
            elif d == DOWN:
                wr[1] = wr[3]; wr[3] += 1; br[1] = wr[3] + 1; br[3] = br[1] + B
            else:
                wr[3] = wr[1]; wr[1] -= 1; br[3] = wr[1] - 1; br[1] = br[3] - B
            if B:
                off = gen.random(SHIMMER)
                if horizontal:
                    oy = off
                else:
                    ox = off
                for y in range(max(br[1], 0), min(br[3], h)):
                    for x in range(max(br[0], 0), min(br[2], w)):
                        black = mask[oy + y - br[1], ox + x - br[0]]
                        bitmap[y, x] = new[y, x] if black else old[y, x]
                dirty = union(dirty, tuple(br))
                paint(bitmap, (wr[0], wr[1], wr[2] + 1, wr[3] + 1), new)
                dirty = union(dirty, tuple(wr))
            else:
                paint(surface, tuple(wr), new)
        else:
            X = round(w / T * f) & 0xFFFF
            Y = round(h / T * f) & 0xFFFF
            L, Tp, R, Bm = wr
            if d == DOWN_RIGHT:
                x, y = X, Y
                paint(target, (0, Bm, x, y), new); paint(target, (R, 0, x, Bm), new); wr = [L, Tp, x, y]
            elif d == DOWN_LEFT:
                x, y = w - X, Y
                paint(target, (x, Bm, w, y), new); paint(target, (x, 0, L, Bm), new); wr = [x, Tp, R, y]
            elif d == UP_RIGHT:
                x, y = X, h - Y
                paint(target, (0, y, x, Tp), new); paint(target, (R, Tp, x, h), new); wr = [L, y, x, Bm]
            elif d == UP_LEFT:
                x, y = w - X, h - Y
                paint(target, (x, y, w, Tp), new); paint(target, (x, Tp, L, h), new); wr = [x, y, R, Bm]
            elif d == IN:
                dx, dy = X // 2, Y // 2
                paint(target, (L, Tp, R, dy), new); paint(target, (L, dy, dx, h - dy), new)
                paint(target, (w - dx, dy, R, h - dy), new); paint(target, (L, h - dy, R, Bm), new)
                wr = [dx, dy, w - dx, h - dy]
            else:
                dx, dy = (w - X) // 2, (h - Y) // 2
                paint(target, (dx, dy, w - dx, Tp), new); paint(target, (dx, Tp, L, h - dy), new)
                paint(target, (R, Tp, w - dx, Bm), new); paint(target, (dx, Bm, w - dx, h - dy), new)
                wr = [dx, dy, w - dx, h - dy]
        snap = bitmap.copy() if bitmap is not None else None
        if bitmap is not None:
            paint(surface, dirty if not empty(dirty) else (0, 0, w, h), bitmap)
        frames.append((snap, dirty, surface.copy()))
    return T, frames


def main():
    failures = 0
    for text in open(sys.argv[1]):
        if not text.strip():
            continue
        direction, rev, band, w, h, total, stem = text.split()
        direction, rev, band, w, h, total = int(direction), int(rev), int(band), int(w), int(h), int(total)
        old = np.fromfile(stem + '.old', dtype='<u4').reshape(h, w)
        new = np.fromfile(stem + '.new', dtype='<u4').reshape(h, w)
        T, frames = run_case(direction, rev, band, w, h, old, new)
        if T != total:
            print(f'{text.strip()}: {total} frames, the model gives {T}')
            failures += 1
            continue
        dirty = {}
        for line in open(stem + '.dirty'):
            f, l, t, r, b = map(int, line.split())
            dirty[f] = (l, t, r, b)
        for f, (bm, dr, sf) in enumerate(frames, 1):
            problem = None
            if bm is not None:
                got = np.fromfile(f'{stem}.b{f}', dtype='<u4').reshape(h, w)
                if not np.array_equal(got, bm):
                    y, x = map(int, np.argwhere(got != bm)[0])
                    problem = f'bitmap differs at ({x}, {y})'
            if problem is None and (dirty[f] != dr and not (empty(dirty[f]) and empty(dr))):
                problem = f'dirty rectangle {dirty[f]}, the model gives {dr}'
            if problem is None:
                got = np.fromfile(f'{stem}.s{f}', dtype='<u4').reshape(h, w)
                if not np.array_equal(got, sf):
                    y, x = map(int, np.argwhere(got != sf)[0])
                    problem = f'surface differs at ({x}, {y})'
            if problem:
                print(f'{text.strip()}: frame {f}: {problem}')
                failures += 1
                break
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
