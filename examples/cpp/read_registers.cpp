// SPDX-License-Identifier: MIT
// Reads a block of holding registers from a MODBUS/TCP slave with the
// kelvane master classes and prints one line per register.
//
//   read_registers [HOST [PORT [START_REFERENCE [COUNT]]]]
//
// Defaults: 127.0.0.1, port 502, reference 1, 4 registers, slave address 1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <kelvane/ip/MbusTcpMasterProtocol.h>

int main(int argc, char** argv)
{
    const char* host = argc > 1 ? argv[1] : "127.0.0.1";
    const int port = argc > 2 ? std::atoi(argv[2]) : 502;
    const int startRef = argc > 3 ? std::atoi(argv[3]) : 1;
    const int count = argc > 4 ? std::atoi(argv[4]) : 4;
    const int slave = 1;

    if (port < 1 || port > 65535 || count < 1 || count > 125) {
        std::fprintf(stderr, "usage: %s [HOST [PORT [START_REFERENCE [COUNT (1-125)]]]]\n", argv[0]);
        return 2;
    }

    std::printf("kelvane master library %s\n", libraryVersion());

    MbusTcpMasterProtocol master;
    // Settings apply to the next open; they are refused while a link is open.
    master.setReplyTimeout(1000);
    master.setRetryCount(1);
    master.setIpPort(static_cast<uint16_t>(port));

    MbusResult result = master.openHost(host);
    if (result != Success) {
        std::fprintf(stderr, "%s:%d: %s\n", host, port, resultText(result));
        return 1;
    }

    int16_t values[125];
    result = master.readHoldingRegisters(slave, startRef, values, count);
    if (result != Success) {
        std::fprintf(stderr, "read failed: %s\n", resultText(result));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        std::printf("[%d]: %d\n", startRef + i, values[i]);
    }
    // The destructor closes the connection.
    return 0;
}
