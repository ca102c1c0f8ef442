// SPDX-License-Identifier: MIT
#pragma once

/// @file
/// A serial port device as a SerialLine.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include <kelvane/serial/SerialLine.h>
#include <kelvane/util/Deadline.h>

/// The only code that touches a serial device: raw mode, bounded reads and
/// writes, flushing, draining and RTS. Knows nothing of Modbus. The device stays
/// non-blocking while open; every wait is a poll() on its descriptor, bounded by
/// a deadline that signals do not extend or shorten. Nothing allocates.
/// Every operation but open, close and isOpen gives SerialNotOpen on a closed port.
/// Not copyable; one object serves one thread at a time.
class SerialPort : public SerialLine {
public:
    /// A closed port.
    SerialPort();
    /// Closes the port.
    ~SerialPort() override;
    /// Not copyable: one object owns the descriptor.
    SerialPort(const SerialPort&) = delete;
    /// Not assignable, for the same reason.
    SerialPort& operator=(const SerialPort&) = delete;

    /// True for the rates configure() accepts: 300 to 460800 in the usual steps and
    /// the higher Linux rates 500000 to 4000000.
    static bool isSupportedBaudRate(int64_t baudRate);

    /// Opens and prepares the device (low-latency driver flag where available),
    /// then applies 9600 8N1 without handshake. ENOENT gives SerialNoSuchPort,
    /// EACCES SerialAccessDenied. A path that is not a terminal gives
    /// SerialNoSuchPort and leaves the descriptor open (isOpen() true) until close().
    SerialStatus open(const char* path);
    /// Raw mode with these settings: baud rate from the supported table, data bits
    /// 7 or 8, stop bits 1 or 2, parity 0 none / 1 odd / 2 even, handshake 0 or 1
    /// (RTS/CTS). A refused call (SerialBadParameter) changes nothing on the
    /// device or in the object.
    SerialStatus configure(int64_t baudRate, int dataBits, int stopBits, int parity, int handshake);
    /// Gives the device back with the settings and driver flags found at open,
    /// discarding unsent output. Harmless on a closed port.
    void close();
    /// For a signal handler that ends the process: drops RTS unless under RTS/CTS
    /// flow control, discards unsent output and gives the device back the
    /// terminal settings, driver flags and RS-485 settings found at open. Uses
    /// only ioctl, tcflush and tcsetattr, all async-signal-safe; the descriptor
    /// stays open and the object unchanged. Does nothing on a closed port.
    void restoreFromSignalHandler() const;
    /// True while a descriptor is held (see open()).
    bool isOpen() const { return descriptor != -1; }

    /// See SerialLine::writeAll().
    SerialStatus writeAll(const uint8_t* bytes, size_t length, int timeoutMs) override;
    /// See SerialLine::readExact().
    SerialStatus readExact(uint8_t* buffer, size_t length, int timeoutMs) override;
    /// Waits at most @p timeoutUs microseconds for one byte and reads it; a
    /// signal does not restart or extend the wait.
    SerialStatus readByte(uint8_t* buffer, long timeoutUs);
    /// See SerialLine::flush().
    SerialStatus flush() override;
    /// Waits for the driver's queue to empty (TIOCOUTQ, polled after the wire
    /// time of what it holds), then polls the UART's transmitter-empty bit every
    /// 100 us where the driver reports it. SerialHandshakeActive under RTS/CTS
    /// flow control. No bound: the same as drainWithin(-1).
    SerialStatus drain() override;
    /// As drain(), given up with SerialTimeout once timeoutMs (>= 0) have
    /// passed, whatever the driver does; a negative time-out waits without bound.
    SerialStatus drainWithin(int timeoutMs) override;
    /// Takes what is queued at once; otherwise waits up to timeoutMs for a byte.
    SerialStatus readSome(uint8_t* buffer, size_t maxLength, int timeoutMs, size_t* received) override;
    /// One read of what is queued; no wait.
    SerialStatus takeWaiting(uint8_t* buffer, size_t maxLength, size_t* received) override;
    /// TIOCSRS485 with RS-485 on, RTS on send and delayAfterSendMs after it,
    /// read back with TIOCGRS485: a driver that does not take the mode or the
    /// delay as asked (many cut long delays) gives SerialBadParameter, its
    /// previous settings put back. close() restores the driver's previous
    /// RS-485 settings.
    SerialStatus enableKernelRs485(int delayAfterSendMs) override;
    /// Asserts RTS; SerialHandshakeActive under RTS/CTS flow control.
    SerialStatus setRts() override;
    /// De-asserts RTS; SerialHandshakeActive under RTS/CTS flow control.
    SerialStatus clearRts() override;

    /// The baud rate last applied (open() applies 9600); 0 before the first open.
    int getBaudRate() const { return baudRate; }

protected:
    /// Every driver request (ioctl) on the open device goes through here; a test
    /// may stand in for a driver. Returns what ioctl returns.
    virtual int deviceControl(unsigned long request, void* argument) const;

private:
    enum class WaitResult { Ready, Timeout, Failed };
    // Waits for events on the descriptor until end (on the Deadline clock); a
    // signal resumes the wait with the time that is left.
    WaitResult waitFor(short events, const timespec& end) const;
    SerialStatus changeRts(unsigned long request);
    void restoreDevice() const;
    void pauseForWire(int characters, const Deadline& deadline, bool bounded) const;

    int baudRate = 0;
    int hardwareHandshake = 0;
    int characterBits = 10;
    int descriptor = -1;
    // The device's settings as open() found them, for close() to give back.
    // Held apart so that this header needs no terminal headers.
    struct SavedDeviceState;
    std::unique_ptr<SavedDeviceState> saved;
};
