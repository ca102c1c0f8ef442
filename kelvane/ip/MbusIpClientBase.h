// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include <kelvane/master/MbusMasterFunctions.h>

class Framing;
class IpAddressList;
class IpLink;

/// Abstract base of every master that reaches its slave over IPv4 or IPv6, the
/// mirror of the serial base: the slave's port and addresses, the MBAP
/// transaction identifier, the optional graceful-close wait and the one order
/// of steps of an IP exchange (runExchange), which drives a framing (how a
/// frame is built, sized and checked) and a link (how the bytes travel: a TCP
/// connection, UDP datagrams) downward. The concrete masters only choose the
/// framing and the link. The link, the address list and the framing are made
/// once, at construction, and held by pointer; an exchange allocates nothing.
class MBUS_EXPORT MbusIpClientBase : public MbusMasterFunctions {
public:
    /// Closed, port 502, no close time-out, a TCP link.
    MbusIpClientBase();
    /// Closes the link.
    ~MbusIpClientBase() override;

    /// The link is open.
    bool isOpen() const override;
    /// With a close time-out, shuts the sending side and waits for the peer first.
    void closeLink() override;

    /// One request and its reply, no retries (runExchange). Which results
    /// transact() retries, and how the link recovers between attempts, is the
    /// transport's (isRetryable, recoverFrom).
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;
    /// Opens the link to the addresses found by openHost, all within one reply
    /// time-out (TCP: staggered attempts, the families in turn, as RFC 8305
    /// describes; a refused address hands its turn on at once). No addresses
    /// (openHost not called): ConnectError. No socket: OpenError; the wait
    /// itself failing: IoError. On any failure leaves the link closed.
    virtual MbusResult connectLink();

    /// Port of the slave (host order), for the next openHost. IllegalState while open.
    MbusResult setIpPort(uint16_t newPort);
    /// 1..100000 ms (IllegalArgument first), IllegalState while open.
    MbusResult setCloseTimeout(int ms);
    /// Dotted IPv4 address, IPv6 literal ("::1", "fe80::1%eth0", also in
    /// brackets: "[::1]") or host name with IPv4 or IPv6 addresses. A dotted
    /// IPv4 address is used as it is, without a lookup; anything else takes one
    /// resolver call, which can block as long as the resolver does. A name that
    /// does not resolve gives ConnectError. Then connectLink(). null:
    /// IllegalArgument; already open: IllegalState.
    MbusResult openHost(const char* host);
    /// Port of the slave (host order).
    uint16_t getIpPort() const { return port; }

protected:
    /// A closed master on link (not null), which it owns.
    MBUS_INTERNAL explicit MbusIpClientBase(std::unique_ptr<IpLink> link);

    /// SOCK_STREAM or SOCK_DGRAM: what the transport's addresses are looked up for.
    virtual int linkSocketType() const = 0;

    /// One exchange in the fixed IP order: count the attempt, trace as
    /// discarded what came behind the last reply, build the frame (which takes
    /// the next transaction identifier, where the framing has one), keep the
    /// request gap, hand a changed reply time-out to the link, resynchronise
    /// after a failed exchange, send, receive the reply, check it and deliver
    /// at most replyLen data bytes. Lengths beyond a PDU give IllegalArgument
    /// before anything is counted. Allocates nothing.
    ///
    /// A clean exchange is one send and one receive on the link. The reply is
    /// read whole within one reply time-out, however it trickles in; a whole
    /// frame of an earlier transaction met on the way is skipped (traced as
    /// discarded). After a failure that may leave bytes on their way, the next
    /// exchange first throws away what is waiting; where the framing has no
    /// transaction identifier (RTU, ASCII) it also waits until the input has
    /// been quiet for ResyncQuietMs or the failed request's reply time-out has
    /// passed, so that a late reply is never taken for the next one's.
    MbusResult runExchange(int slave, int functionCode, const uint8_t* requestData, int requestLen, uint8_t* replyData,
        int replyLen, int* actualLen);

    /// Lengths an MBAP-sized frame can carry; anything else is refused before counting.
    static bool isValidExchange(int requestLen, int replyLen)
    {
        return requestLen >= 0 && requestLen <= PduDataSize && replyLen >= 0 && replyLen <= PduDataSize;
    }
    /// Takes up to maxCount of the bytes that came behind the last reply (and
    /// were not yet thrown away): their count.
    int takeSurplus(uint8_t* buffer, int maxCount);

    /// MBAP transaction identifier of the most recent request; runs on across reconnections.
    uint16_t transactionId = 0;
    /// The link (never null); closed while the master is.
    std::unique_ptr<IpLink> link;
    /// Port of the slave (host order) for the next openHost.
    uint16_t port = 502;
    /// The addresses of the last openHost, port included (never null).
    std::unique_ptr<IpAddressList> peerAddresses;
    /// How the exchanges are framed; set by the concrete transport's constructor.
    std::unique_ptr<Framing> framing;
    /// 0, or how long closeLink waits for the peer to close first.
    int closeTimeoutMs = 0;

private:
    MBUS_INTERNAL static void traceDiscarded(void* context, const uint8_t* bytes, int count);

    MBUS_INTERNAL void traceSurplus();
    MBUS_INTERNAL void noteFailure(MbusResult result);
    MBUS_INTERNAL MbusResult resynchronise();
    MBUS_INTERNAL MbusResult discardWaiting(int waitMs, bool* sawBytes);
    MBUS_INTERNAL MbusResult receiveReply(int replyLen, int* frameLen);
    MBUS_INTERNAL MbusResult receiveRest(int replyLen, int* available, int* total);
    MBUS_INTERNAL MbusResult skipOtherTransaction(int frameLen, int* available);

    // The reply time-out the link was last given; -1: none since the link was made.
    int linkTimeoutMs = -1;
    // Bytes that came behind the last reply, still in the frame buffer.
    int surplusOffset = 0;
    int surplusCount = 0;
    // What is waiting is thrown away before the next request; with resyncWait,
    // also what comes before the input is quiet or resyncDeadline passes.
    bool drainPending = false;
    bool resyncWait = false;
    bool resyncSawBytes = false;
    Deadline resyncDeadline;
};
