"""The species table's rows: names from the lookup table, taxonomy from the family list, and
plausible, deterministic facts and search attributes drawn from each family's look-alike group,
coloured and marked by the words of the species' own common name.
"""

import random

from . import taxonomy

# Colour letters of the search (body and tail colour fields) with the RGB the pictures use.
COLOURS = {
    "A": ("Green", (64, 160, 96)),
    "B": ("Red / Pink", (214, 72, 84)),
    "C": ("Blue / Purple", (58, 96, 200)),
    "D": ("Yellow / Orange", (246, 186, 40)),
    "E": ("Tan / Brown", (158, 116, 70)),
    "F": ("White", (238, 238, 230)),
    "G": ("Black / Very Dark", (44, 44, 52)),
    "H": ("Gray", (138, 144, 150)),
    "I": ("Silvery / Shiny", (196, 208, 222)),
    "Z": ("Clear / Colourless", (214, 232, 240)),
}

HABITATS = {
    "A": "swims about the reef", "B": "swims near the surface", "C": "keeps to mid-water",
    "D": "rests on the bottom", "E": "perches on rock or coral", "F": "swims near the surf line",
    "G": "lives in tide pools", "H": "has a burrow in sand", "I": "lies partially buried in sand",
    "J": "hides in holes in coral or rock", "K": "shelters in caves, crevices and under ledges",
    "L": "lives in clumps of sargassum", "M": "lives over sand, grass or coral rubble",
    "N": "attaches itself to larger creatures", "Z": "lives in brackish or fresh water",
}

BODY_SHAPES = {1: "Slender", 2: "Typical", 3: "Round", 4: "Ray", 5: "Shark", 6: "Eel-like", 7: "Odd-shaped"}
TAIL_SHAPES = {1: "Asymmetric", 2: "Lunate", 3: "Emarginate", 4: "Double Emarginate", 5: "Forked",
               6: "Truncate", 7: "Rounded", 8: "Lanceolate"}

# The thirty yes/no traits in table order.
TRAITS = ("S_LATERAL", "S_STRIPE", "S_BAND", "S_BAR", "S_SPOT", "S_OCELLUS", "S_SADDLE", "S_HORN",
          "S_SPINE", "S_SCUTE", "S_BARBEL", "S_FILAMENT", "S_KEEL", "S_WINGS", "S_PATCH", "S_CLEAR",
          "S_CIRRI", "S_TUBERCLE", "S_EYE", "S_PROJAW", "S_DRIFT", "S_CHGCOL", "S_CAMOUF",
          "S_INFLATE", "S_BURROW", "S_HOP", "S_CLEANER", "S_TWITCH", "S_BREACH", "S_INVERT")

# (name, type, length) of the species table, in record order; GROUP last.
FIELDS = ([("ID", "C", 6), ("IMAGES", "N", 5), ("VIDEO", "L", 1), ("CFAMILY", "C", 30),
           ("BNAME", "C", 35), ("CNAME", "C", 35), ("SNAME", "C", 35), ("SIZE", "C", 30),
           ("DEPTH", "C", 30), ("ABUNDANCE", "C", 30)]
          + [(n, "C", 20) for n in ("CLASS", "SUBCLASS", "ORDER", "SUBORDER", "FAMILY", "SUBFAMILY",
                                    "GENUS", "SPECIES")]
          + [("S_HABITAT", "C", 5), ("S_BSHAPE", "C", 3), ("S_TSHAPE", "C", 3)]
          + [(n, "N", 5) for n in ("S_MAXSIZE", "S_MINSIZE", "S_MAXDEPTH", "S_MOUTH", "S_SNOUT",
                                   "S_EYEPOS", "S_XSECT", "S_DORSNUM", "S_DORSTYPE", "S_SCHOOL")]
          + [("S_CTAIL", "C", 8), ("S_CBODY", "C", 8)]
          + [(n, "L", 1) for n in TRAITS]
          + [("GROUP", "N", 5)])

# Look-alike groups: identification group, body and tail shapes, size (inches) and depth (feet)
# ranges, habitats, the feature codes (mouth, snout, eye, cross-section, dorsal count, dorsal type),
# schooling, colours and traits most of its members share.
ARCHETYPES = {
    "disk": dict(group=1, body="3", tails="632", size=(5, 20), depth=(30, 120), habitat="AEK",
                 mouth="3", snout="12", eye="1", xsect="1", dorsnum="2", dorstype="41", school=(1, 2),
                 colours="DCGFAE", traits=("S_BAR", "S_OCELLUS", "S_SPINE")),
    "silvery": dict(group=2, body="21", tails="52", size=(4, 48), depth=(20, 200), habitat="ABCF",
                    mouth="3", snout="1", eye="1", xsect="1", dorsnum="3", dorstype="42", school=(2, 3),
                    colours="IHCD", traits=("S_LATERAL", "S_SCUTE", "S_PROJAW")),
    "sloping": dict(group=3, body="21", tails="6342", size=(3, 30), depth=(15, 100), habitat="AM",
                    mouth="3", snout="1", eye="1", xsect="1", dorsnum="2", dorstype="4", school=(1, 2),
                    colours="ACBDE", traits=("S_STRIPE", "S_CHGCOL", "S_BURROW")),
    "smalloval": dict(group=4, body="2", tails="536", size=(1, 6), depth=(10, 90), habitat="AEJK",
                      mouth="3", snout="1", eye="1", xsect="1", dorsnum="2", dorstype="4", school=(1, 3),
                      colours="CDGEB", traits=("S_SPOT", "S_PATCH")),
    "heavy": dict(group=5, body="2", tails="5637", size=(8, 48), depth=(20, 200), habitat="AKM",
                  mouth="3", snout="1", eye="1", xsect="1", dorsnum="23", dorstype="24", school=(1, 3),
                  colours="EHDBF", traits=("S_STRIPE", "S_BAR", "S_LATERAL", "S_CHGCOL")),
    "pectoral": dict(group=6, body="37", tails="763", size=(4, 30), depth=(10, 100), habitat="AM",
                     mouth="3", snout="14", eye="1", xsect="134", dorsnum="23", dorstype="4", school=(1, 1),
                     colours="DEGCA", traits=("S_SPOT", "S_INFLATE", "S_SPINE")),
    "reddish": dict(group=7, body="2", tails="53", size=(2, 14), depth=(20, 150), habitat="JK",
                    mouth="3", snout="1", eye="1", xsect="1", dorsnum="3", dorstype="42", school=(1, 3),
                    colours="BFD", traits=("S_EYE",)),
    "smallbottom": dict(group=8, body="1", tails="78", size=(1, 6), depth=(3, 80), habitat="DEJHM",
                        mouth="3", snout="1", eye="12", xsect="4", dorsnum="23", dorstype="41",
                        school=(1, 1), colours="EAGDFC", traits=("S_CIRRI", "S_SPOT", "S_BAR")),
    "oddbottom": dict(group=9, body="7", tails="76", size=(3, 24), depth=(10, 200), habitat="DIM",
                      mouth="32", snout="14", eye="12", xsect="2", dorsnum="23", dorstype="4",
                      school=(1, 1), colours="EHBA", traits=("S_CAMOUF", "S_CHGCOL", "S_SPOT")),
    "oddswimmer": dict(group=10, body="1", tails="56", size=(8, 72), depth=(3, 150), habitat="ABC",
                       mouth="3", snout="13", eye="1", xsect="4", dorsnum="23", dorstype="4",
                       school=(1, 3), colours="IHEDC", traits=("S_DRIFT", "S_BREACH")),
    "eel": dict(group=11, body="6", tails="87", size=(12, 60), depth=(10, 150), habitat="JKH",
                mouth="3", snout="14", eye="1", xsect="4", dorsnum="2", dorstype="4", school=(1, 1),
                colours="EADGH", traits=("S_SPOT",)),
    "shark": dict(group=12, body="5", tails="1", size=(36, 180), depth=(10, 500), habitat="AC",
                  mouth="1", snout="1", eye="1", xsect="4", dorsnum="3", dorstype="4", school=(1, 2),
                  colours="HEF", traits=("S_LATERAL",)),
    "ray": dict(group=12, body="4", tails="87", size=(12, 96), depth=(5, 150), habitat="DIM",
                mouth="1", snout="14", eye="2", xsect="2", dorsnum="12", dorstype="4", school=(1, 2),
                colours="EHG", traits=("S_SPOT", "S_SPINE", "S_BREACH")),
}

# Words of a common name that tell a colour, a marking or a trait.
NAME_COLOURS = (("blue", "C"), ("purple", "C"), ("indigo", "C"), ("yellow", "D"), ("gold", "D"),
                ("orange", "D"), ("red", "B"), ("rosy", "B"), ("pink", "B"), ("cardinal", "B"),
                ("flame", "B"), ("black", "G"), ("dusky", "G"), ("gray", "H"), ("white", "F"),
                ("green", "A"), ("emerald", "A"), ("brown", "E"), ("chestnut", "E"), ("bronze", "E"),
                ("silver", "I"), ("glass", "Z"))
NAME_TRAITS = (("spot", "S_SPOT"), ("speckle", "S_SPOT"), ("freckle", "S_SPOT"), ("stripe", "S_STRIPE"),
               ("lined", "S_STRIPE"), ("band", "S_BAND"), ("barred", "S_BAR"), ("bar,", "S_BAR"),
               ("saddle", "S_SADDLE"), ("ocellat", "S_OCELLUS"), ("foureye", "S_OCELLUS"),
               ("horn", "S_HORN"), ("spin", "S_SPINE"), ("thread", "S_FILAMENT"),
               ("longlure", "S_FILAMENT"), ("blotch", "S_PATCH"), ("patch", "S_PATCH"),
               ("glass", "S_CLEAR"), ("bigeye", "S_EYE"), ("hairy", "S_CIRRI"), ("cleaning", "S_CLEANER"))

# Traits true of whole families.
FAMILY_TRAITS = {
    2: ("S_CAMOUF", "S_HOP", "S_FILAMENT"), 5: ("S_SPINE",), 7: ("S_SCUTE",), 8: ("S_LATERAL",),
    10: ("S_BURROW",), 12: ("S_INFLATE", "S_SPINE"), 13: ("S_WINGS", "S_BREACH"),
    14: ("S_PROJAW",), 18: ("S_EYE", "S_SPINE"), 22: ("S_BREACH", "S_HORN"), 23: ("S_DRIFT",),
    24: ("S_BARBEL",), 27: ("S_HOP", "S_HORN", "S_TUBERCLE"), 29: ("S_HORN",), 31: ("S_EYE",),
    34: ("S_KEEL",), 37: ("S_SCUTE", "S_DRIFT"), 38: ("S_INFLATE",), 41: ("S_WINGS", "S_HOP"),
    45: ("S_CAMOUF", "S_CIRRI", "S_SPINE"), 46: ("S_BARBEL",), 47: ("S_DRIFT", "S_CHGCOL"),
    49: ("S_TWITCH",), 50: ("S_CIRRI",), 51: ("S_PROJAW",), 54: ("S_INVERT",), 58: ("S_CAMOUF", "S_CHGCOL"),
    59: ("S_EYE", "S_CLEAR"), 60: ("S_HOP",), 66: ("S_INVERT",), 71: ("S_CIRRI",), 72: ("S_CIRRI",),
    73: ("S_TWITCH",), 79: ("S_BARBEL", "S_SPINE"), 81: ("S_WINGS", "S_HOP"), 86: ("S_KEEL",),
    89: ("S_BURROW",), 91: ("S_INVERT", "S_CLEAR"), 92: ("S_INVERT",), 93: ("S_BURROW",),
    97: ("S_BREACH",), 101: ("S_EYE",), 103: ("S_BARBEL",), 104: ("S_FILAMENT",), 106: ("S_CAMOUF", "S_CHGCOL"),
}

# Families whose habitat, mouth, eyes or fins differ from their group's.
FAMILY_CODES = {
    2: dict(habitat="EL"), 4: dict(body="1"), 6: dict(snout="3", mouth="2", habitat="B"),
    13: dict(habitat="B"), 17: dict(snout="3", habitat="B"), 24: dict(mouth="1", habitat="M"),
    29: dict(xsect="3", body="7"), 37: dict(snout="2", body="6", dorsnum="2"), 41: dict(body="7"),
    42: dict(body="1", habitat="BC"), 44: dict(mouth="2", habitat="H", eye="1"),
    47: dict(snout="2", dorsnum="2"), 49: dict(eye="2", body="1", habitat="DI"), 52: dict(mouth="1"),
    53: dict(mouth="1", body="1"), 56: dict(snout="2", dorstype="3"), 58: dict(eye="2"),
    62: dict(habitat="BF"), 64: dict(mouth="1", habitat="DK"), 65: dict(habitat="BC"),
    66: dict(habitat="N"), 68: dict(mouth="2"), 73: dict(dorsnum="4"), 74: dict(habitat="H"),
    80: dict(habitat="GZ"), 83: dict(eye="2"), 85: dict(snout="4"), 89: dict(mouth="2", eye="2", habitat="I"),
    91: dict(habitat="N"), 92: dict(habitat="BN"), 93: dict(mouth="2", eye="2", habitat="I"),
    94: dict(eye="2"), 97: dict(snout="3", dorstype="1"), 102: dict(body="7", habitat="BC"),
    106: dict(eye="2"), 109: dict(habitat="GZ"),
}

ABUNDANCE = ("Common", "Common", "Occasional", "Occasional", "Uncommon", "Rare")

# Species with photos (and how many), video clips and pronunciations in the sample.
PHOTO_COUNTS = {"001-01": 10, "030-05": 5, "020-01": 3, "009-01": 2, "042-01": 1, "035-13": 1,
                "040-01": 1, "032-12": 2, "047-01": 1, "073-01": 1, "072-03": 1, "016-05": 1}
VIDEOS = ("001-01", "042-01", "022-01")
PRONOUNCED = ("001-01", "030-05", "042-01", "022-01", "020-01")

# Species set up to reach the edge cases of the search: sizes and depths on the limits,
# several codes in one field, colour combinations.
CRAFTED = {
    "021-01": dict(S_MINSIZE=12, S_MAXSIZE=24, S_MAXDEPTH=33, S_CBODY="BFD", S_HABITAT="AD"),
    "021-08": dict(S_MINSIZE=12, S_MAXSIZE=23, S_MAXDEPTH=32, S_CBODY="B", S_HABITAT="A"),
    "033-01": dict(S_MOUTH=13, S_SCHOOL=2),
    "035-13": dict(S_BSHAPE="13", S_SCHOOL=1),
    "016-05": dict(S_SCHOOL=3, S_CBODY="DIF", S_CTAIL="D"),
    "018-06": dict(S_CBODY="BF", S_CTAIL="B"),
    "031-01": dict(S_CBODY="B", S_CTAIL="B"),
}


def _feet(inches):
    return f"{inches // 12} ft. ({inches * 2.54 / 100:.1f} m)" if inches >= 30 else f"{inches} in. ({round(inches * 2.54)} cm)"


def _pick(rng, letters, lo, hi):
    letters = list(dict.fromkeys(letters))
    n = min(len(letters), rng.randint(lo, hi))
    chosen = rng.sample(letters, n)
    return "".join(sorted(chosen))


def build(species_rows):
    """Returns one dict per species (field name -> Python value), in code order."""
    records = []
    for code, common, scientific in species_rows:
        family_no = int(code[:3])
        fam, cfam, order, arch_name = taxonomy.FAMILIES[family_no]
        arch = dict(ARCHETYPES[arch_name])
        arch.update(FAMILY_CODES.get(family_no, {}))
        rng = random.Random(f"pelorin-sample-{code}")
        lower = common.lower()
        genus, _, epithet = scientific.partition(" ")

        body = [c for l, c in NAME_COLOURS if l in lower] + [rng.choice(arch["colours"])]
        if rng.random() < 0.5:
            body.append(rng.choice(arch["colours"]))
        body = "".join(sorted(set(body)))[:4]
        tail = "".join(sorted(set([body[0]] + ([rng.choice(arch["colours"])] if rng.random() < 0.4 else []))))

        traits = set(t for w, t in NAME_TRAITS if w in lower)
        traits.update(FAMILY_TRAITS.get(family_no, ()))
        for t in arch["traits"]:
            if rng.random() < 0.35:
                traits.add(t)
        if "sargassum" in lower:
            arch["habitat"] = "L"

        lo, hi = arch["size"]
        maxsize = rng.randint(lo, hi)
        minsize = max(1, round(maxsize * rng.uniform(0.25, 0.5)))
        dlo, dhi = arch["depth"]
        maxdepth = rng.randint(dlo, dhi)
        mindepth = max(1, round(maxdepth * rng.uniform(0.0, 0.15)))

        rec = {
            "ID": code, "IMAGES": PHOTO_COUNTS.get(code, 0), "VIDEO": code in VIDEOS,
            "CFAMILY": cfam, "BNAME": common, "CNAME": common, "SNAME": scientific,
            "SIZE": "to " + _feet(maxsize),
            "DEPTH": f"{mindepth}-{maxdepth} ft. ({round(mindepth * 0.3048)}-{round(maxdepth * 0.3048)} m)",
            "ABUNDANCE": rng.choice(ABUNDANCE),
            "CLASS": taxonomy.class_of(arch_name), "SUBCLASS": taxonomy.subclass_of(arch_name),
            "ORDER": order, "SUBORDER": taxonomy.SUBORDERS.get(fam, ""), "FAMILY": fam,
            "SUBFAMILY": "", "GENUS": genus, "SPECIES": epithet,
            "S_HABITAT": _pick(rng, arch["habitat"], 1, 2), "S_BSHAPE": rng.choice(arch["body"]),
            "S_TSHAPE": rng.choice(arch["tails"]),
            "S_MAXSIZE": maxsize, "S_MINSIZE": minsize, "S_MAXDEPTH": maxdepth,
            "S_MOUTH": int(rng.choice(arch["mouth"])), "S_SNOUT": int(rng.choice(arch["snout"])),
            "S_EYEPOS": int(rng.choice(arch["eye"])), "S_XSECT": int(rng.choice(arch["xsect"])),
            "S_DORSNUM": int(rng.choice(arch["dorsnum"])), "S_DORSTYPE": int(rng.choice(arch["dorstype"])),
            "S_SCHOOL": rng.randint(*arch["school"]),
            "S_CTAIL": tail, "S_CBODY": body,
            "GROUP": arch["group"],
        }
        for t in TRAITS:
            rec[t] = t in traits
        rec.update(CRAFTED.get(code, {}))
        rec["archetype"] = arch_name  # for the pictures; not a table field
        records.append(rec)
    return records
