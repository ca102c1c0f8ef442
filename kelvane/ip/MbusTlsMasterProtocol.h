// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbusTcpMasterProtocol.h>

class TlsLink;

/// MODBUS/TCP Security master: MODBUS/TCP's frames, transaction identifiers,
/// retries and time-outs, carried in TLS (1.2 or later) with X.509
/// certificates on both ends. Default port 802.
///
/// OpenSSL 3 is loaded by the first openHost() of the process, not when the
/// program starts; where it cannot be, openHost() gives TlsLibraryUnavailable.
/// openHost() checks the master's own certificate and key first
/// (TlsCredentialsError, before any connection), then connects and completes
/// the handshake within one reply time-out: the slave's chain is verified and
/// its certificate must carry the name set with setTlsServerName(), or else the
/// host given to openHost (checked as an IP address when it is one, as a DNS
/// name otherwise). A slave that asks for the master's certificate gets it.
/// Failures: TlsCertificateUntrusted (unknown issuer, expired, another name;
/// nothing is sent in clear), TlsHandshakeError (no common version, the
/// master's certificate refused, not TLS at all, or no handshake within the
/// time-out), and the connection failures of MODBUS/TCP. Renegotiation is
/// refused. Under TLS 1.3 a slave judges the master's certificate after the
/// handshake: one it refuses fails the first transaction with TlsHandshakeError.
///
/// The TLS session is kept across reconnections: a transaction that finds the
/// connection closed by the slave gives ConnectionClosed, and the next one
/// reconnects, resuming the session without a full handshake.
///
/// Built without TLS support (KELVANE_TLS off), the master can be made and set
/// up, and openHost() gives IllegalArgument.
class MBUS_EXPORT MbusTlsMasterProtocol : public MbusTcpMasterProtocol {
public:
    /// Closed, port 802, the system's trust store, no certificate of its own.
    MbusTlsMasterProtocol();
    ~MbusTlsMasterProtocol() override;

    /// PEM files: caFile the trust anchors for the slave's certificate
    /// (nullptr: the system's default store); certFile and keyFile the master's
    /// own certificate (chain) and key (nullptr: none; keyFile nullptr with a
    /// certFile: the key is in the certificate file). The files are read at the
    /// next openHost. IllegalState while open.
    MbusResult setTlsFiles(const char* caFile, const char* certFile, const char* keyFile);
    /// The DNS name or IP address the slave's certificate must carry (nullptr,
    /// the default: the host given to openHost). IllegalState while open.
    MbusResult setTlsServerName(const char* name);
    /// As MbusIpClientBase::openHost, with the host kept as the name to check,
    /// and the master's files checked before anything else (TlsCredentialsError).
    /// Called through a base class pointer, the base's openHost checks the
    /// numeric address connected to instead, unless a server name is set.
    MbusResult openHost(const char* host);

    /// One request and its reply; after ConnectionClosed the next transaction reconnects.
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;

    /// Handshakes so far that were full ones.
    int fullHandshakes() const;
    /// Handshakes so far that resumed an earlier session.
    int resumedHandshakes() const;

private:
    MBUS_INTERNAL explicit MbusTlsMasterProtocol(std::unique_ptr<TlsLink> ownLink);

    // The link, owned by the base.
    TlsLink* tls;
    bool serverNameSet = false;
};
