// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <netinet/in.h>

#include <kelvane/master/MbusMasterFunctions.h>

// Abstract base of every master that reaches its slave over IPv4: socket
// ownership, the slave's port and address, the MBAP transaction identifier and
// the optional graceful-close wait. The concrete class creates the socket (and
// for TCP the connection) in connectLink().
class MbusIpClientBase : public MbusMasterFunctions {
public:
    MbusIpClientBase();
    // Closes the socket.
    ~MbusIpClientBase() override;

    // The socket is open.
    bool isOpen() const override;
    // With a close time-out, shuts the sending side and waits for the peer first.
    void closeLink() override;

    // Creates the socket for peerAddress; on any failure leaves the link closed.
    virtual MbusResult connectLink() = 0;

    // Port of the slave (host order), for the next openHost. IllegalState while open.
    MbusResult setIpPort(uint16_t newPort);
    // 1..100000 ms (IllegalArgument first), IllegalState while open.
    MbusResult setCloseTimeout(int ms);
    // Dotted IPv4 address or host name. A dotted address is used as it is; a
    // name that does not resolve gives ConnectError. Then connectLink().
    MbusResult openHost(const char* host);
    uint16_t getIpPort() const { return port; }

protected:
    // Dotted IPv4 text without a lookup, else the first IPv4 address of the name.
    static bool resolveHost(const char* host, in_addr* address);
    // Waits out the request gap and starts the next one; no clock read when there is no gap.
    void keepRequestGap();
    // Lengths an MBAP-sized frame can carry; anything else is refused before counting.
    static bool isValidExchange(int requestLen, int replyLen);
    // Copies at most replyLen of the available data bytes, counts the success.
    MbusResult deliver(const uint8_t* data, int available, uint8_t* replyData, int replyLen, int* actualLen);

    // MBAP transaction identifier of the most recent request; runs on across reconnections.
    uint16_t transactionId = 0;
    int socketFd = -1;
    uint16_t port = 502;
    sockaddr_in peerAddress{};
    int closeTimeoutMs = 0;
    // gapDeadline lies in the past: requests went out without a gap since it was last started.
    bool gapPassed = false;
};
