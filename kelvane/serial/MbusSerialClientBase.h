// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/serial/SerialLine.h>
#include <kelvane/serial/SerialPort.h>

class SerialFraming;

// Common base of the serial masters: the port with its line settings, RS-485
// RTS control, the retry loop behind transact() and the serial address limit.
// The order of steps of one exchange is fixed here (runExchange); framings
// differ only in how a frame is built, read and verified (SerialFraming).
class MbusSerialClientBase : public MbusMasterFunctions {
public:
    static constexpr int MaxRtsDelayMs = 100000;
    /// The quiet time that ends the resynchronisation after a failed exchange:
    /// longer than the bursts of common USB adapters (16 ms latency timer).
    static constexpr int ResyncQuietMs = 50;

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
    /// Switches the driver's own RS-485 RTS control (TIOCSRS485) on or off; off
    /// by default, when RTS is switched from user space. It takes effect at the
    /// next openPort and only in RS-485 mode (setRs485Mode): the driver then
    /// raises RTS for each frame and drops it the RS-485 delay after the last
    /// bit. A driver that refuses it makes openPort give IllegalArgument, with
    /// the port left open; there is no fallback. IllegalState while open.
    MbusResult setRs485KernelControl(bool on);
    /// Whether the driver is to switch RTS (setRs485KernelControl).
    bool getRs485KernelControl() const { return kernelRs485; }
    /// For adapters that hear their own request (2-wire RS-485 with the receiver
    /// left on): after sending, read the request back and compare it byte for
    /// byte before reading the reply. A missing (within the reply time-out) or
    /// different echo gives EchoError. Off by default; may change at any time
    /// between operations.
    void setEchoCheck(bool on) { expectEcho = on; }
    /// Whether the echo check is on (setEchoCheck).
    bool getEchoCheck() const { return expectEcho; }

    // One request and its reply, no retries.
    virtual MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) = 0;

protected:
    // One exchange in the fixed serial order: count the attempt, build the
    // frame, keep the request gap, resynchronise after a failed exchange, flush,
    // the framing's pre-send step, RTS up (RS-485), write, drain (bounded by the
    // frame's time on the wire plus the reply time-out; past it IoError), RTS
    // down after rtsDelayMs (also after a failed write), read back the echo when
    // the echo check is on, then, unless broadcast or no reply is expected, read
    // the shortest reply (skipping the framing's leading junk) and the rest of
    // the expected length, check it and deliver exactly replyLen bytes. A normal
    // reply to FC12, FC17, FC24 or FC43 is read instead as far as its own length
    // fields say (at most replyLen data bytes, the rest within one reply
    // time-out) and delivered with that length. A
    // request or reply that the framing cannot carry, or a slave it cannot
    // address, gives IllegalArgument before anything is counted.
    //
    // After ChecksumError, InvalidFrame, ReplyTimeout or EchoError the next
    // exchange first reads and throws away whatever arrives until the line has
    // been quiet for a while (ResyncQuietMs, or four characters if longer) or
    // the reply time-out, counted from the failure, has passed; so a reply that
    // ends late or comes late is never taken for the next request's.
    // A clean exchange adds no wait. Allocates nothing.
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
    // The exchange line as the framing's pre-send step sees it: whatever that
    // step reads is traced as thrown away.
    class DiscardTracingLine;

    // Bits per character of the open line (start, data, parity, stop).
    int characterBits = 10;
    bool kernelRs485 = false;
    bool expectEcho = false;
    bool resyncPending = false;
    bool resyncSawBytes = false;
    Deadline resyncDeadline;

    int wireTimeMs(int characters) const;
    void noteFailure(MbusResult result);
    void resynchronise();
    MbusResult readEcho(const uint8_t* request, int length);
    MbusResult readReplyHead(SerialFraming& framing, int slave);

    bool fits(const SerialFraming& framing, int slave, int functionCode, const uint8_t* requestData, int requestLen,
        const uint8_t* replyData, int replyLen) const;
    void keepRequestGap();
    MbusResult sendFrame(const uint8_t* frame, int length);
    MbusResult receiveReply(
        SerialFraming& framing, int slave, int functionCode, int replyLen, int* frameLen, int* dataLen);
    MbusResult receiveSelfSized(SerialFraming& framing, int functionCode, int replyLen, int* frameLen, int* dataLen);

    SerialLine* line;
};
