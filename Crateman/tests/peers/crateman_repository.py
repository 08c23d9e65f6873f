#!/usr/bin/python3
"""The package repository stand-in of the repository client tests
(ZavorevOvi/tests/peers/fake_repository.py) with the account's package list
taken from a file, so a test chooses the packages it is offered.

  crateman_repository.py --list FILE --record FILE --files DIR [--mode MODE]

packageListUser answers with code 1 and the JSON value of FILE (read at
every request) as result, or with code 0 and "list unreadable" when FILE
cannot be read. fileDownload of an id without a file answers status 404.
Every other act and mode is the stand-in's own.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "ZavorevOvi", "tests", "peers"))
import fake_repository  # noqa: E402

list_file = None


def package_list(self, fields, parts):
    try:
        with open(list_file, "rb") as source:
            result = json.loads(source.read().decode("utf-8"))
    except (OSError, ValueError):
        self.envelope(0, "list unreadable", None)
        return
    self.envelope(1, "", result)


original_download = fake_repository.Handler.mode_fileDownload


def file_download(self, fields, parts):
    name = fields.get("id", "")
    path = os.path.join(fake_repository.args.files or ".", name)
    if not name.isdigit() or not os.path.isfile(path):
        self.send(404, b"no such file", "text/plain")
        return
    original_download(self, fields, parts)


def main():
    global list_file
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--list", required=True)
    own, rest = parser.parse_known_args()
    list_file = own.list
    fake_repository.Handler.mode_packageListUser = package_list
    fake_repository.Handler.mode_fileDownload = file_download
    sys.argv = [sys.argv[0]] + rest
    fake_repository.main()


if __name__ == "__main__":
    main()
