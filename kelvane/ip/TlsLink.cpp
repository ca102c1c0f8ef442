// SPDX-License-Identifier: MIT
#include <kelvane/ip/TlsLink.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <kelvane/ip/IpAddressList.h>
#include <kelvane/ip/OpenSslLibrary.h>
#include <kelvane/ip/SocketWait.h>
#include <kelvane/ip/StaggeredConnect.h>

namespace {

bool isRetryError(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

bool isAddressText(const char* text)
{
    in6_addr address{};
    return inet_pton(AF_INET, text, &address) == 1 || inet_pton(AF_INET6, text, &address) == 1;
}

int remainingOf(const Deadline& end)
{
    return static_cast<int>(end.remainingMs());
}

// OpenSSL's callbacks learn their link from OpenSSL, so they ask the process's
// library, which their link has loaded: a link on another library (tests) is
// one that never loads, whose callbacks never run.
const OpenSslFunctions& callbackFunctions()
{
    return OpenSslLibrary::standard().loaded();
}

} // namespace

TlsLink::TlsLink() = default;

TlsLink::~TlsLink()
{
    // In a destructor the call binds to this class's close anyway; say so.
    TlsLink::close(0);
    dropSession();
    freeContext();
    if (bioMethod_ != nullptr)
        openSsl_->BIO_meth_free(bioMethod_);
}

void TlsLink::useLibraryFile(const char* fileName)
{
    libraryFile_ = fileName != nullptr ? fileName : "";
}

void TlsLink::setFiles(const char* caFile, const char* certFile, const char* keyFile)
{
    caFile_ = caFile != nullptr ? caFile : "";
    certFile_ = certFile != nullptr ? certFile : "";
    keyFile_ = keyFile != nullptr ? keyFile : "";
    dropSession();
    freeContext();
}

void TlsLink::setPeerName(const char* name)
{
    const std::string next = name != nullptr ? name : "";
    if (next != peerName_)
        dropSession();
    peerName_ = next;
}

MbusResult TlsLink::prepare()
{
    if (context_ != nullptr)
        return Success;
    if (!loadLibrary())
        return TlsLibraryUnavailable;
    context_ = openSsl_->SSL_CTX_new(openSsl_->TLS_client_method());
    if (context_ == nullptr || bioMethod_ == nullptr) {
        freeContext();
        return OpenError;
    }
    openSsl_->SSL_CTX_ctrl(context_, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    // A slave that drops the connection without a close notification must not
    // cost the session: MBAP frames carry their length, so a cut reply shows
    // anyway, and the end of stream is ConnectionClosed like on MODBUS/TCP.
    openSsl_->SSL_CTX_set_options(
        context_, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    openSsl_->SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    // Whole records per recv: a reply in one record is one system call.
    openSsl_->SSL_CTX_ctrl(context_, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
    openSsl_->SSL_CTX_ctrl(
        context_, SSL_CTRL_SET_SESS_CACHE_MODE, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE, nullptr);
    openSsl_->SSL_CTX_sess_set_new_cb(context_, keepSession);
    openSsl_->SSL_CTX_set_cert_cb(context_, noteCertificateRequest, nullptr);

    if (loadTrustAnchors() && loadOwnCertificate())
        return Success;
    freeContext();
    openSsl_->ERR_clear_error();
    return TlsCredentialsError;
}

bool TlsLink::loadLibrary()
{
    if (openSsl_ != nullptr)
        return true;
    // The first TLS link of the process loads OpenSSL; nothing else needs it.
    if (libraryFile_.empty()) {
        openSsl_ = OpenSslLibrary::standard().functions();
    } else {
        ownLibrary_ = std::make_shared<const OpenSslLibrary>(libraryFile_.c_str());
        openSsl_ = ownLibrary_->functions();
    }
    if (openSsl_ == nullptr)
        return false;
    bioMethod_ = openSsl_->BIO_meth_new(openSsl_->BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kelvane socket");
    if (bioMethod_ != nullptr) {
        openSsl_->BIO_meth_set_read(bioMethod_, bioRead);
        openSsl_->BIO_meth_set_write(bioMethod_, bioWrite);
        openSsl_->BIO_meth_set_ctrl(bioMethod_, bioControl);
    }
    return true;
}

bool TlsLink::loadTrustAnchors()
{
    if (caFile_.empty())
        return openSsl_->SSL_CTX_set_default_verify_paths(context_) == 1;
    return openSsl_->SSL_CTX_load_verify_locations(context_, caFile_.c_str(), nullptr) == 1;
}

bool TlsLink::loadOwnCertificate()
{
    // A key without a certificate is a mistake in the settings, not "none".
    if (certFile_.empty())
        return keyFile_.empty();
    const char* key = keyFile_.empty() ? certFile_.c_str() : keyFile_.c_str();
    return openSsl_->SSL_CTX_use_certificate_chain_file(context_, certFile_.c_str()) == 1 &&
        openSsl_->SSL_CTX_use_PrivateKey_file(context_, key, SSL_FILETYPE_PEM) == 1 &&
        openSsl_->SSL_CTX_check_private_key(context_) == 1;
}

MbusResult TlsLink::connect(const IpAddressList& addresses, int timeoutMs)
{
    close(0);
    MbusResult result = prepare();
    if (result != Success)
        return result;
    Deadline end;
    end.start(static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs));
    result = connectSocket(addresses, timeoutMs);
    if (result == Success) {
        result = handshake(addresses, end);
        // A session the slave no longer takes is not offered again.
        if (result != Success)
            dropSession();
    }
    if (result != Success) {
        broken_ = true;
        close(0);
        openSsl_->ERR_clear_error();
        return result;
    }
    applyTimeout();
    return Success;
}

MbusResult TlsLink::connectSocket(const IpAddressList& addresses, int timeoutMs)
{
    StaggeredConnect attempts;
    const MbusResult result = attempts.run(addresses, timeoutMs, &socket_, &peerIndex_);
    if (result == Success) {
        socket_.setIntOption(IPPROTO_TCP, TCP_NODELAY, 1);
        socket_.setIntOption(SOL_SOCKET, SO_KEEPALIVE, 1);
    }
    return result;
}

MbusResult TlsLink::handshake(const IpAddressList& addresses, const Deadline& end)
{
    MbusResult result = startSession(addresses);
    if (result != Success)
        return result;
    mode_ = Mode::NoWait;
    systemError_ = 0;
    for (;;) {
        const int rc = openSsl_->SSL_connect(ssl_);
        if (rc == 1)
            break;
        const int error = openSsl_->SSL_get_error(ssl_, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return handshakeFailure();
        result = waitForHandshake(error, end);
        if (result != Success)
            return result;
    }
    if (openSsl_->SSL_session_reused(ssl_) == 1)
        ++resumedHandshakes_;
    else
        ++fullHandshakes_;
    // Under TLS 1.3 the peer judges our certificate only after our side of the
    // handshake is done, and says so only when it refuses. Asked for one we
    // do not have, a refusal is likely: wait for the verdict (tickets or an
    // alert) here. A certificate we sent and the peer refuses shows on the
    // first receive instead (TlsHandshakeError), since a peer that accepts it
    // and sends no tickets would leave us waiting out the time-out.
    if (certificateRequested_ && certFile_.empty() && openSsl_->SSL_version(ssl_) >= TLS1_3_VERSION)
        return awaitVerdict(end);
    return Success;
}

MbusResult TlsLink::startSession(const IpAddressList& addresses)
{
    ssl_ = openSsl_->SSL_new(context_);
    BIO* bio = ssl_ != nullptr ? openSsl_->BIO_new(bioMethod_) : nullptr;
    if (bio == nullptr)
        return OpenError;
    openSsl_->BIO_set_data(bio, this);
    openSsl_->BIO_set_init(bio, 1);
    openSsl_->SSL_set_bio(ssl_, bio, bio);
    openSsl_->SSL_set_ex_data(ssl_, 0, this);
    broken_ = false;
    receivedData_ = false;
    certificateRequested_ = false;
    sessionArrived_ = false;

    char name[NI_MAXHOST] = {};
    if (!peerName_.empty()) {
        std::strncpy(name, peerName_.c_str(), sizeof name - 1);
    } else if (getnameinfo(addresses.address(peerIndex_), addresses.addressSize(peerIndex_), name, sizeof name, nullptr,
                   0, NI_NUMERICHOST) != 0) {
        return OpenError;
    }
    // A scope ("fe80::1%eth0") names our interface, not the peer's address.
    char* scope = std::strchr(name, '%');
    if (scope != nullptr)
        *scope = '\0';
    int named = 0;
    if (isAddressText(name)) {
        named = openSsl_->X509_VERIFY_PARAM_set1_ip_asc(openSsl_->SSL_get0_param(ssl_), name);
    } else {
        openSsl_->SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = openSsl_->SSL_set1_host(ssl_, name) == 1 &&
                openSsl_->SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name) == 1
            ? 1
            : 0;
    }
    if (named != 1)
        return TlsCertificateUntrusted;
    if (session_ != nullptr)
        openSsl_->SSL_set_session(ssl_, session_);
    return Success;
}

MbusResult TlsLink::awaitVerdict(const Deadline& end)
{
    uint8_t probe = 0;
    while (!sessionArrived_) {
        const int rc = openSsl_->SSL_peek(ssl_, &probe, 1);
        if (rc > 0)
            return Success;
        const int error = openSsl_->SSL_get_error(ssl_, rc);
        if (error != SSL_ERROR_WANT_READ)
            return TlsHandshakeError;
        // A peer that sends no tickets says nothing either way: take it as accepted.
        const SocketWait::Outcome waited = SocketWait::readable(socket_.fd(), remainingOf(end));
        if (waited == SocketWait::TimedOut)
            return Success;
        if (waited == SocketWait::Failed)
            return IoError;
    }
    return Success;
}

MbusResult TlsLink::waitForHandshake(int sslError, const Deadline& end)
{
    const int waitMs = remainingOf(end);
    const SocketWait::Outcome waited = sslError == SSL_ERROR_WANT_READ ? SocketWait::readable(socket_.fd(), waitMs)
                                                                       : SocketWait::writable(socket_.fd(), waitMs);
    if (waited == SocketWait::Ready)
        return Success;
    return waited == SocketWait::TimedOut ? TlsHandshakeError : IoError;
}

MbusResult TlsLink::handshakeFailure()
{
    // A peer that resets or drops the connection mid-handshake refuses it as
    // much as one that sends an alert.
    return openSsl_->SSL_get_verify_result(ssl_) != X509_V_OK ? TlsCertificateUntrusted : TlsHandshakeError;
}

void TlsLink::close(int lingerMs)
{
    if (ssl_ != nullptr) {
        if (!broken_ && openSsl_->SSL_is_init_finished(ssl_) == 1) {
            mode_ = Mode::NoWait;
            openSsl_->SSL_shutdown(ssl_);
        } else if (openSsl_->SSL_is_init_finished(ssl_) == 1) {
            // Marked as shut down, OpenSSL keeps the session resumable.
            openSsl_->SSL_set_shutdown(ssl_, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        }
        openSsl_->SSL_free(ssl_);
        ssl_ = nullptr;
        openSsl_->ERR_clear_error();
    }
    socket_.close(lingerMs);
}

void TlsLink::setTimeout(int timeoutMs)
{
    // 0 would mean no time-out at all to the kernel.
    timeoutMs_ = timeoutMs < 1 ? 1 : timeoutMs;
    if (isOpen())
        applyTimeout();
}

void TlsLink::applyTimeout()
{
    // Blocking from here on: the first receive of a reply waits in the kernel.
    socket_.setBlocking(true);
    socket_.setKernelTimeouts(timeoutMs_);
}

MbusResult TlsLink::send(const uint8_t* bytes, int count)
{
    if (ssl_ == nullptr)
        return IllegalState;
    mode_ = Mode::Waiting;
    timedOut_ = false;
    systemError_ = 0;
    ioEnd_.start(static_cast<uint64_t>(timeoutMs_));
    for (;;) {
        const int n = openSsl_->SSL_write(ssl_, bytes, count);
        if (n == count)
            return Success;
        const int error = openSsl_->SSL_get_error(ssl_, n);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
            return transferFailure(error);
        if (timedOut_ || ioEnd_.isExpired())
            return SendTimeout;
    }
}

MbusResult TlsLink::receive(uint8_t* buffer, int minCount, int maxCount, int* received)
{
    ioEnd_.start(static_cast<uint64_t>(timeoutMs_));
    firstRead_ = true;
    return receiveUntil(buffer, minCount, maxCount, received);
}

MbusResult TlsLink::receiveMore(uint8_t* buffer, int minCount, int maxCount, int* received)
{
    firstRead_ = false;
    return receiveUntil(buffer, minCount, maxCount, received);
}

MbusResult TlsLink::receiveUntil(uint8_t* buffer, int minCount, int maxCount, int* received)
{
    *received = 0;
    if (ssl_ == nullptr)
        return IllegalState;
    mode_ = Mode::Waiting;
    timedOut_ = false;
    systemError_ = 0;
    while (*received < minCount) {
        const int n = openSsl_->SSL_read(ssl_, buffer + *received, maxCount - *received);
        if (n > 0) {
            *received += n;
            receivedData_ = true;
            continue;
        }
        const int error = openSsl_->SSL_get_error(ssl_, n);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return transferFailure(error);
        if (timedOut_ || ioEnd_.isExpired())
            return ReplyTimeout;
    }
    return Success;
}

MbusResult TlsLink::receiveNow(uint8_t* buffer, int maxCount, int* received)
{
    *received = 0;
    if (ssl_ == nullptr)
        return IllegalState;
    mode_ = Mode::NoWait;
    systemError_ = 0;
    const int n = openSsl_->SSL_read(ssl_, buffer, maxCount);
    if (n > 0) {
        *received = n;
        receivedData_ = true;
        return Success;
    }
    const int error = openSsl_->SSL_get_error(ssl_, n);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        return transferFailure(error);
    return Success;
}

MbusResult TlsLink::waitReadable(int waitMs)
{
    if (ssl_ == nullptr)
        return IllegalState;
    // Decrypted bytes already in hand need no wait; bytes in the socket may be
    // no more than part of a record, which receiveNow then leaves for later.
    if (openSsl_->SSL_pending(ssl_) > 0)
        return Success;
    const SocketWait::Outcome waited = SocketWait::readable(socket_.fd(), waitMs);
    if (waited == SocketWait::Ready)
        return Success;
    return waited == SocketWait::TimedOut ? ReplyTimeout : IoError;
}

MbusResult TlsLink::transferFailure(int sslError)
{
    // A peer that refuses our certificate after a TLS 1.3 handshake sends an
    // alert and closes; our request may meet the closed socket before we read
    // the alert, which tells what happened.
    if (!receivedData_ && sslError != SSL_ERROR_SSL && alertWaiting())
        sslError = SSL_ERROR_SSL;
    broken_ = true;
    openSsl_->ERR_clear_error();
    if (sslError == SSL_ERROR_ZERO_RETURN)
        return ConnectionClosed;
    if (sslError == SSL_ERROR_SYSCALL)
        return systemError_ != 0 && systemError_ != ECONNRESET && systemError_ != EPIPE ? IoError : ConnectionClosed;
    // The record layer broke (a forged or mangled record, an alert): the
    // connection is gone and its session is not resumed. Before any reply came
    // it is the peer refusing the handshake, as far as we can tell.
    dropSession();
    return receivedData_ ? ConnectionClosed : TlsHandshakeError;
}

bool TlsLink::alertWaiting()
{
    openSsl_->ERR_clear_error();
    mode_ = Mode::NoWait;
    uint8_t probe = 0;
    const int n = openSsl_->SSL_read(ssl_, &probe, 1);
    return n <= 0 && openSsl_->SSL_get_error(ssl_, n) == SSL_ERROR_SSL;
}

void TlsLink::dropSession()
{
    // A session or a context exists only once OpenSSL is loaded.
    if (session_ != nullptr)
        openSsl_->SSL_SESSION_free(session_);
    session_ = nullptr;
}

void TlsLink::freeContext()
{
    if (context_ != nullptr)
        openSsl_->SSL_CTX_free(context_);
    context_ = nullptr;
}

int TlsLink::readBytes(BIO* bio, char* data, int size)
{
    openSsl_->BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    int flags = MSG_DONTWAIT;
    if (mode_ == Mode::Waiting && firstRead_) {
        // The one system call of a clean reply: a receive the kernel times out.
        flags = 0;
        firstRead_ = false;
    } else if (mode_ == Mode::Waiting) {
        const SocketWait::Outcome waited = SocketWait::readable(socket_.fd(), remainingOf(ioEnd_));
        if (waited == SocketWait::TimedOut) {
            timedOut_ = true;
            openSsl_->BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
            return -1;
        }
        if (waited == SocketWait::Failed) {
            systemError_ = errno;
            return -1;
        }
    }
    const ssize_t n = ::recv(socket_.fd(), data, static_cast<size_t>(size), flags);
    if (n >= 0)
        return static_cast<int>(n);
    if (!isRetryError(errno)) {
        systemError_ = errno;
        return -1;
    }
    if (flags == 0 && errno != EINTR)
        timedOut_ = true;
    openSsl_->BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    return -1;
}

int TlsLink::writeBytes(BIO* bio, const char* data, int size)
{
    openSsl_->BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    const int flags = MSG_NOSIGNAL | (mode_ == Mode::NoWait ? MSG_DONTWAIT : 0);
    const ssize_t n = ::send(socket_.fd(), data, static_cast<size_t>(size), flags);
    if (n >= 0)
        return static_cast<int>(n);
    if (!isRetryError(errno)) {
        systemError_ = errno;
        return -1;
    }
    if (mode_ == Mode::Waiting && errno != EINTR)
        timedOut_ = true;
    openSsl_->BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    return -1;
}

int TlsLink::bioRead(BIO* bio, char* data, int size)
{
    return static_cast<TlsLink*>(callbackFunctions().BIO_get_data(bio))->readBytes(bio, data, size);
}

int TlsLink::bioWrite(BIO* bio, const char* data, int size)
{
    return static_cast<TlsLink*>(callbackFunctions().BIO_get_data(bio))->writeBytes(bio, data, size);
}

long TlsLink::bioControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/)
{
    // Writes go straight to the socket: nothing to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int TlsLink::keepSession(SSL* ssl, SSL_SESSION* session)
{
    TlsLink* link = static_cast<TlsLink*>(callbackFunctions().SSL_get_ex_data(ssl, 0));
    link->dropSession();
    link->session_ = session;
    link->sessionArrived_ = true;
    // 1: the reference is ours now.
    return 1;
}

int TlsLink::noteCertificateRequest(SSL* ssl, void* /*unused*/)
{
    static_cast<TlsLink*>(callbackFunctions().SSL_get_ex_data(ssl, 0))->certificateRequested_ = true;
    return 1;
}
