#!/usr/bin/python3
"""Rewrites YAML files with PyYAML in another style than the configurator's
writer: LF line ends, four-blank indentation, every text double-quoted
(keys too), collections of scalars in flow style, key order kept.
Numbers, booleans and nulls stay plain so that they keep their type.
usage: yaml_restyle.py <file>...   (each file is rewritten in place)"""
import sys

import yaml


class Dumper(yaml.SafeDumper):
    # Block sequences indented below their key.
    def increase_indent(self, flow=False, indentless=False):
        return super().increase_indent(flow, False)


def quoted_text(dumper, value):
    return dumper.represent_scalar("tag:yaml.org,2002:str", value, style='"')


def plain_null(dumper, value):
    return dumper.represent_scalar("tag:yaml.org,2002:null", "~")


Dumper.add_representer(str, quoted_text)
Dumper.add_representer(type(None), plain_null)


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            document = yaml.safe_load(f.read())
        text = yaml.dump(document, Dumper=Dumper, default_flow_style=None, sort_keys=False,
                         allow_unicode=True, indent=4, width=1 << 20)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
