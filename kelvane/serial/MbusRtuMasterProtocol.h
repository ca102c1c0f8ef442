// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <kelvane/serial/MbusSerialClientBase.h>

class RtuFraming;

/// Modbus RTU master on a serial line: raw frames closed by a CRC-16, sent
/// only after the line has been quiet for 44 bit times (at least 1 ms). The
/// end of a reply is found by the expected length, never by silence; replies
/// that tell their own length (FC12, FC17, FC24, FC43) are read as far as
/// their length fields say. Slaves 0..247, 8 data bits.
class MBUS_EXPORT MbusRtuMasterProtocol : public MbusSerialClientBase {
public:
    /// Bytes of the largest frame: 1 address byte, 253 PDU bytes, 2 CRC bytes.
    static constexpr int FrameSize = 256;

    /// A closed master; the line silence is 5 ms (9600 baud) until openPort().
    MbusRtuMasterProtocol();
    /// Closes the port, restoring the device's settings.
    ~MbusRtuMasterProtocol() override;

    /// As MbusSerialClientBase::openPort(), with 8 data bits only. A baud rate
    /// outside the supported table (0 included) gives IllegalArgument before the
    /// device is touched and before lineSilenceMs changes; a supported one sets
    /// lineSilenceMs (silenceMsFor()) first, even if the call then fails.
    /// @return Success; IllegalArgument (unsupported rate, data bits other than 8,
    ///         or as the base); IllegalState when open; PortNoAccess; OpenError
    MbusResult openPort(const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity) override;
    /// Bytes one busy-line check reads at most before the request is given up.
    static constexpr int MaxBusyProbes = 101;

    /// One RTU exchange, as MbusSerialClientBase::exchangeFrame(). Requests up
    /// to 252 data bytes and replies up to 252; larger ones are refused with
    /// IllegalArgument, nothing sent. Before sending, the line must fall silent:
    /// each of up to MaxBusyProbes probes waits up to the line silence for a
    /// byte, and a byte flushes the input; a line still busy after them gives
    /// SerialLineBusy, nothing sent. Up to 4 glitch
    /// bytes ahead of the slave's address and function code are skipped.
    /// Blocks as MbusSerialClientBase::runExchange() describes.
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;

    /// The silence required before a request, in ms: silenceMsFor() the baud
    /// rate of the last openPort() that got past the rate check; 5 before.
    uint64_t getLineSilenceMs() const { return lineSilenceMs; }

    /// 44 bit times in ms, halves rounded up, at least 1 (9600 baud: 5 ms;
    /// 38400 and above: 1 ms).
    /// @param baudRate bits per second; must be positive
    static uint64_t silenceMsFor(int64_t baudRate);

protected:
    /// Waits for the line to fall silent, as exchangeFrame() describes.
    MbusResult beforeSend(SerialLine& probed) override;

    /// The line silence in ms (getLineSilenceMs()), read at every send.
    uint64_t lineSilenceMs = 5;

private:
    // Made at construction, with its frame buffer; held by pointer so that
    // this header needs no framing header.
    std::unique_ptr<RtuFraming> rtuFraming;
};
