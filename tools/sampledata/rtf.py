"""A minimal RTF writer: paragraphs of plain, bold and italic runs in one font."""

HEADER = (r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}}"
          r"{\colortbl;\red153\green0\blue0;}" "\n" r"\viewkind4\uc1\pard\f0\fs20 ")


def escape(text):
    out = []
    for ch in text:
        if ch in "\\{}":
            out.append("\\" + ch)
        elif ord(ch) > 126:
            out.append("\\'%02x" % ch.encode("cp1252")[0])
        else:
            out.append(ch)
    return "".join(out)


def run(text, bold=False, italic=False, title=False):
    body = escape(text)
    if title:
        return r"{\b\cf1\fs28 " + body + "}"
    if bold:
        body = r"{\b " + body + "}"
    if italic:
        body = r"{\i " + body + "}"
    return body


def document(paragraphs):
    """paragraphs: each a plain string or a list of runs made by run()."""
    body = []
    for p in paragraphs:
        if isinstance(p, str):
            p = [run(p)]
        body.append("".join(p) + "\\par\n\\par\n")
    return (HEADER + "".join(body) + "}\n").encode("cp1252")
