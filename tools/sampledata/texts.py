"""The guide's words: species and family descriptions, credits keyword files, glossary
definitions, the built-in rich-text pages and the PDF documents of the sample data."""

import random

from . import facts, glossary, rtf

SAMPLE_NOTICE = ("This is sample data made for the Pelorin Guide so that the program runs out of the box. "
                 "Its facts, texts and pictures are generated and are not a reference to the fishes of "
                 "the region.")

# Photographers of the sample pictures (invented names; the pictures are drawn by the generator).
CONTRIBUTORS = ("Marina Alvarez", "Tomas Reyes", "Keiko Tanaka", "Jonah Whitfield", "Samuel Okafor",
                "Lena Fischer", "Ana Lucia Ortega", "Pelorin Sample Studio")
PHOTO_SITES = ("Bonaire", "Grand Cayman", "Cozumel", "Key Largo", "Roatan", "St. Croix", "Curacao",
               "Andros", "Dominica", "Turneffe Islands")
PHOTO_NOTES = ("Adult", "Adult, at rest", "Juvenile", "Adult, night colours", "Pair", "Adult, feeding",
               "Small group", "Adult, close-up", "Subadult", "Adult, in open water")

TRAIT_WORDS = {
    "S_LATERAL": "a distinct lateral line", "S_STRIPE": "horizontal stripes", "S_BAND": "diagonal bands",
    "S_BAR": "vertical bars", "S_SPOT": "spots or speckles", "S_OCELLUS": "an eye-like spot",
    "S_SADDLE": "dark saddles", "S_HORN": "horns or a rostrum", "S_SPINE": "distinct spines",
    "S_SCUTE": "bony scutes", "S_BARBEL": "barbels", "S_FILAMENT": "long filaments",
    "S_KEEL": "lateral keels", "S_WINGS": "wing-like pectoral fins", "S_PATCH": "patches or blotches",
    "S_CLEAR": "a translucent body", "S_CIRRI": "cirri", "S_TUBERCLE": "tubercles",
    "S_EYE": "a prominent eye", "S_PROJAW": "a protrusible jaw",
}
BEHAVIOUR_WORDS = {
    "S_DRIFT": "drifts oddly or hangs head down", "S_CHGCOL": "changes colour quickly",
    "S_CAMOUF": "is well camouflaged", "S_INFLATE": "inflates its body when threatened",
    "S_BURROW": "digs or wiggles into sand", "S_HOP": "hops or walks on the bottom",
    "S_CLEANER": "eats parasites off other fishes", "S_TWITCH": "twitches its body at rest",
    "S_BREACH": "may leap from the surface", "S_INVERT": "lives with invertebrates",
}
SCHOOLING = {1: "usually alone or in pairs", 2: "often in small groups", 3: "in schools"}


def _join(words):
    words = list(words)
    if len(words) <= 1:
        return "".join(words)
    return ", ".join(words[:-1]) + " and " + words[-1]


def colour_words(letters):
    return _join(facts.COLOURS[c][0].split(" / ")[0].lower() for c in letters)


def species_description(rec):
    body = facts.BODY_SHAPES[int(rec["S_BSHAPE"][0])].lower()
    tail = facts.TAIL_SHAPES[int(rec["S_TSHAPE"][0])].lower()
    marks = [w for t, w in TRAIT_WORDS.items() if rec[t]]
    habits = [w for t, w in BEHAVIOUR_WORDS.items() if rec[t]]
    where = _join(facts.HABITATS[c] for c in rec["S_HABITAT"])
    ident = (f"A {body} fish with a {tail} tail, mostly {colour_words(rec['S_CBODY'])} "
             f"with a {colour_words(rec['S_CTAIL'])} tail")
    ident += (", marked by " + _join(marks) + ".") if marks else "."
    paragraphs = [
        [rtf.run(rec["CNAME"], title=True)],
        [rtf.run(rec["SNAME"] or "(scientific name not given)", italic=True), " ",
         rtf.run(f"- {rec['CFAMILY']} ({rec['FAMILY']})")],
        [rtf.run("Identification: ", bold=True), rtf.run(ident)],
        [rtf.run("Size and depth: ", bold=True),
         rtf.run(f"Grows {rec['SIZE']}; seen at {rec['DEPTH']}. {rec['ABUNDANCE']} in the sample.")],
        [rtf.run("Habitat and behaviour: ", bold=True),
         rtf.run(f"It {where}, {SCHOOLING[rec['S_SCHOOL']]}"
                 + ("; it " + _join(habits) if habits else "") + ".")],
        [rtf.run("Classification: ", bold=True),
         rtf.run(f"Class {rec['CLASS']}, order {rec['ORDER']}, family {rec['FAMILY']}, genus "),
         rtf.run(rec["GENUS"] or "not given", italic=True), rtf.run(".")],
        [rtf.run(SAMPLE_NOTICE, italic=True)],
    ]
    return rtf.document(paragraphs)


def family_description(family_no, family_rows):
    first = family_rows[0]
    names = [r["CNAME"] for r in family_rows]
    shown = "; ".join(names[:4]) + (f"; and {len(names) - 4} more" if len(names) > 4 else "")
    genera = sorted(set(r["GENUS"] for r in family_rows if r["GENUS"]))
    paragraphs = [
        [rtf.run(first["CFAMILY"], title=True)],
        [rtf.run(first["FAMILY"], italic=True), rtf.run(f" - order {first['ORDER']}, class {first['CLASS']}")],
        [rtf.run(f"Family {family_no:03d} of the guide holds {len(names)} "
                 f"species: {shown}.")],
        [rtf.run("Genera: ", bold=True), rtf.run(", ".join(genera) or "none named", italic=True)],
        [rtf.run(SAMPLE_NOTICE, italic=True)],
    ]
    return rtf.document(paragraphs)


def photo_credits(rec):
    """(photographer, site, notes) for each sample photo of the species."""
    rng = random.Random("pelorin-photos-" + rec["ID"])
    return [(rng.choice(CONTRIBUTORS), rng.choice(PHOTO_SITES), PHOTO_NOTES[(n - 1) % len(PHOTO_NOTES)])
            for n in range(1, rec["IMAGES"] + 1)]


def credits_file(rec):
    lines = [f"{rec['CNAME']} ({rec['SNAME'] or 'scientific name not given'})", ""]
    credits = photo_credits(rec)
    if credits:
        for n, (who, site, notes) in enumerate(credits, start=1):
            lines.append(f"Photo {n}: {who}, {site}. {notes}.")
    else:
        lines.append("Photos: none in the sample data.")
    lines.append("Sketch: Pelorin Sample Studio.")
    lines.append("Keywords: " + ", ".join([rec["CFAMILY"].lower(), rec["FAMILY"].lower(), rec["GENUS"].lower(),
                                           colour_words(rec["S_CBODY"])] +
                                          [facts.HABITATS[c] for c in rec["S_HABITAT"]]).strip(", "))
    lines += ["", "Sample data: the credits above belong to generated pictures."]
    return ("\r\n".join(lines) + "\r\n").encode("cp1252")


def glossary_definition(term):
    return rtf.document([[rtf.run(term, bold=True), rtf.run(": " + glossary.DEFINITIONS[term])]])


# The six rich-text pages built into the program, by resource number.
def builtin_documents():
    title = lambda t: [rtf.run(t, title=True)]
    return {
        990: rtf.document([
            title("The Pelorin Guide team"),
            "The Pelorin Guide is a field guide to the reef fishes of the tropical western Atlantic: "
            "the Caribbean, the Bahamas, Florida, Bermuda and the Gulf of Mexico.",
            "This copy carries sample data only. Every picture in it was drawn by a program from the "
            "species' coded shape and colours, and every description was put together from the same "
            "codes. The photographers named in the credits are invented.",
            "Use it to learn the program; do not use it to identify a fish.",
        ]),
        991: rtf.document([
            title("Bibliography"),
            "Books that divers and naturalists use for the region's fishes:",
            "Bohlke, J. E. and C. C. G. Chaplin. Fishes of the Bahamas and Adjacent Tropical Waters.",
            "Humann, P. and N. DeLoach. Reef Fish Identification: Florida, Caribbean, Bahamas.",
            "Nelson, J. S. Fishes of the World.",
            "Robins, C. R. and G. C. Ray. A Field Guide to Atlantic Coast Fishes of North America.",
            "The sample data of this copy is not taken from these books.",
        ]),
        992: rtf.document([
            title("Nomenclature"),
            "Every species has one scientific name of two words, the genus and the species, written in "
            "italics: Acanthurus chirurgus. The genus is capitalised, the species is not.",
            "Common names vary from place to place. The guide lists each species under one common name, "
            "written with the group name first and the qualifier after a comma, so that related fishes "
            "stand together in the alphabetical list: Hamlet, Butter; Hamlet, Indigo.",
            "Families end in -idae and orders in -iformes.",
        ]),
        993: rtf.document([
            title("Fish ID Tips"),
            "Start with the shape: body and tail shape narrow the choice faster than colour does.",
            "Note the markings: stripes run along the body, bars run up and down, bands run diagonally.",
            "Watch the behaviour: where the fish stays, how it swims and whether it hides tell a lot.",
            "Colours change with age, sex, mood and depth; juveniles often look like a different fish.",
            "Enter only what you are sure about in the search.",
        ]),
        994: rtf.document([
            title("Case Study: A Mystery Eel"),
            "A diver photographs a small eel with a pale body, a prominent eye and a peppering of fine "
            "spots. Few markings make identification difficult.",
            "Start with the family: the shape of the head, the position of the gill opening and whether "
            "the fins are present narrow the choice to morays, snake eels or false morays.",
            "Then compare the eye, the spots and the habitat with each candidate in the browser.",
            "This case study belongs to the sample data and its details are invented.",
        ]),
        995: rtf.document([
            title("The region's seas"),
            "The Caribbean Sea covers about 2.75 million square kilometres and reaches depths of more "
            "than 7,600 metres in the Cayman Trench. The Gulf of Mexico covers about 1.6 million square "
            "kilometres.",
            "Choose a place from the list to see where it lies and to show its zoom map.",
        ]),
    }


ARTICLES = ("A Tale of Two Horns", "Buried Treasure", "Christmas in July", "Fish on the Fringe",
            "More Than Meets the Eye", "The Shadows Know", "Tropical Marineforest",
            "Tropical West Atlantic Exotics")

ARTICLE_TEXT = {
    "A Tale of Two Horns": "Cowfishes carry two horns in front of their eyes. This short article compares "
                           "the honeycomb and the scrawled cowfish and the way their horns and patterns differ.",
    "Buried Treasure": "Many fishes spend the day under the sand: razorfishes, stargazers and sand tilefishes. "
                       "This article tells where to look for them and how to spot their eyes.",
    "Christmas in July": "Red and green fishes turn up on summer dives. This article follows the colours of "
                         "squirrelfishes, cardinalfishes and parrotfishes.",
    "Fish on the Fringe": "Some species reach the region only at its edges. This article looks at the fishes "
                          "of Bermuda and of the Gulf of Mexico's offshore banks.",
    "More Than Meets the Eye": "Eye spots, false heads and disguises: how reef fishes fool their predators.",
    "The Shadows Know": "Night dives show a different reef. This article describes the fishes that come out "
                        "after dark.",
    "Tropical Marineforest": "Sargassum forms floating forests on the open sea. This article lists the "
                             "fishes that live among its fronds.",
    "Tropical West Atlantic Exotics": "Fishes brought into the region by people, and what they do there.",
}


def pdf_documents():
    """(relative path, title, paragraphs) of every PDF of the sample data."""
    notice = SAMPLE_NOTICE
    docs = [("documentation/user_manual.pdf", "Pelorin Guide - User Manual", [
        "The guide has six pages: BROWSER, SEARCH, REFERENCE, SUPPLEMENTS, TOOLS and ABOUT THIS SOFTWARE.",
        "BROWSER lists every species by common name, scientific name, family or identification group. "
        "Click a species once to see a thumbnail, twice to open its description.",
        "SEARCH ranks every species by how well it fits what you saw. Enter only what you are sure about.",
        "REFERENCE holds the glossary, the anatomical drawings, the regional maps, nomenclature and the "
        "bibliography. SUPPLEMENTS holds articles, identification tips and two keys. TOOLS holds the quiz, "
        "the multimedia show and the sighting log.",
        "Press F1 anywhere to open this manual.", notice]),
        ("supplement/key/triplefins.pdf", "Key: Triplefins", [
            "A key to the triplefins (genus Enneanectes) of the region: count the dorsal fins (three), look "
            "at the bars on the body and at the dark band at the base of the tail.", notice]),
        ("supplement/key/acanthemblemaria.pdf", "Key: West Atlantic Acanthemblemaria", [
            "A key to the spinyhead blennies (genus Acanthemblemaria): look at the spines on the head, the "
            "cirri above the eyes and the colour of the head.", notice])]
    for title in ARTICLES:
        docs.append((f"supplement/article/{title}.pdf", title, [ARTICLE_TEXT[title], notice]))
    return docs
