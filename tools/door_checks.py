"""What the checks of the program's doors share (tools/check-file-door, check-one-end,
check-message-boxes): the sources of some folders, read with their comments and literals
blanked, and a self-test that plants each way around a door in a scratch tree and sees it
reported, where clean files are not.
"""
import os
import re
import tempfile

SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".hpp")


def strip_comments_and_strings(text):
    """The text with comments and string and character literals blanked (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + (m.group(1) if m else "") + '"', i)
            j = n if end < 0 else end + len(m.group(1) if m else "") + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sources(root, folders, suffixes=SOURCE_SUFFIXES):
    """(path relative to root with "/", text) of every source below the folders, in order."""
    for top in folders:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(suffixes):
                    full = os.path.join(folder, name)
                    with open(full, encoding="utf-8", errors="replace") as f:
                        yield os.path.relpath(full, root).replace(os.sep, "/"), f.read()


def plant(root, rel, text):
    """Writes text as the file rel below root."""
    os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
    with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
        f.write(text + "\n")


def self_test(name, scan, plants, clean, more=None):
    """Plants the clean files, then each (file, text, word) of plants alone beside them: scan(root)
    (a list of reported lines) must report none of the clean files and, for each plant, a line
    that begins with its file and holds its word.  more(root), when given, runs further cases on
    the clean tree and returns its failures.  Prints the outcome; 0 when all held, else 1."""
    failures = []
    with tempfile.TemporaryDirectory(prefix=name + "-") as root:
        for rel, text in clean:
            plant(root, rel, text)
        if scan(root):
            failures.append("clean tree reported: " + "; ".join(scan(root)))
        for rel, text, word in plants:
            plant(root, rel, text)
            found = scan(root)
            if not any(p.startswith(rel + ":") and word in p for p in found):
                failures.append(f"planted {word} in {rel} not caught: {found}")
            os.remove(os.path.join(root, rel))
        if more:
            failures += more(root)
    for failure in failures:
        print("self-test: " + failure)
    print("self-test: " + ("failed" if failures else f"{len(plants)} planted ways caught, {len(clean)} clean files passed"))
    return 1 if failures else 0
