// SPDX-License-Identifier: MIT
#include <kelvane/ip/IpFraming.h>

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
