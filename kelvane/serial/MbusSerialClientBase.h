// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/serial/SerialLine.h>
#include <kelvane/serial/SerialPort.h>

class Framing;

/// Common base of the serial masters (RTU, ASCII, ELAM): the port with its
/// line settings, RS-485 RTS control, the echo check, which results transact()
/// retries and the serial address limit of 247.
///
/// The order of the steps of one exchange is fixed here (runExchange()); the
/// framings differ only in how a frame is built, read and checked. A reply's
/// end is found by its expected length, never by silence: the length the
/// engine expects, the exception reply's length, or, for FC12, FC17, FC24 and
/// FC43, the length the reply's own fields give.
///
/// Not instantiated itself: create MbusRtuMasterProtocol,
/// MbusAsciiMasterProtocol or MbusElamMasterProtocol, set the RS-485 options
/// while closed, then openPort(). Settings and RS-485 options are kept across
/// closeLink() and openPort().
class MBUS_EXPORT MbusSerialClientBase : public MbusMasterFunctions {
public:
    /// Largest RTS delay setRs485Mode() accepts, in milliseconds.
    static constexpr int MaxRtsDelayMs = 100000;
    /// Adapter latency allowed for an echo beyond the request's own wire time,
    /// in milliseconds (see setEchoCheck()): a USB adapter's latency timer.
    static constexpr int EchoMarginMs = 20;

    /// A closed master: RS-485 mode, the driver's RS-485 control and the echo
    /// check off; the engine's defaults for time-outs, retries and options.
    MbusSerialClientBase();
    /// Closes the port, restoring the settings the device had when it was opened.
    ~MbusSerialClientBase() override;

    /// 247, the highest address on a serial line (the ELAM master allows more).
    int maxSlaveAddress() const override;
    /// True while the port is open (after an openPort() that got as far as opening
    /// the device, even when its configuration was refused).
    bool isOpen() const override;
    /// For a SIGINT or SIGTERM handler that then ends the process: RTS down
    /// (it may be up in the middle of a request), unsent output dropped, and the
    /// device's terminal and RS-485 settings as openPort() found them.
    /// Async-signal-safe (ioctl, tcflush, tcsetattr only); prints nothing,
    /// closes nothing and leaves the object as it is. Harmless when closed.
    void restoreLineFromSignalHandler() const;
    /// Closes the port, restoring the device's settings from before openPort();
    /// harmless when closed. Line settings, RS-485 options and per-slave options
    /// are kept for the next openPort().
    void closeLink() override;

    /// Opens the serial device and applies the line settings, without handshake.
    /// Then RTS is asserted, or de-asserted in RS-485 mode (setRs485Mode()); with
    /// the driver's RS-485 control (setRs485KernelControl()) the driver is asked
    /// to switch it. Returns at once: nothing is sent and no reply awaited.
    /// @param portName device path, e.g. "/dev/ttyUSB0"; not null
    /// @param baudRate bits per second, one of the rates SerialPort::isSupportedBaudRate()
    ///        accepts (300..4000000 in the usual steps)
    /// @param dataBits 7 or 8 (the RTU and ELAM masters: 8 only)
    /// @param stopBits 1 or 2
    /// @param parity 0 none, 1 odd, 2 even
    /// @return Success; IllegalState when already open; IllegalArgument for data
    ///         bits other than 7 or 8 (device untouched); PortNoAccess without
    ///         permission; OpenError when the device cannot be opened or is no
    ///         terminal; IllegalArgument when the device refuses the settings (the
    ///         port is then left open at 9600 8N1) or, in RS-485 mode with the
    ///         driver's control, refuses that (the port is left open)
    virtual MbusResult openPort(const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity);
    /// Switches RS-485 mode, in which RTS is raised for each request and dropped
    /// after it; off by default. Takes effect at the next openPort().
    /// @param rtsDelay 0 switches the mode off; 1..MaxRtsDelayMs (100000) ms switch
    ///        it on, with RTS held that long after the transmitter ran empty (each
    ///        request then blocks that much longer)
    /// @return Success; IllegalArgument for a delay outside 0..100000 (checked
    ///         first); IllegalState while open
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
    /// byte before reading the reply. The whole echo is due within the request's
    /// wire time plus EchoMarginMs or half that wire time, whichever is longer;
    /// a missing, late or different echo gives EchoError. Off by default; may
    /// change at any time between operations.
    ///
    /// Without the check, bytes equal to the request that arrive first are
    /// still read as its echo (and traced as such) where no reply can equal
    /// the request (every function but single writes, FC8 and replies that give
    /// their own length), and on a line that has shown an echo since
    /// openPort(). Otherwise (a first FC5 or FC6 on the line) they are the echo
    /// only when they begin before a reply could have, within the request's
    /// wire time plus half a character. So a write is confirmed only by the
    /// slave's own reply. An echo told by its time alone is forgotten once a
    /// reply that cannot equal its request comes with no echo ahead of it: on
    /// a line without wire time (a pseudo-terminal), a single write's reply
    /// first seen late looks like an echo, and would otherwise make every
    /// later single write time out. An adapter that delivers the echo of a first single
    /// write later (some USB adapters at high rates) cannot be told from a
    /// reply: turn the check on for it.
    void setEchoCheck(bool on) { expectEcho = on; }
    /// Whether the echo check is on (setEchoCheck).
    bool getEchoCheck() const { return expectEcho; }

    /// One request and its reply, no retries; what transact() repeats, after
    /// ChecksumError, InvalidFrame and ReplyTimeout only. Each attempt blocks
    /// as runExchange() describes, so on a serial line the bound of a
    /// transaction is not time-out x (retries + 1): with no slave answering, a
    /// call with r retries blocks about (2r + 1) reply time-outs plus r x 50 ms,
    /// and the next call starts one more reply time-out plus 50 ms later (add
    /// the wire times and the request gaps). Each master runs runExchange()
    /// with its framing.
    /// @param slave 0..247, or the framing's range (ELAM: 0..2295); 0 broadcasts
    ///        and awaits no reply
    /// @param functionCode 1..127
    /// @param requestData the request data after the function code; null only with 0 bytes
    /// @param requestLen data bytes, 0 up to what the frame holds (RTU 252, ASCII 255)
    /// @param replyData receives the reply data after the function code; null only
    ///        with replyLen 0
    /// @param replyLen data bytes expected; 0 or less awaits no reply. A reply
    ///        that gives its own length (FC12, FC17, FC24, FC43) may be shorter,
    ///        and is read and checked whole when longer: its first replyLen
    ///        data bytes are delivered
    /// @param actualLen may be null; receives the data bytes delivered, 0 on failure
    /// @return Success; IllegalState (closed); IllegalArgument (slave, function
    ///         code or lengths the framing cannot carry, nothing sent or counted);
    ///         SerialLineBusy (RTU line never quiet); SendTimeout or IoError
    ///         (write, drain); EchoError; ReplyTimeout; ChecksumError; InvalidFrame
    ///         (malformed, other slave or function code); ExceptionResponse + the
    ///         slave's exception code
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override = 0;

protected:
    /// ChecksumError, InvalidFrame and ReplyTimeout.
    bool isRetryable(MbusResult result) const override;
    /// The master's step after the flush and before RTS rises (the RTU
    /// master's wait for a quiet line); anything but Success ends the exchange
    /// with that result and nothing is sent. Whatever it reads from probed is
    /// traced as thrown away. Success by default.
    virtual MbusResult beforeSend(SerialLine& probed);

    /// One exchange in the fixed serial order: count the attempt, build the
    /// frame, keep the request gap, resynchronise after a failed exchange, take
    /// and trace the input that waits (after a failed send: flush the driver),
    /// the master's pre-send step (beforeSend()), RTS up (RS-485), write, drain (bounded by the
    /// frame's time on the wire plus the reply time-out; past it IoError), RTS
    /// down after rtsDelayMs (also after a failed write), read back the echo
    /// (setEchoCheck()), then, unless broadcast or no reply is expected, read
    /// the shortest reply (skipping the framing's leading junk) and the rest of
    /// the expected length, check it and deliver exactly replyLen bytes. A normal
    /// reply to FC12, FC17, FC24 or FC43 is read instead as far as its own length
    /// fields say and delivered with that length, at most replyLen bytes. A
    /// request or reply that the framing cannot carry, or a slave it cannot
    /// address, gives IllegalArgument before anything is counted. A reply is
    /// traced once, stamped with its first byte; one that a time-out or the
    /// line cut short as ::MbusTraceIncomplete.
    ///
    /// After ChecksumError, InvalidFrame, ReplyTimeout or EchoError the next
    /// exchange first reads and throws away whatever arrives until the failed
    /// request's reply window has closed (a reply time-out after the request
    /// left; after a time-out with nothing received, one more reply time-out
    /// from the failure, for a slow slave) and the line has been quiet for
    /// ResyncQuietMs (four characters if longer). A line still busy then is left
    /// to the master's pre-send step (beforeSend()). So a reply that ends late or comes late
    /// is never taken for the next request's. A clean exchange adds no wait.
    /// Allocates nothing.
    ///
    /// Blocks for at most: the rest of the request gap; the resynchronisation
    /// (up to the end of the failed request's window plus the quiet time: about
    /// two reply time-outs and 50 ms after a time-out with nothing received);
    /// the master's pre-send step (RTU: up to 101 silence times on a busy
    /// line); the write (a reply time-out); the drain (the request's wire time
    /// plus a reply time-out); the RS-485 RTS delay; the echo (the request's
    /// wire time plus EchoMarginMs or half that wire time); the reply's first
    /// bytes (a reply time-out from the end of the echo step, again for each
    /// step of skipped junk); its rest (a reply time-out plus the rest's wire
    /// time).
    ///
    /// The framing builds, sizes and checks the frames; its buffer holds the
    /// request, then the reply. The other arguments and the result are those of
    /// exchangeFrame().
    MBUS_INTERNAL MbusResult runExchange(Framing& framing, int slave, int functionCode, const uint8_t* requestData,
        int requestLen, uint8_t* replyData, int replyLen, int* actualLen);

    /// Routes the exchange steps and the RTS control through another line, which
    /// normally wraps this object's port (a recorder in tests). The port itself
    /// is still what openPort, closeLink and isOpen work on.
    /// @param replacement the line to use, kept by pointer and not owned; it must
    ///        outlive its use. nullptr restores the port.
    void useLine(SerialLine* replacement);

    /// The serial device: opened, configured and closed by this class.
    SerialPort port;
    /// 1 in RS-485 mode, 0 otherwise (setRs485Mode()).
    int rs485Mode = 0;
    /// RTS hold time after a request in RS-485 mode, 0..MaxRtsDelayMs ms (setRs485Mode()).
    int rtsDelayMs = 0;

private:
    // The exchange line as the pre-send step sees it: whatever that
    // step reads is traced as thrown away.
    class MBUS_INTERNAL DiscardTracingLine;

    // Bits per character of the open line (start, data, parity, stop).
    int characterBits = 10;
    bool kernelRs485 = false;
    bool expectEcho = false;
    bool resyncPending = false;
    bool outputStale = false;
    // What the line has shown of an echo since openPort(). An echo told only
    // by its time (a single write's) is taken back by a read without one; one
    // seen on a read or with the check on means the line echoes every request.
    enum class EchoShown : uint8_t { NotSeen, ByTimeOnly, Surely };
    EchoShown echoShown = EchoShown::NotSeen;
    // On the library's clock, in ns: the end of the last request's reply
    // window, the last byte read, and the first byte of the reply being read.
    int64_t replyWindowEndNs = 0;
    int64_t lastByteNs = 0;
    int64_t replyStartNs = 0;

    MBUS_INTERNAL int wireTimeMs(int characters) const;
    MBUS_INTERNAL int64_t wireTimeNs(int characters) const;
    MBUS_INTERNAL int64_t restEndNs(int64_t fromNs, int characters) const;
    MBUS_INTERNAL void noteFailure(MbusResult result, int received);
    MBUS_INTERNAL void resynchronise();
    MBUS_INTERNAL void flushBeforeSend();
    MBUS_INTERNAL void discardWaitingInput(SerialLine& from) const;
    MBUS_INTERNAL MbusResult readEcho(
        Framing& framing, int requestSize, int64_t sendStartNs, bool replyMayEqualRequest, int* kept);
    MBUS_INTERNAL MbusResult readFrameBytes(uint8_t* frame, int* have, int want, int64_t endNs);
    MBUS_INTERNAL MbusResult readReplyHead(Framing& framing, int slave, int* have);
    MBUS_INTERNAL void traceReply(MbusResult result, const uint8_t* frame, int length) const;

    MBUS_INTERNAL bool fits(const Framing& framing, int slave, int functionCode, const uint8_t* requestData,
        int requestLen, const uint8_t* replyData, int replyLen) const;
    MBUS_INTERNAL MbusResult sendFrame(const uint8_t* frame, int length);
    MBUS_INTERNAL MbusResult receiveReply(Framing& framing, int slave, int replyLen, int* frameLen);

    SerialLine* line;
};
