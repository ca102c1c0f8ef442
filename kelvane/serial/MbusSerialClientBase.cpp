// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusSerialClientBase.h>

#include <cstring>

#include <kelvane/framing/Framing.h>
#include <kelvane/master/ReplyLength.h>

namespace {

MbusResult readFailure(SerialStatus status)
{
    return status == SerialTimeout ? ReplyTimeout : IoError;
}

constexpr size_t ScratchSize = 64;
constexpr int64_t NsPerMs = 1000000;
constexpr int64_t NsPerSecond = 1000000000;

int64_t clockNs()
{
    const timespec now = Deadline::now();
    return static_cast<int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

// Milliseconds from now until endNs, rounded up; 0 once it has passed.
int msUntil(int64_t endNs)
{
    const int64_t leftNs = endNs - clockNs();
    return leftNs <= 0 ? 0 : static_cast<int>((leftNs + NsPerMs - 1) / NsPerMs);
}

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
    SerialStatus takeWaiting(uint8_t* buffer, size_t maxLength, size_t* received) override
    {
        return real.takeWaiting(buffer, maxLength, received);
    }
    // Before a send nothing is unsent: what waits is read, so the trace shows it.
    SerialStatus flush() override
    {
        owner.discardWaitingInput(*this);
        return SerialOk;
    }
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

void MbusSerialClientBase::restoreLineFromSignalHandler() const
{
    // Out of line, so that the tool reaches it through the shared library too.
    port.restoreFromSignalHandler();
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
    echoShown = EchoShown::NotSeen;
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

bool MbusSerialClientBase::isRetryable(MbusResult result) const
{
    return result == ChecksumError || result == InvalidFrame || result == ReplyTimeout;
}

MbusResult MbusSerialClientBase::beforeSend(SerialLine& /*line*/)
{
    return Success;
}

bool MbusSerialClientBase::fits(const Framing& framing, int slave, int functionCode, const uint8_t* requestData,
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

int MbusSerialClientBase::wireTimeMs(int characters) const
{
    const int64_t rate = port.getBaudRate() > 0 ? port.getBaudRate() : 9600;
    const int64_t bits = static_cast<int64_t>(characters) * characterBits * 1000;
    return static_cast<int>((bits + rate - 1) / rate);
}

int64_t MbusSerialClientBase::wireTimeNs(int characters) const
{
    const int64_t rate = port.getBaudRate() > 0 ? port.getBaudRate() : 9600;
    return static_cast<int64_t>(characters) * characterBits * NsPerSecond / rate;
}

void MbusSerialClientBase::noteFailure(MbusResult result, int received)
{
    // After these, bytes of the reply may still be on their way.
    if (!isRetryable(result) && result != EchoError)
        return;
    resyncPending = true;
    // Nothing came at all: a slow slave's reply may still come within another
    // time-out and must not be taken for the next request's.
    if (received == 0)
        replyWindowEndNs = clockNs() + static_cast<int64_t>(replyTimeoutMs) * NsPerMs;
}

void MbusSerialClientBase::resynchronise()
{
    if (!resyncPending)
        return;
    resyncPending = false;
    const int64_t characterQuietNs = wireTimeNs(4);
    const int64_t resyncQuietNs = static_cast<int64_t>(ResyncQuietMs) * NsPerMs;
    const int64_t quietNs = characterQuietNs > resyncQuietNs ? characterQuietNs : resyncQuietNs;
    // A line that never falls quiet is left to the framing's busy check.
    const int64_t giveUpNs = replyWindowEndNs + quietNs;
    uint8_t scratch[ScratchSize];
    for (;;) {
        const int64_t lastNs = lastByteNs > replyWindowEndNs ? lastByteNs : replyWindowEndNs;
        const int64_t endNs = lastNs + quietNs < giveUpNs ? lastNs + quietNs : giveUpNs;
        if (clockNs() >= endNs)
            return;
        size_t count = 0;
        const SerialStatus status = line->readSome(scratch, sizeof scratch, msUntil(endNs), &count);
        if (status == SerialTimeout)
            continue;
        if (status != SerialOk)
            return;
        lastByteNs = clockNs();
        traceBytes(MbusTraceDiscarded, scratch, static_cast<int>(count));
    }
}

void MbusSerialClientBase::flushBeforeSend()
{
    // After a failed send, unsent bytes of that request may still wait in the driver.
    if (outputStale) {
        outputStale = false;
        line->flush();
        return;
    }
    discardWaitingInput(*line);
}

void MbusSerialClientBase::discardWaitingInput(SerialLine& from) const
{
    // A read that comes back short has emptied the queue; the bound holds on a
    // line that is faster than the reads.
    constexpr int MaxReads = 64;
    uint8_t scratch[ScratchSize];
    size_t count = sizeof scratch;
    for (int reads = 0; reads < MaxReads && count == sizeof scratch; ++reads) {
        if (from.takeWaiting(scratch, sizeof scratch, &count) != SerialOk)
            return;
        if (count > 0)
            traceBytes(MbusTraceDiscarded, scratch, static_cast<int>(count));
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
    outputStale = written != SerialOk || drained != SerialOk;
    if (written != SerialOk)
        return written == SerialTimeout ? SendTimeout : IoError;
    return drained == SerialTimeout ? IoError : Success;
}

MbusResult MbusSerialClientBase::readEcho(
    Framing& framing, int requestSize, int64_t sendStartNs, bool replyMayEqualRequest, int* kept)
{
    uint8_t* frame = framing.frame();
    const int64_t wireNs = wireTimeNs(requestSize);
    const int64_t latencyNs = static_cast<int64_t>(EchoMarginMs) * NsPerMs;
    // With the check on, the whole echo is due within the request's wire time
    // plus the adapter's latency. Unasked, bytes equal to the request are the
    // echo where no reply can equal it, or once the line has shown that it
    // echoes; otherwise (FC5, FC6) the echo is told by its first byte, which
    // comes before a reply could have (a character after the request left).
    const bool lineEchoes = echoShown != EchoShown::NotSeen;
    const bool toldByTime = !expectEcho && !lineEchoes && replyMayEqualRequest;
    int64_t endNs = sendStartNs + wireNs + wireTimeNs(1) / 2;
    if (expectEcho)
        endNs = sendStartNs + wireNs + (wireNs / 2 > latencyNs ? wireNs / 2 : latencyNs);
    else if (lineEchoes || !replyMayEqualRequest)
        endNs = replyWindowEndNs;
    uint8_t chunk[ScratchSize];
    int got = 0;
    bool same = true;
    int64_t firstNs = 0;
    while (same && got < requestSize) {
        const int64_t leftNs = endNs - clockNs();
        const int waitMs = leftNs <= 0 ? 0 : static_cast<int>((leftNs + NsPerMs / 2) / NsPerMs);
        const size_t want = static_cast<size_t>(requestSize - got) < sizeof chunk
            ? static_cast<size_t>(requestSize - got)
            : sizeof chunk;
        size_t count = 0;
        const SerialStatus status = line->readSome(chunk, want, waitMs, &count);
        if (status == SerialTimeout)
            break;
        if (status != SerialOk)
            return IoError;
        lastByteNs = clockNs();
        if (got == 0) {
            firstNs = lastByteNs;
            // The rest of an echo follows as the request went out.
            if (!expectEcho && endNs < firstNs + wireNs + latencyNs)
                endNs = firstNs + wireNs + latencyNs;
        }
        // The frame still holds the request: what matches is already in place.
        same = std::memcmp(chunk, frame + got, count) == 0;
        std::memcpy(frame + got, chunk, count);
        got += static_cast<int>(count);
    }
    *kept = 0;
    // Nor can an echo be complete before the request has gone out: a reply
    // that came at once (a virtual line without wire time) is not one.
    if (toldByTime && lastByteNs < sendStartNs + wireNs)
        same = false;
    if (same && got == requestSize) {
        traceBytesAt(MbusTraceEcho, frame, got, firstNs);
        if (expectEcho || !replyMayEqualRequest)
            echoShown = EchoShown::Surely;
        else if (!lineEchoes)
            echoShown = EchoShown::ByTimeOnly;
        replyWindowEndNs = lastByteNs + static_cast<int64_t>(replyTimeoutMs) * NsPerMs;
        return Success;
    }
    if (expectEcho) {
        if (got > 0)
            traceBytesAt(MbusTraceEcho, frame, got, firstNs);
        return EchoError;
    }
    // No echo: whatever came is the start of the reply.
    if (!same && !replyMayEqualRequest && echoShown == EchoShown::ByTimeOnly)
        echoShown = EchoShown::NotSeen;
    *kept = got;
    replyStartNs = firstNs;
    return Success;
}

MbusResult MbusSerialClientBase::readFrameBytes(uint8_t* frame, int* have, int want, int64_t endNs)
{
    while (*have < want) {
        size_t count = 0;
        const SerialStatus status =
            line->readSome(frame + *have, static_cast<size_t>(want - *have), msUntil(endNs), &count);
        if (status == SerialTimeout && clockNs() < endNs)
            continue;
        if (status != SerialOk)
            return readFailure(status);
        lastByteNs = clockNs();
        if (*have == 0)
            replyStartNs = lastByteNs;
        *have += static_cast<int>(count);
    }
    return Success;
}

MbusResult MbusSerialClientBase::readReplyHead(Framing& framing, int slave, int* have)
{
    uint8_t* frame = framing.frame();
    const int head = framing.minReplySize();
    const int64_t endNs = replyWindowEndNs;
    MbusResult result = readFrameBytes(frame, have, head, endNs);
    // Glitch bytes ahead of the reply are dropped and the head topped up again.
    int skipped = 0;
    while (result == Success) {
        const int junk = framing.leadingJunk(head, slave);
        if (junk <= 0 || skipped + junk > framing.maxJunk())
            break;
        traceBytesAt(MbusTraceDiscarded, frame, junk, replyStartNs);
        std::memmove(frame, frame + junk, static_cast<size_t>(*have - junk));
        *have -= junk;
        skipped += junk;
        result = readFrameBytes(frame, have, head, clockNs() + static_cast<int64_t>(replyTimeoutMs) * NsPerMs);
    }
    return result;
}

int64_t MbusSerialClientBase::restEndNs(int64_t fromNs, int characters) const
{
    return fromNs + static_cast<int64_t>(replyTimeoutMs) * NsPerMs + wireTimeNs(characters);
}

MbusResult MbusSerialClientBase::receiveReply(Framing& framing, int slave, int replyLen, int* frameLen)
{
    MbusResult result = readReplyHead(framing, slave, frameLen);
    const int head = framing.minReplySize();
    const int64_t headNs = clockNs();
    int total = 0;
    if (result == Success)
        result = framing.replySize(replyLen, *frameLen, &total);
    // A reply that tells its own length may take more rounds; each reads only
    // as far as the bytes so far say the reply reaches, never past its end.
    while (result == Success && total > *frameLen) {
        result = readFrameBytes(framing.frame(), frameLen, total, restEndNs(headNs, total - head));
        if (result == Success)
            result = framing.replySize(replyLen, *frameLen, &total);
    }
    if (result == Success && total < *frameLen)
        *frameLen = total;
    return result;
}

void MbusSerialClientBase::traceReply(MbusResult result, const uint8_t* frame, int length) const
{
    if (length <= 0)
        return;
    const bool cut = result == ReplyTimeout || result == IoError;
    traceBytesAt(cut ? MbusTraceIncomplete : MbusTraceReceived, frame, length, replyStartNs);
}

MbusResult MbusSerialClientBase::runExchange(Framing& framing, int slave, int functionCode, const uint8_t* requestData,
    int requestLen, uint8_t* replyData, int replyLen, int* actualLen)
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
    flushBeforeSend();
    DiscardTracingLine probeLine(*this, *line);
    MbusResult result = beforeSend(probeLine);
    if (result != Success)
        return result;
    const bool awaitsReply = slave != 0 && replyLen > 0;
    const int64_t sendStartNs = clockNs();
    result = sendFrame(framing.frame(), requestSize);
    lastByteNs = clockNs();
    replyWindowEndNs = lastByteNs + static_cast<int64_t>(replyTimeoutMs) * NsPerMs;
    const bool replyMayEqualRequest =
        ReplyLength::isSelfSized(functionCode) || framing.normalReplySize(replyLen) == requestSize;
    int have = 0;
    if (result == Success && (expectEcho || awaitsReply))
        result = readEcho(framing, requestSize, sendStartNs, replyMayEqualRequest, &have);
    if (result != Success) {
        noteFailure(result, have);
        return result;
    }
    if (!awaitsReply) {
        ++successCount;
        return Success;
    }
    int dataLen = 0;
    result = receiveReply(framing, slave, replyLen, &have);
    traceReply(result, framing.frame(), have);
    if (result == Success)
        result = framing.checkReply(have, slave, functionCode, replyLen, &dataLen);
    if (result != Success) {
        noteFailure(result, have);
        return result;
    }
    std::memcpy(replyData, framing.replyData(), static_cast<size_t>(dataLen));
    if (actualLen != nullptr)
        *actualLen = dataLen;
    ++successCount;
    return Success;
}
