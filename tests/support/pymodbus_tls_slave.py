#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""pymodbus's TLS server as a peer slave, with the datastore of pymodbus_slave.py.

Usage: pymodbus_tls_slave.py PORT --cert slave.pem --key slave.key --ca ca.pem [--host 127.0.0.1]

Requires a client certificate signed by the CA (reqclicert). pymodbus's own
TLS framer leaves out the MBAP header; MODBUS/TCP Security keeps it, so the
server runs the socket (MBAP) framer inside TLS. Prints "READY" once it serves.
"""

import argparse
import asyncio
import logging
import sys

from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import StartAsyncTlsServer, sslctx_provider

from pymodbus_slave import make_context


async def serve(args):
    # pymodbus's default server context with client certificates required; it
    # loads no trust anchors of its own, so the CA is added here.
    sslctx = sslctx_provider(certfile=args.cert, keyfile=args.key, reqclicert=True)
    sslctx.load_verify_locations(args.ca)
    server = await StartAsyncTlsServer(context=make_context(1), address=(args.host, args.port), sslctx=sslctx,
                                       reqclicert=True, framer=ModbusSocketFramer, defer_start=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print("READY", flush=True)
    await task


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    logging.getLogger().setLevel(logging.CRITICAL)
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
