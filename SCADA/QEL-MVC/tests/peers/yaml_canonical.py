#!/usr/bin/python3
"""Reads YAML files with PyYAML and prints one line per file: the document in
a canonical text form (maps in key order, every scalar as text, null as null).
Exit status 1 and the reason on stderr when a file is not valid YAML."""
import sys

import yaml


def text(value):
    return '"' + value.replace('\\', '\\\\').replace('"', '\\"') + '"'


def canonical(node):
    if node is None:
        return "null"
    if isinstance(node, bool):
        return text("true" if node else "false")
    if isinstance(node, dict):
        return "{" + ",".join(text(str(k)) + ":" + canonical(v) for k, v in node.items()) + "}"
    if isinstance(node, list):
        return "[" + ",".join(canonical(v) for v in node) + "]"
    return text(str(node))


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        try:
            document = yaml.safe_load(data)
        except yaml.YAMLError as error:
            sys.stderr.write("%s: %s\n" % (path, error))
            return 1
        sys.stdout.buffer.write(canonical(document).encode("utf-8") + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
