// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "FakeSlaveBase.h"

// A scripted MODBUS-over-UDP slave on 127.0.0.1 (or ::1), the datagram counterpart of
// FakeTcpSlave: it binds a free port at construction, the script is written
// with the builders, and start() runs it in a helper thread:
//
//     FakeUdpSlave slave;
//     slave.expect("00 01 00 00 00 06 01 03 00 00 00 01")
//          .send("00 01 00 00 00 05 01 03 02 00 2A");
//     slave.start();
//
// Replies go to the sender of the latest datagram received. When the script
// ends the slave falls silent. Frames are hex strings as for hexBytes().
class FakeUdpSlave : public FakeSlaveBase {
public:
    // family: AF_INET binds 127.0.0.1, AF_INET6 ::1.
    explicit FakeUdpSlave(int family = AF_INET);
    ~FakeUdpSlave() override;

    uint16_t port() const { return ownPort; }

    // Receives one datagram, which must hold exactly these bytes.
    FakeUdpSlave& expect(const std::string& hex);
    // Receives one datagram, whatever it holds.
    FakeUdpSlave& receive();
    // Sends one datagram to the master.
    FakeUdpSlave& send(const std::string& hex);
    // Sends one datagram to the master from another port of this host.
    FakeUdpSlave& sendFromOtherPort(const std::string& hex);
    // Does nothing for ms.
    FakeUdpSlave& pause(int ms);
    // Answers every MBAP request with replyPdu (function code and data), sent
    // behind the request's transaction and unit identifiers, until destruction.
    FakeUdpSlave& serveMbap(const std::string& replyPdu);

    // Every datagram received so far, in order.
    std::vector<std::vector<uint8_t>> datagrams() const;

private:
    enum class Kind { Expect, Receive, Send, SendOther, Pause, ServeMbap };
    struct Step {
        Kind kind;
        std::vector<uint8_t> bytes;
        int ms;
    };

    size_t stepCount() const override { return steps.size(); }
    bool runStep(size_t index) override;
    FakeUdpSlave& add(Kind kind, std::vector<uint8_t> bytes = {}, int ms = 0);
    // One datagram into out; false on time-out (failure recorded when report is set).
    bool receiveOne(std::vector<uint8_t>* out, int timeoutMs, bool report);
    void sendTo(int fd, const std::vector<uint8_t>& bytes);

    int ownFd = -1;
    int otherFd = -1;
    uint16_t ownPort = 0;
    sockaddr_storage master{};
    socklen_t masterSize = 0;
    std::vector<Step> steps;
    mutable std::mutex logLock;
    std::vector<std::vector<uint8_t>> log;
};
