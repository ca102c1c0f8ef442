// SPDX-License-Identifier: MIT
#include <kelvane/serial/SerialFraming.h>

// By default a framing sends at once and skips no bytes before a reply.
MbusResult SerialFraming::beforeSend(SerialLine&)
{
    return Success;
}

int SerialFraming::leadingJunk(int, int) const
{
    return 0;
}

int SerialFraming::maxJunk() const
{
    return 0;
}
