#!/usr/bin/python3
"""Reads Glimra.yaml as the viewer does (PyYAML safe_load) and compares it,
member order and value types included, with the expected tree in JSON.

usage: glimra_yaml_check.py FILE.yaml EXPECTED.json
Prints the first difference and exits 1, or exits 0 when they are the same.
"""
import collections
import json
import sys

import yaml


def diff(got, want, path):
    if isinstance(want, dict):
        if not isinstance(got, dict):
            return "%s: expected a map, got %r" % (path, got)
        if list(got.keys()) != list(want.keys()):
            return "%s: members %s, expected %s" % (path, list(got.keys()), list(want.keys()))
        for key in want:
            found = diff(got[key], want[key], "%s.%s" % (path, key))
            if found:
                return found
        return None
    if isinstance(want, list):
        if not isinstance(got, list):
            return "%s: expected a list, got %r" % (path, got)
        if len(got) != len(want):
            return "%s: %d items, expected %d" % (path, len(got), len(want))
        for i, (g, w) in enumerate(zip(got, want)):
            found = diff(g, w, "%s[%d]" % (path, i))
            if found:
                return found
        return None
    # True == 1 in Python: the types must match too.
    if type(got) is not type(want) or got != want:
        return "%s: %r, expected %r" % (path, got, want)
    return None


def main():
    with open(sys.argv[1], "rb") as f:
        got = yaml.safe_load(f)
    with open(sys.argv[2], "r", encoding="utf-8") as f:
        want = json.load(f, object_pairs_hook=collections.OrderedDict)
    found = diff(got, want, "$")
    if found:
        print(found)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
