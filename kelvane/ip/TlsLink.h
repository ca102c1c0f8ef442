// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include <kelvane/ip/IpLink.h>
#include <kelvane/ip/IpSocket.h>
#include <kelvane/util/Deadline.h>

struct bio_st;
struct bio_method_st;
struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;
struct OpenSslFunctions;
class OpenSslLibrary;

/// A TLS connection over TCP (OpenSSL 3), the link of MODBUS/TCP Security.
///
/// connect() makes the TCP connection and the whole handshake within one
/// time-out, on a non-blocking socket driven by poll, so a peer that stalls
/// anywhere in it cannot hold the master longer. TLS 1.2 or later, the peer's
/// chain verified against the CA file (or the system's store) and its name or
/// address checked, no renegotiation, the master's certificate sent when the
/// peer asks for one. The session of the last connection is kept across
/// close() and offered on the next connect(), so a reconnect costs no full
/// handshake.
///
/// Once connected the socket blocks with the kernel's time-out: a clean send is
/// one send() and a reply that comes in one piece one recv() (read-ahead takes
/// whole records). Only a reply in pieces falls back to poll with what is left
/// of the time-out, so it never stretches it.
///
/// OpenSSL is loaded by the first prepare() of any link in the process, not
/// when the program starts; where it cannot be, prepare() and connect() give
/// TlsLibraryUnavailable. Built without OpenSSL (KELVANE_TLS off), they give
/// IllegalArgument and nothing else works.
class TlsLink : public IpLink {
public:
    TlsLink();
    /// Closes without waiting; frees the context and the kept session.
    ~TlsLink() override;
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    /// PEM files: the trust anchors for the peer's certificate (null or empty:
    /// the system's default store), the master's certificate chain and its key
    /// (null: none; a null key with a certificate: the key is in the certificate
    /// file). Takes effect at the next prepare(); drops the kept session.
    void setFiles(const char* caFile, const char* certFile, const char* keyFile);
    /// The name or address the peer's certificate must carry (null or empty: the
    /// numeric address connected to). A text that reads as an IPv4 or IPv6
    /// address is checked as an address, anything else as a DNS name (and sent
    /// as the server name). A change drops the kept session.
    void setPeerName(const char* name);
    /// Tests: a file to load OpenSSL from instead of the process's
    /// libssl.so.3, one that does not load or lacks OpenSSL's functions.
    /// Takes effect at the next prepare() unless this link has loaded OpenSSL.
    void useLibraryFile(const char* fileName);
    /// Loads the files into a fresh context unless that was done since the last
    /// setFiles: Success; TlsLibraryUnavailable when OpenSSL 3 cannot be
    /// loaded; TlsCredentialsError when a file cannot be read or the key does
    /// not match the certificate; IllegalArgument without TLS support.
    MbusResult prepare();

    /// Connects to the first address that takes it, then the handshake, all
    /// within timeoutMs. Beyond IpLink's codes: TlsLibraryUnavailable and
    /// TlsCredentialsError (from prepare, before any socket),
    /// TlsCertificateUntrusted, TlsHandshakeError
    /// (also for a handshake that does not finish in time). Under TLS 1.3 a
    /// peer refuses the master's certificate only after the handshake: that
    /// shows as TlsHandshakeError from the first receive.
    MbusResult connect(const IpAddressList& addresses, int timeoutMs) override;
    int peerIndex() const override { return peerIndex_; }
    /// Sends the peer a close notification (when the connection is sound) before
    /// closing the socket; the session stays kept.
    void close(int lingerMs) override;
    bool isOpen() const override { return ssl_ != nullptr; }
    void setTimeout(int timeoutMs) override;
    MbusResult send(const uint8_t* bytes, int count) override;
    MbusResult receive(uint8_t* buffer, int minCount, int maxCount, int* received) override;
    MbusResult receiveMore(uint8_t* buffer, int minCount, int maxCount, int* received) override;
    MbusResult receiveNow(uint8_t* buffer, int maxCount, int* received) override;
    MbusResult waitReadable(int waitMs) override;

    /// Handshakes that completed with a full exchange, and with a resumed session.
    int fullHandshakes() const { return fullHandshakes_; }
    int resumedHandshakes() const { return resumedHandshakes_; }

private:
    // How the BIO's socket calls behave: NoWait never blocks (handshake,
    // receiveNow); Waiting blocks on the first read with the kernel's time-out
    // and polls against ioEnd_, the time-out of the call, after that.
    enum class Mode { NoWait, Waiting };

    bool loadLibrary();
    bool loadTrustAnchors();
    bool loadOwnCertificate();
    MbusResult connectSocket(const IpAddressList& addresses, int timeoutMs);
    MbusResult receiveUntil(uint8_t* buffer, int minCount, int maxCount, int* received);
    MbusResult handshake(const IpAddressList& addresses, const Deadline& end);
    MbusResult startSession(const IpAddressList& addresses);
    MbusResult awaitVerdict(const Deadline& end);
    MbusResult waitForHandshake(int sslError, const Deadline& end);
    MbusResult handshakeFailure();
    MbusResult transferFailure(int sslError);
    bool alertWaiting();
    void applyTimeout();
    void dropSession();
    void freeContext();

    int readBytes(bio_st* bio, char* data, int size);
    int writeBytes(bio_st* bio, const char* data, int size);
    static int bioRead(bio_st* bio, char* data, int size);
    static int bioWrite(bio_st* bio, const char* data, int size);
    static long bioControl(bio_st* bio, int command, long number, void* pointer);
    static int keepSession(ssl_st* ssl, ssl_session_st* session);
    static int noteCertificateRequest(ssl_st* ssl, void* unused);

    std::string caFile_;
    std::string certFile_;
    std::string keyFile_;
    std::string peerName_;
    IpSocket socket_;
    std::string libraryFile_;
    // Shared, not unique: the build without OpenSSL destroys it unseen.
    std::shared_ptr<const OpenSslLibrary> ownLibrary_;
    // Null until the first prepare() loads OpenSSL.
    const OpenSslFunctions* openSsl_ = nullptr;
    bio_method_st* bioMethod_ = nullptr;
    ssl_ctx_st* context_ = nullptr;
    ssl_st* ssl_ = nullptr;
    ssl_session_st* session_ = nullptr;
    Deadline ioEnd_;
    Mode mode_ = Mode::NoWait;
    int timeoutMs_ = 1000;
    int peerIndex_ = 0;
    int fullHandshakes_ = 0;
    int resumedHandshakes_ = 0;
    int systemError_ = 0;
    bool firstRead_ = false;
    bool timedOut_ = false;
    bool broken_ = false;
    bool receivedData_ = false;
    bool certificateRequested_ = false;
    bool sessionArrived_ = false;
};
