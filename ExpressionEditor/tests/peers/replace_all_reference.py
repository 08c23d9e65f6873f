#!/usr/bin/python3
"""Reference for Replace All of the script editor's search bar.

Reads a JSON list of cases {"text", "find", "replace", "cursor"} from stdin
(cursor: index in code points) and writes the JSON list of resulting texts:
everything before the cursor kept, every case-insensitive plain-text match
from the cursor on replaced, left to right, without overlaps.
"""
import json
import re
import sys


def replace_after(text, find, replacement, cursor):
    pattern = re.compile(re.escape(find), re.IGNORECASE)
    return text[:cursor] + pattern.sub(lambda _m: replacement, text[cursor:])


def main():
    cases = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    results = [replace_after(c["text"], c["find"], c["replace"], c["cursor"]) for c in cases]
    sys.stdout.buffer.write(json.dumps(results, ensure_ascii=True).encode("ascii"))


if __name__ == "__main__":
    main()
