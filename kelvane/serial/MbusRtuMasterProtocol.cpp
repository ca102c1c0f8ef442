// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusRtuMasterProtocol.h>

#include <kelvane/framing/RtuFraming.h>

// Puts a quiet-line check ahead of every RTU request, its length derived from the baud rate in
// openPort. The base class's runExchange calls beforeSend once the request is encoded and waiting
// input discarded, and sends only if it returns Success. Echo and reply handling stay in the base
// class.
MbusRtuMasterProtocol::MbusRtuMasterProtocol()
    : rtuFraming(std::make_unique<RtuFraming>())
{
}

MbusRtuMasterProtocol::~MbusRtuMasterProtocol() = default;

uint64_t MbusRtuMasterProtocol::silenceMsFor(int64_t baudRate)
{
    const int64_t bitTimesMs = 44000;
    int64_t ms = bitTimesMs / baudRate;
    // Halves round up: 9600 gives 4 remainder 5600, so 5; 19200 gives 2 remainder 5600, so 2.
    if (2 * (bitTimesMs % baudRate) >= baudRate)
        ++ms;
    return ms < 1 ? 1 : static_cast<uint64_t>(ms);
}

MbusResult MbusRtuMasterProtocol::openPort(
    const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity)
{
    // Has to precede silenceMsFor, which divides by the rate.
    if (!SerialPort::isSupportedBaudRate(baudRate))
        return IllegalArgument;
    lineSilenceMs = silenceMsFor(baudRate);
    if (dataBits != 8)
        return IllegalArgument;
    return MbusSerialClientBase::openPort(portName, baudRate, dataBits, stopBits, parity);
}

MbusResult MbusRtuMasterProtocol::beforeSend(SerialLine& probed)
{
    uint8_t stray = 0;
    const int timeoutMs = static_cast<int>(lineSilenceMs);
    // The bound makes a line that never goes quiet end in SerialLineBusy rather than hold the
    // caller forever.
    for (int probe = 0; probe < MaxBusyProbes; ++probe) {
        // Any failure, the time-out of a quiet line above all, clears the way.
        if (probed.readExact(&stray, 1, timeoutMs) != SerialOk)
            return Success;
        probed.flush();
    }
    return SerialLineBusy;
}

MbusResult MbusRtuMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(*rtuFraming, slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}
