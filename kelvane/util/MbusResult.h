// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Result of every library operation. 0 is success; 1..5 refused calls; bit 0x40
// the I/O class; bit 0x80 the protocol class, which includes the exception
// responses 160 + n. Callers test success with == Success, never by sign.
typedef int32_t MbusResult;

enum MbusResultCode : int32_t {
    Success = 0,
    IllegalArgument = 1,
    IllegalState = 2,
    NoDataTable = 4,
    IllegalSlaveAddress = 5,

    IoErrorClass = 64,
    IoError = 65,
    OpenError = 66,
    PortAlreadyOpen = 67,
    ConnectError = 68,
    ConnectionClosed = 69,
    SocketLibraryError = 70,
    PortAlreadyBound = 71,
    ListenFailed = 72,
    FileDescriptorsExceeded = 73,
    PortNoAccess = 74,
    PortNotAvailable = 75,
    SerialLineBusy = 76,

    ProtocolErrorClass = 128,
    ChecksumError = 129,
    InvalidFrame = 130,
    InvalidReply = 131,
    ReplyTimeout = 132,
    SendTimeout = 133,
    InvalidMbapId = 134,
    SerialLineError = 135,
    /// With the echo check on: the request did not come back byte for byte.
    EchoError = 136,

    ExceptionResponse = 160,
    IllegalFunctionResponse = 161,
    IllegalDataAddressResponse = 162,
    IllegalDataValueResponse = 163,
    SlaveDeviceFailureResponse = 164,
    GatewayPathUnavailableResponse = 170,
    GatewayTargetFailedResponse = 171
};

// Fixed English text of a result code; never null, lives for the whole run.
const char* resultText(MbusResult code);
