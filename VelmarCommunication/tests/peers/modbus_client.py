"""Modbus master for the slave emulator's tests, on pymodbus's synchronous TCP
client with the socket framer or, with --rtu, the RTU framer over TCP.

  modbus_client.py [--rtu] HOST PORT JOBFILE

One job a line: OP UNIT ADDRESS [ARGS...], numbers decimal.
  rc/rd/rh/ri UNIT ADDR COUNT     read coils, discrete inputs, holding, input registers
  wc UNIT ADDR 0|1                write one coil
  wr UNIT ADDR VALUE              write one register
  wcs UNIT ADDR B...              write coils
  wrs UNIT ADDR V...              write registers
  sid UNIT 0                      report slave id (function 17)
  loop UNIT ADDR COUNT N          N reads of holding registers; prints the rate and p99 in us
  timed UNIT ADDR COUNT MS        the same for MS milliseconds
One result a line: "ok V..." (values decimal), "exc CODE" or "err TEXT".
"""
import sys
import time

from pymodbus.client import ModbusTcpClient
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.other_message import ReportSlaveIdRequest
from pymodbus.pdu import ExceptionResponse


def result(r, values):
    if r is None:
        return "err none"
    if isinstance(r, ExceptionResponse):
        return "exc %d" % r.exception_code
    if hasattr(r, "isError") and r.isError():
        return "err %s" % str(r).replace("\n", " ")
    return " ".join(["ok"] + [str(int(v)) for v in values(r)])


def run(client, line):
    f = line.split()
    op, unit, addr = f[0], int(f[1]), int(f[2])
    args = [int(x) for x in f[3:]]
    if op in ("rc", "rd"):
        call = client.read_coils if op == "rc" else client.read_discrete_inputs
        return result(call(addr, args[0], slave=unit), lambda r: r.bits[: args[0]])
    if op in ("rh", "ri"):
        call = client.read_holding_registers if op == "rh" else client.read_input_registers
        return result(call(addr, args[0], slave=unit), lambda r: r.registers)
    if op == "wc":
        return result(client.write_coil(addr, bool(args[0]), slave=unit), lambda r: [r.address, 0xFF00 if r.value else 0])
    if op == "wr":
        return result(client.write_register(addr, args[0], slave=unit), lambda r: [r.address, r.value])
    if op == "wcs":
        return result(client.write_coils(addr, [bool(a) for a in args], slave=unit), lambda r: [r.address, r.count])
    if op == "wrs":
        return result(client.write_registers(addr, args, slave=unit), lambda r: [r.address, r.count])
    if op == "sid":
        return result(client.execute(ReportSlaveIdRequest(unit=unit)), lambda r: [])
    if op in ("loop", "timed"):
        count, n = args
        latencies = []
        start = time.perf_counter()
        end = start + n / 1000.0
        while (len(latencies) < n) if op == "loop" else (time.perf_counter() < end):
            t = time.perf_counter()
            r = client.read_holding_registers(addr, count, slave=unit)
            latencies.append(time.perf_counter() - t)
            if r is None or r.isError():
                return "err loop"
        elapsed = time.perf_counter() - start
        latencies.sort()
        return "ok %d %d" % (int(len(latencies) / elapsed), int(latencies[max(0, int(len(latencies) * 0.99) - 1)] * 1e6))
    return "err unknown op"


def main():
    argv = sys.argv[1:]
    rtu = argv and argv[0] == "--rtu"
    if rtu:
        argv = argv[1:]
    host, port, jobs = argv[0], int(argv[1]), argv[2]
    client = ModbusTcpClient(host, port=port, framer=ModbusRtuFramer if rtu else ModbusSocketFramer, timeout=3,
                             retries=0)
    if not client.connect():
        print("err connect", flush=True)
        return 1
    with open(jobs) as f:
        for line in f:
            if line.strip():
                try:
                    print(run(client, line), flush=True)
                except Exception as e:  # one failed job must not hide the others
                    print("err %s" % str(e).replace("\n", " "), flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
