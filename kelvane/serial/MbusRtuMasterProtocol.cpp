// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusRtuMasterProtocol.h>

#include <kelvane/serial/RtuSerialFraming.h>

MbusRtuMasterProtocol::MbusRtuMasterProtocol()
    : rtuFraming(new RtuSerialFraming(frameBuffer, FrameSize, 1, lineSilenceMs))
{
}

MbusRtuMasterProtocol::~MbusRtuMasterProtocol() = default;

uint64_t MbusRtuMasterProtocol::silenceMsFor(int64_t baudRate)
{
    const int64_t bitTimesMs = 44000;
    int64_t ms = bitTimesMs / baudRate;
    if (2 * (bitTimesMs % baudRate) >= baudRate)
        ++ms;
    return ms < 1 ? 1 : static_cast<uint64_t>(ms);
}

MbusResult MbusRtuMasterProtocol::openPort(
    const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity)
{
    if (!SerialPort::isSupportedBaudRate(baudRate))
        return IllegalArgument;
    lineSilenceMs = silenceMsFor(baudRate);
    if (dataBits != 8)
        return IllegalArgument;
    return MbusSerialClientBase::openPort(portName, baudRate, dataBits, stopBits, parity);
}

MbusResult MbusRtuMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(*rtuFraming, slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}
