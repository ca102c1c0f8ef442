// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <sys/socket.h>

#include <kelvane/master/MbusMasterFunctions.h>

class IpAddressList;
class IpFraming;
class IpSocket;

/// Abstract base of every master that reaches its slave over IPv4 or IPv6:
/// socket ownership, the slave's port and addresses, the MBAP transaction
/// identifier, the optional graceful-close wait and the one order of steps of
/// an IP exchange (runExchange). Framings differ only in how a frame is built
/// and checked (IpFraming); the concrete transport (TCP stream or UDP
/// datagrams) creates the socket in connectLink() and supplies the three link
/// steps of an exchange: dropping stale input, sending, receiving the reply.
/// The socket, the address list and the framing are made once, at
/// construction, and held by pointer; an exchange allocates nothing.
class MBUS_EXPORT MbusIpClientBase : public MbusMasterFunctions {
public:
    /// Closed, port 502, no close time-out.
    MbusIpClientBase();
    /// Closes the socket.
    ~MbusIpClientBase() override;

    /// The socket is open.
    bool isOpen() const override;
    /// With a close time-out, shuts the sending side and waits for the peer first.
    void closeLink() override;

    /// Up to 1 + retryCount exchanges. Closed link: IllegalState. Which results
    /// are retried, and how the link recovers between attempts, is the
    /// transport's (isRetryable, recoverFrom).
    MbusResult transact(int slave, int functionCode, const uint8_t* requestData, int requestLen, uint8_t* replyData,
        int replyLen, int* actualLen) override;
    /// One request and its reply, no retries.
    virtual MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) = 0;
    /// Creates the socket for the addresses found by openHost; on any failure
    /// leaves the link closed.
    virtual MbusResult connectLink() = 0;

    /// Port of the slave (host order), for the next openHost. IllegalState while open.
    MbusResult setIpPort(uint16_t newPort);
    /// 1..100000 ms (IllegalArgument first), IllegalState while open.
    MbusResult setCloseTimeout(int ms);
    /// Dotted IPv4 address, IPv6 literal ("::1", "fe80::1%eth0") or host name
    /// with IPv4 or IPv6 addresses. A dotted IPv4 address is used as it is,
    /// without a lookup; anything else takes one resolver call, which can block
    /// as long as the resolver does. A name that does not resolve gives
    /// ConnectError. Then connectLink(), which for TCP tries the addresses in the
    /// resolver's order, all within one reply time-out. null: IllegalArgument;
    /// already open: IllegalState.
    MbusResult openHost(const char* host);
    /// Port of the slave (host order).
    uint16_t getIpPort() const { return port; }

protected:
    /// SOCK_STREAM or SOCK_DGRAM: what the transport's addresses are looked up for.
    virtual int linkSocketType() const = 0;

    /// Runs in transact before the first attempt; anything but Success ends the
    /// transaction with that result. Success by default.
    virtual MbusResult beforeAttempts();
    /// Whether transact gives an exchange that ended with result another attempt.
    virtual bool isRetryable(MbusResult result) const = 0;
    /// Recovery after a retryable result (lastAttempt: no retry is left); anything
    /// but Success ends the transaction with that result. Success by default.
    virtual MbusResult recoverFrom(MbusResult result, bool lastAttempt);

    /// One exchange in the fixed IP order, framed by framing: count the attempt,
    /// build the frame (which takes the next transaction identifier, where the
    /// framing has one), keep the request gap, drop stale input (before the
    /// build instead where the framing says so), send, receive the reply, check
    /// it and deliver at most replyLen data bytes. Lengths beyond a PDU give
    /// IllegalArgument before anything is counted. Allocates nothing.
    MbusResult runExchange(int slave, int functionCode, const uint8_t* requestData, int requestLen, uint8_t* replyData,
        int replyLen, int* actualLen);

    /// Link step of runExchange: throws away input waiting from before the request.
    virtual MbusResult dropStaleInput() = 0;
    /// Link step of runExchange: sends the request frame of length bytes.
    virtual MbusResult sendRequest(const uint8_t* frame, int length) = 0;
    /// Link step of runExchange: reads the reply into the framing's frame
    /// buffer; *frameLen gets its length on Success.
    virtual MbusResult receiveReply(int replyLen, int* frameLen) = 0;

    /// Throws away (and traces) whatever is waiting, without waiting. True when
    /// nothing is left; false when the peer ended the stream or the receive failed.
    bool discardPendingBytes();
    /// Sends count bytes (to: the destination of a datagram, nullptr on a
    /// connected socket) with one send, and one wait of up to timeoutMs only when
    /// the send buffer is full; traces the frame when all of it went. count when
    /// all went, 0 on a time-out or a partial send, -1 on failure. Never raises SIGPIPE.
    int sendTraced(const uint8_t* bytes, int count, int timeoutMs, const sockaddr* to, socklen_t toSize);

    /// Waits out the request gap and starts the next one; no clock read when there is no gap.
    void keepRequestGap();
    /// Lengths an MBAP-sized frame can carry; anything else is refused before counting.
    static bool isValidExchange(int requestLen, int replyLen);
    /// Copies at most replyLen of the available data bytes, counts the success.
    MbusResult deliver(const uint8_t* data, int available, uint8_t* replyData, int replyLen, int* actualLen);

    /// The address in use (the one connected to, for TCP).
    const sockaddr* peer() const;
    /// Size of peer() in bytes.
    socklen_t peerSize() const;

    /// MBAP transaction identifier of the most recent request; runs on across reconnections.
    uint16_t transactionId = 0;
    /// The socket (never null); closed while the link is.
    std::unique_ptr<IpSocket> link;
    /// Port of the slave (host order) for the next openHost.
    uint16_t port = 502;
    /// The addresses of the last openHost, port included (never null).
    std::unique_ptr<IpAddressList> peerAddresses;
    /// Which of peerAddresses is in use.
    int peerIndex = 0;
    /// How the exchanges are framed; made by the concrete transport's
    /// constructor, working in a frame buffer of that transport.
    std::unique_ptr<IpFraming> framing;
    /// 0, or how long closeLink waits for the peer to close first.
    int closeTimeoutMs = 0;
    /// gapDeadline lies in the past: requests went out without a gap since it was last started.
    bool gapPassed = false;
};
