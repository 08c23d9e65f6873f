#!/usr/bin/python3
"""Reads objects of a Modbus slave on a loopback address with pymodbus and prints them.

    modbus_reader.py --port P [--host 127.0.0.1] [--rtu] KIND:UNIT:ADDRESS:COUNT ...

KIND is coil, di, hr or ir. --rtu speaks Modbus RTU frames over the TCP connection.
Prints one JSON line: a list with, per request, the values read (bits as 0/1) or
{"error": text} when the slave refused or did not answer.
"""

import argparse
import json
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--rtu", action="store_true")
    parser.add_argument("requests", nargs="+")
    args = parser.parse_args()
    if not args.host.startswith("127."):
        raise SystemExit("loopback addresses only")

    from pymodbus.client import ModbusTcpClient
    kwargs = {}
    if args.rtu:
        from pymodbus.framer.rtu_framer import ModbusRtuFramer
        kwargs["framer"] = ModbusRtuFramer
    client = ModbusTcpClient(args.host, port=args.port, timeout=5, retries=1, **kwargs)
    if not client.connect():
        print(json.dumps({"error": "no connection"}))
        return 1
    out = []
    for request in args.requests:
        kind, unit, address, count = request.split(":")
        unit, address, count = int(unit), int(address), int(count)
        call = {"coil": client.read_coils, "di": client.read_discrete_inputs,
                "hr": client.read_holding_registers, "ir": client.read_input_registers}[kind]
        try:
            reply = call(address, count, slave=unit)
        except Exception as error:  # a timeout or a broken frame
            out.append({"error": str(error)})
            continue
        if reply.isError():
            out.append({"error": str(reply)})
        elif kind in ("coil", "di"):
            out.append([int(bit) for bit in reply.bits[:count]])
        else:
            out.append(list(reply.registers))
    client.close()
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
