#!/usr/bin/python3
"""Independent writer (python3-dbf) and reader (python3-dbfread) of the field guide's tables.

  tables_peer.py write FOLDER        writes sighting.dbf and date-loc.dbf with the field
                                     guide's structure (code page 437), some records deleted
  tables_peer.py rows TABLE KIND [NAME]
                                     the live records (deleted ones left out) that the
                                     sightings page's filter KIND admits, one line each:
                                     the field values joined by "|" (texts without trailing
                                     blanks, logicals T/F, numbers as integers).  KIND:
                                     all, species (CNAME exactly NAME), seen, unseen.
  tables_peer.py count TABLE KIND [NAME]
                                     live and deleted records that KIND admits: "LIVE DELETED"
  tables_peer.py column TABLE FIELD  the field's values of the live records, in file order
  tables_peer.py change TABLE HOW [NAME]
                                     another program changes the table (python3-dbf): HOW
                                     "pack" appends a row named "Python X", deletes the live
                                     row named NAME and packs; "zap" empties the table; "edit"
                                     renames the row named NAME to "Python X" in place
"""
import os
import sys

SPECIES = [
    # CNAME, SNAME, JUV, INT, ADULT, TOTAL, deleted
    ("Blue Tang", "Acanthurus coeruleus", True, False, False, 0, False),
    ("Blue Tang Surgeonfish", "Acanthurus sp.", False, False, False, 0, False),
    ("Doctorfish", "Acanthurus chirurgus", False, False, False, 3, False),
    ("Ocean Surgeonfish", "Acanthurus bahianus", False, True, False, 0, False),
    ("French Angelfish", "Pomacanthus paru", False, False, True, 2, True),
    ("Gray Angelfish", "Pomacanthus arcuatus", False, False, False, 0, False),
    ("Queen Angelfish", "Holacanthus ciliaris", False, False, False, 0, True),
    ("Rock Beauty", "Holacanthus tricolor", True, True, True, 7, False),
    ("Sergeant Major", "Abudefduf saxatilis", False, False, False, 0, False),
    ("Bicolor Damselfish", "Stegastes partitus", None, None, None, 0, False),
    ("Yellowtail Damselfish", "Microspathodon chrysurus", False, False, False, 12, False),
]

DETAILS = [
    # CNAME, DATE, LOCATION, JUV, INT, ADULT, OTHER, TIME, COMMENTS, deleted
    ("Blue Tang", "03/14/2024", "Palancar Reef", True, False, False, "", "09:30", "school of 40", False),
    ("Blue Tang Surgeonfish", "03/15/2024", "Santa Rosa Wall", False, False, True, "", "10:05", "", False),
    ("Doctorfish", "03/15/2024", "Santa Rosa Wall", False, False, True, "", "10:10", "", False),
    ("Blue Tang", "03/16/2024", "Columbia Deep", False, True, False, "", "14:00", "", True),
    ("Blue Tang", "03/17/2024", "Paradise Reef", False, False, True, "cleaning", "08:45", "with wrasses", False),
    ("Rock Beauty", "03/17/2024", "Paradise Reef", True, False, False, "", "08:50", "", False),
    ("BLUE TANG", "03/18/2024", "Chankanaab", False, False, True, "", "11:20", "upper case", False),
    ("Blue Tang", "03/19/2024", "Yucab Reef", False, False, False, "", "", "", False),
]


def write(folder):
    import dbf
    species = dbf.Table(os.path.join(folder, "sighting.dbf"),
                        "CNAME C(35); SNAME C(35); JUV L; INT L; ADULT L; TOTAL N(5,0)",
                        codepage="cp437", dbf_type="db3")
    details = dbf.Table(os.path.join(folder, "date-loc.dbf"),
                        "CNAME C(35); DATE C(20); LOCATION C(20); JUV L; INT L; ADULT L; OTHER C(20); "
                        "TIME C(20); COMMENTS C(254)", codepage="cp437", dbf_type="db3")
    for table, rows in ((species, SPECIES), (details, DETAILS)):
        table.open(dbf.READ_WRITE)
        for row in rows:
            table.append(row[:-1])
        for i, row in enumerate(rows):
            if row[-1]:
                with table[i] as rec:
                    dbf.delete(rec)
        table.close()


def live_records(path):
    import dbfread
    return dbfread.DBF(path, load=True, char_decode_errors="replace")


def text(field, v):
    if field.type == "L":
        return "T" if v else "F"
    if field.type == "N":
        return str(int(v)) if v is not None else ""
    return (v or "").rstrip(" ")


def admits(kind, rec, name):
    flags = [bool(rec.get(k)) for k in ("JUV", "INT", "ADULT")]
    total = rec.get("TOTAL") or 0
    if kind == "all":
        return True
    if kind == "species":
        # "CNAME == padded name": exact, trailing blanks included.
        return (rec["CNAME"] or "").ljust(35) == name.ljust(35)
    if kind == "seen":
        return any(flags) or total > 0
    if kind == "unseen":
        return not any(flags) and total == 0
    raise SystemExit("unknown filter " + kind)


def rows(path, kind, name):
    table = live_records(path)
    for rec in table.records:
        if admits(kind, rec, name):
            print("|".join(text(f, rec[f.name]) for f in table.fields))


def count(path, kind, name):
    table = live_records(path)
    print(sum(admits(kind, r, name) for r in table.records), sum(admits(kind, r, name) for r in table.deleted))


def column(path, field):
    for rec in live_records(path).records:
        print(rec[field])


def change(path, how, name):
    import dbf
    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_WRITE)
    try:
        if how == "zap":
            table.zap()
            return
        named = [rec for rec in table if not dbf.is_deleted(rec) and rec["cname"].rstrip() == name]
        if how == "edit":
            with named[0] as rec:
                rec["cname"] = "Python X"
            return
        table.append({"cname": "Python X"})
        with named[0] as rec:
            dbf.delete(rec)
        table.pack()
    finally:
        table.close()


def main():
    command = sys.argv[1]
    if command == "write":
        write(sys.argv[2])
    elif command == "rows":
        rows(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")
    elif command == "count":
        count(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")
    elif command == "column":
        column(sys.argv[2], sys.argv[3])
    elif command == "change":
        change(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
