// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// Common machinery of the scripted fake slaves (FakeTcpSlave, FakeUdpSlave):
// a helper thread that runs the script steps in order, a failure log, and a
// way to wait for the end of the script. A step that waits for the master
// gives up after stepTimeoutMs (default 5000), records a failure and ends the
// script. Not for use on its own.
class FakeSlaveBase {
public:
    FakeSlaveBase(const FakeSlaveBase&) = delete;
    FakeSlaveBase& operator=(const FakeSlaveBase&) = delete;

    // Starts running the script in the helper thread. Call once, after the script is written.
    void start();
    // True when the script has run to its last step within timeoutMs (failed or not).
    bool waitDone(int timeoutMs = 5000);
    // True once the first count steps have run, waiting up to timeoutMs for
    // them; false at once when the script ended (or failed) before that. For
    // tests that must let the slave reach a point of its script first.
    bool waitForSteps(size_t count, int timeoutMs = 5000);
    // Steps run so far.
    size_t stepsDone() const;
    // Every mismatch and time-out so far, one per line; "" when all went as scripted.
    std::string failures() const;
    // How long one step waits for the master before it fails; set before start().
    void setStepTimeout(int ms) { stepTimeoutMs = ms; }

protected:
    FakeSlaveBase() = default;
    virtual ~FakeSlaveBase();

    // A socket of type bound to the loopback address of family (AF_INET:
    // 127.0.0.1, AF_INET6: ::1), on port wanted or else a free one; *port gets
    // the port where not null.
    static int bindLoopback(int family, int type, uint16_t* port, uint16_t wanted = 0);

    virtual size_t stepCount() const = 0;
    // Runs one step; false ends the script.
    virtual bool runStep(size_t index) = 0;

    // Stops the helper thread and waits for it; every derived destructor calls it first.
    void stop();
    bool stopping() const { return stopFlag.load(); }
    void fail(const std::string& message);
    // Waits until fd shows one of events, in short slices so that stop() is
    // noticed; false on time-out or stop.
    bool waitFor(int fd, short events, int timeoutMs) const;
    // Sleeps ms, or less when stop() comes.
    void pauseMs(int ms) const;

    int stepTimeoutMs = 5000;

private:
    void run();

    std::thread worker;
    std::atomic<bool> stopFlag{false};
    mutable std::mutex lock;
    std::condition_variable doneSignal;
    bool done = false;
    size_t finishedSteps = 0;
    std::string failureLog;
};
