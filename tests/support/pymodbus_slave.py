#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A Modbus slave built on pymodbus, used as an independent peer by the tests and the demo.

Usage:
  pymodbus_slave.py tcp|udp|rtu-over-tcp|ascii-over-tcp PORT [--unit N] [--host ::1]
  pymodbus_slave.py rtu|ascii DEVICE [--baud B] [--bytesize 8] [--parity E] [--unit N]

Prints "READY" on stdout once it serves. A serial port it cannot open ends it
with a message on stderr and exit status 1. Addresses below are PDU addresses
(reference = address + 1). Holding and input registers hold the same table:

  address  0..3   : 0x1234, 0xFFFF, 0x00AB, 100              (16-bit)
  address  99..102: int32 305419896 (0x12345678), -2, low word first
  address 109..112: the same two int32 values, high word first
  address 199..202: float 1.5, -2.25, low word first
  address 209..212: the same two floats, high word first
  address 299..302: mod-10000 pairs 12/3456 (123456) and 0xFFFF/0xFFFF (-10001)
  address 399..400: Enron registers are not modelled (16-bit store only)
Coils and discrete inputs 0..15: 1,0,1,1,0,0,1,0, 1,1,1,0,0,0,0,1.

Device identification (FC43/14), objects 0x00..0x06 as in DEVICE_IDENTITY and
four private objects 0x80..0x83 of 100 bytes each (0x80 all "a", 0x81 all "b",
...), so that an extended read takes three replies joined by "more follows".
Report slave id (FC17) answers objects 0x00..0x02 joined by "-", then 0xFF.
"""

import argparse
import asyncio
import logging
import struct
import sys

import serial

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.device import ModbusControlBlock, ModbusDeviceIdentification
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import (StartAsyncSerialServer, StartAsyncTcpServer,
                                      StartAsyncUdpServer)

BITS = [1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1]
TABLE_SIZE = 1000
DEVICE_IDENTITY = {
    0x00: "kelvane tests",
    0x01: "KT-1",
    0x02: "1.0",
    0x03: "https://example.org/kelvane",
    0x04: "peer slave",
    0x05: "pymodbus",
    0x06: "pymodbus_slave.py",
}
PRIVATE_OBJECTS = {0x80 + i: chr(ord("a") + i) * 100 for i in range(4)}


def words_of_int32(value, high_first):
    raw = value & 0xFFFFFFFF
    high, low = raw >> 16, raw & 0xFFFF
    return [high, low] if high_first else [low, high]


def words_of_float(value, high_first):
    raw = struct.unpack(">I", struct.pack(">f", value))[0]
    high, low = raw >> 16, raw & 0xFFFF
    return [high, low] if high_first else [low, high]


def register_table():
    regs = [0] * TABLE_SIZE
    regs[0:4] = [0x1234, 0xFFFF, 0x00AB, 100]
    ints = [305419896, -2]
    floats = [1.5, -2.25]
    regs[99:103] = sum((words_of_int32(v, False) for v in ints), [])
    regs[109:113] = sum((words_of_int32(v, True) for v in ints), [])
    regs[199:203] = sum((words_of_float(v, False) for v in floats), [])
    regs[209:213] = sum((words_of_float(v, True) for v in floats), [])
    regs[299:303] = [12, 3456, 0xFFFF, 0xFFFF]
    return regs


def set_device_identity():
    # pymodbus keeps the identity in its process-wide control block, which every server kind answers from.
    ModbusControlBlock().Identity.update(
        ModbusDeviceIdentification(info={**DEVICE_IDENTITY, **PRIVATE_OBJECTS}))


def make_context(unit):
    set_device_identity()
    bits = BITS + [0] * (TABLE_SIZE - len(BITS))
    slave = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, list(bits)),
        co=ModbusSequentialDataBlock(0, list(bits)),
        hr=ModbusSequentialDataBlock(0, register_table()),
        ir=ModbusSequentialDataBlock(0, register_table()),
        zero_mode=True)
    return ModbusServerContext(slaves={unit: slave}, single=False)


async def serve(args):
    context = make_context(args.unit)
    kind = args.kind
    if kind in ("rtu", "ascii"):
        framer = ModbusRtuFramer if kind == "rtu" else ModbusAsciiFramer
        server = await StartAsyncSerialServer(
            context=context, framer=framer, port=args.target, baudrate=args.baud,
            bytesize=args.bytesize, parity=args.parity, stopbits=1, timeout=0.005,
            defer_start=True)
        # pymodbus only logs a port it cannot open, and would serve nothing.
        try:
            await server.start()
        except serial.SerialException as error:
            print(f"pymodbus_slave: cannot open {args.target}: {error}", file=sys.stderr, flush=True)
            return 1
        if server.transport is None:
            print(f"pymodbus_slave: cannot open {args.target} as a serial port", file=sys.stderr, flush=True)
            return 1
        task = asyncio.create_task(server.serve_forever())
    else:
        address = (args.host, int(args.target))
        if kind == "udp":
            server = await StartAsyncUdpServer(context=context, address=address, defer_start=True)
        else:
            framer = {"tcp": ModbusSocketFramer, "rtu-over-tcp": ModbusRtuFramer,
                      "ascii-over-tcp": ModbusAsciiFramer}[kind]
            server = await StartAsyncTcpServer(context=context, address=address, framer=framer,
                                               defer_start=True)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
    print("READY", flush=True)
    await task
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["tcp", "udp", "rtu-over-tcp", "ascii-over-tcp", "rtu", "ascii"])
    parser.add_argument("target", help="port number, or serial device path")
    parser.add_argument("--unit", type=int, default=1)
    parser.add_argument("--host", default="127.0.0.1", help="loopback address to serve on (IP kinds)")
    parser.add_argument("--baud", type=int, default=19200)
    parser.add_argument("--bytesize", type=int, default=8)
    parser.add_argument("--parity", default="E")
    args = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    # pymodbus configures the root logger on import, which makes basicConfig a
    # no-op; without this every exception response it sends is logged to stderr.
    logging.getLogger().setLevel(logging.CRITICAL)
    try:
        return asyncio.run(serve(args))
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main())
