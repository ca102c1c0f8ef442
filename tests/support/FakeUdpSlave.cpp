// SPDX-License-Identifier: MIT
#include "FakeUdpSlave.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HexBytes.h"

// Plays a script of datagram steps over two loopback sockets. The builders only append steps, and
// runStep() carries out one by its index. All reading goes through receiveOne(), which stores the
// sender's address and logs the datagram; sendTo() then aims at that address from either socket.
// So a script needs a receiving step before its first sending one, and it must be complete before
// start(), since the steps are read without a lock.
FakeUdpSlave::FakeUdpSlave(int family)
{
    ownFd = bindLoopback(family, SOCK_DGRAM, &ownPort);
    otherFd = bindLoopback(family, SOCK_DGRAM, nullptr);
}

FakeUdpSlave::~FakeUdpSlave()
{
    // Must come first: the script may still be using both sockets, and runStep() needs members
    // that are gone by the time the base destructor runs.
    stop();
    close(ownFd);
    close(otherFd);
}

FakeUdpSlave& FakeUdpSlave::add(Kind kind, std::vector<uint8_t> bytes, int ms)
{
    steps.push_back(Step{kind, std::move(bytes), ms});
    return *this;
}

FakeUdpSlave& FakeUdpSlave::expect(const std::string& hex)
{
    return add(Kind::Expect, hexBytes(hex));
}
FakeUdpSlave& FakeUdpSlave::receive()
{
    return add(Kind::Receive);
}
FakeUdpSlave& FakeUdpSlave::send(const std::string& hex)
{
    return add(Kind::Send, hexBytes(hex));
}
FakeUdpSlave& FakeUdpSlave::sendFromOtherPort(const std::string& hex)
{
    return add(Kind::SendOther, hexBytes(hex));
}
FakeUdpSlave& FakeUdpSlave::pause(int ms)
{
    return add(Kind::Pause, {}, ms);
}
FakeUdpSlave& FakeUdpSlave::serveMbap(const std::string& replyPdu)
{
    return add(Kind::ServeMbap, hexBytes(replyPdu));
}

std::vector<std::vector<uint8_t>> FakeUdpSlave::datagrams() const
{
    // The script may append to the log while a test reads it, so the copy is made under the lock.
    std::lock_guard<std::mutex> guard(logLock);
    return log;
}

bool FakeUdpSlave::runStep(size_t index)
{
    const Step& step = steps[index];
    std::vector<uint8_t> got;
    switch (step.kind) {
    case Kind::Expect:
        if (!receiveOne(&got, stepTimeoutMs, true))
            return false;
        // A mismatch is recorded, yet the step returns true as after a match; only a failed
        // receive returns false. Steps are numbered from 1 in the message.
        if (got != step.bytes)
            fail("step " + std::to_string(index + 1) + ": expected " + toHex(step.bytes) + ", got " + toHex(got));
        return true;
    case Kind::Receive:
        return receiveOne(&got, stepTimeoutMs, true);
    case Kind::Send:
        sendTo(ownFd, step.bytes);
        return true;
    case Kind::SendOther:
        sendTo(otherFd, step.bytes);
        return true;
    case Kind::Pause:
        pauseMs(step.ms);
        return true;
    case Kind::ServeMbap:
        while (!stopping()) {
            // Silence is normal while serving, so time-outs go unreported. A datagram under 7
            // bytes has no complete MBAP header to answer.
            if (!receiveOne(&got, stepTimeoutMs, false) || got.size() < 7)
                continue;
            // The length field counts the unit identifier and the PDU: a replyPdu of 4 bytes gives
            // length 5 and a reply of 11 bytes. Bytes 2 and 3, the protocol identifier, keep the
            // vector's zeros.
            const size_t length = step.bytes.size() + 1;
            std::vector<uint8_t> reply(6 + length);
            reply[0] = got[0];
            reply[1] = got[1];
            reply[4] = static_cast<uint8_t>(length >> 8);
            reply[5] = static_cast<uint8_t>(length & 0xFF);
            reply[6] = got[6];
            for (size_t i = 0; i < step.bytes.size(); ++i)
                reply[7 + i] = step.bytes[i];
            sendTo(ownFd, reply);
        }
        return true;
    }
    return true;
}

bool FakeUdpSlave::receiveOne(std::vector<uint8_t>* out, int timeoutMs, bool report)
{
    if (!waitFor(ownFd, POLLIN, timeoutMs)) {
        if (report && !stopping())
            fail("timed out waiting for a datagram");
        return false;
    }
    uint8_t buffer[65536];
    // recvfrom() overwrites size with the address's real length, which sendTo() needs because IPv4
    // and IPv6 addresses differ in size.
    socklen_t size = sizeof master;
    const ssize_t n = recvfrom(ownFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&master), &size);
    masterSize = size;
    if (n < 0)
        return false;
    out->assign(buffer, buffer + n);
    std::lock_guard<std::mutex> guard(logLock);
    log.push_back(*out);
    return true;
}

void FakeUdpSlave::sendTo(int fd, const std::vector<uint8_t>& bytes)
{
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&master), masterSize);
}
