// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusAsciiMasterProtocol.h>

#include <kelvane/serial/AsciiSerialFraming.h>

MbusAsciiMasterProtocol::MbusAsciiMasterProtocol()
    : asciiFraming(new AsciiSerialFraming(frameBuffer, FrameSize))
{
}

MbusAsciiMasterProtocol::~MbusAsciiMasterProtocol() = default;

MbusResult MbusAsciiMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData,
    int requestLen, uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(*asciiFraming, slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}
