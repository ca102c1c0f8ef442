// SPDX-License-Identifier: MIT
#include <kelvane/util/MbusResult.h>

namespace {

// Turns a numeric result code into its fixed English text through a constant table. The lookup
// answers success itself, then walks the rows in order until a code matches or a row without text
// ends the walk, and any number left over gets one common fallback text. The pointers handed out
// lead to string literals, so callers never free them, and with no changing state concurrent calls
// need no lock.
struct ResultTextRow {
    int32_t code;
    const char* text;
};

// Ended by a row without text. The spellings are the system's own and stay as they are.
constexpr ResultTextRow resultTexts[] = {
    {IllegalArgument, "Illegal argument error"},
    {IllegalState, "Illegal state error"},
    {NoDataTable, "No data table configured"},
    {IllegalSlaveAddress, "Slave address 0 is illegal in this context"},
    {IoErrorClass, "I/O error class"},
    {IoError, "I/O error"},
    {OpenError, "Port or socket open error"},
    {PortAlreadyOpen, "Serial port already open"},
    {ConnectError, "Network connection error"},
    {ConnectionClosed, "Network connection was closed by remote peer"},
    {SocketLibraryError, "Socket library error"},
    {PortAlreadyBound, "Network port alread bound"},
    {ListenFailed, "Listen failed"},
    {FileDescriptorsExceeded, "File descriptors exceeded"},
    {PortNoAccess, "No permission to access serial or network port"},
    {PortNotAvailable, "Network port not available"},
    {TlsHandshakeError,
        "TLS handshake failed or refused: check that the slave speaks MODBUS/TCP Security on this port with TLS 1.2 "
        "or later and accepts the master's certificate"},
    {TlsCertificateUntrusted,
        "Slave's TLS certificate not trusted: check the CA file, the certificate's dates and the name or address it "
        "carries"},
    {TlsCredentialsError,
        "Master's TLS certificate or key unusable: check that the certificate, key and CA files exist, are PEM, and "
        "that the key matches the certificate"},
    {TlsLibraryUnavailable, "TLS library unavailable: check that OpenSSL 3 (libssl.so.3) is installed"},
    {ProtocolErrorClass, "Fieldbus protocol error class"},
    {ChecksumError, "Checksum error"},
    {InvalidFrame, "Invalid frame error"},
    {InvalidReply, "Invalid reply error"},
    {ReplyTimeout, "Reply time-out"},
    {SendTimeout, "Send time-out"},
    {InvalidMbapId, "Invalid MPAB identifier"},
    {SerialLineError, "Serial line error"},
    {EchoError, "Request echo missing or different"},
    {ExceptionResponse, "Modbus exception response"},
    {IllegalFunctionResponse, "Illegal Function exception response"},
    {IllegalDataAddressResponse, "Illegal Data Address exception response"},
    {IllegalDataValueResponse, "Illegal Data Value exception response"},
    {SlaveDeviceFailureResponse, "Slave Device Failure exception response"},
    {GatewayPathUnavailableResponse, "Gateway Path Unavailable exception response"},
    {GatewayTargetFailedResponse, "Gateway Target Device Failed exception response"},
    {-1, nullptr},
};

} // namespace

const char* mbusMasterResultText(int code) noexcept
{
    // Success has no row in the table, so 0 must be answered here; without this test it would fall
    // through to "Unknown error".
    if (code == Success)
        return "Operation was successful";
    // The null text ends the loop, not the -1 beside it, and it is tested before the code is
    // compared. Looking up -1 therefore reaches the last row, stops there and gives "Unknown
    // error" instead of a null pointer. A new row has to stand above that last one to be found.
    for (const ResultTextRow* row = resultTexts; row->text != nullptr; ++row) {
        if (row->code == code)
            return row->text;
    }
    // Reached for codes without a row: 76, for example, passes 75 and 77 unmatched and ends here,
    // which is the text MbusResultCodes.h lists for it.
    return "Unknown error";
}
