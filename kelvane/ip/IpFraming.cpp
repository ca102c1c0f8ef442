// SPDX-License-Identifier: MIT
#include <kelvane/ip/IpFraming.h>

#include <kelvane/master/ReplyLength.h>

IpFraming::IpFraming(const Layout& layout)
    : layout_(layout)
    , capacity_(layout.capacity)
    , buffer_(std::make_unique<uint8_t[]>(static_cast<size_t>(layout.capacity)))
{
}

IpFraming::~IpFraming() = default;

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
