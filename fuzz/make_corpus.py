#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

Each seed of the engine and transport targets is one operation header
followed by the reply chunks the scripted peer sends (layout in
fuzz/harness/FuzzInput.h): valid replies of every function code and exception
replies, framed as each transport frames them. The codec targets are seeded
with the frames of the hex tables in tests/codec, behind the few bytes each
target reads first. Run it again after changing a layout or those tables;
the files are small and kept in git.
"""
import os
import re
import struct
import sys

# Operation numbers of fuzz/harness/OperationDriver.h.
OPS = ["ReadCoils", "ReadDiscreteInputs", "ReadHoldingRegisters", "ReadInputRegisters",
       "WriteSingleCoil", "WriteSingleRegister", "WriteMultipleCoils", "WriteMultipleRegisters",
       "ReadHoldingInt32", "ReadInputInt32", "ReadHoldingMod10k", "ReadInputMod10k",
       "ReadHoldingFloat32", "ReadInputFloat32", "WriteHoldingInt32", "WriteHoldingMod10k",
       "WriteHoldingFloat32", "ReadExceptionStatus", "ReturnQueryData", "RestartCommunicationsOption",
       "MaskWriteRegister", "ReadWriteMultipleRegisters", "CustomFunction", "SendDeviceCommand"]
OP = {name: i for i, name in enumerate(OPS)}

CLOSE_AFTER, SPLIT_SEND, FIX_UP, FIX_LENGTH, EXCEPTION, OWN_FUNCTION = 1, 2, 4, 8, 16, 32


def header(op, slave=1, options=0, flags=0, start_ref=1, count=1, function_code=0, value=0):
    """count is the count the operation gets (stored as count - 1)."""
    return struct.pack(">BBBBHHBH", OP[op], slave & 0xFF, ((slave >> 8) << 4) | options, flags,
                       start_ref, (count - 1) & 0xFFFF, function_code, value)


def chunk(data, flags=0):
    return struct.pack(">BH", flags, len(data)) + bytes(data)


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def rtu(address_bytes, pdu):
    frame = bytes(address_bytes) + bytes(pdu)
    crc = crc16(frame)
    return frame + bytes([crc & 0xFF, crc >> 8])


def ascii_frame(address, pdu):
    body = bytes([address]) + bytes(pdu)
    lrc = (-sum(body)) & 0xFF
    return b":" + (body + bytes([lrc])).hex().upper().encode() + b"\r\n"


def mbap(tid, unit, pdu):
    return struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + bytes(pdu)


# (name, header, reply PDUs): one PDU per request the operation makes.
def cases():
    yield "read_coils", header("ReadCoils", count=10), [[1, 2, 0xA5, 0x03]]
    yield "read_inputs", header("ReadDiscreteInputs", count=10), [[2, 2, 0xA5, 0x03]]
    yield "read_holding", header("ReadHoldingRegisters", count=2), [[3, 4, 0x00, 0x2A, 0x12, 0x34]]
    yield "read_input_regs", header("ReadInputRegisters", count=3), [[4, 6, 0, 1, 0, 2, 0xFF, 0xFF]]
    yield "read_holding_125", header("ReadHoldingRegisters", count=125), [[3, 250] + [0x11] * 250]
    yield "write_coil", header("WriteSingleCoil", value=1), [[5, 0, 0, 0xFF, 0]]
    yield "write_register", header("WriteSingleRegister", value=0x1234), [[6, 0, 0, 0x12, 0x34]]
    yield "write_coils", header("WriteMultipleCoils", count=10, value=0x0D03), [[15, 0, 0, 0, 10]]
    yield "write_registers", header("WriteMultipleRegisters", count=2), [[16, 0, 0, 0, 2]]
    yield "read_int32", header("ReadHoldingInt32", count=2), [[3, 8, 0x56, 0x78, 0x12, 0x34, 0xFF, 0xFE, 0xFF, 0xFF]]
    yield "read_int32_be", header("ReadInputInt32", options=0x04, count=1), [[4, 4, 0x12, 0x34, 0x56, 0x78]]
    yield "read_int32_enron", header("ReadHoldingInt32", options=0x08, count=2), [[3, 8, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 1]]
    yield "read_mod10k", header("ReadHoldingMod10k", count=1), [[3, 4, 0x00, 0x0C, 0x0D, 0x80]]
    yield "read_input_mod10k", header("ReadInputMod10k", count=1), [[4, 4, 0xFF, 0xFF, 0xFF, 0xFF]]
    yield "read_float", header("ReadHoldingFloat32", count=1), [[3, 4, 0x00, 0x00, 0x3F, 0xC0]]
    yield "read_float_be", header("ReadInputFloat32", options=0x02, count=1), [[4, 4, 0x3F, 0xC0, 0x00, 0x00]]
    yield "write_int32", header("WriteHoldingInt32", count=1), [[16, 0, 0, 0, 2]]
    yield "write_mod10k", header("WriteHoldingMod10k", count=2), [[16, 0, 0, 0, 4]]
    yield "write_float_enron", header("WriteHoldingFloat32", options=0x08, count=3), [[16, 0, 0, 0, 3]]
    yield "exception_status", header("ReadExceptionStatus"), [[7, 0x6D]]
    yield "query_data", header("ReturnQueryData", count=4, value=0x10), [[8, 0, 0, 0x10, 0x11, 0x12, 0x13]]
    yield "restart", header("RestartCommunicationsOption", value=1), [[8, 0, 1, 0xFF, 0]]
    yield ("mask_write", header("MaskWriteRegister", start_ref=5, count=0x2526, value=0xF2F2),
           [[22, 0, 4, 0xF2, 0xF2, 0x25, 0x25]])
    yield ("read_write", header("ReadWriteMultipleRegisters", count=2, function_code=1, value=1),
           [[23, 4, 0, 1, 0, 2]])
    yield ("custom_17", header("CustomFunction", count=1, function_code=17, value=10),
           [[17, 5, 1, 2, 3, 4, 5]])
    yield "broadcast_write", header("WriteMultipleRegisters", slave=0, count=2), [[16, 0, 0, 0, 3]]
    for name, op, fc in (("exception_read", "ReadHoldingRegisters", 3), ("exception_coils", "ReadCoils", 1),
                         ("exception_write", "WriteSingleRegister", 6), ("exception_custom", "CustomFunction", 65)):
        yield name, header(op, count=2, function_code=fc, value=4), [[0x80 | fc, 2]]
    yield "exception_then_retry", header("ReadHoldingRegisters", flags=1, count=1), [[0x83, 2], [3, 2, 0, 7]]


def write(target, name, data):
    directory = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    for name, head, pdus in cases():
        for target in ("engine", "engine_scripted"):
            write(target, name, head + b"".join(chunk(p) for p in pdus))
        write("tcp", name, head + b"".join(chunk(mbap(i + 1, 1 if head[1] else 0, p), FIX_UP | FIX_LENGTH)
                                           for i, p in enumerate(pdus)))
        write("udp", name, head + b"".join(chunk(mbap(i + 1, 1 if head[1] else 0, p), FIX_UP | FIX_LENGTH)
                                           for i, p in enumerate(pdus)))
        for target in ("rtu_over_tcp", "serial_rtu", "elam"):
            write(target, name, head + b"".join(chunk(rtu([head[1]], p), FIX_UP) for p in pdus))
        for target in ("ascii_over_tcp", "serial_ascii"):
            write(target, name, head + b"".join(chunk(ascii_frame(head[1], p), FIX_UP) for p in pdus))

    # MODBUS/TCP family only: the device command writes, reads, then takes the text answer.
    command = header("SendDeviceCommand", count=5, value=0)
    answer = mbap(2, 1, [3, 2]) + b"READY\r"
    write("tcp", "device_command", command + chunk(mbap(1, 1, [16, 0x27, 0x0F, 0, 3]), FIX_UP | FIX_LENGTH) +
          chunk(answer, FIX_UP))
    # Peer trouble: closing after a partial reply, a split reply, a wrong transaction.
    write("tcp", "close_mid_reply", header("ReadHoldingRegisters", count=2) + chunk(mbap(1, 1, [3, 4, 0])[:9],
                                                                                  CLOSE_AFTER))
    write("tcp", "split_reply", header("ReadHoldingRegisters", count=2) +
          chunk(mbap(1, 1, [3, 4, 0, 1, 0, 2]), SPLIT_SEND))
    write("tcp", "stale_transaction", header("ReadHoldingRegisters", count=1) + chunk(mbap(7, 1, [3, 2, 0, 1])))
    write("tcp", "length_beyond_buffer", header("CustomFunction", function_code=3, value=252) +
          chunk(struct.pack(">HHHB", 1, 0, 0xFFFF, 1) + bytes([3]) + bytes(300)))
    write("udp", "stranger_reply", header("ReadHoldingRegisters", count=1) +
          chunk(mbap(1, 1, [3, 2, 0, 1]), CLOSE_AFTER))
    write("udp", "length_zero", header("ReadHoldingRegisters", count=1) +
          chunk(struct.pack(">HHHB", 1, 0, 0, 1) + bytes([3, 2, 0, 1])))

    # Extended addresses: slave 300 (0xF834), a 200-register block and an exception.
    slave = 300
    field = 0xF800 + slave - 248
    address = [field >> 8, field & 0xFF]
    words = 200
    block = [3, (2 * words) >> 8, (2 * words) & 0xFF] + [0x42] * (2 * words)
    write("elam", "extended_block", header("ReadHoldingRegisters", slave=slave, count=words) +
          chunk(rtu(address, block), FIX_UP))
    write("elam", "extended_2500", header("ReadInputRegisters", slave=slave, count=2500) +
          chunk(rtu(address, [4, 0x13, 0x88] + [0x01] * 5000), FIX_UP))
    write("elam", "extended_exception", header("ReadHoldingRegisters", slave=1000, count=4) +
          chunk(rtu([0xFA, 0xF0], [0x83, 2]), FIX_UP))
    write("elam", "extended_custom", header("CustomFunction", slave=slave, function_code=17, value=4) +
          chunk(rtu(address, [17, 1, 2, 3, 4]), FIX_UP))
    write_ip_exchange_seeds()
    write_command_lines()
    write_codec_seeds()
    return 0


# The in-memory IP exchange target: the four IP transports' seeds behind the
# byte that picks the master.
IP_EXCHANGE_KINDS = {"tcp": 0, "udp": 1, "rtu_over_tcp": 2, "ascii_over_tcp": 3}


def write_ip_exchange_seeds():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for target, kind in IP_EXCHANGE_KINDS.items():
        for name in sorted(os.listdir(os.path.join(root, target))):
            with open(os.path.join(root, target, name), "rb") as f:
                write("ip_exchange", target + "_" + name, bytes([kind]) + f.read())


# Test suites of tests/codec and the codec target each one seeds.
CODEC_SUITES = {"RtuFrameCodecTest": "rtu_codec", "AsciiFrameCodecTest": "ascii_codec", "MbapCodecTest": "mbap_codec"}
HEX_LITERAL = re.compile(r'"((?:[0-9A-F]{2} )*[0-9A-F]{2})"')
ASCII_LITERAL = re.compile(r'"([:X][0-9A-Za-z]*(?:\\r)?(?:\\n)?[a-z]*)"')


def codec_tables():
    """(target, test name, frames) of every test in tests/codec, frames as bytes."""
    tests_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "codec")
    for file_name in sorted(os.listdir(tests_dir)):
        if not file_name.endswith(".cpp"):
            continue
        with open(os.path.join(tests_dir, file_name)) as f:
            text = f.read()
        for block in re.split(r"\nTEST\(", text)[1:]:
            suite, test = [part.strip() for part in block.split(")", 1)[0].split(",")]
            target = CODEC_SUITES.get(suite)
            if target is None:
                continue
            if target == "ascii_codec":
                frames = [m.replace("\\r", "\r").replace("\\n", "\n").encode() for m in ASCII_LITERAL.findall(block)]
            else:
                frames = [bytes.fromhex(m) for m in HEX_LITERAL.findall(block)]
            yield target, test, [frame for frame in frames if frame]


def codec_seeds(target, frame):
    """The target's leading bytes, chosen so that the frame is the expected reply, then the frame."""
    if target == "rtu_codec":
        for size in (1, 2):
            if len(frame) > size:
                field = frame[size - 1] if size == 1 else (frame[0] << 8) | frame[1]
                yield bytes([size, field >> 8, field & 0xFF, frame[size] & 0x7F, max(len(frame) - size - 3, 0)]) + frame
    elif target == "ascii_codec":
        digits = frame[1:5].decode(errors="replace")
        try:
            slave, function = int(digits[:2], 16), int(digits[2:], 16) & 0x7F
        except ValueError:
            slave, function = 1, 3
        yield bytes([slave, function, max((len(frame) - 9) // 2, 0)]) + frame
    elif len(frame) >= 8:
        yield bytes([frame[6], frame[7] & 0x7F]) + frame
    else:
        yield bytes([1, 3]) + frame


def write_codec_seeds():
    for target, test, frames in codec_tables():
        count = 0
        for frame in frames:
            for seed in codec_seeds(target, frame):
                count += 1
                write(target, f"{test}_{count}", seed)


# Token tables of fuzz/targets/fuzz_command_line.cpp, in the same order.
OPTION_TOKENS = ["-m", "-a", "-r", "-c", "-t", "-i", "-f", "-e", "-0", "-1", "-l", "-o", "-p", "-b", "-d",
                 "-s", "-4", "-h", "-x", "-", "--", "--help", "--version", "-ie0", "-a5", "-c2", "-o0.01",
                 "-1mtcp"]
WORD_TOKENS = ["tcp", "udp", "rtu", "ascii", "enc", "TCP", "0", "1", "3", "3:hex", "3:int", "3:mod",
               "3:float", "4", "4:hex", "4:int", "4:mod", "4:float", "4:", "5", "none", "odd", "even", "EVEN",
               "", " ", "x", "0x", "1e39", "-1e39", "inf", "-inf", "nan", "0.01", "0.009", "10.0009",
               "10.001", "65536", "65535", "-32768", "-32769", "4294967295", "18446744073709551615",
               "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
               "3.4028234663852886e38", "3.4028235e38", "0x8000", "0x10000", "010", "08", "5x", " 7", "+3",
               "2000", "2001", "125", "126"]


def command_line(prelude, *tokens):
    """prelude bit 0: -o 0.01 first, bit 1: -p <closed port> first. Tokens: option or word
    texts, ("num", n) for a decimal number, ("values", n) for n write values, "HOST" for
    127.0.0.1, "SERIAL" for a missing device."""
    out = bytearray([prelude])
    for t in tokens:
        if t == "HOST":
            out += bytes([4, 1])
        elif t == "SERIAL":
            out += bytes([4, 0])
        elif isinstance(t, tuple) and t[0] == "values":
            out += bytes([6, t[1] // 8, t[1] % 8])
        elif isinstance(t, tuple):
            n = t[1] & 0xFFFFFFFF
            out += bytes([3, 0, 0]) + struct.pack(">HH", n >> 16, n & 0xFFFF)
        elif t in OPTION_TOKENS:
            out += bytes([0, OPTION_TOKENS.index(t)])
        else:
            out += bytes([2, WORD_TOKENS.index(t)])
    return bytes(out)


def write_command_lines():
    seeds = {
        "no_arguments": command_line(0),
        "help": command_line(0, "-h"),
        "version_after_host": command_line(0, "HOST", "--version", "--help"),
        "udp_once_int32": command_line(3, "-m", "udp", "-1", "-t", "3:int", "HOST"),
        "udp_polling": command_line(3, "-m", "udp", "-l", "0", "HOST"),
        "tcp_refused": command_line(2, "-m", "tcp", "HOST"),
        "float_too_big": command_line(0, "-t", "4:float", "HOST", "1e39"),
        "count_mismatch": command_line(0, "-c", ("num", 2), "HOST", "1", "0", "5"),
        "serial_missing": command_line(0, "-m", "rtu", "-b", ("num", 9600), "-p", "none", "SERIAL"),
        "udp_write": command_line(3, "-m", "udp", "-c", "1", "HOST", "65535"),
        "coils_zero_based": command_line(3, "-0", "-r", "0", "-a", "0", "-t", "0", "-m", "udp", "HOST", "1",
                                         "0", "1"),
        "rs485_ascii": command_line(0, "-m", "ascii", "-4", ("num", 5), "-d", ("num", 7), "-s", ("num", 2),
                                    "SERIAL"),
        "read_only": command_line(0, "-t", "3", "HOST", "1"),
        "mod10k_write": command_line(0, "-t", "3:mod", "HOST", "1"),
        "coils_2001": command_line(0, "-t", "0", "HOST", ("values", 2001)),
        "registers_126": command_line(0, "HOST", ("values", 126)),
        "registers_125_udp": command_line(3, "-m", "udp", "HOST", ("values", 125)),
        "enron_summary": command_line(3, "-e", "-i", "-f", "-t", "4:mod", "-m", "enc", "-1", "HOST"),
    }
    for name, data in seeds.items():
        write("command_line", name, data)


if __name__ == "__main__":
    sys.exit(main())
