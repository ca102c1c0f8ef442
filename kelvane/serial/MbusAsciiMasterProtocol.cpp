// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusAsciiMasterProtocol.h>

#include <kelvane/framing/AsciiFraming.h>

// Runs each ASCII exchange through the base class's runExchange, supplying a framing whose one
// buffer holds the request and then the reply.
MbusAsciiMasterProtocol::MbusAsciiMasterProtocol()
    : asciiFraming(std::make_unique<AsciiFraming>(FrameSize))
{
}

// Defaulted here because unique_ptr needs the complete AsciiFraming to delete it.
MbusAsciiMasterProtocol::~MbusAsciiMasterProtocol() = default;

MbusResult MbusAsciiMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData,
    int requestLen, uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(*asciiFraming, slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}
