#pragma once

#include "master/MbusMasterFunctions.h"
#include "serial/SerialPort.h"

// Common base of the serial masters: the port with its line settings, RS-485
// RTS control, the retry loop behind transact() and the serial address limit.
// The order of steps of one exchange is fixed here; framings differ only in how
// a frame is built, read and verified.
class MbusSerialClientBase : public MbusMasterFunctions {
public:
    MbusSerialClientBase();
    // Closes the port, restoring the device's settings.
    ~MbusSerialClientBase() override;

    // 247.
    int maxSlaveAddress() const override;
    bool isOpen() const override;
    void closeLink() override;
    // Up to 1 + retryCount exchanges; retries after ChecksumError, InvalidFrame, ReplyTimeout.
    MbusResult transact(int slave, int functionCode, const uint8_t* requestData, int requestLen,
                        uint8_t* replyData, int replyLen, int* actualLen) override;

    // Opens the device and applies the line settings. A refused configuration
    // gives IllegalArgument and leaves the port open at 9600 8N1.
    virtual MbusResult openPort(const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity);
    // 0 switches RS-485 mode off; 1..100000 on, with RTS held that many ms after
    // the transmitter ran empty. IllegalState while open.
    virtual MbusResult setRs485Mode(int rtsDelay);
    // One request and its reply, no retries.
    virtual MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
                                     uint8_t* replyData, int replyLen, int* actualLen) = 0;

protected:
    SerialPort port;
    int rs485Mode = 0;
    int rtsDelayMs = 0;
};
