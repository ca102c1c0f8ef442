/* SPDX-License-Identifier: MIT */
/* Creates and destroys a master of each kind (operator new and delete inside
   the archive) and reads from a closed one; prints one line and exits 0 when
   the library answers as documented. */

#include <stdio.h>
#include <string.h>

#include <kelvane/flat/MbusMasterFlat.h>

int main(void)
{
    MbusMasterHandle (*const create[])(void) = {mbusMasterCreateTcp, mbusMasterCreateUdp, mbusMasterCreateRtu};
    size_t i;
    int failures = 0;
    for (i = 0; i < sizeof create / sizeof create[0]; ++i) {
        int16_t value = 0;
        MbusMasterHandle master = create[i]();
        if (master == NULL || mbusMasterReadHoldingRegisters(master, 1, 1, &value, 1) != MBUS_ILLEGAL_STATE)
            ++failures;
        mbusMasterDestroy(master);
    }
    if (strcmp(mbusMasterResultText(MBUS_REPLY_TIMEOUT), "Reply time-out") != 0)
        ++failures;
    printf("static C consumer: library %s, %d failure(s)\n", mbusMasterLibraryVersion(), failures);
    return failures == 0 ? 0 : 1;
}
