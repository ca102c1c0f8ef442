// SPDX-License-Identifier: MIT
/* A C program on the flat interface: reads holding registers from a MODBUS/TCP
   slave on 127.0.0.1 and prints one line per register; or, with "id", reads
   the slave's regular device identification and prints one line per object.

   Usage: flat_interface_client PORT [REF COUNT | id] */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kelvane/flat/MbusMasterFlat.h>

// 125 registers is the most that one read of holding registers may ask for; the constant also
// sizes the buffer in main.
enum { MaxCount = 125, MaxObjects = 8 };

// Ends the handle's life: the caller must return at once with the status given back and not use or
// destroy the handle again.
static int fail(MbusMasterHandle handle, const char* what, int result)
{
    fprintf(stderr, "%s: %s!\n", what, mbusMasterResultText(result));
    mbusMasterDestroy(handle);
    return 1;
}

// Takes over the handle: it is destroyed on both ways out, through fail() or at the end.
static int printIdentification(MbusMasterHandle handle)
{
    MbusDeviceIdObject objects[MaxObjects];
    int count = 0;
    int i;
    // MaxObjects tells the call how many entries the array has room for, and count returns how
    // many to print.
    int result = mbusMasterReadDeviceIdentification(handle, 1, MbusDeviceIdRegular, 0, objects, MaxObjects, &count);
    if (result != 0)
        return fail(handle, "identification", result);
    for (i = 0; i < count; ++i)
        printf("%d (%d): %s\n", objects[i].id, objects[i].length, objects[i].value);
    mbusMasterDestroy(handle);
    return 0;
}

int main(int argc, char** argv)
{
    MbusMasterHandle handle;
    int16_t values[MaxCount];
    int ref = 1;
    int count = 4;
    int result;
    int i;

    // argc is tested first, so argv[2] is compared only when it exists.
    const int identification = argc == 3 && strcmp(argv[2], "id") == 0;

    if (argc != 2 && argc != 4 && !identification) {
        fprintf(stderr, "usage: %s PORT [REF COUNT | id]\n", argv[0]);
        return 2;
    }
    // With "id" argc is 3, so ref and count keep their defaults 1 and 4, and the range check below
    // passes.
    if (argc == 4) {
        ref = atoi(argv[2]);
        count = atoi(argv[3]);
    }
    // Keeps the read within values, which has MaxCount elements. It also rejects a COUNT that is
    // not a number, because atoi makes 0 of it.
    if (count < 1 || count > MaxCount) {
        fprintf(stderr, "count must be 1 to %d\n", MaxCount);
        return 2;
    }

    handle = mbusMasterCreateTcp();
    if (handle == NULL) {
        fprintf(stderr, "no memory for a master\n");
        return 1;
    }
    result = mbusMasterSetIpPort(handle, (uint16_t)atoi(argv[1]));
    if (result != 0)
        return fail(handle, "set port", result);
    result = mbusMasterSetReplyTimeout(handle, 2000);
    if (result != 0)
        return fail(handle, "set time-out", result);
    result = mbusMasterOpenHost(handle, "127.0.0.1");
    if (result != 0)
        return fail(handle, "open", result);
    // printIdentification destroys the handle itself, so main must return here without reaching
    // its own mbusMasterDestroy.
    if (identification)
        return printIdentification(handle);

    result = mbusMasterReadHoldingRegisters(handle, 1, ref, values, count);
    if (result != 0)
        return fail(handle, "read", result);
    for (i = 0; i < count; ++i)
        printf("[%d]: %d\n", ref + i, values[i]);

    mbusMasterDestroy(handle);
    return 0;
}
