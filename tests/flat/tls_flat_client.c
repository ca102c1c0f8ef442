// SPDX-License-Identifier: MIT
/* A C program on the flat interface over MODBUS/TCP Security: writes VALUE to
   holding register REF of the slave on 127.0.0.1, reads it back with the three
   registers before it and prints one line per register.

   Usage: tls_flat_client PORT CA CERT KEY REF VALUE */

#include <stdio.h>
#include <stdlib.h>

#include <kelvane/flat/MbusMasterFlat.h>

static int fail(MbusMasterHandle handle, const char* what, int result)
{
    fprintf(stderr, "%s: %s!\n", what, mbusMasterResultText(result));
    mbusMasterDestroy(handle);
    return 1;
}

int main(int argc, char** argv)
{
    MbusMasterHandle handle;
    int16_t values[4];
    int ref;
    int result;
    int i;

    if (argc != 7) {
        fprintf(stderr, "usage: %s PORT CA CERT KEY REF VALUE\n", argv[0]);
        return 2;
    }
    ref = atoi(argv[5]);
    handle = mbusMasterCreateTls();
    if (handle == NULL) {
        fprintf(stderr, "no memory for a master\n");
        return 1;
    }
    result = mbusMasterSetTlsFiles(handle, argv[2], argv[3], argv[4]);
    if (result == 0)
        result = mbusMasterSetIpPort(handle, (uint16_t)atoi(argv[1]));
    if (result == 0)
        result = mbusMasterSetReplyTimeout(handle, 3000);
    if (result != 0)
        return fail(handle, "set up", result);
    result = mbusMasterOpenHost(handle, "127.0.0.1");
    if (result != 0)
        return fail(handle, "open", result);
    result = mbusMasterWriteSingleRegister(handle, 1, ref, (int16_t)atoi(argv[6]));
    if (result != 0)
        return fail(handle, "write", result);
    result = mbusMasterReadHoldingRegisters(handle, 1, ref - 3, values, 4);
    if (result != 0)
        return fail(handle, "read", result);
    for (i = 0; i < 4; ++i)
        printf("[%d]: %d\n", ref - 3 + i, values[i]);
    mbusMasterDestroy(handle);
    return 0;
}
