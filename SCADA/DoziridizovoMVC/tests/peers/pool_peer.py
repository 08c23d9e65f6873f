#!/usr/bin/python3
"""Outside reader and writer of unique-identifier pool documents.

  read FILE          read FILE with PyYAML, print it as JSON: the top keys in
                     file order under "keys", then each list as [id, unique]
                     pairs in file order and each counter as it was read
  write JSON OUT     JSON {"tags": [[id, unique], ...], "tagCounter": n,
                     "messages": [...], "messageCounter": n} written to OUT
                     as block-style YAML by PyYAML

A pool document is a map with tagList, uniqueAutoIncrementTag, messageList
and uniqueAutoIncrementMessage; each list item is a map with id (text) and
unique (integer).
"""
import json
import sys

import yaml


def pairs(items):
    if not isinstance(items, list):
        return {"notAList": repr(items)}
    return [[item.get("id"), item.get("unique")] for item in items]


def read(path):
    with open(path, "rb") as f:
        document = yaml.safe_load(f)
    if not isinstance(document, dict):
        sys.stderr.write("%s: not a map\n" % path)
        return 1
    out = {"keys": list(document.keys())}
    for key in ("tagList", "messageList"):
        out[key] = pairs(document.get(key))
    for key in ("uniqueAutoIncrementTag", "uniqueAutoIncrementMessage"):
        out[key] = document.get(key)
    sys.stdout.write(json.dumps(out))
    return 0


class PoolDumper(yaml.SafeDumper):
    """The YAML subset that the configurator's reader takes: lists one level
    deeper than their key (a dash at the key's own column is an item of the
    key's parent) and texts in double quotes (a plain '#' starts a comment
    there, a plain '"' a quoted text)."""

    def increase_indent(self, flow=False, indentless=False):
        return super().increase_indent(flow, False)


PoolDumper.add_representer(
    str, lambda dumper, text: dumper.represent_scalar("tag:yaml.org,2002:str", text, style='"'))


def write(spec, path):
    pool = json.loads(spec)

    def entries(key):
        return [{"id": i, "unique": u} for i, u in pool[key]]

    document = {
        "tagList": entries("tags"),
        "uniqueAutoIncrementTag": pool["tagCounter"],
        "messageList": entries("messages"),
        "uniqueAutoIncrementMessage": pool["messageCounter"],
    }
    with open(path, "w", encoding="utf-8") as f:
        yaml.dump(document, f, Dumper=PoolDumper, width=1000, default_flow_style=False, allow_unicode=True, sort_keys=False)
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "read":
        return read(sys.argv[2])
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        return write(sys.argv[2], sys.argv[3])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
