#!/usr/bin/python3
"""Reads and makes "users.ini" as its record table describes it.

Section "Users", one key per user; each value the upper-case hexadecimal
text of a record. Before scrambling the record is: key byte K; A, login;
B, user name; C, password (A, B, C: one length byte each, texts in
Windows-1251); five flag bytes (isAnonimus, isViewer, isControl, isConfig,
isAdmin; 1 set, 0 clear); filler up to offset 511. When A + B + C > 503 the
record ends right after the flags. Scrambling XORs every byte after byte 0
with K.

usage: users_record.py decode INI         prints [{"key", "login", "username",
                                          "password", "flags", "length",
                                          "hex_ok"}] in file order
       users_record.py encode JSON INI    writes [Users] from [{"key", "login",
                                          "username", "password", "flags",
                                          "k", "seed", "keep_digits"?,
                                          "junk"?}]; keep_digits cuts the hex
                                          text, junk puts non-hex characters
                                          between its digits
"""
import configparser
import json
import random
import re
import sys

RECORD = 512
HEX = re.compile(r"^(?:[0-9A-F]{2})+$")


def unscramble(data):
    key = data[0]
    return bytes([key]) + bytes(b ^ key for b in data[1:])


def decode_value(value):
    record = unscramble(bytes.fromhex(value))
    position = 1
    texts = []
    for _ in range(3):
        length = record[position]
        position += 1
        texts.append(record[position:position + length].decode("cp1251"))
        position += length
    flags = list(record[position:position + 5])
    return texts, flags, len(record)


def encode_record(login, username, password, flags, k, seed):
    rng = random.Random(seed)
    record = bytearray([k])
    for text in (login, username, password):
        raw = text.encode("cp1251")
        assert len(raw) <= 255
        record.append(len(raw))
        record += raw
    # Raw bytes, so readers can be shown values other than 0 and 1.
    record += bytes(f & 0xFF for f in flags)
    while len(record) < RECORD:
        record.append(rng.randrange(256))
    return unscramble(bytes(record)).hex().upper()


def with_junk(text):
    out = []
    for i, c in enumerate(text):
        out.append(c)
        if i % 7 == 3:
            out.append("zG -\u0436")
    return "".join(out)


def decode(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    with open(path, encoding="cp1251") as f:
        parser.read_file(f)
    rows = []
    for key, value in parser.items("Users"):
        (login, username, password), flags, length = decode_value(value)
        rows.append({"key": key, "login": login, "username": username, "password": password,
                     "flags": flags, "length": length, "hex_ok": bool(HEX.match(value))})
    print(json.dumps(rows, ensure_ascii=False))


def encode(source, path):
    with open(source, encoding="utf-8") as f:
        cases = json.load(f)
    lines = ["[Users]"]
    for case in cases:
        value = encode_record(case["login"], case["username"], case["password"], case["flags"],
                              case["k"], case["seed"])
        if "keep_digits" in case:
            value = value[:case["keep_digits"]]
        if case.get("junk"):
            value = with_junk(value)
        lines.append(case["key"] + "=" + value)
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "decode":
        decode(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "encode":
        encode(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
