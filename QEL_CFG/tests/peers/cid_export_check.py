#!/usr/bin/python3
"""Reads an exported CID file with lxml and prints what a client would see
of it as JSON: the root, the three parts with their attributes in document
order, the logical nodes and the type templates."""

import json
import sys

from lxml import etree

SCL = "http://www.iec.ch/61850/2003/SCL"


def local(element):
    return etree.QName(element).localname


def attributes(element):
    return [[name, value] for name, value in element.attrib.items()]


def main(path):
    root = etree.parse(path).getroot()
    out = {
        "root": local(root),
        "namespace": etree.QName(root).namespace,
        "parts": [local(child) for child in root],
        "foreign": [],
    }
    for element in root.iter():
        if isinstance(element.tag, str) and etree.QName(element).namespace != SCL:
            out["foreign"].append(element.tag)

    ns = {"s": SCL}
    sub = root.find("s:SubNetwork", ns)
    out["SubNetwork"] = attributes(sub)
    ap = sub.find("s:ConnectedAP", ns)
    out["ConnectedAP"] = attributes(ap)
    p = ap.find("s:Address/s:P", ns)
    out["P"] = {"attributes": attributes(p), "text": p.text or ""}

    ied = root.find("s:IED", ns)
    out["IED"] = attributes(ied)
    access = ied.find("s:AccessPoint", ns)
    out["AccessPoint"] = attributes(access)
    device = access.find("s:Server/s:LDevice", ns)
    out["LDevice"] = attributes(device)
    out["LN"] = []
    for ln in device.findall("s:LN", ns):
        out["LN"].append({
            "attributes": attributes(ln),
            "DO": [attributes(do) for do in ln.findall("s:DO", ns)],
            "children": [local(c) for c in ln],
        })

    templates = root.find("s:DataTypeTemplates", ns)
    out["LNodeType"] = []
    for node in templates.findall("s:LNodeType", ns):
        out["LNodeType"].append({
            "attributes": attributes(node),
            "BDA": [attributes(bda) for bda in node.findall("s:BDA", ns)],
        })
    json.dump(out, sys.stdout, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main(sys.argv[1])
