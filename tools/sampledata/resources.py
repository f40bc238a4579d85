"""The program's built-in resources: splash picture, cursors, shape glyphs, anatomy plates, tree
icons, overview map and the six rich-text pages, written as files under app/resources/."""

import math
import os
import struct

from . import fish, pictures, render, tables, taxonomy, texts

SPLASH_SIZE = (283, 400)
GLYPH_SIZE = (110, 65)
MAP_LINES_SIZE = (32, 209)
PLATE_SIZE = (489, 366)
ICON_SIZE = 16
CURSOR_SIZE = 32

BMP8 = ("-type", "Palette", "-colors", "256", "-compress", "RLE")
BMP24 = ("-type", "TrueColor", "-compress", "None")


# Plain records for pictures that show a shape rather than a species.
def shape_record(body, tail, colours="H", **traits):
    rec = {t: False for t in fish.facts.TRAITS}
    rec.update(ID="shape", S_BSHAPE=str(body), S_TSHAPE=str(tail), S_CBODY=colours, S_CTAIL=colours[0],
               S_DORSTYPE=4)
    rec.update(traits)
    return rec


BODY_GLYPH_TAILS = {1: 5, 2: 3, 3: 6, 4: 8, 5: 1, 6: 7, 7: 7}


def glyphs(out):
    w, h = GLYPH_SIZE
    question = render.text(w / 2, h / 2 + 14, "?", 40, render.FONT_BOLD, "#6a7280", "center")
    render.picture(f"BMP3:{out}/bitmap-600.bmp", w, h, question, background="#d4d0c8", extra=BMP8)
    render.picture(f"BMP3:{out}/bitmap-650.bmp", w, h, question, background="#d4d0c8", extra=BMP8)
    for shape in range(1, 8):
        mvg = fish.draw_fish(shape_record(shape, BODY_GLYPH_TAILS[shape], "H"), 4, 6, w - 8, h - 12)
        render.picture(f"BMP3:{out}/bitmap-{600 + shape}.bmp", w, h, mvg, background="#d4d0c8", extra=BMP8)
    for tail in range(1, 9):
        rec = shape_record(5 if tail == 1 else 2, tail, "H")
        mvg = fish.draw_fish(rec, -70, 4, w + 50, h - 8)  # the tail end of a fish, enlarged
        render.picture(f"BMP3:{out}/bitmap-{650 + tail}.bmp", w, h, mvg, background="#d4d0c8", extra=BMP8)


PLATES = {  # resource: (title, body shape, tail shape, labelled parts)
    700: ("Bony fish: anatomy", 2, 5, (("dorsal fin", 0.55, -0.2), ("caudal fin", 1.12, 0.5), ("anal fin", 0.7, 1.15),
                                       ("pelvic fin", 0.35, 1.15), ("pectoral fin", 0.33, 0.62),
                                       ("gill cover", 0.22, 0.4), ("eye", 0.1, 0.32), ("lateral line", 0.6, 0.38),
                                       ("caudal peduncle", 0.95, 0.5), ("snout", 0.0, 0.45))),
    701: ("Bony fish: dimensions", 2, 5, ()),
    702: ("Shark: anatomy", 5, 1, (("first dorsal fin", 0.45, -0.4), ("caudal fin", 1.15, 0.2), ("gill slits", 0.24, 0.45),
                                   ("pectoral fin", 0.33, 0.9), ("snout", 0.0, 0.5), ("eye", 0.1, 0.32))),
    703: ("Shark: dimensions", 5, 1, ()),
    704: ("Ray: anatomy", 4, 8, (("disc", 0.5, 0.2), ("eye", 0.3, 0.42), ("tail", 1.1, 0.5), ("spiracle", 0.36, 0.6))),
    705: ("Pipefish: anatomy", 6, 6, (("snout", 0.0, 0.3), ("trunk ring", 0.3, 0.0), ("tail ring", 0.75, 0.0),
                                      ("caudal fin", 1.05, 0.5), ("dorsal fin", 0.5, -0.6))),
}


def plates(out):
    w, h = PLATE_SIZE
    for number, (title, body, tail, parts) in PLATES.items():
        rec = shape_record(body, tail, "E", S_LATERAL=body == 2)
        x0, y0, fw, fh = 40, 90, w - 80, 190
        mvg = fish.draw_fish(rec, x0, y0, fw, fh)
        b = fish.Body(body, x0 + fw * 0.04, x0 + fw * 0.04 + fw * 0.78 * 0.92, y0 + fh / 2)
        placed = []
        for name, u, f in parts:
            px, py = b.point(min(u, 1.0), min(max(f, 0), 1))
            px += max(0, u - 1) * fw * 0.8
            py += min(0, f) * b.height + max(0, f - 1) * b.height
            placed.append((py < y0 + fh / 2, px, py, name))
        for above in (True, False):  # labels in a row above and a row below, in the order of their parts
            row = sorted(p for p in placed if p[0] == above)
            for k, (_, px, py, name) in enumerate(row):
                lx = w * (k + 1) / (len(row) + 1)
                ly = 70 if above else h - 50
                mvg += (f"fill none stroke '#8a1a16' stroke-width 1 "
                        f"line {lx:.0f},{ly + (4 if above else -12):.0f} {px:.0f},{py:.0f}\n")
                mvg += render.text(lx, ly, name, 12, render.FONT_BOLD, "#8a1a16", "center")
        if not parts:  # dimensions: standard, fork and total length, body depth
            left, right = b.x0, b.x1 + fw * 0.22
            for k, (name, x1) in enumerate((("standard length", b.x1), ("total length", right))):
                y = h - 70 + 22 * k
                mvg += f"fill none stroke '#8a1a16' stroke-width 1.5 line {left:.0f},{y} {x1:.0f},{y}\n"
                mvg += render.text((left + x1) / 2, y - 4, name, 12, render.FONT_BOLD, "#8a1a16", "center")
            xm = b.x0 + b.length * 0.45
            mvg += f"fill none stroke '#8a1a16' stroke-width 1.5 line {xm:.0f},{b.point(0.45, 0)[1]:.0f} {xm:.0f},{b.point(0.45, 1)[1]:.0f}\n"
            mvg += render.text(xm + 6, b.cy, "body depth", 12, render.FONT_BOLD, "#8a1a16")
        mvg += render.text(w / 2, 30, title, 20, render.FONT_BOLD, align="center")
        mvg += render.text(w - 10, h - 10, "Pelorin Guide sample plate", 10, render.FONT_ITALIC, "#6a7280", "right")
        fmt = BMP24 if number == 704 else BMP8
        render.picture(f"BMP3:{out}/bitmap-{number}.bmp", w, h, mvg, extra=fmt)


def splash(out):
    w, h = SPLASH_SIZE
    rec = shape_record(3, 6, "CD", S_BAR=True)
    mvg = fish.draw_fish(rec, 30, 130, 223, 150)
    mvg += render.text(w / 2, 58, "Pelorin Guide", 30, render.FONT_BOLD, "#ffffff", "center")
    mvg += render.text(w / 2, 84, "Reef fishes of the tropical western Atlantic", 11, render.FONT, "#e0f0ff", "center")
    mvg += render.text(w / 2, 330, "Sample data edition", 14, render.FONT_BOLD, "#ffe9a8", "center")
    mvg += render.text(w / 2, 350, "not a reference to the region's fishes", 10, render.FONT_ITALIC, "#e0f0ff", "center")
    render.picture(f"BMP3:{out}/splash.bmp", w, h, mvg, background="gradient:#2a7fb8-#06223d", extra=BMP24)


ICONS = {  # image index of the tree icon list: (fill, mark)
    0: ("#c8b27a", "folder"), 1: ("#c0392b", "dot"), 2: ("#e0a030", "dot"), 3: ("#2e9e4f", "dot"),
    4: ("#6a7280", "pencil"), 5: ("#3060c0", "film"), 6: ("#2a7fb8", "photo"),
}


def tree_icons(out):
    for index, (colour, mark) in ICONS.items():
        s = ICON_SIZE
        if mark == "folder":
            mvg = fish.poly([(1, 4), (6, 4), (7, 5), (14, 5), (14, 13), (1, 13)], colour, "#5a4a20", 1)
        elif mark == "dot":
            mvg = fish.ellipse(7.5, 7.5, 5.5, 5.5, colour, "#202020", 1)
        elif mark == "pencil":
            mvg = fish.poly([(3, 13), (4, 10), (11, 3), (13, 5), (6, 12)], "#f0c040", "#303030", 1)
        elif mark == "film":
            mvg = f"fill '{colour}' stroke '#101010' stroke-width 1 rectangle 2,3 13,12\n" + \
                  "".join(f"fill '#ffffff' stroke none rectangle {x},4 {x + 1},5 rectangle {x},10 {x + 1},11\n" for x in (3, 7, 11))
        else:
            mvg = f"fill '{colour}' stroke '#101010' stroke-width 1 rectangle 1,3 14,12\n" + \
                  fish.poly([(2, 11), (6, 6), (9, 9), (11, 7), (13, 11)], "#e0d090")
        render.picture(f"BMP3:{out}/treeicon-{index}.bmp", s, s, mvg, background="#ff00ff", extra=BMP24)


def _cursor_bits(kind):
    """32 x 32 two-colour cursor: (AND mask rows, XOR rows) as lists of 32-character strings."""
    grid = [[" "] * CURSOR_SIZE for _ in range(CURSOR_SIZE)]
    def put(x, y, c):
        if 0 <= x < CURSOR_SIZE and 0 <= y < CURSOR_SIZE:
            grid[y][x] = c
    if kind in ("zoom", "zoom2"):
        for y in range(CURSOR_SIZE):
            for x in range(CURSOR_SIZE):
                d = math.hypot(x - 6, y - 6)
                if d <= 6.5:
                    put(x, y, "#" if d > 4.8 else ".")
        for k in range(11, 20):
            for t in (-1, 0, 1):
                put(k + t, k, "#")
        for k in range(3, 10):
            put(k, 6, "#")
            put(6, k, "#")
    else:  # open or closed hand
        closed = kind == "grab"
        palm = (4, 10, 14, 24) if not closed else (4, 12, 14, 24)
        for y in range(palm[1], palm[3]):
            for x in range(palm[0], palm[2]):
                edge = x in (palm[0], palm[2] - 1) or y in (palm[1], palm[3] - 1)
                put(x, y, "#" if edge else ".")
        for fx in (4, 7, 10, 13):
            top = 2 if not closed else 9
            for y in range(top, palm[1] + 1):
                put(fx, y, "#")
                put(fx + 1, y, "." if y not in (top,) else "#")
                put(fx + 2, y, "#")
    return ["".join(r) for r in grid]



def write_cursor(path, kind, hotspot):
    """A Windows cursor file: one 32 x 32 monochrome image with its hot spot."""
    rows = _cursor_bits(kind)
    def packed(pred):
        data = b""
        for row in reversed(rows):  # bottom-up
            bits = "".join("1" if pred(c) else "0" for c in row)
            data += int(bits, 2).to_bytes(4, "big")
        return data
    xor = packed(lambda c: c == ".")      # white where drawn inside, black outline
    andmask = packed(lambda c: c == " ")  # transparent where nothing is drawn
    header = struct.pack("<IiiHHIIiiII", 40, CURSOR_SIZE, CURSOR_SIZE * 2, 1, 1, 0, len(xor) + len(andmask), 0, 0, 2, 0)
    palette = b"\x00\x00\x00\x00\xff\xff\xff\x00"
    image = header + palette + xor + andmask
    entry = struct.pack("<BBBBHHII", CURSOR_SIZE, CURSOR_SIZE, 2, 0, hotspot[0], hotspot[1], len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 2, 1) + entry + image)


QUIZ_SIZE = (320, 240)


def quiz_picture(out):
    """The quiz's instruction picture: an upward grey triangle over the request to set up."""
    w, h = QUIZ_SIZE
    mvg = fish.poly([(w / 2, 30), (w / 2 + 60, 120), (w / 2 - 60, 120)], "#9a9ea6", "#5a5e66", 2)
    mvg += render.text(w / 2, 160, "Choose the quiz options above,", 15, render.FONT_BOLD, align="center")
    mvg += render.text(w / 2, 182, "then click START.", 15, render.FONT_BOLD, align="center")
    render.picture(f"BMP3:{out}/bitmap-893.bmp", w, h, mvg, background="#d4d0c8", extra=BMP8)


# Quiz sounds: a rising three-note chime for a right answer, a low falling buzz for a wrong one.
QUIZ_SOUNDS = {
    894: "0.3*sin(2*PI*t*(523.25+gt(t,0.12)*136.38+gt(t,0.24)*124.37))*exp(-3*t)",
    895: "0.25*sgn(sin(2*PI*t*(180-60*t)))*exp(-4*t)",
}


def quiz_sounds(out):
    for number, expression in QUIZ_SOUNDS.items():
        render.run([render.FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc='{expression}':s=22050:d=0.6", "-ac", "1", "-c:a", "pcm_u8",
                    "-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1",
                    os.path.join(out, f"wave-{number}.wav")])


def quiz_families(out):
    """The quiz's list of families: the common family names that the species table's CFAMILY
    holds, one a line, in the order of the family tree's top-level nodes (alphabetical)."""
    names = sorted({common for _, common, _, _ in taxonomy.FAMILIES.values()})
    with open(os.path.join(out, "quiz-families.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write("".join(name + "\n" for name in names))


CURSORS = {1: ("zoom", (6, 6)), 2: ("zoom2", (6, 6)), 3: ("hand", (8, 8)), 4: ("grab", (8, 8))}


def map_lines(out):
    """The graphic between the overview map and the zoom map: lines that open from the place
    towards the zoom map's dark red frame."""
    w, h = MAP_LINES_SIZE
    mid = h / 2
    mvg = fish.poly([(0, mid - 6), (w - 1, 0), (w - 1, h - 1), (0, mid + 6)], "#f3d6d6")
    mvg += "".join(f"stroke '#cc0000' stroke-width 2 fill none line 0,{y0} {w - 1},{y1}\n"
                   for y0, y1 in ((mid - 6, 1), (mid + 6, h - 2)))
    render.picture(f"BMP3:{out}/map-lines.bmp", w, h, mvg, background="#f0f0f0", extra=BMP8)


# ---- the pictures of the guide's own pages (the sample's own, like the splash picture) ----

THUMB_SIZE = (160, 120)
ARTICLE_SIZE = (110, 86)
KEY_SIZE = (280, 366)
KEY_FISH_SIZE = (100, 68)
COVER_SIZE = (240, 180)
LOGO_SIZE = (120, 60)
TEAM_SIZE = (300, 200)
CASE_SIZE = (214, 160)
# The genera of the two identification keys, and how many species pictures each page shows.
KEY_GENERA = {"triplefins": ("Enneanectes", 5), "acanthemblemaria": ("Acanthemblemaria", 10)}
ARTICLE_SHAPES = ((3, 6, "CD"), (7, 5, "HB"), (1, 8, "RW"), (4, 3, "YB"), (2, 6, "GW"), (5, 1, "KW"),
                  (3, 8, "OB"), (6, 7, "PY"))


def _sea_picture(path, w, h, seed, fish_rec, top="#2a7fb8", bottom="#06223d"):
    import random
    rng = random.Random(seed)
    mvg = "".join(pictures._sea(rng, w, h))
    mvg += fish.draw_fish(fish_rec, w * 0.15, h * 0.2, w * 0.7, h * 0.5)
    render.picture(f"BMP3:{path}", w, h, mvg, background=f"gradient:{top}-{bottom}", extra=BMP24)


def thumb_placeholder(out):
    """What the browser's thumbnails show before a species is chosen: a pale outline of a fish."""
    w, h = THUMB_SIZE
    rec = shape_record(3, 6, "W")
    mvg = "fill-opacity 0.35 " + fish.draw_fish(rec, 30, 18, 100, 62)
    mvg += render.text(w / 2, h - 14, "Choose a species", 12, render.FONT_BOLD, "#d8e6f2", "center")
    render.picture(f"BMP3:{out}/thumb-placeholder.bmp", w, h, mvg, background="gradient:#1c4f75-#0a1c2c", extra=BMP24)


SHOW_PREVIEW_SIZE = (220, 165)


def show_preview(out):
    """What the slide-show page's preview shows until an item is chosen: a pale fish on the
    thumbnails' sea, with a line telling what to do."""
    w, h = SHOW_PREVIEW_SIZE
    rec = shape_record(2, 5, "W")
    mvg = "fill-opacity 0.35 " + fish.draw_fish(rec, 45, 26, 130, 80)
    mvg += render.text(w / 2, h - 16, "Choose an item to preview", 12, render.FONT_BOLD, "#d8e6f2", "center")
    render.picture(f"BMP3:{out}/show-preview.bmp", w, h, mvg, background="gradient:#1c4f75-#0a1c2c", extra=BMP24)


def article_pictures(out):
    w, h = ARTICLE_SIZE
    for number, (body, tail, colours) in enumerate(ARTICLE_SHAPES, start=1):
        _sea_picture(f"{out}/article-{number}.bmp", w, h, f"article-{number}", shape_record(body, tail, colours))


def key_pictures(out, recs):
    """Each key's page: the key itself (couplets leading to the species) and a picture of each
    species of its genus."""
    w, h = KEY_SIZE
    for name, (genus, count) in KEY_GENERA.items():
        members = [r for r in recs if r["SNAME"].startswith(genus + " ")][:count]
        if len(members) < count:
            raise RuntimeError(f"the {genus} key needs {count} species, the tables hold {len(members)}")
        mvg = render.text(w / 2, 26, f"Key to {genus}", 16, render.FONT_BOLD, "#8a1a16", "center")
        mvg += render.text(w / 2, 44, "sample key", 10, render.FONT_ITALIC, "#6a7280", "center")
        step = (h - 70) / count
        for i, rec in enumerate(members):
            y = 60 + i * step
            mvg += f"fill none stroke '#1d2a3a' stroke-width 1 rectangle 10,{y:.0f} {w - 10},{y + step - 6:.0f}\n"
            mvg += render.text(16, y + (step - 6) * 0.45, f"{i + 1}a  " + (rec["SIZE"] or "size not given"), 9)
            mvg += render.text(16, y + (step - 6) * 0.9, f"     go to {i + 2}" if i + 1 < count else "     end of key",
                               9, render.FONT_ITALIC)
            mvg += fish.draw_fish(rec, w - 90, y + 4, 72, step - 14)
        render.picture(f"BMP3:{out}/key-{name}.bmp", w, h, mvg, background="#fbf8ef", extra=BMP8)
        fw, fh = KEY_FISH_SIZE
        for i, rec in enumerate(members, start=1):
            render.picture(f"BMP3:{out}/key-{name}-{i}.bmp", fw, fh, fish.draw_fish(rec, 6, 6, fw - 12, fh - 12),
                           background=render.PAPER, extra=BMP8)


def about_pictures(out):
    """The about pages' cover photograph, logo and group photograph."""
    w, h = COVER_SIZE
    _sea_picture(f"{out}/about-cover.bmp", w, h, "cover", shape_record(3, 6, "CD", S_BAR=True))
    w, h = LOGO_SIZE
    mvg = fish.ellipse(30, 30, 24, 24, "#2a7fb8", "#0a1c2c", 2)
    mvg += fish.draw_fish(shape_record(3, 6, "Y"), 12, 20, 36, 20)
    mvg += render.text(58, 36, "PELORIN", 14, render.FONT_BOLD, "#0a1c2c")
    render.picture(f"BMP3:{out}/about-logo.bmp", w, h, mvg, background="#ffffff", extra=BMP8)
    w, h = TEAM_SIZE
    mvg = fish.poly([(0, h * 0.7), (w, h * 0.6), (w, h), (0, h)], "#d8c99a")
    for i, suit in enumerate(("#1d2a3a", "#3060c0", "#c0392b", "#2e9e4f", "#6a4a8a")):
        x = 40 + i * 55
        mvg += fish.poly([(x - 18, h - 20), (x - 14, h * 0.45), (x + 14, h * 0.45), (x + 18, h - 20)], suit)
        mvg += fish.ellipse(x, h * 0.45 - 16, 14, 16, "#e8c4a0", "#00000040", 1)
        mvg += fish.ellipse(x, h * 0.45 - 18, 12, 6, "#a0d8f0", "#1d2a3a", 1.5, 0.8)
    render.picture(f"BMP3:{out}/about-team.bmp", w, h, mvg, background="gradient:#7fc4e8-#2a7fb8", extra=BMP24)


def case_pictures(out):
    """The case study's two pictures of the mystery eel."""
    w, h = CASE_SIZE
    _sea_picture(f"{out}/case-1.bmp", w, h, "case-1", shape_record(6, 7, "K"))
    _sea_picture(f"{out}/case-2.bmp", w, h, "case-2", shape_record(6, 7, "K", S_SPOT=True), "#3a6f8f", "#10283a")


def page_pictures(out):
    recs = fish.facts.build(tables.species())
    thumb_placeholder(out)
    show_preview(out)
    article_pictures(out)
    key_pictures(out, recs)
    about_pictures(out)
    case_pictures(out)


def write_all(out):
    os.makedirs(out, exist_ok=True)
    for number, (kind, hot) in CURSORS.items():
        write_cursor(os.path.join(out, f"cursor-{number}.cur"), kind, hot)
    for number, data in texts.builtin_documents().items():
        with open(os.path.join(out, f"rcdata-{number}.rtf"), "wb") as f:
            f.write(data)
    glyphs(out)
    plates(out)
    quiz_picture(out)
    quiz_sounds(out)
    quiz_families(out)
    splash(out)
    tree_icons(out)
    pictures.overview_map(f"BMP3:{out}/overview-map.bmp", tables.places(), BMP8)
    map_lines(out)
    contributors(out)
    page_pictures(out)


def contributors(out):
    """The about page's list of photo contributors, one name a line, as the credits spell them."""
    with open(os.path.join(out, "contributors.txt"), "wb") as f:
        f.write("".join(name + "\r\n" for name in texts.CONTRIBUTORS).encode("cp1252"))
