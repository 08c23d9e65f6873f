#!/usr/bin/python3
"""Prints a YAML file, read with PyYAML's safe_load, as JSON: maps and lists
as they are, every scalar as its text (booleans "1"/"0", null "")."""
import json
import sys

import yaml


def text(v):
    if isinstance(v, dict):
        return {str(k): text(x) for k, x in v.items()}
    if isinstance(v, list):
        return [text(x) for x in v]
    if v is None:
        return ""
    if isinstance(v, bool):
        return "1" if v else "0"
    return str(v)


with open(sys.argv[1], encoding="utf-8") as f:
    print(json.dumps(text(yaml.safe_load(f))))
