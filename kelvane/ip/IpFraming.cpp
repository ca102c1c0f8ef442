// SPDX-License-Identifier: MIT
#include <kelvane/ip/IpFraming.h>

bool IpFraming::discardsBeforeBuild() const
{
    return false;
}

bool IpFraming::isOtherTransaction(int /*frameLen*/) const
{
    return false;
}
