// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusUdpMasterProtocol.h>

#include <sys/socket.h>

#include <kelvane/framing/MbapDatagramFraming.h>
#include <kelvane/ip/IpLink.h>
#include <kelvane/ip/UdpLink.h>

// Carries MODBUS requests as single datagrams over an IpLink, a UdpLink by default. The
// constructors install the link and its framing, and the overrides supply the base class with the
// socket type and the retry rule. The datagram methods work on the link directly; the two that
// take a time-out apply it for one call only.
MbusUdpMasterProtocol::MbusUdpMasterProtocol()
    : MbusUdpMasterProtocol(std::make_unique<UdpLink>())
{
}

MbusUdpMasterProtocol::MbusUdpMasterProtocol(std::unique_ptr<IpLink> ownLink)
    : MbusIpClientBase(std::move(ownLink))
{
    framing = std::make_unique<MbapDatagramFraming>(transactionId);
}

MbusUdpMasterProtocol::~MbusUdpMasterProtocol() = default;

int MbusUdpMasterProtocol::linkSocketType() const
{
    return SOCK_DGRAM;
}

bool MbusUdpMasterProtocol::isRetryable(MbusResult result) const
{
    return result == ReplyTimeout;
}

void MbusUdpMasterProtocol::discardPendingDatagrams()
{
    uint8_t scratch[FrameSize];
    for (;;) {
        int received = 0;
        // A failure ends the draining just as an empty queue does, so the loop cannot spin on a
        // broken link.
        if (link->receiveNow(scratch, sizeof scratch, &received) != Success || received == 0)
            return;
        traceBytes(MbusTraceDiscarded, scratch, received);
    }
}

int MbusUdpMasterProtocol::sendDatagram(const uint8_t* bytes, int count, int timeoutMs)
{
    if (timeoutMs != replyTimeoutMs)
        link->setTimeout(timeoutMs);
    const MbusResult result = link->send(bytes, count);
    // The result is kept aside so that the usual time-out comes back after a failed send too.
    if (timeoutMs != replyTimeoutMs)
        link->setTimeout(replyTimeoutMs);
    if (result == Success) {
        traceBytes(MbusTraceSent, bytes, count);
        return count;
    }
    return result == SendTimeout ? 0 : -1;
}

int MbusUdpMasterProtocol::receiveDatagram(uint8_t* buffer, int timeoutMs)
{
    if (timeoutMs != replyTimeoutMs)
        link->setTimeout(timeoutMs);
    int received = 0;
    const MbusResult result = link->receive(buffer, 1, FrameSize, &received);
    if (timeoutMs != replyTimeoutMs)
        link->setTimeout(replyTimeoutMs);
    if (result == Success)
        return received;
    // 0 sets a time-out apart from the other failures, which share -1.
    return result == ReplyTimeout ? 0 : -1;
}
