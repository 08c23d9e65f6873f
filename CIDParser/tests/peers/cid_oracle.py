#!/usr/bin/python3
"""Independent reading of an IEC 61850 SCL file with lxml.

cid_oracle.py FILE [--check-all] [--report ID]...
cid_oracle.py --batch [--check-all] [--report ID]... -- FILE...

Prints the same JSON document as ciddump: the tables found in the file, the
rows of the tag tree and the records collected for import.  Written from the
documented reading rules, not from the C++ reader:

- one forward pass; only IED and DataTypeTemplates below the document
  element are read; an element of a namespace other than the SCL one (or
  none) does not count, its children still do;
- a read ends quietly at malformed XML, or when elements nest deeper than 256;
- a report's data set is the one of that name in the report's own LN;
- a leaf without fc takes the fc of the DA that encloses it;
- a type expansion stops at a type already on its path, at 32 levels and at
  100,000 leaves.
"""

import json
import re
import sys

from lxml import etree

SCL_NS = "http://www.iec.ch/61850/2003/SCL"
MAX_DEPTH = 256
MAX_TYPE_DEPTH = 32
MAX_LEAVES = 100000


class Stream:
    """The file as a sequence of ('start'|'end', element) events that count."""

    def __init__(self, path):
        self.events = []
        self.pos = 0
        self.doc_element = False
        parser = etree.XMLPullParser(events=("start", "end"), resolve_entities=False,
                                     no_network=True, load_dtd=False, huge_tree=True)
        raw = []
        try:
            with open(path, "rb") as f:
                while True:
                    chunk = f.read(1 << 16)
                    if not chunk:
                        break
                    parser.feed(chunk)
                    raw.extend(parser.read_events())
                parser.close()
        except etree.XMLSyntaxError:
            pass
        raw.extend(parser.read_events())

        depth = 0
        for kind, el in raw:
            if not isinstance(el.tag, str):
                continue
            if kind == "start":
                depth += 1
                if depth > MAX_DEPTH:
                    break
            else:
                depth -= 1
            if not self.doc_element:
                self.doc_element = True  # the document element itself is never read
                continue
            ns, local = split_tag(el.tag)
            if ns in ("", SCL_NS):
                self.events.append((kind, local, el))

    def next(self):
        if self.pos >= len(self.events):
            return None
        ev = self.events[self.pos]
        self.pos += 1
        return ev


def split_tag(tag):
    if tag.startswith("{"):
        ns, local = tag[1:].split("}", 1)
        return ns, local
    return "", tag


def a(el, name):
    return el.get(name, "")


def attr_count(el):
    return len(el.attrib)


def direct_text(el):
    return (el.text or "") + "".join((child.tail or "") for child in el)


def to_int(text):
    """A decimal integer of 32 bits, blanks around allowed; anything else is 0."""
    text = text.strip()
    if re.fullmatch(r"[+-]?[0-9]+", text):
        value = int(text)
        if -2 ** 31 <= value < 2 ** 31:
            return value
    return 0


class Tables:
    def __init__(self):
        self.lnode_types = {}
        self.data_types = {}
        self.enum_types = {}
        self.devices = []
        self.data_sets = {}
        self.reports = {}
        self.report_ids = []


def until_end(stream, name):
    """Events up to the end event of an element called name."""
    while True:
        ev = stream.next()
        if ev is None:
            return
        if ev[0] == "end" and ev[1] == name:
            return
        yield ev


def read_file(path):
    t = Tables()
    stream = Stream(path)
    if not stream.doc_element:
        return t, False
    while True:
        ev = stream.next()
        if ev is None:
            break
        kind, name, el = ev
        if kind != "start":
            continue
        if name == "IED":
            read_ied(stream, t)
        elif name == "DataTypeTemplates":
            read_templates(stream, t)
    return t, True


def read_templates(stream, t):
    for kind, name, el in until_end(stream, "DataTypeTemplates"):
        if kind != "start":
            continue
        if name == "LNodeType":
            if attr_count(el) < 2:
                t.lnode_types[""] = {"id": "", "desc": "", "lnClass": "", "doTypes": {}}
                continue
            rec = {"id": a(el, "id"), "desc": a(el, "desc"), "lnClass": a(el, "lnClass"), "doTypes": {}}
            for k, n, child in until_end(stream, "LNodeType"):
                if k == "start" and n == "DO" and attr_count(child) >= 2:
                    rec["doTypes"][a(child, "name")] = a(child, "type")
            t.lnode_types[rec["id"]] = rec
        elif name in ("DOType", "DAType"):
            if attr_count(el) < 1:
                t.data_types[""] = {"id": "", "desc": "", "attributes": []}
                continue
            rec = {"id": a(el, "id"), "desc": a(el, "desc"), "attributes": []}
            for k, n, child in until_end(stream, name):
                if k != "start":
                    continue
                if name == "DOType" and n in ("DA", "SDO"):
                    rec["attributes"].append({"kind": 0 if n == "DA" else 1, "bType": a(child, "bType"),
                                              "name": a(child, "name"), "desc": a(child, "desc"),
                                              "fc": a(child, "fc"), "type": a(child, "type")})
                elif name == "DAType" and n == "BDA":
                    rec["attributes"].append({"kind": 0, "bType": a(child, "bType"), "name": a(child, "name"),
                                              "desc": a(child, "desc"), "fc": "", "type": a(child, "type")})
            t.data_types[rec["id"]] = rec
        elif name == "EnumType":
            if attr_count(el) < 1:
                t.enum_types[""] = {"id": "", "desc": "", "ords": []}
                continue
            rec = {"id": a(el, "id"), "desc": a(el, "desc"), "ords": []}
            for k, n, child in until_end(stream, "EnumType"):
                if k == "start" and n == "EnumVal":
                    rec["ords"].append(to_int(a(child, "ord")))
            t.enum_types[rec["id"]] = rec


def read_ied(stream, t):
    for kind, name, el in until_end(stream, "IED"):
        if kind == "start" and name == "LDevice":
            dev = {"desc": a(el, "desc"), "inst": a(el, "inst"), "nodes": []}
            for k, n, lnel in until_end(stream, "LDevice"):
                if k == "start" and n in ("LN", "LN0"):
                    ln = {"desc": a(lnel, "desc"), "inst": a(lnel, "inst"), "lnClass": a(lnel, "lnClass"),
                          "lnType": a(lnel, "lnType"), "prefix": a(lnel, "prefix"), "instances": []}
                    read_ln(stream, t, ln, n)
                    dev["nodes"].append(ln)
            t.devices.append(dev)


def read_ln(stream, t, ln, element_name):
    path = []
    work = {"namePath": [], "doName": "", "desc": "", "valKind": 0, "value": ""}
    own_sets = {}
    own_reports = []
    for kind, name, el in until_end(stream, element_name):
        if kind != "start":
            continue
        if name == "DataSet":
            set_name = a(el, "name")
            members = []
            for k, n, fcda in until_end(stream, "DataSet"):
                if k == "start" and n == "FCDA":
                    ref = a(fcda, "prefix") + a(fcda, "lnClass") + a(fcda, "lnInst")
                    for part in ("fc", "doName", "daName"):
                        if a(fcda, part):
                            ref += "$" + a(fcda, part)
                    members.append({"ldInst": a(fcda, "ldInst"), "reference": ref})
            t.data_sets[set_name] = members
            own_sets[set_name] = members
        elif name == "ReportControl":
            rpt = {"rptID": a(el, "rptID"), "datSet": a(el, "datSet"), "members": []}
            t.reports[rpt["rptID"]] = rpt
            t.report_ids.append(rpt["rptID"])
            own_reports.append(rpt)
        elif name == "DOI":
            path = []
            work["namePath"] = []
            work["doName"] = a(el, "name")
            while True:
                ev = stream.next()
                if ev is None or (ev[0] == "end" and ev[1] == "DOI"):
                    break
                k, n, child = ev
                if k == "end":
                    if path:
                        path.pop()
                    continue
                if n == "Val":
                    # Its text is complete at its end event; the events of its
                    # own children are passed over.
                    level = 0
                    while True:
                        inner = stream.next()
                        if inner is None:
                            break
                        if inner[0] == "start":
                            level += 1
                        elif inner[2] is child:
                            break
                        else:
                            level -= 1
                    if ln["instances"]:
                        ln["instances"][-1]["value"] = direct_text(child)
                    continue
                path.append(a(child, "name"))
                if n == "DAI":
                    work["desc"] = a(child, "desc")
                    vk = a(child, "valKind")
                    if vk == "RO":
                        work["valKind"] = 0
                    elif vk == "Set":
                        work["valKind"] = 1
                    work["namePath"] = list(path)
                    inst = dict(work)
                    inst["value"] = ""
                    ln["instances"].append(inst)
    # Reports stay in the table even when replaced later; resolve the one stored.
    for rpt in own_reports:
        stored = t.reports.get(rpt["rptID"])
        if stored is rpt:
            rpt["members"] = own_sets.get(rpt["datSet"], [])


# ---- tag tree --------------------------------------------------------------

def flatten(t, type_id):
    out = []
    stack = []

    def expand(prefix, attributes, enclosing_fc, on_path, level):
        start = len(out)
        for attr in attributes:
            if len(out) >= MAX_LEAVES:
                return
            path = prefix + [attr["name"]]
            stack.insert(0, len(out) - start)
            if attr["bType"] == "Struct" or attr["kind"] == 1:
                inner = attr["type"]
                if level < MAX_TYPE_DEPTH and inner not in on_path and inner in t.data_types:
                    expand(path, t.data_types[inner]["attributes"], attr["fc"] or enclosing_fc,
                           on_path | {inner}, level + 1)
            else:
                offsets = []
                total = 0
                for entry in stack:
                    total += entry
                    offsets.append(total)
                out.append({"namePath": path, "type": attr["type"], "bType": attr["bType"],
                            "fc": attr["fc"] or enclosing_fc, "offsets": offsets})
            stack.pop(0)

    if type_id in t.data_types:
        expand([], t.data_types[type_id]["attributes"], "", {type_id}, 1)
    return out


def build_rows(t):
    memo = {}
    rows = []
    for dev in t.devices:
        for ln in dev["nodes"]:
            ln_ref = ln["prefix"] + ln["lnClass"] + ln["inst"]
            node = {"title": dev["inst"] + "$" + ln_ref, "desc": ln["desc"], "ldInst": dev["inst"],
                    "lnRef": ln_ref, "tags": []}
            do_types = t.lnode_types.get(ln["lnType"], {"doTypes": {}})["doTypes"]
            for inst in ln["instances"]:
                f = [""] * 16
                f[0] = f[4] = inst["doName"] + "$" + "$".join(inst["namePath"])
                desc = inst["desc"]
                if inst["value"]:
                    desc += (" " if desc else "") + "Value: " + inst["value"]
                f[1] = desc
                f[2] = do_types.get(inst["doName"], "")
                if f[2] not in memo:
                    memo[f[2]] = flatten(t, f[2])
                for leaf in memo[f[2]]:
                    text = " ".join(str(o) for o in leaf["offsets"])
                    if leaf["namePath"] == inst["namePath"]:
                        f[3], f[9], f[13] = leaf["type"], leaf["bType"], leaf["fc"]
                        f[8] = "SET" if inst["valKind"] == 1 else "RO"
                        f[10] = text
                    if leaf["namePath"] == ["q"]:
                        f[14], f[11], f[5] = leaf["fc"], text, inst["doName"] + "$q"
                    if leaf["namePath"] == ["t"]:
                        f[15], f[12], f[6] = leaf["fc"], text, inst["doName"] + "$t"
                node["tags"].append(f)
            rows.append(node)
    return rows


def in_report(t, checked, ld_inst, ln_fc_ref, attr_ref):
    if not attr_ref or ln_fc_ref.endswith("$"):
        return False
    parts = attr_ref.split("$")
    prefixes = ["$".join(parts[:i + 1]) for i in range(len(parts))]
    for rpt_id in checked:
        rpt = t.reports.get(rpt_id)
        if rpt is None:
            continue
        keys = {m["ldInst"] + "/" + m["reference"] for m in rpt["members"]}
        for p in prefixes:
            if ld_inst + "/" + ln_fc_ref + "$" + p in keys:
                return True
    return False


def collect(t, rows, checked_rows, checked_reports):
    out = []
    for node, node_checked in zip(rows, checked_rows):
        for f in node["tags"]:
            def ref(col, fc):
                return node["lnRef"] + "$" + f[fc] + "$" + f[col] if f[col] and f[fc] else ""
            value_ref, status_ref, time_ref = ref(4, 13), ref(5, 14), ref(6, 15)
            if not value_ref or value_ref.endswith("$d"):
                continue
            ld = node["ldInst"]
            rec = {
                "name": ld + "_" + value_ref,
                "ldInst": ld,
                "valueRef": value_ref,
                "statusRef": status_ref,
                "timeRef": time_ref,
                "valueInReport": in_report(t, checked_reports, ld, node["lnRef"] + "$" + f[13], f[4]),
                "statusInReport": in_report(t, checked_reports, ld, node["lnRef"] + "$" + f[14], f[5]),
                "timeInReport": in_report(t, checked_reports, ld, node["lnRef"] + "$" + f[15], f[6]),
                "valueOffsets": f[10], "statusOffsets": f[11], "timeOffsets": f[12],
                "type": f[9], "settable": f[8] == "SET", "description": f[1],
            }
            if not node_checked:
                if not rec["valueInReport"]:
                    continue
                if not rec["statusInReport"]:
                    rec["statusRef"] = ""
                if not rec["timeInReport"]:
                    rec["timeRef"] = ""
            rec["name"] = rec["name"].replace("$", "_")
            out.append(rec)
            if rec["settable"]:
                copy = dict(rec)
                copy["settable"] = False
                copy["name"] += "_RD"
                out.append(copy)
    out.append({"name": "LINK", "ldInst": "", "valueRef": "", "statusRef": "", "timeRef": "",
                "valueInReport": False, "statusInReport": False, "timeInReport": False,
                "valueOffsets": "", "statusOffsets": "", "timeOffsets": "", "type": "boolean",
                "settable": False, "description": ""})
    return out


def dump(path, check_all, checked_reports):
    t, ok = read_file(path)
    rows = build_rows(t) if ok else []
    records = collect(t, rows, [check_all] * len(rows), checked_reports)
    return {
        "read": ok,
        "lnodeTypes": t.lnode_types,
        "dataTypes": t.data_types,
        "enumTypes": t.enum_types,
        "logicalDevices": t.devices,
        "dataSets": {k: {"members": v} for k, v in t.data_sets.items()},
        "reports": {k: {"rptID": v["rptID"], "datSet": v["datSet"],
                        "memberKeys": sorted({m["ldInst"] + "/" + m["reference"] for m in v["members"]})}
                    for k, v in t.reports.items()},
        "reportIds": t.report_ids,
        "rows": rows,
        "records": records,
    }


def main(argv):
    # --batch [options] -- FILE...: one JSON object of all files by path.
    if argv and argv[0] == "--batch":
        split = argv.index("--")
        opts = argv[1:split]
        check_all = "--check-all" in opts
        reports = {opts[i + 1] for i, o in enumerate(opts) if o == "--report" and i + 1 < len(opts)}
        result = {p: dump(p, check_all, reports) for p in argv[split + 1:]}
        json.dump(result, sys.stdout, ensure_ascii=False, sort_keys=True)
        sys.stdout.write("\n")
        return 0
    path = None
    check_all = False
    reports = set()
    i = 0
    while i < len(argv):
        if argv[i] == "--check-all":
            check_all = True
        elif argv[i] == "--report" and i + 1 < len(argv):
            i += 1
            reports.add(argv[i])
        elif path is None:
            path = argv[i]
        else:
            sys.stderr.write("usage: cid_oracle.py FILE [--check-all] [--report ID]...\n")
            return 2
        i += 1
    if path is None:
        sys.stderr.write("usage: cid_oracle.py FILE [--check-all] [--report ID]...\n")
        return 2
    json.dump(dump(path, check_all, reports), sys.stdout, indent=1, ensure_ascii=False, sort_keys=True)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
