// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusSerialClientBase.h>

#include <cstring>

namespace {

MbusResult readFailure(SerialStatus status)
{
    return status == SerialTimeout ? ReplyTimeout : IoError;
}

bool isRetryable(MbusResult result)
{
    return result == ChecksumError || result == InvalidFrame || result == ReplyTimeout;
}

} // namespace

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

MbusResult MbusSerialClientBase::sendFrame(const uint8_t* frame, int length)
{
    if (rs485Mode != 0)
        line->setRts();
    const SerialStatus written = line->writeAll(frame, static_cast<size_t>(length), replyTimeoutMs);
    line->drain();
    if (rs485Mode != 0) {
        sleepMs(static_cast<uint64_t>(rtsDelayMs));
        line->clearRts();
    }
    if (written == SerialOk)
        return Success;
    return written == SerialTimeout ? SendTimeout : IoError;
}

MbusResult MbusSerialClientBase::receiveReply(SerialFraming& framing, int replyLen, int* frameLen)
{
    uint8_t* frame = framing.frame();
    const int head = framing.minReplySize();
    SerialStatus status = line->readExact(frame, static_cast<size_t>(head), replyTimeoutMs);
    if (status != SerialOk)
        return readFailure(status);
    const int total = framing.replySize(replyLen);
    if (total > head) {
        status = line->readExact(frame + head, static_cast<size_t>(total - head), replyTimeoutMs);
        if (status != SerialOk)
            return readFailure(status);
    }
    *frameLen = total;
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
    line->flush();
    MbusResult result = framing.beforeSend(*line);
    if (result != Success)
        return result;
    result = sendFrame(framing.frame(), requestSize);
    if (result != Success)
        return result;
    if (slave == 0 || replyLen <= 0) {
        ++successCount;
        return Success;
    }
    int frameLen = 0;
    result = receiveReply(framing, replyLen, &frameLen);
    if (result != Success)
        return result;
    result = framing.checkReply(frameLen, slave, functionCode);
    if (result != Success)
        return result;
    std::memcpy(replyData, framing.replyData(), static_cast<size_t>(replyLen));
    if (actualLen != nullptr)
        *actualLen = replyLen;
    ++successCount;
    return Success;
}
