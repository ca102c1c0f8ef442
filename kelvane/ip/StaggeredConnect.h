// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/IpAddressList.h>
#include <kelvane/ip/IpSocket.h>
#include <kelvane/util/Deadline.h>
#include <kelvane/util/MbusResult.h>

/// Connects a TCP socket to one of a host's addresses the way RFC 8305 asks:
/// the families taken in turn, starting with the first address's; one attempt
/// at a time, the next one started when the last failed or AttemptDelayMs have
/// passed without an answer, earlier attempts kept running; the first to
/// connect wins and the others are closed. All of it within one time-out.
/// Fixed room, one socket per address: nothing allocates.
class StaggeredConnect {
public:
    /// How long an attempt runs alone before the next one starts.
    static constexpr int AttemptDelayMs = 250;

    /// Success with *connected open (non-blocking) and *index its address;
    /// OpenError when a socket could not be made; ConnectError when no address
    /// took the connection in time (or there is none); IoError when waiting
    /// itself failed. On failure *connected is left closed.
    MbusResult run(const IpAddressList& addresses, int timeoutMs, IpSocket* connected, int* index);

private:
    void orderAddresses(const IpAddressList& addresses);
    MbusResult startNext(const IpAddressList& addresses);
    MbusResult waitForAttempts(int waitMs);
    void closeAll();

    IpSocket attempts_[IpAddressList::MaxAddresses];
    int order_[IpAddressList::MaxAddresses] = {};
    int count_ = 0;
    int started_ = 0;
    int live_ = 0;
    int winner_ = -1;
    Deadline nextAttempt_;
};
