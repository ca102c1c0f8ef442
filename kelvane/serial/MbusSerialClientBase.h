// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/serial/SerialFraming.h>
#include <kelvane/serial/SerialLine.h>
#include <kelvane/serial/SerialPort.h>

// Common base of the serial masters: the port with its line settings, RS-485
// RTS control, the retry loop behind transact() and the serial address limit.
// The order of steps of one exchange is fixed here (runExchange); framings
// differ only in how a frame is built, read and verified (SerialFraming).
class MbusSerialClientBase : public MbusMasterFunctions {
public:
    static constexpr int MaxRtsDelayMs = 100000;

    MbusSerialClientBase();
    // Closes the port, restoring the device's settings.
    ~MbusSerialClientBase() override;

    // 247.
    int maxSlaveAddress() const override;
    bool isOpen() const override;
    void closeLink() override;
    // Up to 1 + retryCount exchanges; retries after ChecksumError, InvalidFrame, ReplyTimeout.
    MbusResult transact(int slave, int functionCode, const uint8_t* requestData, int requestLen, uint8_t* replyData,
        int replyLen, int* actualLen) override;

    // Opens the device and applies the line settings. Already open: IllegalState;
    // data bits not 7 or 8: IllegalArgument (device untouched); no permission:
    // PortNoAccess; any other open failure: OpenError. A refused configuration
    // gives IllegalArgument and leaves the port open at 9600 8N1. Then RTS is
    // asserted, or de-asserted in RS-485 mode.
    virtual MbusResult openPort(const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity);
    // 0 switches RS-485 mode off; 1..100000 on, with RTS held that many ms after
    // the transmitter ran empty. IllegalState while open.
    virtual MbusResult setRs485Mode(int rtsDelay);
    // One request and its reply, no retries.
    virtual MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) = 0;

protected:
    // One exchange in the fixed serial order: count the attempt, build the
    // frame, keep the request gap, flush, the framing's pre-send step, RTS up
    // (RS-485), write, drain, RTS down after rtsDelayMs (also after a failed
    // write), then, unless broadcast or no reply is expected, read the shortest
    // reply and the rest of the expected length, check it and deliver exactly
    // replyLen bytes. A request or reply that the framing cannot carry, or a
    // slave it cannot address, gives IllegalArgument before anything is counted.
    // Allocates nothing.
    MbusResult runExchange(SerialFraming& framing, int slave, int functionCode, const uint8_t* requestData,
        int requestLen, uint8_t* replyData, int replyLen, int* actualLen);

    // Routes the exchange steps and the RTS control through another line, which
    // normally wraps this object's port (a recorder in tests). The port itself
    // is still what openPort, closeLink and isOpen work on. nullptr restores it.
    void useLine(SerialLine* replacement);

    SerialPort port;
    int rs485Mode = 0;
    int rtsDelayMs = 0;

private:
    bool fits(const SerialFraming& framing, int slave, int functionCode, const uint8_t* requestData, int requestLen,
        const uint8_t* replyData, int replyLen) const;
    void keepRequestGap();
    MbusResult sendFrame(const uint8_t* frame, int length);
    MbusResult receiveReply(SerialFraming& framing, int replyLen, int* frameLen);

    SerialLine* line;
};
