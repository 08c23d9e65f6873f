#!/usr/bin/python3
"""Writes random SCL files after the IEC 61850-6 structure.

scl_generate.py DIR COUNT [SEED]      COUNT small varied files DIR/gen_NNN.cid
scl_generate.py --size MB FILE [SEED] one large file of about MB megabytes

Names come from small pools so that ids, data-set names and rptIDs repeat;
attributes go missing now and then; types nest through structures and SDOs;
some elements sit in a foreign namespace; layout is indented or on one line.
"""

import random
import sys

SCL_NS = "http://www.iec.ch/61850/2003/SCL"
FCS = ["ST", "ST", "ST", "MX", "MX", "CO", "CF", ""]
BTYPES = ["BOOLEAN", "INT32", "FLOAT32", "Quality", "Timestamp", "Enum", "Dbpos", "VisString255"]


def esc(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


class Writer:
    def __init__(self, rnd, oneline):
        self.rnd = rnd
        self.oneline = oneline
        self.out = []
        self.level = 0

    def _pad(self):
        return "" if self.oneline else "\n" + "  " * self.level

    def attrs(self, pairs):
        return "".join(' %s="%s"' % (k, esc(v)) for k, v in pairs if v is not None)

    def open(self, tag, pairs=()):
        self.out.append("%s<%s%s>" % (self._pad(), tag, self.attrs(pairs)))
        self.level += 1

    def close(self, tag):
        self.level -= 1
        self.out.append("%s</%s>" % (self._pad(), tag))

    def empty(self, tag, pairs=()):
        self.out.append("%s<%s%s/>" % (self._pad(), tag, self.attrs(pairs)))

    def text_element(self, tag, text, pairs=()):
        self.out.append("%s<%s%s>%s</%s>" % (self._pad(), tag, self.attrs(pairs), esc(text), tag))


def maybe(rnd, value, p=0.9):
    return value if rnd.random() < p else None


class Model:
    """Random type templates, kept so that instances can follow them."""

    def __init__(self, rnd, n_do, n_da):
        self.rnd = rnd
        self.da_ids = ["DA%d" % i for i in range(n_da)]
        self.do_ids = ["DO%d" % i for i in range(n_do)]
        self.da = {}
        self.do = {}
        # DATypes refer only to later ids, so most expansions end; a few
        # files get a reference back to exercise the cycle stop.
        for i, tid in enumerate(self.da_ids):
            bdas = []
            for j in range(rnd.randint(1, 4)):
                if i + 1 < n_da and rnd.random() < 0.3:
                    bdas.append(("Struct", "b%d" % j, rnd.choice(self.da_ids[i + 1:] if rnd.random() < 0.9 else self.da_ids[:i + 1])))
                else:
                    bdas.append((rnd.choice(BTYPES), "b%d" % j, maybe(rnd, "E%d" % j, 0.3)))
            self.da[tid] = bdas
        for i, tid in enumerate(self.do_ids):
            das = []
            names = ["stVal", "q", "t", "mag", "Oper", "d", "ctlModel", "origin"]
            for j in range(rnd.randint(1, 6)):
                r = rnd.random()
                name = rnd.choice(names) if rnd.random() < 0.7 else "x%d" % j
                if r < 0.15 and i + 1 < n_do:
                    das.append(("SDO", name, rnd.choice(self.do_ids[i + 1:]), None))
                elif r < 0.4:
                    das.append(("DA", name, rnd.choice(self.da_ids), rnd.choice(FCS), "Struct"))
                else:
                    das.append(("DA", name, None, rnd.choice(FCS), rnd.choice(BTYPES)))
            self.do[tid] = das

    def paths(self, do_id, depth=0):
        """Some name paths of leaves under a DO type (for DAI instances)."""
        out = []
        if depth > 6:
            return out
        for entry in self.do.get(do_id, []):
            if entry[0] == "SDO":
                out += [[entry[1]] + p for p in self.paths(entry[2], depth + 1)]
            elif entry[4] == "Struct":
                out += [[entry[1]] + p for p in self.da_paths(entry[2], depth + 1)]
            else:
                out.append([entry[1]])
        return out

    def da_paths(self, da_id, depth):
        out = []
        if depth > 6:
            return out
        for b in self.da.get(da_id, []):
            if b[0] == "Struct":
                out += [[b[1]] + p for p in self.da_paths(b[2], depth + 1)]
            else:
                out.append([b[1]])
        return out


def write_templates(w, rnd, model, ln_types, foreign):
    w.open("DataTypeTemplates")
    for lid, dos in ln_types.items():
        pairs = [("id", lid), ("lnClass", maybe(rnd, "GGIO", 0.95))]
        w.open("LNodeType", pairs)
        for name, do_id in dos:
            w.empty("DO", [("name", name), ("type", maybe(rnd, do_id, 0.97)),
                           ("desc", maybe(rnd, "d", 0.05))])
        w.close("LNodeType")
    for tid, das in model.do.items():
        w.open("DOType", [("id", maybe(rnd, tid, 0.98)), ("cdc", "X")])
        for e in das:
            if e[0] == "SDO":
                w.empty("SDO", [("name", e[1]), ("type", e[2]), ("desc", maybe(rnd, "sdo", 0.2))])
            else:
                w.empty("DA", [("name", e[1]), ("bType", e[4]), ("type", e[2]), ("fc", e[3] or None),
                               ("desc", maybe(rnd, "da desc", 0.2))])
        if foreign and rnd.random() < 0.2:
            w.empty("ext:DA", [("name", "hidden"), ("bType", "BOOLEAN"), ("fc", "ST")])
        w.close("DOType")
    for tid, bdas in model.da.items():
        w.open("DAType", [("id", tid)])
        for b in bdas:
            w.empty("BDA", [("name", b[1]), ("bType", b[0]), ("type", b[2] if b[0] == "Struct" else b[2])])
        w.close("DAType")
    w.open("EnumType", [("id", "E")])
    for o in ["0", "1", "x", " 7", "-2"]:
        w.text_element("EnumVal", "v", [("ord", maybe(rnd, o, 0.8))])
    w.close("EnumType")
    w.close("DataTypeTemplates")


def write_ln(w, rnd, model, ln_types, tag, ld_inst, rpt_pool, foreign):
    lid = rnd.choice(list(ln_types))
    prefix = maybe(rnd, rnd.choice(["Q0", "P", ""]), 0.5)
    ln_class = "LLN0" if tag == "LN0" else rnd.choice(["GGIO", "XCBR", "MMXU", "CSWI"])
    inst = "" if tag == "LN0" else str(rnd.randint(1, 3))
    w.open(tag, [("prefix", prefix), ("lnClass", ln_class), ("inst", inst), ("lnType", maybe(rnd, lid, 0.95)),
                 ("desc", maybe(rnd, "node <%s>" % ln_class, 0.5))])
    dos = ln_types[lid]
    if tag == "LN0" or rnd.random() < 0.2:
        for _ in range(rnd.randint(0, 2)):
            ds_name = rnd.choice(["DS1", "DS2", "DS3"])
            w.open("DataSet", [("name", ds_name)])
            for _ in range(rnd.randint(1, 5)):
                name, do_id = rnd.choice(dos)
                paths = model.paths(do_id)
                da = "$".join(rnd.choice(paths)) if paths and rnd.random() < 0.5 else None
                w.empty("FCDA", [("ldInst", ld_inst), ("prefix", prefix), ("lnClass", ln_class),
                                 ("lnInst", inst), ("doName", name), ("daName", da),
                                 ("fc", maybe(rnd, rnd.choice(["ST", "MX"]), 0.95))])
            w.close("DataSet")
        for _ in range(rnd.randint(0, 2)):
            w.open("ReportControl", [("name", "rcb"), ("rptID", maybe(rnd, rnd.choice(rpt_pool), 0.85)),
                                     ("datSet", rnd.choice(["DS1", "DS2", "DS3", "none"]))])
            w.empty("TrgOps", [("dchg", "true")])
            w.close("ReportControl")
    for name, do_id in dos:
        if rnd.random() < 0.3:
            continue
        w.open("DOI", [("name", name), ("desc", maybe(rnd, "ignored", 0.2))])
        paths = model.paths(do_id) or [["stVal"]]
        for p in rnd.sample(paths, min(len(paths), rnd.randint(1, 4))):
            for part in p[:-1]:
                w.open("SDI", [("name", part)])
            kind = rnd.choice(["RO", "Set", None, None, "other"])
            pairs = [("name", p[-1]), ("valKind", kind), ("desc", maybe(rnd, "attr & more", 0.4))]
            if rnd.random() < 0.4:
                w.open("DAI", pairs)
                w.text_element("Val", rnd.choice(["1", "on", "a=b", " spaced ", "Привет"]))
                w.close("DAI")
            else:
                w.empty("DAI", pairs)
            for part in reversed(p[:-1]):
                w.close("SDI")
        if foreign and rnd.random() < 0.2:
            w.empty("ext:DAI", [("name", "private")])
        w.close("DOI")
    w.close(tag)


def write_file(path, rnd, scale=1):
    oneline = rnd.random() < 0.3
    foreign = rnd.random() < 0.3
    w = Writer(rnd, oneline)
    model = Model(rnd, rnd.randint(2, 8), rnd.randint(1, 6))
    ln_types = {}
    for i in range(rnd.randint(1, 4)):
        names = rnd.sample(["Pos", "Beh", "Mod", "Ind", "TotW", "A", "Loc"], rnd.randint(1, 4))
        ln_types["LT%d" % i] = [(n, rnd.choice(model.do_ids)) for n in names]
    rpt_pool = ["R0", "R1", "R2", "R3"]
    w.out.append('<?xml version="1.0" encoding="UTF-8"?>')
    w.open("SCL", [("xmlns", SCL_NS), ("xmlns:ext", "http://example.invalid/ext") if foreign else ("v", "1")])
    w.empty("Header", [("id", "gen")])
    templates_first = rnd.random() < 0.3
    if templates_first:
        write_templates(w, rnd, model, ln_types, foreign)
    n_ied = rnd.randint(1, 2) * scale
    for i in range(n_ied):
        w.open("IED", [("name", "IED%d" % i)])
        w.open("AccessPoint", [("name", "AP")])
        w.open("Server")
        for d in range(rnd.randint(1, 3)):
            ld_inst = "LD%d" % rnd.randint(0, 2)
            w.open("LDevice", [("inst", ld_inst), ("desc", maybe(rnd, "device", 0.5))])
            write_ln(w, rnd, model, ln_types, "LN0", ld_inst, rpt_pool, foreign)
            for _ in range(rnd.randint(0, 4)):
                write_ln(w, rnd, model, ln_types, "LN", ld_inst, rpt_pool, foreign)
            w.close("LDevice")
        w.close("Server")
        w.close("AccessPoint")
        w.close("IED")
    if not templates_first:
        write_templates(w, rnd, model, ln_types, foreign)
    w.close("SCL")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(w.out) + "\n")


def write_large(path, megabytes, rnd):
    """Many IEDs over one fixed set of templates, up to about the size asked."""
    target = int(megabytes * 1024 * 1024)
    types = (
        '<LNodeType id="LT" lnClass="GGIO"><DO name="Pos" type="DPC"/><DO name="Ind" type="SPS"/>'
        '<DO name="A" type="WYE"/></LNodeType>\n'
        '<DOType id="DPC"><DA name="Oper" bType="Struct" type="Oper" fc="CO"/>'
        '<DA name="stVal" bType="Dbpos" fc="ST"/><DA name="q" bType="Quality" fc="ST"/>'
        '<DA name="t" bType="Timestamp" fc="ST"/></DOType>\n'
        '<DOType id="SPS"><DA name="stVal" bType="BOOLEAN" fc="ST"/><DA name="q" bType="Quality" fc="ST"/>'
        '<DA name="t" bType="Timestamp" fc="ST"/></DOType>\n'
        '<DOType id="CMV"><DA name="cVal" bType="Struct" type="Vec" fc="MX"/>'
        '<DA name="q" bType="Quality" fc="MX"/><DA name="t" bType="Timestamp" fc="MX"/></DOType>\n'
        '<DOType id="WYE"><SDO name="phsA" type="CMV"/><SDO name="phsB" type="CMV"/>'
        '<SDO name="phsC" type="CMV"/></DOType>\n'
        '<DAType id="AV"><BDA name="f" bType="FLOAT32"/></DAType>\n'
        '<DAType id="Vec"><BDA name="mag" bType="Struct" type="AV"/><BDA name="ang" bType="Struct" type="AV"/></DAType>\n'
        '<DAType id="Orig"><BDA name="orCat" bType="Enum"/><BDA name="orIdent" bType="Octet64"/></DAType>\n'
        '<DAType id="Oper"><BDA name="ctlVal" bType="BOOLEAN"/><BDA name="origin" bType="Struct" type="Orig"/>'
        '<BDA name="ctlNum" bType="INT8U"/></DAType>\n')
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<SCL xmlns="%s">\n' % SCL_NS)
        written = 0
        i = 0
        while written < target:
            parts = ['<IED name="IED%d"><AccessPoint name="AP"><Server><LDevice inst="LD%d">\n' % (i, i)]
            parts.append('<LN0 lnClass="LLN0" inst="" lnType="LT"><DataSet name="DS%d">' % i)
            parts.append('<FCDA ldInst="LD%d" lnClass="GGIO" lnInst="1" doName="Pos" fc="ST"/></DataSet>' % i)
            parts.append('<ReportControl rptID="R%d" datSet="DS%d"/></LN0>\n' % (i % 50, i))
            for ln in range(1, 9):
                parts.append('<LN lnClass="GGIO" inst="%d" lnType="LT" desc="node %d">\n' % (ln, ln))
                parts.append('  <DOI name="Pos"><DAI name="stVal" desc="position"><Val>%d</Val></DAI>'
                             '<DAI name="q"/><DAI name="t"/><SDI name="Oper"><DAI name="ctlVal" valKind="Set"/>'
                             '</SDI></DOI>\n' % rnd.randint(0, 3))
                parts.append('  <DOI name="Ind"><DAI name="stVal"/><DAI name="q"/></DOI>\n')
                parts.append('  <DOI name="A"><SDI name="phsA"><SDI name="cVal"><SDI name="mag">'
                             '<DAI name="f"/></SDI></SDI></SDI><SDI name="phsB"><SDI name="cVal">'
                             '<SDI name="mag"><DAI name="f"/></SDI></SDI></SDI></DOI>\n')
                parts.append('</LN>\n')
            parts.append('</LDevice></Server></AccessPoint></IED>\n')
            chunk = "".join(parts)
            f.write(chunk)
            written += len(chunk)
            i += 1
        f.write("<DataTypeTemplates>\n" + types + "</DataTypeTemplates>\n</SCL>\n")


def main(argv):
    if argv and argv[0] == "--size":
        rnd = random.Random(int(argv[3]) if len(argv) > 3 else 1)
        write_large(argv[2], float(argv[1]), rnd)
        return 0
    folder, count = argv[0], int(argv[1])
    seed = int(argv[2]) if len(argv) > 2 else 48
    for n in range(count):
        write_file("%s/gen_%03d.cid" % (folder, n), random.Random(seed * 100003 + n))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
