#pragma once

#include <cstddef>
#include <cstdint>
#include <termios.h>

// Status of a serial port operation; 0 is success.
enum SerialStatus : int {
    SerialOk = 0,
    SerialBadParameter = 4353,    // setting not supported, or refused by the device
    SerialSystemError = 4354,     // a system call failed
    SerialNoSuchPort = 4355,      // no such device, or not a terminal
    SerialNotOpen = 4357,
    SerialTimeout = 4358,
    SerialHandshakeActive = 4360, // RTS control and draining refused under RTS/CTS flow control
    SerialAccessDenied = 4361
};

// The only code that touches a serial device: raw mode, bounded reads and
// writes, flushing, draining and RTS. Knows nothing of Modbus. The device stays
// non-blocking while open; every wait is bounded. Nothing allocates.
class SerialPort {
public:
    SerialPort();
    // Closes the port.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens and prepares the device, then applies 9600 8N1 without handshake.
    // A path that is not a terminal leaves the descriptor open (isOpen() true).
    SerialStatus open(const char* path);
    // Raw mode with these settings: baud rate from the supported table, data bits
    // 7 or 8, stop bits 1 or 2, parity 0 none / 1 odd / 2 even, handshake 0 or 1
    // (RTS/CTS). A refused call changes nothing on the device.
    SerialStatus configure(int64_t baudRate, int dataBits, int stopBits, int parity, int handshake);
    // Gives the device back with the settings and driver flags found at open.
    void close();
    bool isOpen() const { return descriptor != -1; }

    // Writes every byte before timeoutMs runs out.
    SerialStatus writeAll(const uint8_t* bytes, size_t length, int timeoutMs);
    // Reads exactly length bytes before timeoutMs runs out; bytes already queued
    // are taken without waiting. A time-out of 0 ms times out before any read.
    SerialStatus readExact(uint8_t* buffer, size_t length, int timeoutMs);
    // Waits at most timeoutUs for one byte and reads it.
    SerialStatus readByte(uint8_t* buffer, long timeoutUs);
    // Discards unread input and unsent output.
    SerialStatus flush();
    // Returns when the last bit has left the transmitter, not merely the driver.
    SerialStatus drain();
    SerialStatus setRts();
    SerialStatus clearRts();

    int getBaudRate() const { return baudRate; }

private:
    int baudRate = 0;
    int hardwareHandshake = 0;
    int descriptor = -1;
    termios savedSettings{};
    int savedSerialFlags = 0;
};
