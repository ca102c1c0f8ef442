// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusSerialClientBase.h>

#include <cstring>

#include <kelvane/master/ReplyLength.h>
#include <kelvane/serial/SerialFraming.h>

namespace {

MbusResult readFailure(SerialStatus status)
{
    return status == SerialTimeout ? ReplyTimeout : IoError;
}

bool isRetryable(MbusResult result)
{
    return result == ChecksumError || result == InvalidFrame || result == ReplyTimeout;
}

// Failures after which bytes of the reply may still be on their way.
bool leavesLineUnsettled(MbusResult result)
{
    return isRetryable(result) || result == EchoError;
}

constexpr size_t ScratchSize = 64;

} // namespace

class MbusSerialClientBase::DiscardTracingLine : public SerialLine {
public:
    DiscardTracingLine(const MbusSerialClientBase& master, SerialLine& line)
        : owner(master)
        , real(line)
    {
    }

    SerialStatus writeAll(const uint8_t* bytes, size_t length, int timeoutMs) override
    {
        return real.writeAll(bytes, length, timeoutMs);
    }
    SerialStatus readExact(uint8_t* buffer, size_t length, int timeoutMs) override
    {
        const SerialStatus status = real.readExact(buffer, length, timeoutMs);
        if (status == SerialOk)
            owner.traceBytes(MbusTraceDiscarded, buffer, static_cast<int>(length));
        return status;
    }
    SerialStatus readSome(uint8_t* buffer, size_t maxLength, int timeoutMs, size_t* received) override
    {
        const SerialStatus status = real.readSome(buffer, maxLength, timeoutMs, received);
        if (status == SerialOk)
            owner.traceBytes(MbusTraceDiscarded, buffer, static_cast<int>(*received));
        return status;
    }
    SerialStatus flush() override { return real.flush(); }
    SerialStatus drain() override { return real.drain(); }
    SerialStatus drainWithin(int timeoutMs) override { return real.drainWithin(timeoutMs); }
    SerialStatus setRts() override { return real.setRts(); }
    SerialStatus clearRts() override { return real.clearRts(); }
    SerialStatus enableKernelRs485(int delayAfterSendMs) override { return real.enableKernelRs485(delayAfterSendMs); }

private:
    const MbusSerialClientBase& owner;
    SerialLine& real;
};

MbusSerialClientBase::MbusSerialClientBase()
    : line(&port)
{
}

MbusSerialClientBase::~MbusSerialClientBase()
{
    port.close();
}

int MbusSerialClientBase::maxSlaveAddress() const
{
    return 247;
}

bool MbusSerialClientBase::isOpen() const
{
    return port.isOpen();
}

void MbusSerialClientBase::closeLink()
{
    port.close();
}

void MbusSerialClientBase::useLine(SerialLine* replacement)
{
    line = replacement != nullptr ? replacement : &port;
}

MbusResult MbusSerialClientBase::openPort(
    const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity)
{
    if (isOpen())
        return IllegalState;
    if (dataBits != 7 && dataBits != 8)
        return IllegalArgument;
    const SerialStatus opened = port.open(portName);
    if (opened == SerialAccessDenied)
        return PortNoAccess;
    if (opened != SerialOk)
        return OpenError;
    if (port.configure(baudRate, dataBits, stopBits, parity, 0) != SerialOk)
        return IllegalArgument;
    characterBits = 1 + dataBits + (parity != 0 ? 1 : 0) + stopBits;
    resyncPending = false;
    if (rs485Mode != 0 && kernelRs485)
        return line->enableKernelRs485(rtsDelayMs) == SerialOk ? Success : IllegalArgument;
    // In RS-485 mode RTS is up only while a frame goes out.
    if (rs485Mode != 0)
        line->clearRts();
    else
        line->setRts();
    return Success;
}

MbusResult MbusSerialClientBase::setRs485Mode(int rtsDelay)
{
    if (static_cast<unsigned>(rtsDelay) > static_cast<unsigned>(MaxRtsDelayMs))
        return IllegalArgument;
    if (isOpen())
        return IllegalState;
    rtsDelayMs = rtsDelay;
    rs485Mode = rtsDelay != 0 ? 1 : 0;
    return Success;
}

MbusResult MbusSerialClientBase::setRs485KernelControl(bool on)
{
    if (isOpen())
        return IllegalState;
    kernelRs485 = on;
    return Success;
}

MbusResult MbusSerialClientBase::transact(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    if (!isOpen())
        return IllegalState;
    int retriesLeft = retryCount;
    for (;;) {
        const MbusResult result =
            exchangeFrame(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
        if (!isRetryable(result) || retriesLeft <= 0)
            return result;
        --retriesLeft;
    }
}

bool MbusSerialClientBase::fits(const SerialFraming& framing, int slave, int functionCode, const uint8_t* requestData,
    int requestLen, const uint8_t* replyData, int replyLen) const
{
    if (!framing.acceptsSlave(slave) || functionCode < 1 || functionCode > 127)
        return false;
    if (requestLen < 0 || (requestLen > 0 && requestData == nullptr))
        return false;
    if (framing.requestSize(requestLen) > framing.capacity())
        return false;
    if (replyLen > 0 && replyData == nullptr)
        return false;
    return replyLen <= 0 || framing.normalReplySize(replyLen) <= framing.capacity();
}

void MbusSerialClientBase::keepRequestGap()
{
    if (requestGapMs > 0)
        gapDeadline.waitUntil();
    gapDeadline.start(static_cast<uint64_t>(requestGapMs));
}

int MbusSerialClientBase::wireTimeMs(int characters) const
{
    const int64_t rate = port.getBaudRate() > 0 ? port.getBaudRate() : 9600;
    const int64_t bits = static_cast<int64_t>(characters) * characterBits * 1000;
    return static_cast<int>((bits + rate - 1) / rate);
}

void MbusSerialClientBase::noteFailure(MbusResult result)
{
    if (!leavesLineUnsettled(result))
        return;
    resyncPending = true;
    // A reply that failed its check has arrived in part at least; after a
    // time-out or a bad echo the reply may not have begun.
    resyncSawBytes = result == ChecksumError || result == InvalidFrame;
    resyncDeadline.start(static_cast<uint64_t>(replyTimeoutMs));
}

void MbusSerialClientBase::resynchronise()
{
    if (!resyncPending)
        return;
    resyncPending = false;
    const int characterQuietMs = wireTimeMs(4);
    const int quietMs = characterQuietMs > ResyncQuietMs ? characterQuietMs : ResyncQuietMs;
    uint8_t scratch[ScratchSize];
    bool sawBytes = resyncSawBytes;
    for (;;) {
        const int left = static_cast<int>(resyncDeadline.remainingMs());
        if (left <= 0)
            return;
        size_t count = 0;
        const int waitMs = sawBytes && quietMs < left ? quietMs : left;
        if (line->readSome(scratch, sizeof scratch, waitMs, &count) != SerialOk)
            return;
        traceBytes(MbusTraceDiscarded, scratch, static_cast<int>(count));
        sawBytes = true;
    }
}

MbusResult MbusSerialClientBase::sendFrame(const uint8_t* frame, int length)
{
    // With the driver's RS-485 control, RTS is the driver's business.
    const bool userRts = rs485Mode != 0 && !kernelRs485;
    if (userRts)
        line->setRts();
    traceBytes(MbusTraceSent, frame, length);
    const SerialStatus written = line->writeAll(frame, static_cast<size_t>(length), replyTimeoutMs);
    const SerialStatus drained = line->drainWithin(wireTimeMs(length) + replyTimeoutMs);
    if (userRts) {
        sleepMs(static_cast<uint64_t>(rtsDelayMs));
        line->clearRts();
    }
    if (written != SerialOk)
        return written == SerialTimeout ? SendTimeout : IoError;
    return drained == SerialTimeout ? IoError : Success;
}

MbusResult MbusSerialClientBase::readEcho(const uint8_t* request, int length)
{
    uint8_t echo[ScratchSize];
    Deadline deadline;
    deadline.start(static_cast<uint64_t>(replyTimeoutMs));
    int done = 0;
    while (done < length) {
        const size_t want =
            static_cast<size_t>(length - done) < sizeof echo ? static_cast<size_t>(length - done) : sizeof echo;
        size_t count = 0;
        const SerialStatus status = line->readSome(echo, want, static_cast<int>(deadline.remainingMs()), &count);
        if (status != SerialOk)
            return status == SerialTimeout ? EchoError : IoError;
        traceBytes(MbusTraceEcho, echo, static_cast<int>(count));
        if (std::memcmp(echo, request + done, count) != 0)
            return EchoError;
        done += static_cast<int>(count);
    }
    return Success;
}

MbusResult MbusSerialClientBase::readReplyHead(SerialFraming& framing, int slave)
{
    uint8_t* frame = framing.frame();
    const int head = framing.minReplySize();
    SerialStatus status = line->readExact(frame, static_cast<size_t>(head), replyTimeoutMs);
    if (status != SerialOk)
        return readFailure(status);
    // Glitch bytes ahead of the reply are dropped and the head topped up again.
    int skipped = 0;
    for (;;) {
        const int junk = framing.leadingJunk(head, slave);
        if (junk <= 0 || skipped + junk > framing.maxJunk())
            break;
        traceBytes(MbusTraceDiscarded, frame, junk);
        std::memmove(frame, frame + junk, static_cast<size_t>(head - junk));
        status = line->readExact(frame + head - junk, static_cast<size_t>(junk), replyTimeoutMs);
        if (status != SerialOk)
            return readFailure(status);
        skipped += junk;
    }
    traceBytes(MbusTraceReceived, frame, head);
    return Success;
}

MbusResult MbusSerialClientBase::receiveReply(
    SerialFraming& framing, int slave, int functionCode, int replyLen, int* frameLen, int* dataLen)
{
    const MbusResult result = readReplyHead(framing, slave);
    if (result != Success)
        return result;
    uint8_t* frame = framing.frame();
    const int head = framing.minReplySize();
    const int total = framing.replySize(replyLen);
    // Exception replies end with the head; only a normal reply can say its length.
    if (total > head && ReplyLength::isSelfSized(functionCode))
        return receiveSelfSized(framing, functionCode, replyLen, frameLen, dataLen);
    if (total > head) {
        const SerialStatus status = line->readExact(frame + head, static_cast<size_t>(total - head), replyTimeoutMs);
        if (status != SerialOk)
            return readFailure(status);
        traceBytes(MbusTraceReceived, frame + head, total - head);
    }
    *frameLen = total;
    *dataLen = replyLen;
    return Success;
}

MbusResult MbusSerialClientBase::receiveSelfSized(
    SerialFraming& framing, int functionCode, int replyLen, int* frameLen, int* dataLen)
{
    // Data bytes as far as the reply has told its length so far: the frame
    // always holds at least these plus the check sequence, so reading that far
    // never reads past the reply's end.
    uint8_t data[PduDataSize];
    const int maxLen = replyLen < PduDataSize ? replyLen : PduDataSize;
    uint8_t* frame = framing.frame();
    int have = framing.minReplySize();
    int sized = 0;
    Deadline deadline;
    deadline.start(static_cast<uint64_t>(replyTimeoutMs));
    for (;;) {
        const int next = ReplyLength::dataLength(functionCode, data, sized, maxLen);
        if (next == sized)
            break;
        const int needed = framing.normalReplySize(next);
        if (needed > have) {
            const SerialStatus status = line->readExact(
                frame + have, static_cast<size_t>(needed - have), static_cast<int>(deadline.remainingMs()));
            if (status != SerialOk)
                return readFailure(status);
            traceBytes(MbusTraceReceived, frame + have, needed - have);
            have = needed;
        }
        if (!framing.peekReplyData(sized, next, data))
            break;
        sized = next;
    }
    *frameLen = have;
    *dataLen = sized;
    return Success;
}

MbusResult MbusSerialClientBase::runExchange(SerialFraming& framing, int slave, int functionCode,
    const uint8_t* requestData, int requestLen, uint8_t* replyData, int replyLen, int* actualLen)
{
    if (!isOpen())
        return IllegalState;
    if (!fits(framing, slave, functionCode, requestData, requestLen, replyData, replyLen))
        return IllegalArgument;
    ++requestCount;
    if (actualLen != nullptr)
        *actualLen = 0;
    // The request is in the frame before replyData, often the same bytes, is touched.
    const int requestSize = framing.encodeRequest(slave, functionCode, requestData, requestLen);
    keepRequestGap();
    resynchronise();
    line->flush();
    DiscardTracingLine probeLine(*this, *line);
    MbusResult result = framing.beforeSend(probeLine);
    if (result != Success)
        return result;
    result = sendFrame(framing.frame(), requestSize);
    if (result == Success && expectEcho)
        result = readEcho(framing.frame(), requestSize);
    if (result != Success) {
        noteFailure(result);
        return result;
    }
    if (slave == 0 || replyLen <= 0) {
        ++successCount;
        return Success;
    }
    int frameLen = 0;
    int dataLen = 0;
    result = receiveReply(framing, slave, functionCode, replyLen, &frameLen, &dataLen);
    if (result == Success)
        result = framing.checkReply(frameLen, slave, functionCode);
    if (result != Success) {
        noteFailure(result);
        return result;
    }
    std::memcpy(replyData, framing.replyData(), static_cast<size_t>(dataLen));
    if (actualLen != nullptr)
        *actualLen = dataLen;
    ++successCount;
    return Success;
}
