// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusIpClientBase.h>

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <kelvane/ip/SocketWait.h>

MbusIpClientBase::MbusIpClientBase() = default;

MbusIpClientBase::~MbusIpClientBase()
{
    // In a destructor the call binds to this class's closeLink anyway; say so.
    MbusIpClientBase::closeLink();
}

bool MbusIpClientBase::isOpen() const
{
    return socketFd != -1;
}

void MbusIpClientBase::closeLink()
{
    if (socketFd == -1)
        return;
    // Give the peer the chance to see our end of stream and close first. Where
    // the shutdown fails (a datagram socket, a connection already reset) no
    // peer will answer it, so waiting would only hold the caller up.
    if (closeTimeoutMs > 0 && shutdown(socketFd, SHUT_WR) == 0)
        SocketWait::readable(socketFd, closeTimeoutMs);
    close(socketFd);
    socketFd = -1;
}

MbusResult MbusIpClientBase::setIpPort(uint16_t newPort)
{
    if (isOpen())
        return IllegalState;
    port = newPort;
    return Success;
}

MbusResult MbusIpClientBase::setCloseTimeout(int ms)
{
    if (ms < 1 || ms > 100000)
        return IllegalArgument;
    if (isOpen())
        return IllegalState;
    closeTimeoutMs = ms;
    return Success;
}

MbusResult MbusIpClientBase::openHost(const char* host)
{
    if (host == nullptr)
        return IllegalArgument;
    if (isOpen())
        return IllegalState;
    peerAddress = sockaddr_in{};
    peerAddress.sin_family = AF_INET;
    peerAddress.sin_port = htons(port);
    if (!resolveHost(host, &peerAddress.sin_addr))
        return ConnectError;
    return connectLink();
}

bool MbusIpClientBase::resolveHost(const char* host, in_addr* address)
{
    // inet_aton, unlike inet_addr, also takes 255.255.255.255 without a lookup.
    if (inet_aton(host, address) != 0)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    std::memcpy(address, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, sizeof *address);
    freeaddrinfo(found);
    return true;
}

void MbusIpClientBase::keepRequestGap()
{
    // Without a gap the deadline would be restarted at "now + 0"; skipping that saves
    // a clock read, and the flag remembers that the deadline has passed already.
    if (requestGapMs <= 0) {
        gapPassed = true;
        return;
    }
    if (!gapPassed)
        gapDeadline.waitUntil();
    gapPassed = false;
    gapDeadline.start(static_cast<uint64_t>(requestGapMs));
}

bool MbusIpClientBase::isValidExchange(int requestLen, int replyLen)
{
    return requestLen >= 0 && requestLen <= PduDataSize && replyLen >= 0 && replyLen <= PduDataSize;
}

MbusResult MbusIpClientBase::deliver(
    const uint8_t* data, int available, uint8_t* replyData, int replyLen, int* actualLen)
{
    const int n = available < replyLen ? available : replyLen;
    if (n > 0)
        std::memmove(replyData, data, static_cast<size_t>(n));
    if (actualLen != nullptr)
        *actualLen = n;
    ++successCount;
    return Success;
}
