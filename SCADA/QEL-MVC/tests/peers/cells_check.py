#!/usr/bin/python3
"""Reads a saved project with PyYAML and checks table cells.

Usage: cells_check.py PROJECT_FILE EXPECTATION...
Each expectation is ITEM_PATH|TABLE|ROW_KEY|COLUMN|VALUE: the item by its id
path, the table section, the row whose "name" cell (or "_conf#name" for rows
that carry "_conf") equals ROW_KEY, and the text the cell must read as.
Prints one line per mismatch; exit status 1 when there is any.
"""
import sys

import yaml


def text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def find_item(root, path):
    node = {"children": root.get("children") or []}
    for part in path.strip("/").split("/"):
        found = None
        for child in node.get("children") or []:
            if text(child.get("id")) == part:
                found = child
                break
        if found is None:
            return None
        node = found
    return node


def row_key(cells):
    name = text(cells.get("name"))
    return text(cells["_conf"]) + "#" + name if "_conf" in cells else name


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        project = yaml.safe_load(f)
    root = project.get("configuration") or {}
    problems = []
    for expectation in argv[2:]:
        path, table, key, column, want = expectation.split("|")
        item = find_item(root, path)
        if item is None:
            problems.append("no item " + path)
            continue
        section = item.get(table) or {}
        cols = section.get("cols") or []
        rows = [dict(zip(cols, row)) for row in section.get("rows") or []]
        matching = [r for r in rows if row_key(r) == key]
        if len(matching) != 1:
            problems.append("%s %s: %d rows for %s" % (path, table, len(matching), key))
            continue
        got = text(matching[0].get(column))
        if got != want:
            problems.append("%s %s %s %s: got %r, expected %r" % (path, table, key, column, got, want))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
