// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/framing/MbapFraming.h>

/// MBAP frames in UDP datagrams: the datagram is the whole reply, so it is
/// checked only once it is in, in this order: size, protocol identifier,
/// transaction identifier (0 also accepted), function code, unit and
/// exception, the length field against the datagram (0 also accepted), then
/// the data length as MbapFraming has it. A datagram with another
/// transaction identifier answers an earlier request and is skipped.
class MbapDatagramFraming : public MbapFraming {
public:
    /// As MbapFraming.
    explicit MbapDatagramFraming(uint16_t& transactionId);

    /// The datagram as it came: *total is available.
    MbusResult replySize(int replyLen, int available, int* total) override;
    MbusResult checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen) override;

private:
    bool isOwnTransaction() const;
};
