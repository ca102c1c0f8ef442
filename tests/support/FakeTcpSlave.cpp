// SPDX-License-Identifier: MIT
#include "FakeTcpSlave.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HexBytes.h"

// Plays a scripted slave on a real TCP socket. The builder calls append to steps, and the base
// class's helper thread hands each index to runStep(), which accepts a connection when the step
// needs one and none is open, then reads, writes or closes. The current connection sits in
// connectionFd, which belongs to the helper thread until the destructor has joined it; the byte
// log and the accept count are shared with the test thread under logLock. The constructor already
// listens, so a master can connect before start().
FakeTcpSlave::FakeTcpSlave(int family, uint16_t port)
{
    listenFd = bindLoopback(family, SOCK_STREAM, &listenPort, port);
    listen(listenFd, 16);
}

FakeTcpSlave::~FakeTcpSlave()
{
    // Joins the helper thread first: it uses both descriptors without a lock, and its runStep()
    // calls need this object whole.
    stop();
    if (connectionFd >= 0)
        close(connectionFd);
    close(listenFd);
}

FakeTcpSlave& FakeTcpSlave::add(Kind kind, std::vector<uint8_t> bytes, size_t count, int ms)
{
    // Only for use before start(): the helper thread keeps a reference into steps while it runs a
    // step, and a growing vector may move its elements.
    steps.push_back(Step{kind, std::move(bytes), count, ms});
    return *this;
}

FakeTcpSlave& FakeTcpSlave::expect(const std::string& hex)
{
    return add(Kind::Expect, hexBytes(hex));
}
FakeTcpSlave& FakeTcpSlave::receive(size_t count)
{
    return add(Kind::Receive, {}, count);
}
FakeTcpSlave& FakeTcpSlave::send(const std::string& hex)
{
    return add(Kind::Send, hexBytes(hex));
}
FakeTcpSlave& FakeTcpSlave::trickle(const std::string& hex, int pauseMs)
{
    return add(Kind::Trickle, hexBytes(hex), 0, pauseMs);
}
FakeTcpSlave& FakeTcpSlave::pause(int ms)
{
    return add(Kind::Pause, {}, 0, ms);
}
FakeTcpSlave& FakeTcpSlave::closeConnection()
{
    return add(Kind::Close);
}
FakeTcpSlave& FakeTcpSlave::resetConnection()
{
    return add(Kind::Reset);
}
FakeTcpSlave& FakeTcpSlave::acceptNext()
{
    return add(Kind::AcceptNext);
}
FakeTcpSlave& FakeTcpSlave::awaitPeerClose()
{
    return add(Kind::AwaitClose);
}
FakeTcpSlave& FakeTcpSlave::serveMbap(const std::string& replyPdu)
{
    return add(Kind::ServeMbap, hexBytes(replyPdu));
}

std::vector<uint8_t> FakeTcpSlave::received() const
{
    std::lock_guard<std::mutex> guard(logLock);
    return receivedLog;
}

int FakeTcpSlave::connections() const
{
    std::lock_guard<std::mutex> guard(logLock);
    return acceptedCount;
}

bool FakeTcpSlave::runStep(size_t index)
{
    const Step& step = steps[index];
    const std::string where = "step " + std::to_string(index + 1) + ": ";
    switch (step.kind) {
    case Kind::Pause:
        pauseMs(step.ms);
        return true;
    case Kind::Close:
    case Kind::Reset:
        // A close with nothing open first waits for a connection, so two closes in a row use up
        // two connections from the master.
        if (!ensureConnection())
            return false;
        dropConnection(step.kind == Kind::Reset);
        return true;
    case Kind::AcceptNext: {
        // The old connection stays open, silent, until the master has made the new one.
        const int previous = connectionFd;
        // Cleared so that ensureConnection() accepts anew instead of returning at once for the old
        // descriptor.
        connectionFd = -1;
        const bool accepted = ensureConnection();
        if (previous >= 0)
            close(previous);
        return accepted;
    }
    default:
        break;
    }
    if (!ensureConnection())
        return false;
    switch (step.kind) {
    case Kind::Expect: {
        std::vector<uint8_t> got;
        if (!readExactly(step.bytes.size(), &got, "expected request"))
            return false;
        // A mismatch is logged but the script goes on, so the master still gets its scripted
        // reply; a time-out or close during the read ends the script.
        if (got != step.bytes)
            fail(where + "expected " + toHex(step.bytes) + ", got " + toHex(got));
        return true;
    }
    case Kind::Receive:
        return readExactly(step.count, nullptr, "request bytes");
    case Kind::Send:
        return writeAll(step.bytes.data(), step.bytes.size());
    case Kind::Trickle:
        for (size_t i = 0; i < step.bytes.size(); ++i) {
            // The pause goes between bytes only: 3 bytes at 20 ms take about 40 ms.
            if (i > 0)
                pauseMs(step.ms);
            if (!writeAll(&step.bytes[i], 1))
                return false;
        }
        return true;
    case Kind::AwaitClose: {
        uint8_t scratch[256];
        for (;;) {
            // Each arrival of data restarts the time-out. The bytes dropped here do not go into
            // receivedLog.
            if (!waitFor(connectionFd, POLLIN, stepTimeoutMs)) {
                fail(where + "the master did not close");
                return false;
            }
            const ssize_t n = recv(connectionFd, scratch, sizeof scratch, 0);
            // 0 is the master's orderly close; an error such as a reset counts as closed too.
            if (n <= 0)
                return true;
        }
    }
    case Kind::ServeMbap:
        while (!stopping() && serveOneMbapRequest(step.bytes)) { }
        return true;
    default:
        return true;
    }
}

bool FakeTcpSlave::ensureConnection()
{
    if (connectionFd >= 0)
        return true;
    if (!waitFor(listenFd, POLLIN, stepTimeoutMs)) {
        // A wait cut short by stop() is not the master's failure, so it is not logged.
        if (!stopping())
            fail("no connection from the master");
        return false;
    }
    connectionFd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connectionFd < 0)
        return false;
    int one = 1;
    // Without this, Nagle's algorithm could hold back the single bytes of trickle() and merge them
    // into one segment.
    setsockopt(connectionFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> guard(logLock);
    ++acceptedCount;
    return true;
}

void FakeTcpSlave::dropConnection(bool reset)
{
    if (connectionFd < 0)
        return;
    if (reset) {
        // Linger switched on with a zero time makes close() send RST instead of FIN.
        linger abortive{1, 0};
        setsockopt(connectionFd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    close(connectionFd);
    connectionFd = -1;
}

bool FakeTcpSlave::readExactly(size_t count, std::vector<uint8_t>* out, const char* what)
{
    std::vector<uint8_t> got(count);
    size_t have = 0;
    while (have < count) {
        if (!waitFor(connectionFd, POLLIN, stepTimeoutMs)) {
            if (!stopping())
                fail(std::string("timed out waiting for ") + what);
            return false;
        }
        const ssize_t n = recv(connectionFd, got.data() + have, count - have, 0);
        if (n <= 0) {
            fail(std::string("connection closed while waiting for ") + what);
            return false;
        }
        {
            // Logged piece by piece, so received() also shows the bytes of a read that later times
            // out.
            std::lock_guard<std::mutex> guard(logLock);
            receivedLog.insert(
                receivedLog.end(), got.begin() + static_cast<long>(have), got.begin() + static_cast<long>(have) + n);
        }
        have += static_cast<size_t>(n);
    }
    if (out != nullptr)
        *out = got;
    return true;
}

bool FakeTcpSlave::writeAll(const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::send(connectionFd, bytes + done, count - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("send failed");
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FakeTcpSlave::serveOneMbapRequest(const std::vector<uint8_t>& replyPdu)
{
    // The master may stay idle between requests as long as it likes.
    while (!waitFor(connectionFd, POLLIN, stepTimeoutMs)) {
        if (stopping())
            return false;
    }
    std::vector<uint8_t> header(7);
    size_t have = 0;
    // A close between requests ends the service quietly.
    while (have < header.size()) {
        // The first pass skips the wait, as the loop above has just seen the connection readable.
        if (have > 0 && !waitFor(connectionFd, POLLIN, stepTimeoutMs))
            return false;
        const ssize_t n = recv(connectionFd, header.data() + have, header.size() - have, 0);
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
    }
    {
        std::lock_guard<std::mutex> guard(logLock);
        receivedLog.insert(receivedLog.end(), header.begin(), header.end());
    }
    // The length field counts the unit identifier, which header[6] already holds: 00 06 leaves 5
    // body bytes to read. Below 2 there would be no function code.
    const size_t length = static_cast<size_t>((header[4] << 8) | header[5]);
    if (length < 2) {
        fail("bad MBAP length in request");
        return false;
    }
    if (!readExactly(length - 1, nullptr, "MBAP request body"))
        return false;
    // Echoes the transaction and unit identifiers, with protocol identifier 0 between them. For
    // the reply PDU 03 02 00 2A the length is 4 + 1, sent as 00 05.
    std::vector<uint8_t> reply = {header[0], header[1], 0, 0, static_cast<uint8_t>((replyPdu.size() + 1) >> 8),
        static_cast<uint8_t>((replyPdu.size() + 1) & 0xFF), header[6]};
    reply.insert(reply.end(), replyPdu.begin(), replyPdu.end());
    return writeAll(reply.data(), reply.size());
}
