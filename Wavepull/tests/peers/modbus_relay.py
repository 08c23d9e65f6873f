#!/usr/bin/python3
"""Stand-in for a protection relay's register interface (Modbus/TCP), for the relay tests.

A pymodbus server whose data block plays the relay's record memory, as the
relay documents its registers (register numbers go on the wire unchanged):
  40001  session control, written: 1 or 2 opens, 0 closes
  40002  record selection, written, counted from 1
  40003  line selection, written, counted from 1
  30039  number of records (read)
  30040  read after a record selection (the selected record number here)
  30057  number of lines of the selected record (read)
  30058  device state (read): 2 while the memory is reordered, else 0
  --line-register and the 63 registers after it: the selected line
Any other register answers with exception 2 (illegal data address).

--records gives the line count of each record ("2,0,3": three records).
30058 reads 2 for its first --busy readings, or always with --stuck.
Line register i of line l of record r holds (r << 12) | (l << 6) | i.

--late-answer n sends the n-th answer --late-delay seconds late, after the
answers of the requests that follow it.

With --record every request the server executes is appended as one JSON line
to a log file: reads {"fc","address","count","values"}, writes
{"fc","address","value"}, refused ones {"fc","address","count","exception"},
and the raw bytes of every TCP segment in and out; each record carries the
server's monotonic clock in seconds ("time"). Prints
"listening <host>:<port>" once it accepts connections.
"""

import argparse
import asyncio
import json
import logging
import sys
import time

from pymodbus.interfaces import IModbusSlaveContext
from pymodbus.datastore import ModbusServerContext
from pymodbus.server.async_io import ModbusConnectedRequestHandler, StartAsyncTcpServer

SESSION, SELECT_RECORD, SELECT_LINE = 40001, 40002, 40003
RECORD_COUNT, RECORD_ACK, LINE_COUNT, DEVICE_STATE = 30039, 30040, 30057, 30058
LINE_SIZE = 64
READS = (3, 4)
WRITES = (6, 16)


class Recorder:
    def __init__(self, path):
        self.path = path

    def __call__(self, **record):
        if not self.path:
            return
        record["time"] = time.monotonic()
        with open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")


class RecordMemory(IModbusSlaveContext):
    def __init__(self, args, record):
        self.lines = [int(n) for n in args.records.split(",") if n != ""]
        self.busy = args.busy
        self.stuck = args.stuck
        self.line_register = args.line_register
        self.record = record
        self.reset()

    def reset(self):
        self.session = 0
        self.selected_record = 0
        self.selected_line = 0

    def readable(self, address):
        if address in (SESSION, SELECT_RECORD, SELECT_LINE,
                       RECORD_COUNT, RECORD_ACK, LINE_COUNT, DEVICE_STATE):
            return True
        return self.line_register <= address < self.line_register + LINE_SIZE

    def read(self, address):
        if address == SESSION:
            return self.session
        if address == SELECT_RECORD:
            return self.selected_record
        if address == SELECT_LINE:
            return self.selected_line
        if address == RECORD_COUNT:
            return len(self.lines)
        if address == RECORD_ACK:
            return self.selected_record
        if address == LINE_COUNT:
            if 1 <= self.selected_record <= len(self.lines):
                return self.lines[self.selected_record - 1]
            return 0
        if address == DEVICE_STATE:
            if self.stuck:
                return 2
            if self.busy > 0:
                self.busy -= 1
                return 2
            return 0
        i = address - self.line_register
        return ((self.selected_record & 0xF) << 12) | ((self.selected_line & 0x3F) << 6) | i

    def validate(self, fx, address, count=1):
        if fx in READS:
            ok = all(self.readable(a) for a in range(address, address + count))
        elif fx in WRITES:
            ok = all(a in (SESSION, SELECT_RECORD, SELECT_LINE) for a in range(address, address + count))
        else:
            ok = False
        if not ok:
            self.record(fc=fx, address=address, count=count, exception=2)
        return ok

    def getValues(self, fx, address, count=1):
        values = [self.read(a) for a in range(address, address + count)]
        # function 6 reads its register back for the echo: not a request of its own
        if fx in READS:
            self.record(fc=fx, address=address, count=count, values=values)
        return values

    def setValues(self, fx, address, values):
        for offset, value in enumerate(values):
            target = address + offset
            if target == SESSION:
                self.session = value
                if value == 0:
                    self.selected_record = self.selected_line = 0
            elif target == SELECT_RECORD:
                self.selected_record = value
                self.selected_line = 0
            elif target == SELECT_LINE:
                self.selected_line = value
            self.record(fc=fx, address=target, value=value)


def recording_handler(record, late_answer, late_delay):
    answers = [0]

    class RecordingHandler(ModbusConnectedRequestHandler):
        def data_received(self, data):
            record(event="in", hex=data.hex())
            super().data_received(data)

        def _send_(self, data):
            answers[0] += 1
            if answers[0] == late_answer:
                # Sent after the later answers: the client must tell them apart.
                asyncio.get_running_loop().call_later(late_delay, self._send_late, data)
                return
            record(event="out", hex=data.hex())
            super()._send_(data)

        def _send_late(self, data):
            record(event="late", hex=data.hex())
            super()._send_(data)

    return RecordingHandler


async def run(args):
    record = Recorder(args.record)
    memory = RecordMemory(args, record)
    context = ModbusServerContext(slaves={args.unit: memory}, single=False)
    server = await StartAsyncTcpServer(
        context=context, address=(args.host, args.port), defer_start=True,
        allow_reuse_address=True, handler=recording_handler(record, args.late_answer, args.late_delay),
        ignore_missing_slaves=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print("listening %s:%d" % (args.host, args.port), flush=True)
    await task


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=7001)
    parser.add_argument("--unit", type=int, default=5, help="unit identifier answered; others get no answer")
    parser.add_argument("--records", default="2", help="line counts of the records, comma-separated")
    parser.add_argument("--busy", type=int, default=0, help="first readings of 30058 that give 2")
    parser.add_argument("--stuck", action="store_true", help="30058 always reads 2")
    parser.add_argument("--line-register", type=int, default=0)
    parser.add_argument("--late-answer", type=int, default=0, help="answer number sent late (from 1), 0 none")
    parser.add_argument("--late-delay", type=float, default=5.0, help="delay of the late answer, s")
    parser.add_argument("--record", default="")
    args = parser.parse_args()
    if args.host != "127.0.0.1":
        parser.error("the relay stand-in listens on 127.0.0.1 only")
    logging.basicConfig(level=logging.CRITICAL)
    asyncio.run(run(args))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
