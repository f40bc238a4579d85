"""Reference placement of a picture in the image control, evaluated with numpy's 80-bit
long double, for the differential test.  Reads lines "w h cw ch stretch proportional center"
and writes "left top right bottom" for each."""
import sys

import numpy as np


def trunc_div2(v):
    # Integer division by two, truncating toward zero.
    return -((-v) // 2) if v < 0 else v // 2


def dest_rect(w, h, cw, ch, stretch, proportional, center):
    if stretch or (proportional and (w > cw or h > ch)):
        if proportional and w > 0 and h > 0:
            aspect = np.longdouble(np.float64(w) / np.float64(h))
            if w > h:
                w = cw
                h = int(np.trunc(np.longdouble(cw) / aspect))
                if h > ch:
                    h = ch
                    w = int(np.trunc(np.longdouble(ch) * aspect))
            else:
                h = ch
                w = int(np.trunc(np.longdouble(ch) * aspect))
                if w > cw:
                    w = cw
                    h = int(np.trunc(np.longdouble(cw) / aspect))
        else:
            w, h = cw, ch
    left, top = 0, 0
    if center:
        left, top = trunc_div2(cw - w), trunc_div2(ch - h)
    return left, top, left + w, top + h


def main():
    if np.finfo(np.longdouble).nmant != 63:
        sys.exit("numpy's long double is not the 80-bit extended type here")
    with open(sys.argv[1]) as src, open(sys.argv[2], "w") as out:
        for line in src:
            args = [int(v) for v in line.split()]
            out.write("%d %d %d %d\n" % dest_rect(*args))


main()
