// SPDX-License-Identifier: MIT
#pragma once

/// @file
/// Result codes of every library operation and their texts.

#include <cstdint>

#include <kelvane/util/MbusExport.h>

/// Result of every library operation.
///
/// 0 (Success) is success; 1..5 are calls refused before anything was sent;
/// bit 0x40 marks the I/O class (the link); bit 0x80 the protocol class (what
/// came back, or did not), which includes the exception responses 160 + n for
/// Modbus exception code n. Test for success with `== Success`, never by sign.
/// resultText() gives the fixed English text of each code. The library throws
/// no exceptions and prints nothing: every failure is a result.
typedef int32_t MbusResult;

/// The result codes. Their values and texts never change; new codes are
/// added in the fitting range.
enum MbusResultCode : int32_t {
// X11's <X11/Xlib.h> defines Success as the macro 0. Where that macro is in
// force it stands in for the enumerator, with the same value, so code that
// includes both compiles either way round.
#ifndef Success
    Success = 0, ///< The operation succeeded.
#endif
    IllegalArgument = 1,     ///< An argument is out of range or a pointer is null; nothing was sent.
    IllegalState = 2,        ///< The call does not fit the state: no link open, or a setting changed while one is.
    NoDataTable = 4,         ///< No data table is configured; kept for compatibility.
    IllegalSlaveAddress = 5, ///< Slave address 0 (broadcast) is not allowed for this call.

    IoErrorClass = 64,       ///< Base of the I/O class; never returned itself.
    IoError = 65,            ///< A read or write on the link failed.
    OpenError = 66,          ///< The serial port or socket could not be opened (missing device, not a terminal, ...).
    PortAlreadyOpen = 67,    ///< The serial port is open already.
    ConnectError = 68,       ///< The TCP connection failed: refused, host not resolvable, or no answer in time.
    ConnectionClosed = 69,   ///< The peer closed the connection; close the master and open it again.
    SocketLibraryError = 70, ///< The socket layer refused a call.
    PortAlreadyBound = 71,   ///< The local network port is bound already.
    ListenFailed = 72,       ///< Listening on a socket failed.
    FileDescriptorsExceeded = 73, ///< The process has no file descriptor left.
    PortNoAccess = 74,            ///< No permission for the serial or network port (serial: the dialout group).
    PortNotAvailable = 75,        ///< The network port is not available.
    SerialLineBusy = 76,    ///< RTU: the line never fell silent before a request, as if another master were sending.
    TlsHandshakeError = 77, ///< TLS: the handshake failed, timed out or was refused (version, master's certificate).
    TlsCertificateUntrusted = 78, ///< TLS: the slave's certificate is not trusted (issuer, dates or name).
    TlsCredentialsError = 79,     ///< TLS: the master's certificate, key or CA file cannot be used.
    TlsLibraryUnavailable = 80,   ///< TLS: OpenSSL 3 (libssl.so.3) cannot be loaded.

    ProtocolErrorClass = 128, ///< Base of the protocol class; never returned itself.
    ChecksumError = 129,      ///< A reply arrived with a wrong CRC or LRC.
    InvalidFrame = 130,       ///< A reply frame could not be parsed.
    InvalidReply = 131,       ///< A reply does not match the request (function, slave, length or echo).
    ReplyTimeout = 132,       ///< No complete reply within the reply time-out, after every retry.
    SendTimeout = 133,        ///< The request could not be sent within the time-out.
    InvalidMbapId = 134, ///< A MODBUS/TCP header with a wrong protocol identifier: the peer does not speak MODBUS/TCP.
    SerialLineError = 135, ///< The serial line reported an error.
    EchoError = 136,       ///< With the echo check on: the request did not come back byte for byte.

    ExceptionResponse = 160,              ///< Base of the exception responses: 160 + exception code.
    IllegalFunctionResponse = 161,        ///< Exception 1: the slave does not support the function code.
    IllegalDataAddressResponse = 162,     ///< Exception 2: a reference in the request does not exist on the slave.
    IllegalDataValueResponse = 163,       ///< Exception 3: a value or count in the request is not acceptable.
    SlaveDeviceFailureResponse = 164,     ///< Exception 4: the slave failed while performing the request.
    GatewayPathUnavailableResponse = 170, ///< Exception 10: the gateway has no path to the target.
    GatewayTargetFailedResponse = 171     ///< Exception 11: the target behind the gateway did not answer.
};

/// The exported C function behind resultText(), also declared by the flat
/// interface (MbusMasterFlat.h).
// NOLINTNEXTLINE(readability-redundant-declaration)
extern "C" MBUS_EXPORT const char* mbusMasterResultText(int code) noexcept;

/// Fixed English text of a result code, without a trailing full stop.
///
/// @param code any value; codes the library does not know give "Unknown error".
/// @return a static string, never null, valid for the whole run. Thread-safe.
inline const char* resultText(MbusResult code)
{
    return mbusMasterResultText(code);
}
