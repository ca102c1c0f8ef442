// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusTcpMasterProtocol.h>

#include <cstring>
#include <sys/socket.h>

#include <kelvane/framing/MbapFraming.h>
#include <kelvane/ip/IpLink.h>
#include <kelvane/ip/TcpLink.h>

// Adds connection renewal and raw byte calls to the exchanges of the base. recoverFrom reconnects
// at once, except after a time-out of the last attempt: then it sets reconnectPending, and
// beforeAttempts reconnects ahead of the next transaction. The raw calls bypass the framing and
// turn link results into a count, 0 or -1. sendDeviceCommand joins two framed exchanges with a raw
// read of the text behind the second reply.
MbusTcpMasterProtocol::MbusTcpMasterProtocol()
    : MbusTcpMasterProtocol(std::make_unique<TcpLink>())
{
}

MbusTcpMasterProtocol::MbusTcpMasterProtocol(std::unique_ptr<IpLink> ownLink)
    : MbusIpClientBase(std::move(ownLink))
{
    framing = std::make_unique<MbapFraming>(transactionId);
}

MbusTcpMasterProtocol::MbusTcpMasterProtocol(
    std::unique_ptr<IpLink> ownLink, std::unique_ptr<Framing> streamFraming, uint16_t defaultPort)
    : MbusIpClientBase(std::move(ownLink))
{
    framing = std::move(streamFraming);
    port = defaultPort;
}

MbusTcpMasterProtocol::~MbusTcpMasterProtocol()
{
    closeLink();
}

int MbusTcpMasterProtocol::linkSocketType() const
{
    return SOCK_STREAM;
}

MbusResult MbusTcpMasterProtocol::connectLink()
{
    // Cleared ahead of the attempt, so even a failed connect leaves no renewal pending.
    reconnectPending = 0;
    return MbusIpClientBase::connectLink();
}

MbusResult MbusTcpMasterProtocol::reconnect()
{
    closeLink();
    return connectLink();
}

MbusResult MbusTcpMasterProtocol::beforeAttempts()
{
    return reconnectPending == 1 ? reconnect() : Success;
}

bool MbusTcpMasterProtocol::isRetryable(MbusResult result) const
{
    return result == InvalidFrame || result == InvalidReply || result == ReplyTimeout;
}

MbusResult MbusTcpMasterProtocol::recoverFrom(MbusResult result, bool lastAttempt)
{
    if (lastAttempt && result == ReplyTimeout) {
        // Renewing now would only wait for the late answer again.
        reconnectPending = 1;
        return Success;
    }
    return reconnect();
}

void MbusTcpMasterProtocol::useTimeout(int timeoutMs)
{
    // These calls come with a time-out of their own; the link keeps the reply time-out otherwise.
    if (timeoutMs != replyTimeoutMs)
        link->setTimeout(timeoutMs);
}

// Needs the timeoutMs given to useTimeout. runExchange sets the link's time-out only when
// replyTimeoutMs has changed, so a value left behind here could bound the next exchange.
void MbusTcpMasterProtocol::restoreTimeout(int timeoutMs)
{
    if (timeoutMs != replyTimeoutMs)
        link->setTimeout(replyTimeoutMs);
}

int MbusTcpMasterProtocol::discardPendingInput()
{
    uint8_t scratch[FrameSize];
    for (;;) {
        int received = 0;
        if (link->receiveNow(scratch, sizeof scratch, &received) != Success)
            return -1;
        if (received == 0)
            return 0;
        traceBytes(MbusTraceDiscarded, scratch, received);
    }
}

int MbusTcpMasterProtocol::sendFrame(const uint8_t* bytes, int count, int timeoutMs)
{
    useTimeout(timeoutMs);
    const MbusResult result = link->send(bytes, count);
    restoreTimeout(timeoutMs);
    if (result == Success) {
        traceBytes(MbusTraceSent, bytes, count);
        return count;
    }
    return result == SendTimeout ? 0 : -1;
}

int MbusTcpMasterProtocol::receiveExact(uint8_t* buffer, int count, int timeoutMs)
{
    if (count <= 0)
        return 0;
    useTimeout(timeoutMs);
    int received = 0;
    // Minimum and capacity are both count, so bytes beyond it are left for the next call.
    const MbusResult result = link->receive(buffer, count, count, &received);
    restoreTimeout(timeoutMs);
    // Traced before the result is judged: a partial receive shows up here though the caller gets
    // only 0 or -1.
    traceBytes(MbusTraceReceived, buffer, received);
    if (result == Success)
        return received;
    return result == ReplyTimeout ? 0 : -1;
}

MbusResult MbusTcpMasterProtocol::sendDeviceCommand(const char* command, char* answer)
{
    if (!isOpen())
        return IllegalState;
    if (command == nullptr || answer == nullptr)
        return IllegalArgument;
    constexpr int MaxText = 246;
    // Looking one character past the limit is enough to tell that a command is too long.
    const size_t commandLen = strnlen(command, MaxText + 1);
    if (commandLen == 0)
        return IllegalArgument;
    int textLen = static_cast<int>(commandLen);
    const bool endsWithCr = command[textLen - 1] == '\r';
    // Registers hold two bytes, so the text with its CR is padded to an even size: "AB" takes 3
    // bytes, sent as 4 in 2 registers. The pad byte is 0 from the array's initialisation.
    int padded = textLen + (endsWithCr ? 0 : 1);
    padded += padded % 2;
    if (padded > MaxText)
        return IllegalArgument;

    uint8_t request[5 + MaxText] = {0x27, 0x0F, 0, static_cast<uint8_t>(padded / 2), static_cast<uint8_t>(padded)};
    std::memcpy(request + 5, command, commandLen);
    if (!endsWithCr)
        request[5 + textLen] = '\r';
    uint8_t scratch[PduDataSize];
    // exchangeFrame makes a single attempt, so a failure of either exchange goes straight to the
    // caller.
    MbusResult r = exchangeFrame(1, 16, request, padded + 5, scratch, 4, nullptr);
    if (r != Success)
        return r;
    // The device answers the read with whatever register data it has, then its text.
    const uint8_t readRequest[4] = {0x27, 0x0F, 0x00, 0x28};
    r = exchangeFrame(1, 3, readRequest, 4, scratch, PduDataSize, nullptr);
    if (r != Success)
        return r;

    uint8_t* text = reinterpret_cast<uint8_t*>(answer);
    // Text that came in the same receive as the reply lies behind it in the frame buffer and must
    // be taken before another exchange discards it. The limit of 255 leaves room for the
    // terminator.
    int count = takeSurplus(text, 255);
    if (count == 0) {
        r = link->receiveNow(text, 255, &count);
        if (r != Success)
            return r == ConnectionClosed ? ConnectionClosed : IoError;
        if (count == 0)
            return IoError;
    }
    traceBytes(MbusTraceReceived, text, count);
    answer[count] = '\0';
    // The answer ends before its first CR; without one, all the received bytes stay.
    char* cr = static_cast<char*>(std::memchr(answer, '\r', static_cast<size_t>(count)));
    if (cr != nullptr)
        *cr = '\0';
    return Success;
}
