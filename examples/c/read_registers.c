// SPDX-License-Identifier: MIT
/* Reads a block of holding registers from a MODBUS/TCP slave through the
 * flat C interface of the kelvane master library.
 *
 *   read_registers [HOST [PORT [START_REFERENCE [COUNT]]]]
 *
 * Defaults: 127.0.0.1, port 502, reference 1, 4 registers, slave address 1. */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <kelvane/flat/MbusMasterFlat.h>

int main(int argc, char** argv)
{
    const char* host = argc > 1 ? argv[1] : "127.0.0.1";
    const int port = argc > 2 ? atoi(argv[2]) : 502;
    const int startRef = argc > 3 ? atoi(argv[3]) : 1;
    const int count = argc > 4 ? atoi(argv[4]) : 4;
    const int slave = 1;
    int16_t values[125];
    MbusMasterHandle master;
    int result;
    int i;

    if (port < 1 || port > 65535 || count < 1 || count > 125) {
        fprintf(stderr, "usage: %s [HOST [PORT [START_REFERENCE [COUNT (1-125)]]]]\n", argv[0]);
        return 2;
    }

    printf("kelvane master library %s\n", mbusMasterLibraryVersion());

    master = mbusMasterCreateTcp();
    if (master == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    /* Settings apply to the next open; they are refused while a link is open. */
    mbusMasterSetReplyTimeout(master, 1000);
    mbusMasterSetRetryCount(master, 1);
    mbusMasterSetIpPort(master, (uint16_t)port);

    result = mbusMasterOpenHost(master, host);
    if (result == 0) {
        result = mbusMasterReadHoldingRegisters(master, slave, startRef, values, count);
        if (result == 0) {
            for (i = 0; i < count; ++i) {
                printf("[%d]: %d\n", startRef + i, values[i]);
            }
        } else {
            fprintf(stderr, "read failed: %s\n", mbusMasterResultText(result));
        }
    } else {
        fprintf(stderr, "%s:%d: %s\n", host, port, mbusMasterResultText(result));
    }

    /* Closes the connection and frees the master. */
    mbusMasterDestroy(master);
    return result == 0 ? 0 : 1;
}
