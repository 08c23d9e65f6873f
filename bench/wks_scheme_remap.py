#!/usr/bin/python3
"""The scheme remap written with struct from the record layouts of cxema.slt
and cxema.tc, as the comparison for wks_import_bench.

usage: wks_scheme_remap.py PRISTINE WORK TABLES RUNS

Run k copies PRISTINE (the DATA folder) to WORK<k> (not timed) and remaps
every scheme folder of WORK<k>. TABLES holds "k<TAB>key<TAB>address" and
"b<TAB>address<TAB>binding id" lines. Prints the CPU and system seconds of
the best run.
"""
import os
import shutil
import struct
import sys
import time

INT = struct.Struct("<i")
UINT = struct.Struct("<I")


class Short(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def i32(self):
        if len(self.data) - self.pos < 4:
            raise Short()
        (v,) = INT.unpack_from(self.data, self.pos)
        self.pos += 4
        return v

    def u32(self):
        if len(self.data) - self.pos < 4:
            raise Short()
        (v,) = UINT.unpack_from(self.data, self.pos)
        self.pos += 4
        return v

    def text(self):
        size = self.i32()
        if size < 0 or size > len(self.data) - self.pos:
            raise Short()
        raw = self.data[self.pos:self.pos + size]
        self.pos += size
        return raw.decode("latin-1")

    def texts(self):
        count = self.i32()
        if count > (len(self.data) - self.pos) // 4:
            raise Short()
        return [self.text() for _ in range(count)]

    def header(self):
        lf = self.data.find(b"\n", self.pos)
        end = len(self.data) if lf < 0 else lf + 1
        out = self.data[self.pos:end]
        self.pos = end
        return out


def put_text(out, value):
    raw = value.encode("latin-1", errors="replace")
    out.append(INT.pack(len(raw)))
    out.append(raw)


def put_texts(out, values):
    out.append(INT.pack(len(values)))
    for v in values:
        put_text(out, v)


def remap(ref, by_key, by_address, log):
    if ref == "0":
        return ref
    parts = ref.split(".")
    key = parts[1] if len(parts) > 1 else ""
    address = by_key.get(key, -1)
    if address < 0:
        log.append((f"Could not find binding id: {ref}", 3))
        return ref
    binding = by_address.get(address, "")
    if not binding:
        log.append((f"Could not find 104 address in yaml: {address}", 3))
        return ref
    return binding


def remap_slot(data, remap_one):
    r = Reader(data)
    out = [r.header()]
    count = r.u32()
    if count > (len(data) - r.pos) // 32:
        raise Short()
    out.append(UINT.pack(count))
    for _ in range(count):
        start = r.pos
        for _ in range(4):
            r.i32()
        pairs = r.i32()
        if pairs > 0:
            if pairs > (len(data) - r.pos) // 8:
                raise Short()
            r.pos += 8 * pairs
        kind = r.i32()
        r.i32()
        if kind == -3:
            r.i32()
            r.i32()
        out.append(data[start:r.pos])
        put_texts(out, [remap_one(t) for t in r.texts()])
    out.append(data[r.pos:])
    return b"".join(out)


def remap_tc(data, remap_one):
    r = Reader(data)
    out = [r.header()]
    out.append(INT.pack(r.i32()))
    count = r.u32()
    if count > (len(data) - r.pos) // 16:
        raise Short()
    out.append(UINT.pack(count))
    for _ in range(count):
        start = r.pos
        r.i32()
        r.i32()
        r.text()
        items = r.u32()
        if items > (len(data) - r.pos) // 12:
            raise Short()
        out.append(data[start:r.pos])
        for _ in range(items):
            put_texts(out, [remap_one(t) for t in r.texts()])
            tail_start = r.pos
            r.i32()
            r.i32()
            out.append(data[tail_start:r.pos])
    out.append(data[r.pos:])
    return b"".join(out)


def remap_folder(folder, by_key, by_address, log):
    slot = os.path.join(folder, "cxema.slt")
    tc = os.path.join(folder, "cxema.tc")
    if not os.path.exists(slot) or not os.path.exists(tc):
        log.append(("slots or tc not found", 3))
        return
    if os.path.exists(slot + ".bkp") or os.path.exists(tc + ".bkp"):
        log.append(("slots or tc backup found, skipping", 6))
        return

    def one(ref):
        return remap(ref, by_key, by_address, log)

    try:
        with open(slot, "rb") as f:
            new_slot = remap_slot(f.read(), one)
        with open(tc, "rb") as f:
            new_tc = remap_tc(f.read(), one)
    except Short:
        log.append((f"{folder} not read, left unchanged", 3))
        return
    for path, data in ((slot, new_slot), (tc, new_tc)):
        os.replace(path, path + ".bkp")
        with open(path, "wb") as f:
            f.write(data)


def remap_folders(data_folder, by_key, by_address):
    log = []
    names = sorted(e.name for e in os.scandir(data_folder) if e.is_dir())
    for name in names:
        base = name.split(".", 1)[0]
        if base == "RESTORE":
            continue
        log.append((f"Performing: {base}", 6))
        remap_folder(os.path.join(data_folder, name), by_key, by_address, log)
    return log


def main():
    pristine, work, tables, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    by_key, by_address = {}, {}
    with open(tables, encoding="utf-8") as f:
        for line in f:
            kind, a, b = line.rstrip("\n").split("\t")
            if kind == "k":
                by_key[a] = int(b)
            else:
                by_address[int(a)] = b
    best = None
    for run in range(runs):
        shutil.copytree(pristine, work + str(run))
        start, system = time.process_time(), os.times().system
        remap_folders(work + str(run), by_key, by_address)
        spent = (time.process_time() - start, os.times().system - system)
        best = spent if best is None or spent[0] < best[0] else best
    print(best[0], best[1])


main()
