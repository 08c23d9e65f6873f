#!/usr/bin/python3
"""A model of the scheme menu file "SxemMenu.txt", written from its line
grammar: one tree in pre-order, a line per entry, Windows-1251, CR LF
between lines and none after the last. A line is one TAB per depth level,
the title, "=" + ini name + ".ini" when the ini name is not empty, ";" + the
number of sub-entries when there are any. Reading trims every line and takes
the structure from the counts alone.

usage: sxem_menu_model.py parse FILE       prints the tree as JSON
       sxem_menu_model.py write JSON FILE  writes the tree held in JSON

A tree is {"title": ..., "ini": ..., "children": [...]}.
"""
import json
import re
import sys

CRLF = "\r\n"
# Qt's idea of white space at a line's ends, as far as cp1251 can produce it.
SPACE = " \t\n\v\f\r\x85\xa0"
COUNT = re.compile(r"^[+-]?[0-9]+$")


def parse_line(raw):
    parts = raw.strip(SPACE).split(";")
    count = 0
    if len(parts) == 2 and COUNT.match(parts[1]):
        value = int(parts[1])
        if 0 < value < 2 ** 31:
            count = value
    pieces = parts[0].split("=")
    ini = pieces[1].replace(".ini", "") if len(pieces) > 1 else ""
    return {"title": pieces[0], "ini": ini, "children": []}, count


def parse(data):
    lines = data.decode("cp1251", errors="replace").split(CRLF)
    position = 0

    def read():
        nonlocal position
        entry, count = parse_line(lines[position])
        position += 1
        for _ in range(count):
            if position >= len(lines):
                break
            entry["children"].append(read())
        return entry

    return read()


def write(tree):
    lines = []

    def add(entry, depth):
        line = "\t" * depth + entry["title"]
        if entry["ini"]:
            line += "=" + entry["ini"] + ".ini"
        if entry["children"]:
            line += ";" + str(len(entry["children"]))
        lines.append(line)
        for child in entry["children"]:
            add(child, depth + 1)

    add(tree, 0)
    return CRLF.join(lines).encode("cp1251")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "parse":
        with open(sys.argv[2], "rb") as f:
            print(json.dumps(parse(f.read()), ensure_ascii=False))
    elif len(sys.argv) == 4 and sys.argv[1] == "write":
        with open(sys.argv[2], encoding="utf-8") as f:
            tree = json.load(f)
        with open(sys.argv[3], "wb") as f:
            f.write(write(tree))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
