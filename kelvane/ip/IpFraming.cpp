// SPDX-License-Identifier: MIT
#include <kelvane/ip/IpFraming.h>

IpFraming::IpFraming(uint8_t* buffer, int capacity, int dataOffset)
    : buffer_(buffer)
    , capacity_(capacity)
    , dataOffset_(dataOffset)
{
}

bool IpFraming::discardsBeforeBuild() const
{
    return false;
}

int IpFraming::firstReadSize(int /*replyLen*/) const
{
    return minReplySize();
}

bool IpFraming::isOtherTransaction(int /*frameLen*/) const
{
    return false;
}

int IpFraming::replyDataSize(int /*frameLen*/, int replyLen) const
{
    return replyLen;
}
