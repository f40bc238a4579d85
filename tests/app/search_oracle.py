#!/usr/bin/python3
"""An independent scoring of the species search, for the search page's tests.

  search_oracle.py DATABASE_DIR TEXT_DIR < criteria.json

Reads fishdata.dbf with python3-dbfread, the description files TEXT_DIR/<ID>.rtf and the credits
files DATABASE_DIR/credits/<ID>.crd, scores every species against the criteria and prints a JSON
list of four lists: the BNAME of the species in each match group (0, 1, 2, 3 or more criteria
missed), in table order.  Excluded species are in none.

The criteria (every key optional, neutral by default):
  body, tail, group, habitat, school: numbers (0 = unknown); features: six item indexes
  cname: part of the common name; family, class, order, sfamily, genus: texts ("Unknown" = none)
  size, depth: texts as typed; size_unit "in" | "ft" | "cm"; depth_unit "ft" | "m"
  colours: two lists of eleven booleans (body, tail; item 0 "Unknown")
  traits: thirty booleans in the check lists' order; photo, video: booleans
  keywords: the keyword text as typed
"""
import json
import os
import sys

import dbfread

TRAITS = ("S_STRIPE S_BAND S_BAR S_SPOT S_OCELLUS S_PATCH S_SADDLE S_LATERAL S_EYE S_CLEAR "
          "S_HORN S_TUBERCLE S_CIRRI S_SPINE S_SCUTE S_BARBEL S_FILAMENT S_KEEL S_WINGS S_PROJAW "
          "S_CHGCOL S_CAMOUF S_INFLATE S_DRIFT S_HOP S_TWITCH S_BREACH S_BURROW S_CLEANER S_INVERT").split()
FEATURES = ("S_MOUTH", "S_SNOUT", "S_EYEPOS", "S_XSECT", "S_DORSNUM", "S_DORSTYPE")
COLOUR_CODES = "ABCDEFGHIZ"
NEUTRAL_ROW = [True] + [False] * 10


def split_keywords(text):
    """The comma-text rule: blanks and commas separate, double quotes group (two stand for one)."""
    items, i, n = [], 0, len(text)

    def blank(c):
        return 1 <= ord(c) <= 32

    while i < n and blank(text[i]):
        i += 1
    while i < n:
        if text[i] == '"':
            i += 1
            item = ""
            while i < n:
                if text[i] == '"':
                    if i + 1 < n and text[i + 1] == '"':
                        item += '"'
                        i += 2
                        continue
                    i += 1
                    break
                item += text[i]
                i += 1
        else:
            start = i
            while i < n and text[i] != "," and ord(text[i]) > 32:
                i += 1
            item = text[start:i]
        items.append(item)
        while i < n and blank(text[i]):
            i += 1
        if i < n and text[i] == ",":
            i += 1
            while i < n and blank(text[i]):
                i += 1
    return items


def lines_of(path):
    with open(path, "rb") as f:
        data = f.read()
    return "".join(line + "\r\n" for line in data.decode("cp1252").splitlines()) if data else ""


def number(text, whole):
    # One decimal mark, "." or ",", in every unit.
    return float(text.strip().replace(",", ".", 1))


def occurs(needle, haystack):
    return needle != "" and needle in haystack


def chosen(text):
    return text not in ("", "Unknown")


def misses(c, r, texts):
    """The criteria missed by record r, or None when a filter excludes it."""
    keywords = c["keyword_list"]
    if c.get("keywords", "") and keywords:
        text = ""
        if not keywords[0].startswith("@"):
            text += texts(r["ID"], "rtf").lower()
        text += texts(r["ID"], "crd").lower()
        for k in keywords:
            if not occurs(k.replace("@", "", 1), text):
                return None
    if c.get("photo") and (r["IMAGES"] or 0) == 0:
        return None
    if c.get("video") and not r["VIDEO"]:
        return None
    m = 0

    def miss(active, fits):
        nonlocal m
        if active and not fits:
            m += 1

    group = c.get("group", 0)
    miss(group > 0, (r["GROUP"] or 0) == group)
    miss(c.get("cname", "") != "", occurs(c.get("cname", "").upper(), r["CNAME"].upper()))
    miss(chosen(c.get("family", "Unknown")), r["CFAMILY"] == c.get("family"))
    if c.get("size", ""):
        unit = c.get("size_unit", "in")
        if unit == "cm":
            v = number(c["size"], False) / 2.54
            miss(True, not ((r["S_MAXSIZE"] or 0) < v or (r["S_MINSIZE"] or 0) > v))
        else:
            v = number(c["size"], True) * (12 if unit == "ft" else 1)
            miss(True, (r["S_MINSIZE"] or 0) <= v <= (r["S_MAXSIZE"] or 0))
    if c.get("depth", ""):
        if c.get("depth_unit", "ft") == "m":
            miss(True, not ((r["S_MAXDEPTH"] or 0) < number(c["depth"], False) * 3.2808))
        else:
            miss(True, number(c["depth"], True) <= (r["S_MAXDEPTH"] or 0))
    habitat = c.get("habitat", 0)
    miss(habitat > 0, occurs("Z" if habitat == 15 else chr(64 + habitat), r["S_HABITAT"]))
    miss(c.get("body", 0) > 0, occurs(str(c.get("body", 0)), r["S_BSHAPE"]))
    miss(c.get("tail", 0) > 0, occurs(str(c.get("tail", 0)), r["S_TSHAPE"]))
    for row, field in zip(c.get("colours", [NEUTRAL_ROW, NEUTRAL_ROW]), ("S_CBODY", "S_CTAIL")):
        if not row[0]:
            miss(True, all(COLOUR_CODES[i - 1] in r[field] for i in range(1, 11) if row[i]))
    for key, field in (("class", "CLASS"), ("order", "ORDER"), ("sfamily", "FAMILY"), ("genus", "GENUS")):
        miss(chosen(c.get(key, "Unknown")), r[field] == c.get(key))
    for item, field in zip(c.get("features", [0] * 6), FEATURES):
        value = "" if r[field] is None else str(r[field])
        miss(item > 0, occurs(str(item), value))
    school = c.get("school", 0)
    miss(school > 0, (r["S_SCHOOL"] or 0) >= school)
    for ticked, field in zip(c.get("traits", [False] * 30), TRAITS):
        miss(ticked, bool(r[field]))
    return m


def count(c):
    n = sum(1 for k in ("body", "tail", "group", "habitat", "school") if c.get(k, 0) > 0)
    n += sum(1 for k in ("cname", "size", "depth") if c.get(k, ""))
    n += sum(1 for k in ("family", "class", "order", "sfamily", "genus") if chosen(c.get(k, "Unknown")))
    n += sum(1 for f in c.get("features", []) if f > 0)
    n += sum(1 for row in c.get("colours", []) if any(row[1:]))
    n += sum(1 for t in c.get("traits", []) if t)
    return n


def main():
    database, text_dir = sys.argv[1], sys.argv[2]
    c = json.load(sys.stdin)
    c["keyword_list"] = split_keywords(c.get("keywords", "").lower())
    table = dbfread.DBF(os.path.join(database, "fishdata.dbf"), encoding="cp437", char_decode_errors="strict")

    def texts(code, kind):
        if kind == "rtf":
            return lines_of(os.path.join(text_dir, code + ".rtf"))
        return lines_of(os.path.join(database, "credits", code + ".crd"))

    groups = [[], [], [], []]
    for r in table:
        m = misses(c, r, texts)
        if m is not None:
            groups[min(m, 3)].append(r["BNAME"])
    json.dump({"count": count(c), "groups": groups}, sys.stdout)


if __name__ == "__main__":
    main()
