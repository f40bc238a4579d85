"""The pictures of the sample data: species and family sketches, photos with their credit
comments, glossary diagrams and the zoom maps."""

import math
import os
import random

from . import fish, glossary, render

SKETCH_SIZE = (220, 138)
PHOTO_SIZE = (320, 240)
GLOSSARY_SIZE = (400, 300)
MAP_SIZE = (280, 210)
JPEG_QUALITY = "78"
JPEG_SOI = b"\xff\xd8"
JPEG_COM = b"\xff\xfe"
CREDIT_MARKER = b"@CREDIT"


def sketch_mvg(rec, family=False):
    """The drawing of a species or family sketch: the fish alone, without any name, as the quiz
    shows sketches as questions whose answer is the name."""
    w, h = SKETCH_SIZE
    mvg = fish.draw_fish(rec, 12, 10, w - 24, h - 20, seed_extra="-family" if family else "")
    mvg += f"fill none stroke '#c9c2ae' stroke-width 1 rectangle 2,2 {w - 3},{h - 3}\n"
    return mvg


def sketch_is_nameless(rec, family=False):
    """True when the sketch of rec writes no text and does not change with the names."""
    renamed = dict(rec, CNAME="Renamed fish", SNAME="Nomen mutatum", CFAMILY="Renamed family",
                   FAMILY="Mutatidae", BNAME="Renamed fish")
    mvg = sketch_mvg(rec, family)
    return " text " not in mvg and not mvg.startswith("text ") and mvg == sketch_mvg(renamed, family)


def sketch(path, rec, family=False):
    if not sketch_is_nameless(rec, family):
        raise RuntimeError(f"the sketch of {rec['ID']} would carry a name")
    w, h = SKETCH_SIZE
    render.picture(path, w, h, sketch_mvg(rec, family), extra=("-colors", "16"))


def _sea(rng, w, h):
    """Light rays, a sandy floor and a few coral heads."""
    out = []
    for _ in range(4):
        x = rng.uniform(0, w)
        out.append(fish.poly([(x, 0), (x + 18, 0), (x + rng.uniform(40, 90), h), (x + rng.uniform(0, 30), h)],
                             "#ffffff", opacity=0.07))
    out.append(fish.ellipse(w / 2, h + 30, w * 0.9, 62, "#d8c99a"))
    for _ in range(rng.randint(2, 4)):
        x = rng.uniform(10, w - 10)
        colour = rng.choice(("#c8705a", "#9a6fb0", "#d9a441", "#6f9f6a", "#b85c7a"))
        for k in range(rng.randint(3, 5)):
            out.append(fish.ellipse(x + rng.uniform(-16, 16), h - rng.uniform(8, 34), rng.uniform(6, 14),
                                    rng.uniform(8, 18), colour, "#00000030", 0.5, 0.9))
    for _ in range(6):
        r = rng.uniform(1.5, 3.5)
        out.append(fish.ellipse(rng.uniform(0, w), rng.uniform(0, h * 0.7), r, r, "none", "#ffffff", 0.8, 0.6))
    return "".join(out)


def with_comment(jpeg, comment):
    """Inserts a comment segment holding comment right after the start-of-image marker."""
    if not jpeg.startswith(JPEG_SOI):
        raise ValueError("not a JPEG file")
    length = len(comment) + 2  # the segment length counts its own two bytes
    return JPEG_SOI + JPEG_COM + length.to_bytes(2, "big") + comment + jpeg[2:]


def credit_comment(records):
    """The credit comment: the marker, one separator, then "@credit@site@reference@notes" per
    record, ended by a zero byte so that a reader that runs two bytes long stops in time."""
    body = "".join("@" + "@".join(r) for r in records)
    return CREDIT_MARKER + b" " + body.encode("cp1252") + b"\x00"


def photo(path, rec, number, credit_records, workdir):
    w, h = PHOTO_SIZE
    rng = random.Random(f"pelorin-photo-{rec['ID']}-{number}")
    scale = rng.uniform(0.62, 0.85)
    fw, fh = w * scale, h * scale * 0.8
    x0 = rng.uniform(4, w - fw - 4)
    y0 = rng.uniform(6, h - fh - 40)
    mvg = _sea(rng, w, h) + fish.draw_fish(rec, x0, y0, fw, fh, flip=number % 2 == 0, seed_extra=str(number))
    top, bottom = rng.choice((("#5fb4e0", "#0d3f6e"), ("#4fa6c8", "#0b4a5e"), ("#6cc0e8", "#174a8a")))
    tmp = os.path.join(workdir, os.path.basename(path))

    def add_credit():
        with open(tmp, "rb") as f:
            data = f.read()
        os.remove(tmp)
        with open(path, "wb") as f:
            f.write(with_comment(data, credit_comment(credit_records)))

    render.picture(tmp, w, h, mvg, background=f"gradient:{top}-{bottom}",
                   extra=("-strip", "-quality", JPEG_QUALITY, "-sampling-factor", "2x2"), then=add_credit)


def glossary_diagram(path, code, term, plate_rec):
    w, h = GLOSSARY_SIZE
    mvg = fish.draw_fish(plate_rec, 40, 60, 320, 180)
    if term is None:
        mvg += render.text(w / 2, 40, "No diagram for this term", 18, render.FONT_BOLD, align="center")
        mvg += render.text(w / 2, h - 24, "See the definition below.", 13, render.FONT_ITALIC, align="center")
    else:
        x, y = glossary.point_for(term)
        lx, ly = (x, 36) if y > 120 else (x, h - 40)
        lx = min(max(lx, 80), w - 80)
        mvg += f"fill none stroke '#b0231f' stroke-width 2 line {lx:.0f},{ly + (8 if ly < 100 else -18):.0f} {x},{y}\n"
        mvg += fish.ellipse(x, y, 6, 6, "none", "#b0231f", 2.5)
        mvg += render.text(lx, ly, term, 18, render.FONT_BOLD, "#8a1a16", align="center")
    mvg += render.text(w - 8, h - 8, f"Glossary {code} - sample diagram", 10, render.FONT_ITALIC, "#6a7280", "right")
    render.picture(path, w, h, mvg, extra=("-colors", "16"))


# Coastlines as (longitude, latitude) rings, drawn on a plate carree projection fitted to the
# overview map's place positions.
COASTS = {
    "mainland": [(-100, 40), (-75, 40), (-75.5, 35.5), (-76.5, 34.7), (-79, 33.5), (-81, 31.9), (-81.4, 30.4),
                 (-80.6, 28.5), (-80.1, 25.8), (-80.9, 25.2), (-81.8, 26), (-82.7, 27.7), (-83, 29), (-84, 30),
                 (-85.3, 29.7), (-88, 30.4), (-89.2, 29), (-90, 29.1), (-94.5, 29.5), (-97.4, 27.8), (-97.2, 25.9),
                 (-97.7, 22), (-96, 19), (-94.5, 18.2), (-92, 18.6), (-90.4, 19.8), (-90.3, 21), (-88, 21.5),
                 (-87.2, 21.4), (-88.1, 20.2), (-88.0, 19), (-88.3, 17.5), (-88.4, 15.8), (-86, 15.1), (-84, 15.1), (-83.2, 14.8),
                 (-83.6, 13), (-83.8, 11), (-83, 10), (-81, 9), (-79.5, 9.5), (-77.5, 8.6), (-76, 9.5),
                 (-75.5, 10.5), (-74, 11.2), (-71.5, 12.4), (-70.5, 11), (-70, 12), (-68.3, 10.5), (-66, 10.6),
                 (-64, 10.6), (-61.8, 10.7), (-60.5, 8.5), (-58, 5), (-100, 5)],
    "cuba": [(-84.9, 21.9), (-84, 22.7), (-82, 23.2), (-80, 23.1), (-77.5, 21.8), (-75.6, 21), (-74.1, 20.2),
             (-75, 19.9), (-77.7, 19.9), (-77.3, 20.7), (-78.5, 21.6), (-81, 22), (-82.5, 22.3), (-84, 21.8)],
    "hispaniola": [(-74.5, 18.4), (-73, 19.9), (-71.5, 19.9), (-69.8, 19.3), (-68.4, 18.6), (-68.8, 18.2),
                   (-70, 18.2), (-71.4, 17.6), (-72.8, 18.1), (-74.4, 18.2)],
    "jamaica": [(-78.4, 18.3), (-77.5, 18.5), (-76.3, 18.2), (-76.8, 17.9), (-77.9, 18.0)],
    "puerto rico": [(-67.2, 18.5), (-65.6, 18.4), (-65.6, 18.0), (-67.2, 18.0)],
    "trinidad": [(-61.9, 10.8), (-60.9, 10.8), (-61.0, 10.1), (-61.9, 10.1)],
}
LON_SCALE, LON_OFFSET = 7.2, 704.0   # x = LON_SCALE * longitude + LON_OFFSET
LAT_SCALE, LAT_ORIGIN, Y_ORIGIN = 6.2, 24.55, 86.0   # y = Y_ORIGIN + (LAT_ORIGIN - latitude) * LAT_SCALE
REGIONS = {"Bahamas", "Bay Islands (Honduras)", "Belize", "Cayman Islands", "Central America (South)", "Cuba",
           "Dominican Republic", "Florida", "Florida Keys", "Gulf of Mexico", "Haiti", "Jamaica",
           "Lesser Antilles", "Puerto Rico", "South America (North Coast)", "Turks and Caicos Islands",
           "Virgin Islands", "Central Virgin Islands", "Yucatan Peninsula", "The Grenadines",
           "Lower Florida Keys", "East Flower Gardens Bank", "West Flower Gardens Bank", "Stetson Bank"}
SEA, LAND, SHORE = "#8fc3e6", "#e9dcae", "#7d6a3c"


def _project(lon, lat):
    return LON_SCALE * lon + LON_OFFSET, Y_ORIGIN + (LAT_ORIGIN - lat) * LAT_SCALE


def _land(view):
    """MVG of every coast and island, view mapping overview pixels to the picture."""
    out = []
    for ring in COASTS.values():
        out.append(fish.poly([view(*_project(lon, lat)) for lon, lat in ring], LAND, SHORE, 1.0))
    return "".join(out)


def _islands(view, places, zoom):
    out = []
    seen = set()
    for name, x, y, _ in places:
        if name in REGIONS or (x, y) in seen or "(" in name:
            continue
        seen.add((x, y))
        px, py = view(x, y)
        r = max(1.2, 0.9 * zoom)
        out.append(fish.ellipse(px, py, r * 1.4, r, LAND, SHORE, 0.8))
    return "".join(out)


def overview_map(path, places, extra=()):
    w, h = MAP_SIZE
    view = lambda x, y: (x, y)
    mvg = _land(view) + _islands(view, places, 1.0)
    mvg += render.text(200, 70, "Atlantic Ocean", 10, render.FONT_ITALIC, "#2f5f86")
    mvg += render.text(150, 160, "Caribbean Sea", 10, render.FONT_ITALIC, "#2f5f86")
    mvg += render.text(60, 95, "Gulf of Mexico", 9, render.FONT_ITALIC, "#2f5f86")
    render.picture(path, w, h, mvg, background=SEA, extra=extra)


def zoom_map(path, number, places):
    """The zoom map of one map number: the coasts around its places, enlarged, with their names."""
    w, h = MAP_SIZE
    own = [p for p in places if p[3] == number]
    xs = [p[1] for p in own]
    ys = [p[2] for p in own]
    cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    span = max(max(xs) - min(xs), (max(ys) - min(ys)) * 4 / 3, 12)
    zoom = min(8.0, (w * 0.7) / span)
    view = lambda x, y: ((x - cx) * zoom + w / 2, (y - cy) * zoom + h / 2)
    mvg = _land(view) + _islands(view, places, zoom)
    labels = []
    for name, x, y, _ in own:
        if "(" in name and name.split(" (")[0] in {n for n, *_ in own}:
            continue  # the qualified form repeats a plain name
        if name not in labels:
            labels.append(name)
    by_pos = {}
    for name in labels:
        x, y = next((px, py) for n, px, py, _ in own if n == name)
        by_pos.setdefault((x, y), []).append(name)
    taken = []  # label boxes already drawn, so that names never overlap
    for (x, y), names in sorted(by_pos.items(), key=lambda item: (item[0][1], item[0][0])):
        px, py = view(x, y)
        mvg += fish.ellipse(px, py, 3, 3, "#c0392b", "#ffffff", 1)
        right = px > w * 0.6
        label = names[0] + (f" (+{len(names) - 1})" if len(names) > 1 else "")
        width = 6.2 * len(label)
        left = px - 6 - width if right else px + 6
        box = (left, py - 10, left + width, py + 2)
        if any(not (box[2] < b[0] or box[0] > b[2] or box[3] < b[1] or box[1] > b[3]) for b in taken):
            continue
        taken.append(box)
        mvg += render.text(px - 6 if right else px + 6, py - 2, label, 10, render.FONT_BOLD, "#1d2a3a",
                           align="right" if right else "left")
    regions = [n for n in labels if n in REGIONS]
    title = (regions or labels or [f"Map {number}"])[0]
    mvg += f"fill '#ffffffc0' stroke none rectangle 0,{h - 18} {w},{h}\n"
    mvg += render.text(6, h - 5, f"Map {number:03d}: {title}", 11, render.FONT_BOLD)
    mvg += render.text(w - 6, h - 5, "sample map", 9, render.FONT_ITALIC, "#555f6c", "right")
    render.picture(path, w, h, mvg, background=SEA, extra=("-colors", "32"))
