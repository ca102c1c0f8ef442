// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>

MbusRtuOverTcpMasterProtocol::MbusRtuOverTcpMasterProtocol()
    : rtuFraming(rtuFrame, RtuFrameSize)
{
    port = 1100;
}

MbusRtuOverTcpMasterProtocol::~MbusRtuOverTcpMasterProtocol() = default;

MbusResult MbusRtuOverTcpMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData,
    int requestLen, uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(rtuFraming, slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}
