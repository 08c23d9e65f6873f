"""pymodbus's own TCP server with 100 of every object, for bench/modbus_bench.

  pymodbus_server.py HOST PORT
"""
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

block = lambda: ModbusSequentialDataBlock(0, [0] * 101)
store = ModbusSlaveContext(di=block(), co=block(), hr=block(), ir=block())
StartTcpServer(context=ModbusServerContext(slaves=store, single=True), address=(sys.argv[1], int(sys.argv[2])))
