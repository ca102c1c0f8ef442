// SPDX-License-Identifier: MIT
#include <kelvane/framing/Framing.h>

#include <kelvane/master/ReplyLength.h>

Framing::Framing(const Layout& layout)
    : layout_(layout)
    , buffer_(std::make_unique<uint8_t[]>(static_cast<size_t>(layout.capacity)))
{
}

Framing::~Framing() = default;

bool Framing::acceptsSlave(int /*slave*/) const
{
    return true;
}

int Framing::leadingJunk(int /*length*/, int /*slave*/) const
{
    return 0;
}

int Framing::maxJunk() const
{
    return 0;
}

int Framing::deliveredLength(int frameData, int replyLen) const
{
    const int data = replyTellsItsLength() ? frameData : replyLen;
    return data < replyLen ? data : replyLen;
}

int Framing::selfSizedDataLength(int functionCode, const uint8_t* data, int availableData, int maxLen)
{
    if (maxLen > MaxPduData)
        maxLen = MaxPduData;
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
