#!/usr/bin/env python3
"""Makes a manual page from one of nep's documents with go-md2man.

make_man.py DOC.md OUT NAME SECTION VERSION SUMMARY [SEE_ALSO...]

The document's first heading becomes the page's title, its NAME section
("NAME - SUMMARY") and DESCRIPTION, which holds the text up to the next
heading; its "##" headings become the page's sections (in
capitals, unless they name a key) and "###" ones its subsections. As a manual page holds no wide
tables, each table row becomes a definition: the first cell the term, the
others its text. Links to other documents keep their text only; pictures
are left out. SEE_ALSO names other pages, e.g. "nep.toml(5)".
"""
import re
import subprocess
import sys


def cells(row):
    row = row.strip()
    if row.startswith("|"):
        row = row[1:]
    if row.endswith("|") and not row.endswith("\\|"):
        row = row[:-1]
    parts = re.split(r"(?<!\\)\|", row)
    return [p.strip().replace("\\|", "|") for p in parts]


def table_as_definitions(rows):
    header = cells(rows[0])
    out = []
    for row in rows[2:]:
        values = cells(row)
        term, text = values[0], values[1] if len(values) > 1 else ""
        extra = ["%s: %s" % (header[i], v) for i, v in enumerate(values[2:], 2) if v]
        if extra:
            text = (text + " (" + "; ".join(extra) + ")").strip()
        out += [term, ": " + (text or "-"), ""]
    return out


def convert(lines, name, section, version, summary, see_also):
    out = ['%% %s %s "" "nep %s" "nep Manual"' % (name.upper(), section, version), "",
           "# NAME", "", "%s - %s" % (name, summary), ""]
    fence = False
    table = []
    seen_title = False
    for line in lines + [""]:
        if line.startswith("```"):
            fence = not fence
            out.append(line)
            continue
        if fence:
            out.append(line)
            continue
        if line.lstrip().startswith("|"):
            table.append(line)
            continue
        if table:
            out += table_as_definitions(table)
            table = []
        if line.startswith("# ") and not seen_title:
            seen_title = True
            out += ["# DESCRIPTION", ""]
            continue
        heading = re.match(r"^(#{2,4}) (.*)", line)
        if heading:
            level, text = len(heading.group(1)), heading.group(2)
            if level == 2 and "`" not in text:
                text = text.upper()
            out.append("#" * (level - 1) + " " + text)
            continue
        line = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", line)
        line = re.sub(r"\[([^\]]+)\]\((?!https?:)[^)]*\)", r"\1", line)
        out.append(line)
    if see_also:
        out += ["", "# SEE ALSO", "", ", ".join("**%s**" % s for s in see_also), ""]
    return "\n".join(out) + "\n"


def main():
    doc, target, name, section, version, summary = sys.argv[1:7]
    with open(doc, encoding="utf-8") as f:
        lines = f.read().splitlines()
    text = convert(lines, name, section, version, summary, sys.argv[7:])
    roff = subprocess.run(["go-md2man"], input=text.encode("utf-8"), check=True,
                          capture_output=True).stdout
    with open(target, "wb") as f:
        f.write(roff)


if __name__ == "__main__":
    main()
