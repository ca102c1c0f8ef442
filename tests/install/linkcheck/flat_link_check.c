// SPDX-License-Identifier: MIT
/* The flat interface from a C program linked against the shared library alone:
   the header compiles as C and every handle type can be created and destroyed. */

#include <stdio.h>
#include <string.h>

#include <kelvane/flat/MbusMasterFlat.h>

// Creates, queries and destroys one master of each kind through the flat functions, then tries the
// port setting, null handles and the texts. Failed checks are counted and the run goes on; the
// count decides the exit status.
static int failures = 0;

static void check(int condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    MbusMasterHandle (*const create[])(void) = {
        mbusMasterCreateTcp,
        mbusMasterCreateUdp,
        mbusMasterCreateRtuOverTcp,
        mbusMasterCreateAsciiOverTcp,
        mbusMasterCreateRtu,
        mbusMasterCreateAscii,
        mbusMasterCreateElam,
    };
    size_t i;
    int16_t registers[2] = {7, 7};
    MbusMasterHandle tcp;

    // The bound comes from the array itself, so a creator added to the table is tested without
    // further change.
    for (i = 0; i < sizeof create / sizeof create[0]; ++i) {
        MbusMasterHandle handle = create[i]();
        check(handle != NULL, "create");
        check(mbusMasterIsOpen(handle) == 0, "a new master is closed");
        check(mbusMasterGetReplyTimeout(handle) == 1000, "default reply time-out");
        // The result is compared as a plain number; 2 is also what a null handle gives further
        // down.
        check(mbusMasterReadHoldingRegisters(handle, 1, 1, registers, 2) == 2, "a closed master refuses reads");
        mbusMasterDestroy(handle);
    }

    tcp = mbusMasterCreateTcp();
    check(mbusMasterGetIpPort(tcp) == 502, "default MODBUS/TCP port");
    check(mbusMasterSetIpPort(tcp, 1502) == 0 && mbusMasterGetIpPort(tcp) == 1502, "set port");
    mbusMasterDestroy(tcp);
    // Destroying a null handle must do nothing. There is no result to check, so only a crash would
    // show a failure.
    mbusMasterDestroy(NULL);

    // The handle has to be examined before anything else is used, as the value pointer is null
    // too.
    check(mbusMasterReadCoils(NULL, 1, 1, NULL, 1) == 2, "null handle");
    check(strcmp(mbusMasterResultText(162), "Illegal Data Address exception response") == 0, "result text");
    check(mbusMasterLibraryVersion() != NULL, "library version");

    if (failures == 0) {
        printf("flat interface link check passed (library %s)\n", mbusMasterLibraryVersion());
    }
    return failures == 0 ? 0 : 1;
}
