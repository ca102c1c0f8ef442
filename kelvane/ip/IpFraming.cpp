// SPDX-License-Identifier: MIT
#include <kelvane/ip/IpFraming.h>

#include <kelvane/master/ReplyLength.h>

IpFraming::IpFraming(uint8_t* buffer, int capacity, const Layout& layout)
    : buffer_(buffer)
    , capacity_(capacity)
    , layout_(layout)
{
}

bool IpFraming::isOtherTransaction(int /*frameLen*/) const
{
    return false;
}

int IpFraming::selfSizedDataLength(int functionCode, const uint8_t* data, int availableData, int maxLen)
{
    // Walk the reply from its start: each step's length is read from bytes
    // known to belong to the reply, never from what may already follow it.
    int known = 0;
    for (;;) {
        const int need = ReplyLength::dataLength(functionCode, data, known, maxLen);
        if (need <= known || need > availableData)
            return need;
        known = need;
    }
}
