#!/usr/bin/python3
"""Prints a registry file, read with configparser as a plain ini, as JSON."""
import configparser
import json
import sys

parser = configparser.ConfigParser(interpolation=None, delimiters=("=",), comment_prefixes=(";", "#"))
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    parser.read_file(f)
print(json.dumps({s: dict(parser.items(s, raw=True)) for s in parser.sections()}))
