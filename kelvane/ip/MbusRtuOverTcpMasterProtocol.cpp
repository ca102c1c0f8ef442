// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>

#include <kelvane/codec/RtuFrameCodec.h>

namespace {

constexpr int AddressSize = 1;

} // namespace

MbusRtuOverTcpMasterProtocol::MbusRtuOverTcpMasterProtocol()
{
    port = 1100;
}

MbusRtuOverTcpMasterProtocol::~MbusRtuOverTcpMasterProtocol() = default;

MbusResult MbusRtuOverTcpMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData,
    int requestLen, uint8_t* replyData, int replyLen, int* actualLen)
{
    if (!isValidExchange(requestLen, replyLen))
        return IllegalArgument;
    ++requestCount;
    if (actualLen != nullptr)
        *actualLen = 0;
    const uint32_t address = static_cast<uint8_t>(slave);
    const int frameLen = RtuFrameCodec::encode(rtuFrame, address, AddressSize, functionCode, requestData, requestLen);
    keepRequestGap();
    if (discardPendingInput() == -1)
        return ConnectionClosed;
    const int sent = sendFrame(rtuFrame, frameLen, replyTimeoutMs);
    if (sent == 0)
        return SendTimeout;
    if (sent == -1)
        return ConnectionClosed;

    const int minSize = RtuFrameCodec::minReplySize(AddressSize);
    // Ask for the whole of a normal reply at once (address, function code,
    // replyLen data bytes, CRC); an exception reply just yields fewer bytes.
    // Bytes past the frame that come along are never looked at: the next
    // exchange's discard would drop them all the same.
    const int expected = AddressSize + 1 + replyLen + 2;
    int available = 0;
    MbusResult r = receiveReplyStart(rtuFrame, minSize, expected > minSize ? expected : minSize, &available);
    if (r != Success)
        return r;
    // The caller's replyLen, not the frame, says how long the reply is.
    const int replySize = RtuFrameCodec::replySize(rtuFrame, AddressSize, replyLen);
    if (replySize > available) {
        r = receiveReply(rtuFrame + available, replySize - available, false);
        if (r != Success)
            return r;
    }
    r = RtuFrameCodec::checkReply(rtuFrame, replySize, address, AddressSize, functionCode);
    if (r != Success)
        return r;
    return deliver(rtuFrame + RtuFrameCodec::dataOffset(AddressSize), replyLen, replyData, replyLen, actualLen);
}
