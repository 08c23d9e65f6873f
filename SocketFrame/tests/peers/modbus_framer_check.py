#!/usr/bin/python3
"""Decodes Modbus frames with pymodbus's own framers, as an independent check.

Input (a file named on the command line, or stdin), one job per line:
  frame <tcp|rtu> <request|reply> <hex bytes>
  crc <hex bytes>
Output, one JSON object per job, in order:
  frame: {"ok": true, "class": ..., "function_code": ..., "unit_id": ...,
          "transaction_id": ..., and the message's own fields} or {"ok": false}
  crc:   {"crc": "<the two CRC bytes as sent, hex>"}
"""

import json
import sys

from pymodbus.factory import ClientDecoder, ServerDecoder
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.utilities import computeCRC

FIELDS = ("address", "count", "value", "values", "registers", "bits",
          "exception_code", "original_code", "sub_function_code")


def plain(value):
    if isinstance(value, (bool, int, str)) or value is None:
        return value
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    return str(value)


def decode(framing, direction, data):
    decoder = ServerDecoder() if direction == "request" else ClientDecoder()
    framer = (ModbusSocketFramer if framing == "tcp" else ModbusRtuFramer)(decoder)
    got = []
    try:
        framer.processIncomingPacket(data, got.append, unit=0, single=True)
    except Exception as error:  # pymodbus raises on frames it cannot take
        return {"ok": False, "error": str(error)}
    if len(got) != 1:
        return {"ok": False, "messages": len(got)}
    message = got[0]
    out = {"ok": True, "class": type(message).__name__,
           "function_code": message.function_code,
           "unit_id": message.unit_id,
           "transaction_id": message.transaction_id}
    for name in FIELDS:
        if hasattr(message, name):
            out[name] = plain(getattr(message, name))
    return out


def main():
    source = open(sys.argv[1], encoding="ascii") if len(sys.argv) > 1 else sys.stdin
    for line in source:
        words = line.split()
        if not words:
            continue
        if words[0] == "crc":
            data = bytes.fromhex(words[1]) if len(words) > 1 else b""
            result = {"crc": computeCRC(data).to_bytes(2, "big").hex()}
        elif words[0] == "frame" and len(words) == 4:
            result = decode(words[1], words[2], bytes.fromhex(words[3]))
        else:
            result = {"ok": False, "error": "bad job"}
        print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
