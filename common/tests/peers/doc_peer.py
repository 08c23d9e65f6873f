#!/usr/bin/python3
"""Outside reader and writer for the document tests.

  yaml-load FILE   read FILE with PyYAML's BaseLoader, print the tagged form
  json-load FILE   read FILE with the json module, print the tagged form
  yaml-dump JSON OUT   read JSON, write it as block-style YAML with PyYAML

The tagged form keeps order and kind: ["map", [[key, value], ...]],
["list", [...]], scalars as they are.
"""
import json
import sys

import yaml


def tagged(value):
    if isinstance(value, dict):
        return ["map", [[k, tagged(v)] for k, v in value.items()]]
    if isinstance(value, list):
        return ["list", [tagged(v) for v in value]]
    return value


class IndentedDumper(yaml.SafeDumper):
    # Sequences under a key are indented one level deeper than the key.
    def increase_indent(self, flow=False, indentless=False):
        return super().increase_indent(flow, False)


def main():
    mode = sys.argv[1]
    if mode == "yaml-load":
        with open(sys.argv[2], "rb") as f:
            data = yaml.load(f, Loader=yaml.BaseLoader)
    elif mode == "json-load":
        with open(sys.argv[2], "rb") as f:
            data = json.loads(f.read().decode("utf-8"))
    elif mode == "yaml-dump":
        with open(sys.argv[2], "rb") as f:
            data = json.loads(f.read().decode("utf-8"))
        with open(sys.argv[3], "w", encoding="utf-8") as out:
            yaml.dump(data, out, Dumper=IndentedDumper, default_flow_style=False,
                      allow_unicode=True, sort_keys=False, width=100000, indent=2)
        return
    else:
        sys.exit("unknown mode " + mode)
    sys.stdout.buffer.write(json.dumps(tagged(data), ensure_ascii=True).encode("utf-8"))


main()
