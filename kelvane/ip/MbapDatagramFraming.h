// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbapIpFraming.h>

/// MBAP frames in UDP datagrams: the datagram is the whole reply, so it is
/// checked only once it is in, in this order: size, protocol identifier,
/// transaction identifier (0 also accepted), function code, unit and
/// exception, the length field against the datagram (0 also accepted), then
/// the data length as MbapIpFraming has it. A datagram with another
/// transaction identifier answers an earlier request and is skipped.
class MbapDatagramFraming : public MbapIpFraming {
public:
    /// As MbapIpFraming.
    explicit MbapDatagramFraming(uint16_t& transactionId);

    /// The datagram as it came: *total is available.
    MbusResult replySize(int replyLen, int available, int* total) const override;
    bool isOtherTransaction(int frameLen) const override;
    MbusResult checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen) override;

private:
    bool isOwnTransaction() const;
};
