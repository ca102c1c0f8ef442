/* SPDX-License-Identifier: MIT */
/* The result code header in plain C: built as C89 and as C99 with pedantic
   errors; exits 0 when a few names carry the values callers compare with. */

#include <kelvane/util/MbusResultCodes.h>

int main(void)
{
    const int codes[] = {MBUS_SUCCESS, MBUS_ILLEGAL_STATE, MBUS_CONNECTION_CLOSED, MBUS_REPLY_TIMEOUT,
        MBUS_ILLEGAL_DATA_ADDRESS_RESPONSE};
    const int parities[] = {MBUS_PARITY_NONE, MBUS_PARITY_ODD, MBUS_PARITY_EVEN};
    return codes[0] == 0 && codes[1] == 2 && codes[2] == 69 && codes[3] == 132 && codes[4] == 162 && parities[0] == 0 &&
            parities[1] == 1 && parities[2] == 2
        ? 0
        : 1;
}
