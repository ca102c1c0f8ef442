// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "FakeSlaveBase.h"

// A scripted MODBUS-over-TCP slave on 127.0.0.1 (or ::1) for tests that need exact bytes
// and misbehaviour on cue. It listens on a free port from construction on; the
// script is written with the builder calls below, then start() runs it in a
// helper thread, one step after the other:
//
//     FakeTcpSlave slave;
//     slave.expect("00 01 00 00 00 06 11 03 00 6B 00 0A")
//          .send("00 01 00 00 00 05 11 03 02 00 2A");
//     slave.start();
//     ... open a master on slave.port() and run the transaction ...
//     EXPECT_TRUE(slave.waitDone());
//     EXPECT_EQ(slave.failures(), "");
//
// Every step that talks to the master first accepts a connection if none is
// open. When the script ends the connection stays open and silent, and further
// connections pile up unaccepted in the listen queue, until destruction.
// Frames are hex strings as for hexBytes(). All calls but the builders are
// thread-safe.
class FakeTcpSlave : public FakeSlaveBase {
public:
    // family: AF_INET listens on 127.0.0.1, AF_INET6 on ::1; on port, or a free one.
    explicit FakeTcpSlave(int family = AF_INET, uint16_t port = 0);
    ~FakeTcpSlave() override;

    uint16_t port() const { return listenPort; }

    // Reads exactly these bytes; a difference is recorded as a failure.
    FakeTcpSlave& expect(const std::string& hex);
    // Reads count bytes, whatever they are.
    FakeTcpSlave& receive(size_t count);
    // Sends the bytes in one write.
    FakeTcpSlave& send(const std::string& hex);
    // Sends the bytes one at a time with pauseMs between them.
    FakeTcpSlave& trickle(const std::string& hex, int pauseMs);
    // Does nothing for ms.
    FakeTcpSlave& pause(int ms);
    // Closes the connection in order (FIN); a later step accepts a new one.
    FakeTcpSlave& closeConnection();
    // Aborts the connection (RST).
    FakeTcpSlave& resetConnection();
    // Waits for the master's next connection and accepts it, then closes the
    // previous one; until then the previous connection stays open and silent.
    FakeTcpSlave& acceptNext();
    // Reads and drops bytes until the master closes its sending side.
    FakeTcpSlave& awaitPeerClose();
    // Answers every MBAP request with replyPdu (function code and data, e.g.
    // "03 02 00 2A"), sent behind the request's transaction and unit identifiers,
    // until the master closes or the slave is destroyed. Ends the script's waits:
    // a later step runs only after the master closed.
    FakeTcpSlave& serveMbap(const std::string& replyPdu);

    // Everything the slave has read, all connections in sequence.
    std::vector<uint8_t> received() const;
    // Connections accepted so far.
    int connections() const;

private:
    enum class Kind { Expect, Receive, Send, Trickle, Pause, Close, Reset, AcceptNext, AwaitClose, ServeMbap };
    struct Step {
        Kind kind;
        std::vector<uint8_t> bytes;
        size_t count;
        int ms;
    };

    size_t stepCount() const override { return steps.size(); }
    bool runStep(size_t index) override;
    FakeTcpSlave& add(Kind kind, std::vector<uint8_t> bytes = {}, size_t count = 0, int ms = 0);

    bool ensureConnection();
    void dropConnection(bool reset);
    // Reads exactly count bytes into out; false (with a failure recorded) on time-out or close.
    bool readExactly(size_t count, std::vector<uint8_t>* out, const char* what);
    bool writeAll(const uint8_t* bytes, size_t count);
    bool serveOneMbapRequest(const std::vector<uint8_t>& replyPdu);

    int listenFd = -1;
    int connectionFd = -1;
    uint16_t listenPort = 0;
    std::vector<Step> steps;
    mutable std::mutex logLock;
    std::vector<uint8_t> receivedLog;
    int acceptedCount = 0;
};
