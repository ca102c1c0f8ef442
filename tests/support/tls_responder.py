#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A small MODBUS/TCP Security slave of the tests' own, on Python's ssl module,
so that the tests control versions, certificates and misbehaviour.

Usage:
  tls_responder.py PORT --cert slave.pem --key slave.key [--ca ca.pem]
                   [--mode normal|tls11|stall|garbage] [--drop-after N]
                   [--no-tickets] [--host 127.0.0.1]

PORT 0 picks a free port. Prints "READY <port>" once it listens, then one line
per event: "HANDSHAKE full" or "HANDSHAKE resumed", "HANDSHAKE failed <reason>",
"REQUEST <hex>" for every MBAP request it received (decrypted).

--ca requires a client certificate signed by that CA. Modes: tls11 offers TLS
1.1 only; stall reads the client's hello and never answers; garbage answers the
hello with bytes that are not TLS. --drop-after N closes the connection without
a close notification after N replies. --no-tickets disables session resumption.

Holding and input registers 0..999 start as their own address (register n
holds n); function codes 3, 4, 6 and 16 are served, anything else gets
exception 1.
"""

import argparse
import socket
import ssl
import struct
import sys
import threading

registers = list(range(1000))
lock = threading.Lock()


def say(text):
    # One write per line, so that a reader never sees half of one.
    with lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def answer(pdu):
    function = pdu[0]
    if function in (3, 4) and len(pdu) == 5:
        start, count = struct.unpack(">HH", pdu[1:5])
        if count < 1 or count > 125 or start + count > len(registers):
            return bytes([function | 0x80, 2])
        values = registers[start:start + count]
        return bytes([function, 2 * count]) + struct.pack(">%dH" % count, *values)
    if function == 6 and len(pdu) == 5:
        address, value = struct.unpack(">HH", pdu[1:5])
        registers[address] = value
        return pdu
    if function == 16 and len(pdu) >= 6:
        start, count = struct.unpack(">HH", pdu[1:5])
        registers[start:start + count] = list(struct.unpack(">%dH" % count, pdu[6:6 + 2 * count]))
        return pdu[:5]
    return bytes([function | 0x80, 1])


def read_exactly(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def serve_modbus(conn, drop_after):
    replies = 0
    while drop_after is None or replies < drop_after:
        header = read_exactly(conn, 7)
        if header is None:
            return
        tid, _, length, unit = struct.unpack(">HHHB", header)
        pdu = read_exactly(conn, length - 1)
        if pdu is None:
            return
        say("REQUEST " + (header + pdu).hex())
        reply = answer(pdu)
        conn.sendall(struct.pack(">HHHB", tid, 0, len(reply) + 1, unit) + reply)
        replies += 1


def handle(raw, context, args):
    try:
        if args.mode == "stall":
            raw.recv(4096)
            threading.Event().wait()
        if args.mode == "garbage":
            raw.recv(4096)
            raw.sendall(b"HTTP/1.0 400 Bad Request\r\n\r\n" + bytes(range(64)))
            threading.Event().wait()
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError) as error:
            say("HANDSHAKE failed " + type(error).__name__)
            return
        say("HANDSHAKE " + ("resumed" if conn.session_reused else "full"))
        try:
            serve_modbus(conn, args.drop_after)
        except (ssl.SSLError, OSError):
            return
        if args.drop_after is not None:
            # Gone without a close notification, as a slave that loses power.
            conn.shutdown(socket.SHUT_RDWR)
    finally:
        raw.close()


def make_context(args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.mode == "tls11":
        # Debian's default security level refuses TLS 1.1 even where asked for.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.TLSv1_1
        context.maximum_version = ssl.TLSVersion.TLSv1_1
    if args.ca:
        context.load_verify_locations(args.ca)
        context.verify_mode = ssl.CERT_REQUIRED
    if args.no_tickets:
        context.options |= ssl.OP_NO_TICKET
        context.num_tickets = 0
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ca")
    parser.add_argument("--mode", default="normal", choices=["normal", "tls11", "stall", "garbage"])
    parser.add_argument("--drop-after", type=int)
    parser.add_argument("--no-tickets", action="store_true")
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    context = make_context(args)
    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(16)
    say("READY %d" % listener.getsockname()[1])
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=handle, args=(raw, context, args), daemon=True).start()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)
