#!/usr/bin/python3
"""Outside reader and writer for the document tests.

  yaml-load FILE   read FILE with PyYAML's BaseLoader, print the tagged form
  json-load FILE   read FILE with the json module, print the tagged form
  yaml-dump JSON OUT   read JSON, write it as block-style YAML with PyYAML
  yaml-compose FILE...   read each FILE with PyYAML's SafeLoader rules, print
                   one line per file: its node tree, scalars as
                   ["s", tag, text] with tag null, bool, int, float, str or
                   another resolved tag's last part, and the bool's value
  yaml-redump IN OUT FLOW   read IN with safe_load, write it with safe_dump
                   (FLOW: block, none), unicode kept, keys in order
  yaml-check FOLDER   every N.yaml beside N.json (the tree the writer meant,
                   scalars and keys as ["null"], ["bool", b], ["plain", text]
                   for a text written plain or ["str", text] for a quoted
                   one) reads with SafeLoader's rules to that tree; prints
                   the files that do not, and the count read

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


def composed(node):
    if isinstance(node, yaml.MappingNode):
        return ["map", [[composed(k), composed(v)] for k, v in node.value]]
    if isinstance(node, yaml.SequenceNode):
        return ["list", [composed(v) for v in node.value]]
    tag = node.tag.rsplit(":", 1)[-1]
    out = ["s", tag, node.value]
    if tag == "bool":
        out.append(yaml.SafeLoader.bool_values[node.value.lower()])
    return out


def same_value(a, b):
    if isinstance(a, float) and isinstance(b, float) and a != a and b != b:
        return True
    return type(a) is type(b) and a == b


def meant_matches(meant, node, loader):
    """Whether the composed node is the tree the writer meant. A text that it
    wrote plain reads as PyYAML reads that word alone; a quoted one as a text."""
    kind = meant[0]
    if kind == "map":
        if not isinstance(node, yaml.MappingNode) or len(node.value) != len(meant[1]):
            return False
        return all(meant_matches(mk, k, loader) and meant_matches(mv, v, loader)
                   for (mk, mv), (k, v) in zip(meant[1], node.value))
    if kind == "list":
        if not isinstance(node, yaml.SequenceNode) or len(node.value) != len(meant[1]):
            return False
        return all(meant_matches(m, v, loader) for m, v in zip(meant[1], node.value))
    if not isinstance(node, yaml.ScalarNode):
        return False
    value = loader.construct_object(node, deep=True)
    if kind == "null":
        return value is None
    if kind == "bool":
        return value is meant[1]
    if kind == "str":
        return isinstance(value, str) and value == meant[1]
    return same_value(value, yaml.safe_load(meant[1]))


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
    elif mode == "yaml-compose":
        for path in sys.argv[2:]:
            try:
                with open(path, "rb") as f:
                    node = yaml.compose(f, Loader=yaml.SafeLoader)
                tree = composed(node) if node is not None else ["s", "null", ""]
            except yaml.YAMLError as e:
                tree = ["error", str(e)]
            sys.stdout.buffer.write(json.dumps(tree, ensure_ascii=True).encode("utf-8") + b"\n")
        return
    elif mode == "yaml-redump":
        with open(sys.argv[2], "rb") as f:
            data = yaml.safe_load(f)
        flow = {"block": False, "none": None}[sys.argv[4]]
        with open(sys.argv[3], "w", encoding="utf-8") as out:
            yaml.safe_dump(data, out, default_flow_style=flow, allow_unicode=True, sort_keys=False)
        return
    elif mode == "yaml-check":
        import os
        folder = sys.argv[2]
        count = 0
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".yaml"):
                continue
            with open(os.path.join(folder, name[:-5] + ".json"), "rb") as f:
                meant = json.loads(f.read().decode("utf-8"))
            with open(os.path.join(folder, name), "rb") as f:
                loader = yaml.SafeLoader(f)
                try:
                    node = loader.get_single_node()
                    ok = node is not None and meant_matches(meant, node, loader)
                finally:
                    loader.dispose()
            count += 1
            if not ok:
                print("differs: " + name)
        print("read %d" % count)
        return
    else:
        sys.exit("unknown mode " + mode)
    sys.stdout.buffer.write(json.dumps(tagged(data), ensure_ascii=True).encode("utf-8"))


main()
