"""The search page's fixed vocabularies: the values the species table's taxonomy fields may hold.

The search compares the chosen list text with the field exactly, so the sample table must spell
every order, family, common family name and genus as these lists do.  The lists are the
program's own, read from its source.
"""

import os
import re

from .tables import ROOT


_SOURCE = os.path.join(ROOT, "app", "search", "SearchVocabulary.cpp")


def _names(array, count):
    """The names of one of the program's lists (app/search/SearchVocabulary.cpp), in their order."""
    with open(_SOURCE, encoding="ascii") as f:
        text = f.read()
    m = re.search(r"\b" + array + r"\s*=\s*\{(.*?)\};", text, re.S)
    if not m:
        raise RuntimeError(f"no list {array} in app/search/SearchVocabulary.cpp")
    names = tuple(re.findall(r'"([^"]*)"', m.group(1)))
    assert len(names) == count, (array, len(names))
    return names


# Orders (field ORDER), scientific families (FAMILY), common family names (CFAMILY), genera (GENUS).
ORDERS = _names("kSciOrders", 25)
FAMILIES = _names("kSciFamilies", 109)
COMMON_FAMILIES = _names("kCommonFamilies", 109)
GENERA = _names("kSciGenera", 333)

CLASSES = ("Actinopterygii", "Chondrichthyes")
