#!/usr/bin/python3
"""Modbus server on pymodbus, as an independent peer for the master emulator
and the bench.

  pymodbus_server_peer.py [--framer tcp|rtu] [--port N]

Listens on 127.0.0.1 (port 0: a free one) with the socket framer or with the
RTU framer over TCP, prints the port on one line of stdout and ends when stdin
closes. Any unit id is answered. Table contents (addresses from 0, 100 of each
kind): coil i = (i % 3 == 0), discrete input i = (i % 2 == 1), holding
registers FFFE 0001 3FC0 0000 then 0x1000 + i from address 4, input register
i = 0x2000 + i.
"""

import argparse
import asyncio
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import ModbusTcpServer

SIZE = 100


def context():
    holding = [0xFFFE, 0x0001, 0x3FC0, 0x0000] + [0x1000 + i for i in range(4, SIZE)]
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [i % 3 == 0 for i in range(SIZE)]),
        di=ModbusSequentialDataBlock(0, [i % 2 == 1 for i in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, holding),
        ir=ModbusSequentialDataBlock(0, [0x2000 + i for i in range(SIZE)]),
        zero_mode=True)
    return ModbusServerContext(slaves=slave, single=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--framer", choices=("tcp", "rtu"), default="tcp")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    framer = ModbusRtuFramer if args.framer == "rtu" else ModbusSocketFramer
    loop = asyncio.get_running_loop()
    server = ModbusTcpServer(context(), framer=framer, address=("127.0.0.1", args.port),
                             loop=loop)
    task = loop.create_task(server.serve_forever())
    await server.serving
    print(server.server.sockets[0].getsockname()[1], flush=True)
    # Until the parent closes our stdin.
    await loop.run_in_executor(None, sys.stdin.read)
    task.cancel()


if __name__ == "__main__":
    asyncio.run(main())
