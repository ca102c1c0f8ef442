// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusTcpMasterProtocol.h>

#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <kelvane/ip/IpAddressList.h>
#include <kelvane/ip/IpSocket.h>
#include <kelvane/ip/MbapIpFraming.h>
#include <kelvane/util/Deadline.h>

MbusTcpMasterProtocol::MbusTcpMasterProtocol()
{
    framing = std::make_unique<MbapIpFraming>(frameBuffer, FrameSize, transactionId);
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
    reconnectPending = 0;
    if (isOpen())
        closeLink();
    Deadline end;
    end.start(static_cast<uint64_t>(replyTimeoutMs < 0 ? 0 : replyTimeoutMs));
    for (int i = 0; i < peerAddresses->size(); ++i) {
        if (!link->open(peerAddresses->family(i), SOCK_STREAM, 0))
            return OpenError;
        // The first address gets the whole time-out, later ones what is left of it.
        const int waitMs = i == 0 ? replyTimeoutMs : static_cast<int>(end.remainingMs());
        const IpSocket::Io connected = link->connect(peerAddresses->address(i), peerAddresses->addressSize(i), waitMs);
        if (connected.status == IpSocket::Done) {
            peerIndex = i;
            setConnectionOptions();
            return Success;
        }
        link->close();
        if (connected.status == IpSocket::Failed)
            return IoError;
        if (connected.status == IpSocket::TimedOut || end.isExpired())
            return ConnectError;
    }
    return ConnectError;
}

void MbusTcpMasterProtocol::setConnectionOptions()
{
    link->setIntOption(IPPROTO_TCP, TCP_NODELAY, 1);
    link->setIntOption(SOL_SOCKET, SO_SNDBUF, FrameSize);
    link->setIntOption(SOL_SOCKET, SO_RCVBUF, FrameSize);
    link->setIntOption(SOL_SOCKET, SO_KEEPALIVE, 1);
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

MbusResult MbusTcpMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}

MbusResult MbusTcpMasterProtocol::dropStaleInput()
{
    return discardPendingBytes() ? Success : ConnectionClosed;
}

MbusResult MbusTcpMasterProtocol::sendRequest(const uint8_t* frame, int length)
{
    const int sent = sendTraced(frame, length, replyTimeoutMs, nullptr, 0);
    if (sent == length)
        return Success;
    return sent == 0 ? SendTimeout : ConnectionClosed;
}

MbusResult MbusTcpMasterProtocol::receiveReply(int replyLen, int* frameLen)
{
    IpFraming& frames = *framing;
    uint8_t* frame = frames.frame();
    int available = 0;
    MbusResult result = receiveStream(frame, frames.minReplySize(), frames.firstReadSize(replyLen), true, &available);
    int total = 0;
    // Most replies are sized at once. One that tells its own length may need
    // more rounds: each reads up to where the bytes so far say it goes on.
    while (result == Success) {
        result = frames.replySize(replyLen, available, &total);
        if (result != Success || total <= available)
            break;
        const int rest = total - available;
        int received = 0;
        result = receiveStream(frame + available, rest, rest, false, &received);
        available += received;
    }
    if (result != Success)
        return result;
    *frameLen = total;
    return Success;
}

MbusResult MbusTcpMasterProtocol::receiveStream(
    uint8_t* buffer, int minCount, int maxCount, bool waitFirst, int* received)
{
    const int got = receiveRange(buffer, minCount, maxCount, replyTimeoutMs, waitFirst);
    if (got > 0) {
        *received = got;
        return Success;
    }
    return got == 0 ? ReplyTimeout : ConnectionClosed;
}

int MbusTcpMasterProtocol::receiveRange(uint8_t* buffer, int minCount, int maxCount, int timeoutMs, bool waitFirst)
{
    if (minCount <= 0)
        return 0;
    int got = 0;
    bool mustWait = waitFirst;
    while (got < minCount) {
        if (mustWait) {
            const IpSocket::Io waited = link->waitReadable(timeoutMs);
            if (waited.status != IpSocket::Done)
                return IpSocket::byteCount(waited);
        }
        const IpSocket::Io chunk = link->receiveNow(buffer + got, maxCount - got);
        if (chunk.status == IpSocket::Closed || chunk.status == IpSocket::Failed)
            return -1;
        // A short read took all there was, and nothing there means the same: the next bytes need a wait.
        mustWait = true;
        if (chunk.status == IpSocket::Done) {
            traceBytes(MbusTraceReceived, buffer + got, chunk.count);
            got += chunk.count;
        }
    }
    return got;
}

int MbusTcpMasterProtocol::discardPendingInput()
{
    return dropStaleInput() == Success ? 0 : -1;
}

int MbusTcpMasterProtocol::sendFrame(const uint8_t* bytes, int count, int timeoutMs)
{
    return sendTraced(bytes, count, timeoutMs, nullptr, 0);
}

int MbusTcpMasterProtocol::receiveExact(uint8_t* buffer, int count, int timeoutMs)
{
    return receiveRange(buffer, count, count, timeoutMs, true);
}

MbusResult MbusTcpMasterProtocol::sendDeviceCommand(const char* command, char* answer)
{
    if (!isOpen())
        return IllegalState;
    if (command == nullptr || answer == nullptr)
        return IllegalArgument;
    constexpr int MaxText = 246;
    const size_t commandLen = strnlen(command, MaxText + 1);
    if (commandLen == 0)
        return IllegalArgument;
    int textLen = static_cast<int>(commandLen);
    const bool endsWithCr = command[textLen - 1] == '\r';
    int padded = textLen + (endsWithCr ? 0 : 1);
    padded += padded % 2;
    if (padded > MaxText)
        return IllegalArgument;

    uint8_t request[5 + MaxText] = {0x27, 0x0F, 0, static_cast<uint8_t>(padded / 2), static_cast<uint8_t>(padded)};
    std::memcpy(request + 5, command, commandLen);
    if (!endsWithCr)
        request[5 + textLen] = '\r';
    uint8_t scratch[4];
    MbusResult r = exchangeFrame(1, 16, request, padded + 5, scratch, 4, nullptr);
    if (r != Success)
        return r;
    const uint8_t readRequest[4] = {0x27, 0x0F, 0x00, 0x28};
    r = exchangeFrame(1, 3, readRequest, 4, scratch, 1, nullptr);
    if (r != Success)
        return r;

    uint8_t* text = reinterpret_cast<uint8_t*>(answer);
    const IpSocket::Io got = link->receiveNow(text, 255);
    if (got.status == IpSocket::Closed)
        return ConnectionClosed;
    if (got.status != IpSocket::Done)
        return IoError;
    traceBytes(MbusTraceReceived, text, got.count);
    answer[got.count] = '\0';
    char* cr = static_cast<char*>(std::memchr(answer, '\r', static_cast<size_t>(got.count)));
    if (cr != nullptr)
        *cr = '\0';
    return Success;
}
