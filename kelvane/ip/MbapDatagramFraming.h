// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbapIpFraming.h>

/// MBAP frames in UDP datagrams: the datagram is the whole reply, so it is
/// checked only once it is in, in this order: size, protocol identifier,
/// transaction identifier (0 also accepted), function code, unit and
/// exception, then the length field against the datagram (0 also accepted).
class MbapDatagramFraming : public MbapIpFraming {
public:
    /// As MbapIpFraming.
    MbapDatagramFraming(uint8_t* buffer, int capacity, uint16_t& transactionId);

    bool isOtherTransaction(int frameLen) const override;
    MbusResult checkReply(int frameLen, int slave, int functionCode) override;

private:
    bool isOwnTransaction() const;
};
