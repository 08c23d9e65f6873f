#!/usr/bin/python3
"""Folder of an older SCADA installation, and what importing it must give.

  legacy_folder.py write FOLDER    writes the ini files (Windows-1251, CR LF)
                                   and id_replace.txt (UTF-8); the Modbus
                                   device files go to FOLDER/templates
  legacy_folder.py check PROJECT   reads the saved project file and device
                                   templates with PyYAML and checks the
                                   interfaces, devices, messages and Modbus
                                   rows; prints what differs, exit code 1

Written from the documented ini layout of the older installation and the
import rules, not from the importer.
"""
import os
import sys

import yaml


def write_ini(path, lines):
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("cp1251") + b"\r\n")


DEVICE_MANAGER = [
    "; device manager of substation 7",
    "[BusGroup]",
    "Three=Root/Group1",
    "[Group1]",
    "Buses=bus1,bus2,",
    "[bus1]",
    "Type=SerialEth",
    "Socket=192.168.0.10:4001(Шлюз)",
    "Device=relay1,meter2",
    "[bus2]",
    "Type=Serial",
    "Ports=COM3(9600,8,N,1)",
    "Device=relay3,",
    "[relay1]",
    "Address=5",
    "Type=TypeRelay",
    "[meter2]",
    "Address=7",
    "Type=TypeMeter",
    "[relay3]",
    "Address=нет",
    "Type=TypeRelay",
    "[TypeRelay]",
    "Conversion=MB_Relay.INI",
    "[TypeMeter]",
    "Conversion=Meter",
]

IEC104_SRV = [
    "[InputTags]",
    "srv.io.RELAY1@Ia=asdu.1.100",
    "srv.io.relay1@trip=asdu.1.101",
    "srv.io.meter2@ready=202",
]

IEC104_CLNT = [
    "[TS_ON_Msg]",
    "panel1@trip=msAlarm.%Отключение%выключателя",
    "gw@ready=msWarning.extra.%Готов",
    "Счетчик@fault=msInformation.%Авария=сброс",
    "panel1@x=.%",
    "nodev@y=msAlarm.%Нет%устройства",
    "relay1@trip=msAlarm.%Нет%столбцов",
    "[TS_OFF_Msg]",
    "panel1@trip=msControl.%Включение",
    "panel1@z=msAlarm",
]

ID_REPLACE = "gw=gw2\nСчетчик=panel1\r\n\n"

MB_RELAY = [
    "[Info]",
    "Name=Реле",
    "[TI]",
    "Ia=3.100.0:5.DW",
    "Ток_Ib=4.10:0",
    "line without signal=",
    "[TS]",
    "trip=4.20:0.BIT[0400]",
    "multi=3.5:0.BIT[0003]",
    "ready=2.1:0",
    "sync=-6.0:0.TIMESYNCBROADCAST",
]

PQ_METER = [
    "[TS]",
    "state=1.7:3",
    "cmd=16.40:0.DW",
]

# Master rows: name -> (datatype, adress, function, bit_number, periodic_value)
EXPECTED_TEMPLATES = {
    "mb_relay": ("mb_relay", {
        "Ia": (5, 102, 0, 0, None),
        "Ток_Ib": (2, 10, 0, 0, None),
        "trip": (12, 20, 0, 10, None),
        "multi": (13, 5, 0, 16, None),
        "ready": (0, 1, 0, 0, None),
        "sync": (8, 0, 3, 0, 1),
    }, ["Ia", "Ток_Ib", "trip", "multi", "ready", "sync"]),
    "pq_meter": ("pq_meter", {
        "state": (1, 8, 0, 0, None),
        "cmd": (5, 40, 1, 0, None),
    }, ["state", "cmd"]),
}

# Interfaces of modbus_m: id -> (type, com, ip_i, [(device, template, address)])
EXPECTED_BUSES = {
    "bus1": (0, "", "192.168.0.10:4001", [("relay1", "mb_relay", 5), ("meter2", "meter", 7)]),
    "bus2": (1, "COM3", "0.0.0.0", [("relay3", "mb_relay", 0)]),
}

# Message rows: protocol/template -> name -> (act, deact, group_act, group_deact, can_deactivated).
# Messages land in the templates of the matched devices, Modbus ones included.
EXPECTED_MESSAGES = {
    "alarm_m/panel": {
        "trip": ("{device} - Отключение выключателя", "{device} - Включение", 0, 2, 1),
        "ready": ("{device} - Готов", None, 1, None, 0),
        "fault": ("{device} - Авария=сброс", None, 2, None, 0),
        "z": (None, "{device} - msAlarm", None, 0, 1),
    },
    "modbus_m/mb_relay": {
        "trip": ("{device} - Нет столбцов", None, 0, None, 0),
    },
    "modbus_m/meter": {},
}


def write(folder):
    os.makedirs(os.path.join(folder, "templates"), exist_ok=True)
    # Spelled in another case than the importer asks for.
    write_ini(os.path.join(folder, "devicemanager.ini"), DEVICE_MANAGER)
    write_ini(os.path.join(folder, "IEC104_SRV.ini"), IEC104_SRV)
    write_ini(os.path.join(folder, "iec104_clnt.ini"), IEC104_CLNT)
    with open(os.path.join(folder, "id_replace.txt"), "wb") as f:
        f.write(ID_REPLACE.encode("utf-8"))
    write_ini(os.path.join(folder, "templates", "MB_Relay.ini"), MB_RELAY)
    write_ini(os.path.join(folder, "templates", "pq_meter.ini"), PQ_METER)


def rows_of(table):
    if not table:
        return []
    cols = table.get("cols") or []
    return [dict(zip(cols, row)) for row in table.get("rows") or []]


def empty(value):
    return value in (None, "")


def check(project):
    problems = []

    def expect(what, got, wanted):
        if got != wanted:
            problems.append("%s: got %r, expected %r" % (what, got, wanted))

    with open(os.path.join(project, "configuration.qelcfg-yaml"), encoding="utf-8") as f:
        conf = yaml.safe_load(f)
    plc = conf["configuration"]["children"][0]
    protocols = {p["id"]: p for p in plc.get("children") or []}

    modbus = protocols.get("modbus_m")
    if modbus is None:
        problems.append("no modbus_m protocol")
    else:
        interfaces = modbus.get("children") or []
        expect("modbus_m interfaces", [i["id"] for i in interfaces], list(EXPECTED_BUSES))
        for iface in interfaces:
            kind, com, ip, devices = EXPECTED_BUSES.get(iface["id"], (None, None, None, []))
            params = (iface.get("params") or {}).get("main") or {}
            expect(iface["id"] + " type", params.get("type"), kind)
            expect(iface["id"] + " com", params.get("com") or "", com)
            expect(iface["id"] + " ip_i", params.get("ip_i"), ip)
            got = []
            for dev in iface.get("children") or []:
                address = ((dev.get("params") or {}).get("main") or {}).get("address")
                got.append((dev["id"], dev.get("device"), address))
            expect(iface["id"] + " devices", got, devices)

    # Input tags bound in the IEC 104 slave table of i1/d1.
    server = protocols.get("IEC104_s")
    bound = {}
    if server is None:
        problems.append("no IEC104_s protocol")
    else:
        for iface in server.get("children") or []:
            for dev in iface.get("children") or []:
                for row in rows_of(dev.get("table-slave")):
                    if row.get("_use"):
                        conf_ref = str(row.get("_conf") or "")
                        device = conf_ref.split("/")[-1].split("%")[0]
                        bound[(device + "@" + str(row.get("name"))).upper()] = row.get("adress1")
    for key, address in (("RELAY1@IA", 100), ("RELAY1@TRIP", 101)):
        expect("IEC 104 address of " + key, bound.get(key), address)

    templates_dir = os.path.join(project, "devices", "modbus_m")
    for tid, (title, rows, order) in EXPECTED_TEMPLATES.items():
        path = os.path.join(templates_dir, tid + ".yaml")
        if not os.path.exists(path):
            problems.append("no template file " + path)
            continue
        with open(path, encoding="utf-8") as f:
            tpl = yaml.safe_load(f)
        expect(tid + " id", tpl.get("id"), tid)
        expect(tid + " title", tpl.get("title"), title)
        master = rows_of(tpl.get("table-master"))
        expect(tid + " master names", [r.get("name") for r in master], order)
        for r in master:
            want = rows.get(r.get("name"))
            if want is None:
                continue
            got = (r.get("datatype"), r.get("adress"), r.get("function"), r.get("bit_number"),
                   r.get("periodic_value"))
            expect(tid + " row " + str(r.get("name")), got, want)

    for tid, messages in EXPECTED_MESSAGES.items():
        path = os.path.join(project, "devices", tid + ".yaml")
        if not os.path.exists(path):
            problems.append("no template file " + path)
            continue
        with open(path, encoding="utf-8") as f:
            tpl = yaml.safe_load(f)
        got_rows = {r.get("name"): r for r in rows_of(tpl.get("table-messages"))}
        expect(tid + " message names", sorted(got_rows), sorted(messages))
        for name, (act, deact, gact, gdeact, can) in messages.items():
            r = got_rows.get(name)
            if r is None:
                continue
            expect(tid + "/" + name + " tag_id", r.get("tag_id"), name)
            expect(tid + "/" + name + " condition_type", r.get("condition_type"), 3)
            expect(tid + "/" + name + " act", None if empty(r.get("message_format_act")) else
                   r.get("message_format_act"), act)
            expect(tid + "/" + name + " deact", None if empty(r.get("message_format_deact")) else
                   r.get("message_format_deact"), deact)
            if gact is not None:
                expect(tid + "/" + name + " group_act", r.get("group_act"), gact)
            if gdeact is not None:
                expect(tid + "/" + name + " group_deact", r.get("group_deact"), gdeact)
            expect(tid + "/" + name + " can_deactivated", r.get("can_deactivated"), can)

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        sys.exit(__doc__)
    if sys.argv[1] == "write":
        write(sys.argv[2])
        sys.exit(0)
    sys.exit(check(sys.argv[2]))
