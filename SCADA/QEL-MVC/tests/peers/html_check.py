#!/usr/bin/python3
"""Reads HTML protocol pages the way a browser does (html5lib, the HTML5
parsing algorithm) and prints what a reader sees, as one JSON document:

    {"pages": [{"file": ..., "errors": [...], "strayParagraphEnds": n,
                "title": ..., "stylesheets": [...], "navLinks": [[text, href]],
                "heading": ..., "sections": [...], "unexpectedElements": [...],
                "tables": [{"rows": [row, ...]}, ...]}, ...]}

A row of a parameter table is {"group": text} or {"title", "type", "desc",
"options": [[title, desc], ...]}; "desc" is the text of the description cell
without its option table. Parameter tables are the tables with the class
"table-hover", in document order.

"errors" lists every parse error except a "</p>" with no open paragraph,
which the pages' fixed texts cause on purpose; those are counted instead.

Usage: html_check.py page.html...
"""

import json
import sys

import html5lib

# Elements the page template and the generator write; anything else in the
# body came from the definitions' texts.
EXPECTED_BODY_ELEMENTS = {
    "body", "div", "a", "ul", "li", "h1", "h3", "p", "table", "thead", "tbody",
    "tr", "th", "td", "br", "b", "span",
}


def classes(element):
    return element.get("class", "").split()


def text_of(element, skip_tables=False):
    parts = [element.text or ""]
    for child in element:
        if not (skip_tables and child.tag == "table"):
            parts.append(text_of(child, skip_tables))
        parts.append(child.tail or "")
    return "".join(parts)


def direct_rows(table):
    rows = []
    for section in table:
        if section.tag in ("thead", "tbody"):
            rows.extend(row for row in section if row.tag == "tr")
        elif section.tag == "tr":
            rows.append(section)
    return rows


def cells(row):
    return [cell for cell in row if cell.tag in ("td", "th")]


def option_rows(cell):
    options = []
    for table in cell.iter("table"):
        for row in direct_rows(table):
            found = cells(row)
            if len(found) == 2 and all(c.tag == "td" for c in found):
                options.append([text_of(found[0]), text_of(found[1])])
    return options


def parameter_rows(table):
    rows = []
    for row in direct_rows(table):
        found = cells(row)
        if any(c.tag == "th" for c in found):
            continue
        if len(found) == 1 and found[0].get("colspan") == "3":
            rows.append({"group": text_of(found[0])})
        elif len(found) == 3:
            rows.append({
                "title": text_of(found[0]),
                "type": text_of(found[1]),
                "desc": text_of(found[2], skip_tables=True),
                "options": option_rows(found[2]),
            })
        else:
            rows.append({"malformed": text_of(row)})
    return rows


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), namespaceHTMLElements=False)
    document = parser.parse(data, transport_encoding="utf-8")

    errors = []
    stray = 0
    for position, code, variables in parser.errors:
        if code == "unexpected-end-tag" and variables.get("name") == "p":
            stray += 1
        else:
            errors.append("%s:%s %s %s" % (position[0], position[1], code, json.dumps(variables, sort_keys=True)))

    head = document.find("head")
    body = document.find("body")
    title = head.find("title") if head is not None else None
    stylesheets = [link.get("href") for link in head.iter("link")
                   if link.get("rel") == "stylesheet"] if head is not None else []
    nav_links = []
    heading = None
    sections = []
    unexpected = []
    tables = []
    if body is not None:
        for div in body.iter("div"):
            if "navbar" in classes(div):
                nav_links = [[text_of(a), a.get("href")] for a in div.iter("a")]
                break
        first = body.find(".//h1")
        heading = text_of(first) if first is not None else None
        sections = [text_of(h) for h in body.iter("h3")]
        names = {e.tag if isinstance(e.tag, str) else "#comment" for e in body.iter()}
        unexpected = sorted(names - EXPECTED_BODY_ELEMENTS)
        tables = [{"rows": parameter_rows(t)} for t in body.iter("table") if "table-hover" in classes(t)]

    return {
        "file": path,
        "errors": errors,
        "strayParagraphEnds": stray,
        "title": text_of(title) if title is not None else None,
        "stylesheets": stylesheets,
        "navLinks": nav_links,
        "heading": heading,
        "sections": sections,
        "unexpectedElements": unexpected,
        "tables": tables,
    }


def main(paths):
    if not paths:
        sys.stderr.write(__doc__)
        return 2
    json.dump({"pages": [check(p) for p in paths]}, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
