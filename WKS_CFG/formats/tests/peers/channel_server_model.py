#!/usr/bin/python3
"""Reads a written channel-server ini set back and checks it against a model
of the set made here from the documented layout, not from the C++ code.

usage: channel_server_model.py INPUT.json FOLDER

INPUT.json holds the workstation's rows as texts: sections (id, title),
devices (_use, plc_device, arm_section), ts and ti (_use, address104,
plc_device, station104, arm_id, arm_comment), opc_ts (opc_address, scada_id,
type, comment), clients (ServerName, Name, ExeName, AutoLoad, the seven
timeouts, text). Prints one line per difference and exits 1, or prints OK.
"""
import configparser
import json
import os
import sys

CRLF = "\r\n"
STATE_BLOCK = "OSTRELChanelServer"
OWN_FILES = {"ts", "ti", "comserv", "ostrelchanelserver", "stations"}

problems = []


def problem(text):
    problems.append(text)


def reader():
    parser = configparser.ConfigParser(interpolation=None, strict=False,
                                       delimiters=("=",), comment_prefixes=(";",))
    parser.optionxform = str
    return parser


def file_name_ok(name):
    if name == "" or any(bad in name for bad in ("/", "\\", "..", ":")):
        return False
    if any(ord(ch) < 0x20 or 0x7F <= ord(ch) <= 0x9F for ch in name):
        return False
    return name.lower() not in OWN_FILES


def mask(k):
    if k <= 30:
        return str(2 ** k)
    if k == 31:
        return str(-(2 ** 31))
    return "0"


def kind(server_name):
    lower = server_name.lower()
    if lower in ("iec104_clnt", "corba_clnt"):
        return "104"
    if lower == "ostrelopcclient":
        return "opc"
    return "plain"


def numbering(data):
    """The ts and ti texts and the [TS]/[TI] address lines."""
    section_ids = [s["id"] for s in data["sections"]]
    used = set(d["plc_device"] for d in data["devices"] if d["_use"])
    section_of = {}
    for d in data["devices"]:
        section_of[d["plc_device"]] = d["arm_section"]
    servers = [c["ServerName"] for c in data["clients"]]
    lowered = [s.lower() for s in servers]
    n = len(servers)
    opc = data["opc_ts"]
    ts_rows = len(data["ts"])
    opc_numbers = [f"{row['scada_id']}={ts_rows + i}" for i, row in enumerate(opc)]
    opc_names = [f"{ts_rows + i}={row['comment']}" for i, row in enumerate(opc)]

    addresses = []
    texts = {}
    for key in ("ts", "ti"):
        addresses.append("[" + key.upper() + "]")
        blocks = []
        number = 0
        if key == "ti":
            states = [("State_OSTRELChanelServer", 0, "")]
            states += [("State_" + s, i + 1, "") for i, s in enumerate(servers)]
            states += [("UnRealTimeMode", n + 1, ""), ("RedundanceMode", n + 2, "")]
            blocks += [(STATE_BLOCK, states), ("SystemBlock", states)]
            number = n + 3
        every = []
        by_section = {}
        section_blocks = []
        for sid in section_ids:
            entries = []
            section_blocks.append((sid, entries))
            by_section[sid] = entries  # the later of two equal ids gets the tags
        for row in data[key]:
            if not row["_use"] or row["address104"] == "0" or row["plc_device"] not in used:
                continue
            addresses.append(f"{row['arm_id']}={row['station104']}.{row['address104']}")
            section = section_of.get(row["plc_device"], "")
            if section not in by_section:
                continue
            entry = (row["arm_id"], number, row["arm_comment"])
            number += 1
            by_section[section].append(entry)
            every.append(entry)
        if "iec104_clnt" in lowered:
            blocks.append(("Iec104_clnt", every))
        if "corba_clnt" in lowered:
            blocks.append(("Corba_clnt", every))
        blocks += section_blocks

        names, data_block, text = ["[Names]"], ["[DataBlock]"], []
        for name, entries in blocks:
            if not entries:
                continue
            text.append(f"[{name}]")
            text += [f"{k.upper()}={num}" for k, num, _ in entries]
            data_block += [f"{name}={entries[0][1]}", f"{name}_Count={len(entries)}"]
            if name not in (STATE_BLOCK, "Iec104_clnt", "Corba_clnt"):
                names += [f"{num}={comment}" for _, num, comment in entries]
        if key == "ts" and opc:
            names += opc_names
            text += ["[OstrelOPCClient]"] + opc_numbers + ["[OPC]"] + opc_numbers
            data_block += [f"OstrelOPCClient={ts_rows}", f"OstrelOPCClient_Count={len(opc)}",
                           f"OPC={ts_rows}", f"OPC_Count={len(opc)}"]
        addresses.append("")
        texts[key] = CRLF.join(names) + CRLF + CRLF.join(data_block) + CRLF + CRLF.join(text)

    server_blocks = ["[ServerBlocksTS]"] + [f"{s}={s}" for s in section_ids] + [""]
    server_blocks += ["[ServerBlocksTI]"] + [f"{s}={s}" for s in section_ids] + [""]
    server_blocks += addresses
    opc_text = ["", "[ServerBlocksTS]", "OPC=OPC", "", "[LocalTS]"]
    opc_text += [f"{row['opc_address']}=OstrelOPCClient.{row['scada_id']}" for row in opc]
    opc_text += ["", "[Equal]"] + [f"-{row['opc_address']}={row['type']}" for row in opc]
    return texts, server_blocks, opc_text


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("cp1251")


def check_parse(folder, names):
    parsed = {}
    for name in names:
        parser = reader()
        try:
            parser.read(os.path.join(folder, name), encoding="cp1251")
        except configparser.Error as e:
            problem(f"{name}: configparser: {e}")
            continue
        parsed[name] = parser
    return parsed


def expect(where, got, wanted):
    if got != wanted:
        problem(f"{where}: {got!r} != {wanted!r}")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    folder = sys.argv[2]
    clients = data["clients"]
    n = len(clients)

    written = sorted(os.path.relpath(os.path.join(root, f), folder)
                     for root, _, files in os.walk(folder) for f in files)
    wanted = {"stations.txt", "OSTRELChanelServer.ini", "comserv.ini", "ts.ini", "ti.ini"}
    wanted |= {c["ServerName"] + ".ini" for c in clients if file_name_ok(c["ServerName"])}
    expect("files", written, sorted(wanted))

    with open(os.path.join(folder, "stations.txt"), "rb") as f:
        stations = f.read().decode("utf-8")
    expect("stations.txt", stations, CRLF.join(f"{s['id']}={s['title']}" for s in data["sections"]))

    parsed = check_parse(folder, [w for w in written if w.endswith(".ini")])
    texts, server_blocks, opc_text = numbering(data)
    for key in ("ts", "ti"):
        with open(os.path.join(folder, key + ".ini"), "rb") as f:
            # What Windows-1251 cannot hold is written as "?".
            expect(key + ".ini", f.read(), texts[key].encode("cp1251", errors="replace"))

    ts_rows, ti_rows, opc_rows = len(data["ts"]), len(data["ti"]), len(data["opc_ts"])
    main_ini = parsed.get("OSTRELChanelServer.ini")
    process = parsed.get("comserv.ini")
    if main_ini is not None:
        for key in ("DataServCount", "TSServCount", "TIServCount", "MesServCount", "ClientCount"):
            expect("common/" + key, main_ini.get("common", key, fallback=None), str(n))
    for k, c in enumerate(clients, start=1):
        sn = c["ServerName"]
        kd = kind(sn)
        ts_start, ts_count, ti_count = {
            "104": ("0", str(ts_rows), str(ti_rows)),
            "opc": (str(opc_rows), str(opc_rows), "0"),
            "plain": ("0", "0", "0"),
        }[kd]
        if main_ini is not None:
            expect(f"DataServ{k}/ServerName", main_ini.get(f"DataServ{k}", "ServerName", fallback=None), sn)
            expect(f"TSServ{k}", main_ini.has_section(f"TSServ{k}"), kd != "plain")
            expect(f"TIServ{k}", main_ini.has_section(f"TIServ{k}"), kd != "plain")
            if kd != "plain":
                expect(f"TSServ{k}/BegAddr", main_ini.get(f"TSServ{k}", "BegAddr", fallback=None), ts_start)
                expect(f"TSServ{k}/Count", main_ini.get(f"TSServ{k}", "Count", fallback=None), ts_count)
                expect(f"TIServ{k}/BegAddr", main_ini.get(f"TIServ{k}", "BegAddr", fallback=None),
                       str(n + 3) if kd == "104" else None)
            expect(f"Client{k}/ExeName", main_ini.get(f"Client{k}", "ExeName", fallback=None), c["ExeName"])
        unique = sum(1 for other in clients if other["ServerName"] == sn) == 1
        if process is not None and sn and unique:
            load_key = "ExeName" if c["AutoLoad"] else "#ExeName"
            expect(f"comserv {sn}/{load_key}", process.get(sn, load_key, fallback=None), ".\\" + c["ExeName"])
        if not file_name_ok(sn):
            continue
        # A later client of the same name writes over an earlier one.
        if not unique and any(other["ServerName"] == sn for other in clients[k:]):
            continue
        server = parsed.get(sn + ".ini")
        if server is None:
            continue
        for key, value in (("TSCount", ts_count), ("TSBeg", ts_start), ("TICount", ti_count),
                           ("TIBeg", str(n + 3)), ("MesTask", str(k))):
            expect(f"{sn}.ini DataServer/{key}", server.get("DataServer", key, fallback=None), value)
        for key in ("TSMask", "TIMask", "MesMask"):
            expect(f"{sn}.ini Client/{key}", server.get("Client", key, fallback=None), mask(k))
        text = read_text(os.path.join(folder, sn + ".ini"))
        if sn in ("Iec104_clnt", "Corba_clnt"):
            if not text.endswith(CRLF + CRLF.join(server_blocks)):
                problem(f"{sn}.ini does not end with the server blocks")
        elif sn == "OstrelOPCClient":
            if not text.endswith(CRLF + CRLF.join(opc_text)):
                problem(f"{sn}.ini does not end with the OPC text")
        elif "[ServerBlocksTS]" in text:
            problem(f"{sn}.ini has server blocks")

    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("OK")


if __name__ == "__main__":
    main()
