"""Draws a fish as ImageMagick drawing commands (MVG) from a species' coded body shape, tail
shape, colours and markings.

Every marking is laid out in body coordinates (u along the body from snout to tail root, f across
it from back to belly), so that it stays inside the outline without clipping.
"""

import math
import random

from . import facts

OUTLINE = "#1d2a3a"
STEPS = 28  # points per side of the outline


def rgb(letter):
    r, g, b = facts.COLOURS.get(letter, facts.COLOURS["H"])[1]
    return f"#{r:02x}{g:02x}{b:02x}"


def shade(colour, factor):
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    mix = (lambda c: max(0, min(255, round(c * factor)))) if factor < 1 else \
          (lambda c: max(0, min(255, round(c + (255 - c) * (factor - 1)))))
    return f"#{mix(r):02x}{mix(g):02x}{mix(b):02x}"


class Body:
    """The outline of one body shape, placed in a box: snout at x0, tail root at x1."""

    PROFILES = {  # body shape -> (height / length, snout power, tail power, waist, wave)
        1: (0.20, 0.55, 0.9, 0.28, 0.0),
        2: (0.36, 0.5, 0.9, 0.25, 0.0),
        3: (0.66, 0.45, 0.8, 0.22, 0.0),
        4: (0.95, 0.9, 0.75, 0.02, 0.0),
        5: (0.24, 0.8, 1.0, 0.22, 0.0),
        6: (0.075, 0.35, 0.4, 0.6, 0.08),
        7: (0.52, 0.25, 0.45, 0.35, 0.0),
    }

    def __init__(self, shape, x0, x1, cy):
        self.shape, self.x0, self.x1, self.cy = shape, x0, x1, cy
        self.length = x1 - x0
        ratio, self.ps, self.pt, self.waist, self.wave = self.PROFILES[shape]
        self.height = ratio * self.length
        us = [i / STEPS for i in range(STEPS + 1)]
        peak = max(self._raw(u) for u in us) or 1
        self._norm = peak

    def _raw(self, u):
        return (u ** self.ps) * ((1 - u) ** self.pt)

    def half(self, u):
        """Half the body height at u."""
        p = self._raw(u) / self._norm
        if u > 0.5:
            p = max(p, self.waist * (u - 0.5) * 2 + self.waist * 0.6 * (1 - (u - 0.5) * 2))
        if self.shape == 7:
            p = min(1.0, p * 1.25)
        return self.height / 2 * p

    def mid(self, u):
        return self.cy + self.wave * self.length * math.sin(u * math.pi * 3)

    def point(self, u, f):
        """Body coordinates to picture coordinates: f 0 is the back, 1 the belly."""
        h = self.half(u)
        belly = 1.08 if self.shape in (2, 3, 7) else 1.0
        top, bottom = self.mid(u) - h, self.mid(u) + h * belly
        return self.x0 + u * self.length, top + f * (bottom - top)

    def outline(self):
        top = [self.point(i / STEPS, 0) for i in range(STEPS + 1)]
        bottom = [self.point(i / STEPS, 1) for i in reversed(range(STEPS + 1))]
        return top + bottom

    def region(self, u0, u1, f0, f1, steps=8):
        pts = [self.point(u0 + (u1 - u0) * i / steps, f0) for i in range(steps + 1)]
        pts += [self.point(u1 - (u1 - u0) * i / steps, f1) for i in range(steps + 1)]
        return pts


def poly(points, fill, stroke="none", width=0.0, opacity=1.0):
    pts = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
    op = f" fill-opacity {opacity:.2f}"  # always: the setting outlives the primitive
    return f"fill '{fill}'{op} stroke '{stroke}' stroke-width {width:.1f} polygon {pts}\n"


def ellipse(cx, cy, rx, ry, fill, stroke="none", width=0.0, opacity=1.0):
    op = f" fill-opacity {opacity:.2f}"
    return (f"fill '{fill}'{op} stroke '{stroke}' stroke-width {width:.1f} "
            f"ellipse {cx:.1f},{cy:.1f} {rx:.1f},{ry:.1f} 0,360\n")


def tail_points(kind, x, cy, half, size):
    """The tail fin joined to the tail root at x (half the root's height given)."""
    s, h = size, max(half, size * 0.12)
    if kind == 1:   # asymmetric: long upper lobe
        return [(x, cy - h), (x + s * 0.9, cy - s * 0.85), (x + s * 0.55, cy - s * 0.1),
                (x + s * 0.45, cy + s * 0.35), (x, cy + h)]
    if kind == 2:   # lunate
        return [(x, cy - h), (x + s * 0.7, cy - s * 0.75), (x + s * 0.45, cy - s * 0.2),
                (x + s * 0.32, cy), (x + s * 0.45, cy + s * 0.2), (x + s * 0.7, cy + s * 0.75), (x, cy + h)]
    if kind == 3:   # emarginate
        return [(x, cy - h), (x + s * 0.6, cy - s * 0.55), (x + s * 0.5, cy), (x + s * 0.6, cy + s * 0.55), (x, cy + h)]
    if kind == 4:   # double emarginate
        return [(x, cy - h), (x + s * 0.6, cy - s * 0.55), (x + s * 0.48, cy - s * 0.22), (x + s * 0.6, cy),
                (x + s * 0.48, cy + s * 0.22), (x + s * 0.6, cy + s * 0.55), (x, cy + h)]
    if kind == 5:   # forked
        return [(x, cy - h), (x + s * 0.75, cy - s * 0.7), (x + s * 0.25, cy), (x + s * 0.75, cy + s * 0.7), (x, cy + h)]
    if kind == 6:   # truncate
        return [(x, cy - h), (x + s * 0.55, cy - s * 0.5), (x + s * 0.55, cy + s * 0.5), (x, cy + h)]
    if kind == 7:   # rounded
        pts = [(x, cy - h)]
        for i in range(11):
            a = -math.pi / 2 + math.pi * i / 10
            pts.append((x + s * 0.2 + s * 0.38 * math.cos(a), cy + s * 0.48 * math.sin(a)))
        return pts + [(x, cy + h)]
    # lanceolate
    return [(x, cy - h), (x + s * 0.35, cy - s * 0.25), (x + s * 0.8, cy), (x + s * 0.35, cy + s * 0.25), (x, cy + h)]


def draw_fish(rec, x0, y0, width, height, flip=False, seed_extra=""):
    """MVG commands drawing the species' fish into the box (x0, y0, width, height)."""
    rng = random.Random("pelorin-fish-" + rec["ID"] + seed_extra)
    shape = int(rec["S_BSHAPE"][0])
    tail_kind = int(rec["S_TSHAPE"][0])
    body_colours = [rgb(c) for c in rec["S_CBODY"]] or [rgb("H")]
    tail_colour = rgb(rec["S_CTAIL"][0]) if rec["S_CTAIL"] else body_colours[0]
    base = body_colours[0]
    accent = body_colours[1] if len(body_colours) > 1 else shade(base, 0.55)
    clear = rec["S_CBODY"].startswith("Z")
    opacity = 0.55 if clear else 1.0

    tail_share = 0.22 if shape not in (4, 6) else 0.12
    length = width * (1 - tail_share) * 0.92
    bx0 = x0 + width * 0.04
    bx1 = bx0 + length
    cy = y0 + height / 2
    # Shapes taller than the box are scaled down to fit.
    ratio = Body.PROFILES[shape][0]
    room = {4: 0.92, 6: 0.5}.get(shape, 0.56)
    if ratio * length > height * room:
        length = height * room / ratio
        bx1 = bx0 + length
        bx0 = x0 + (width - length * (1 + tail_share)) / 2
        bx1 = bx0 + length
    body = Body(shape, bx0, bx1, cy)
    out = []
    if flip:
        out.append(f"affine -1,0,0,1,{2 * x0 + width:.1f},0\n")

    tail_size = min(height * 0.8, length * {4: 0.2, 6: 0.09}.get(shape, 0.35))
    fin = shade(tail_colour, 0.85)
    # Fins behind the body: dorsal, anal, tail.
    if shape == 4:  # ray: long whip tail and small pelvic lobes
        out.append(f"stroke '{OUTLINE}' stroke-width 2.2 fill none line {bx1 - 2:.1f},{cy:.1f} {x0 + width * 0.99:.1f},{cy + 2:.1f}\n")
    else:
        root_u = 1.0
        out.append(poly(tail_points(tail_kind, bx1 - 1, body.mid(root_u), body.half(0.98), tail_size),
                        fin, OUTLINE, 1.2, opacity))
        if shape in (1, 2, 3, 5, 7):
            d0, d1 = (0.38, 0.78) if shape != 5 else (0.38, 0.52)
            rise = body.height * (0.6 if shape == 5 else 0.35 if rec["S_DORSTYPE"] == 1 else 0.22)
            top = [body.point(d0 + (d1 - d0) * i / 6, 0) for i in range(7)]
            tips = [(x + 2, y - rise * math.sin(math.pi * (i / 6) ** 0.7)) for i, (x, y) in enumerate(top)]
            out.append(poly(top + list(reversed(tips)), fin, OUTLINE, 1.0, opacity))
            a0, a1 = 0.6, 0.8
            bot = [body.point(a0 + (a1 - a0) * i / 4, 1) for i in range(5)]
            drops = [(x + 2, y + body.height * 0.16 * math.sin(math.pi * i / 4)) for i, (x, y) in enumerate(bot)]
            out.append(poly(bot + list(reversed(drops)), fin, OUTLINE, 1.0, opacity))
        if shape == 6:  # eels: one long fin along the back and belly
            top = [body.point(0.3 + 0.7 * i / 12, 0) for i in range(13)]
            out.append(poly(top + [(x, y - 3) for x, y in reversed(top)], fin, OUTLINE, 0.8, opacity))

    # Body with a lighter belly.
    out.append(poly(body.outline(), base, OUTLINE, 1.6, opacity))
    out.append(poly(body.region(0.05, 0.95, 0.62, 1.0), shade(base, 1.35), "none", 0, 0.55 * opacity))

    # Markings.
    if rec["S_STRIPE"]:
        for f in (0.3, 0.55):
            out.append(poly(body.region(0.12, 0.97, f, f + 0.07), accent, "none", 0, opacity))
    if rec["S_BAR"]:
        for u in (0.3, 0.5, 0.7):
            out.append(poly(body.region(u, u + 0.06, 0.02, 0.98, 4), accent, "none", 0, 0.9 * opacity))
    if rec["S_BAND"]:
        pts = [body.point(0.25 + 0.25 * i / 6, i / 6) for i in range(7)]
        pts += [body.point(0.33 + 0.25 * (6 - i) / 6, (6 - i) / 6) for i in range(7)]
        out.append(poly(pts, accent, "none", 0, 0.9 * opacity))
    if rec["S_SADDLE"]:
        for u in (0.35, 0.6):
            out.append(poly(body.region(u, u + 0.08, 0.0, 0.3, 4), shade(base, 0.4), "none", 0, opacity))
    if rec["S_PATCH"]:
        x, y = body.point(0.45, 0.45)
        out.append(ellipse(x, y, body.length * 0.08, body.height * 0.16, accent, opacity=0.85 * opacity))
    if rec["S_SPOT"]:
        r = max(1.2, body.height * 0.045)
        for _ in range(14 if shape != 6 else 10):
            x, y = body.point(rng.uniform(0.2, 0.92), rng.uniform(0.18, 0.82))
            out.append(ellipse(x, y, r, r, accent if accent != base else shade(base, 0.5), opacity=opacity))
    if rec["S_OCELLUS"]:
        x, y = body.point(0.72, 0.35)
        r = max(2.5, body.height * 0.1)
        out.append(ellipse(x, y, r * 1.45, r * 1.45, "#f4f1e8", opacity=opacity))
        out.append(ellipse(x, y, r, r, "#20242c", opacity=opacity))
    if rec["S_LATERAL"]:
        pts = [body.point(0.2 + 0.78 * i / 10, 0.38) for i in range(11)]
        out.append("fill none stroke '%s' stroke-width 1 polyline %s\n"
                   % (shade(base, 0.5), " ".join(f"{x:.1f},{y:.1f}" for x, y in pts)))

    # Pectoral fin, gill line, eye, mouth.
    if shape not in (4, 6):
        gx, gy = body.point(0.24, 0.2)
        gx2, gy2 = body.point(0.25, 0.85)
        out.append(f"fill none stroke '{shade(base, 0.45)}' stroke-width 1.2 line {gx:.1f},{gy:.1f} {gx2:.1f},{gy2:.1f}\n")
        px, py = body.point(0.3, 0.6)
        plen = body.length * (0.16 if not rec["S_WINGS"] else 0.34)
        out.append(poly([(px, py), (px + plen, py - body.height * 0.05), (px + plen * 0.8, py + body.height * 0.14)],
                        shade(fin, 1.1), OUTLINE, 0.8, 0.9 * opacity))
    ex, ey = body.point(0.1 if shape != 4 else 0.3, 0.32 if shape != 4 else 0.35)
    er = max(1.6, min(body.height, body.length * 0.5) * (0.09 if rec["S_EYE"] else 0.065))
    if shape == 4:
        for dy in (-1, 1):
            out.append(ellipse(ex, body.cy + dy * body.height * 0.12, er, er, "#f4f1e8", OUTLINE, 0.8))
            out.append(ellipse(ex, body.cy + dy * body.height * 0.12, er * 0.5, er * 0.5, "#101418"))
    else:
        out.append(ellipse(ex, ey, er, er, "#f4f1e8", OUTLINE, 0.8))
        out.append(ellipse(ex + er * 0.2, ey, er * 0.55, er * 0.55, "#101418"))
        mx, my = body.point(0.012, 0.62)
        out.append(f"fill none stroke '{OUTLINE}' stroke-width 1.2 line {mx:.1f},{my:.1f} {mx + body.length * 0.05:.1f},{my + 1:.1f}\n")
    if rec["S_BARBEL"]:
        mx, my = body.point(0.03, 0.8)
        out.append(f"fill none stroke '{OUTLINE}' stroke-width 1 line {mx:.1f},{my:.1f} {mx + 3:.1f},{my + body.height * 0.3:.1f}\n")
    if flip:
        return "push graphic-context\n" + "".join(out) + "pop graphic-context\n"
    return "".join(out)
