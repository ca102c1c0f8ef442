// SPDX-License-Identifier: MIT
#pragma once

/// @file
/// The interface a serial master uses to reach its line.

#include <cstddef>
#include <cstdint>

#include <kelvane/util/MbusExport.h>

/// Status of a serial port operation; 0 is success.
enum SerialStatus : int {
    SerialOk = 0,                 ///< The operation succeeded.
    SerialBadParameter = 4353,    ///< A setting not supported, or refused by the device.
    SerialSystemError = 4354,     ///< A system call failed.
    SerialNoSuchPort = 4355,      ///< No such device, or not a terminal.
    SerialNotOpen = 4357,         ///< The port is not open.
    SerialTimeout = 4358,         ///< The time-out ran out first.
    SerialHandshakeActive = 4360, ///< RTS control and draining refused under RTS/CTS flow control.
    SerialAccessDenied = 4361     ///< No permission to open the device.
};

/// The operations one serial exchange needs from an open line. SerialPort is the
/// production implementation; the serial masters reach their port only through
/// this interface during an exchange, so a test can interpose a recorder and see
/// the order of RTS, write and drain that a pseudo-terminal cannot show.
class MBUS_EXPORT SerialLine {
public:
    /// Destroys the line.
    virtual ~SerialLine() = default;

    /// Writes every byte before @p timeoutMs milliseconds run out (SerialTimeout otherwise).
    virtual SerialStatus writeAll(const uint8_t* bytes, size_t length, int timeoutMs) = 0;
    /// Reads exactly @p length bytes before @p timeoutMs milliseconds run out;
    /// bytes already queued are taken without waiting. A time-out of 0 ms times
    /// out before any read.
    virtual SerialStatus readExact(uint8_t* buffer, size_t length, int timeoutMs) = 0;
    /// Discards unread input and unsent output.
    virtual SerialStatus flush() = 0;
    /// Returns when the last bit has left the transmitter, not merely the driver.
    virtual SerialStatus drain() = 0;
    /// As drain(), but gives up with SerialTimeout once timeoutMs have passed.
    /// The default has no bound of its own and calls drain().
    virtual SerialStatus drainWithin(int timeoutMs);
    /// Waits up to timeoutMs for at least one byte, then takes what is queued, at
    /// most maxLength bytes; *received is the count (0 unless SerialOk). A quiet
    /// line gives SerialTimeout. The default reads exactly one byte.
    virtual SerialStatus readSome(uint8_t* buffer, size_t maxLength, int timeoutMs, size_t* received);
    /// Takes what is queued without waiting, at most maxLength bytes; *received is
    /// the count, 0 on a quiet line (still SerialOk). The default is readSome()
    /// with a time-out of 0.
    virtual SerialStatus takeWaiting(uint8_t* buffer, size_t maxLength, size_t* received);
    /// Hands the RTS switching to the driver's RS-485 mode: RTS up while sending,
    /// held delayAfterSendMs after the last bit. SerialBadParameter when the
    /// driver refuses it (the default, and every pseudo-terminal).
    virtual SerialStatus enableKernelRs485(int delayAfterSendMs);
    /// Asserts RTS.
    virtual SerialStatus setRts() = 0;
    /// De-asserts RTS.
    virtual SerialStatus clearRts() = 0;
};
