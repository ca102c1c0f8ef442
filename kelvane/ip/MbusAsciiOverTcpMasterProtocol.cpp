// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>

#include <kelvane/codec/AsciiFrameCodec.h>

MbusAsciiOverTcpMasterProtocol::MbusAsciiOverTcpMasterProtocol()
{
    port = 23;
}

MbusAsciiOverTcpMasterProtocol::~MbusAsciiOverTcpMasterProtocol() = default;

MbusResult MbusAsciiOverTcpMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData,
    int requestLen, uint8_t* replyData, int replyLen, int* actualLen)
{
    if (!isValidExchange(requestLen, replyLen))
        return IllegalArgument;
    ++requestCount;
    if (actualLen != nullptr)
        *actualLen = 0;
    // This framing empties the socket before it builds the request.
    if (discardPendingInput() == -1)
        return ConnectionClosed;
    const int frameLen = AsciiFrameCodec::encode(asciiFrame, slave, functionCode, requestData, requestLen);
    keepRequestGap();
    const int sent = sendFrame(asciiFrame, frameLen, replyTimeoutMs);
    if (sent == 0)
        return SendTimeout;
    if (sent == -1)
        return ConnectionClosed;

    const int minChars = AsciiFrameCodec::MinReplyChars;
    MbusResult r = receiveReply(asciiFrame, minChars, true);
    if (r != Success)
        return r;
    // The caller's replyLen, not the frame, says how long the reply is.
    const int replyChars = AsciiFrameCodec::replyChars(asciiFrame, replyLen);
    if (replyChars > minChars) {
        r = receiveReply(asciiFrame + minChars, replyChars - minChars, false);
        if (r != Success)
            return r;
    }
    r = AsciiFrameCodec::decodeReply(asciiFrame, replyChars, slave, functionCode);
    if (r != Success)
        return r;
    return deliver(asciiFrame + AsciiFrameCodec::DataOffset, replyLen, replyData, replyLen, actualLen);
}
