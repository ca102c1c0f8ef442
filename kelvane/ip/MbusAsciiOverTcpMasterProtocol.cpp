// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>

MbusAsciiOverTcpMasterProtocol::MbusAsciiOverTcpMasterProtocol()
    : asciiFraming(asciiFrame, AsciiFrameSize)
{
    port = 23;
}

MbusAsciiOverTcpMasterProtocol::~MbusAsciiOverTcpMasterProtocol() = default;

MbusResult MbusAsciiOverTcpMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData,
    int requestLen, uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(asciiFraming, slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}
