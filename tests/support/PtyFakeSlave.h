// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/PtyPair.h"

// A scripted serial device on the line end of a PtyPair, run on a thread of
// its own while the test drives the master under test.
//
// It takes each request as the bytes that arrive until the line has been quiet
// for quietMs, records it, and writes whatever the handler returns (nothing:
// the device stays silent). The handler runs on the slave's thread; it may
// sleep to answer late. The script stops at destruction (the thread is joined).
class PtyFakeSlave {
public:
    using Handler = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)>;

    PtyFakeSlave(const PtyPair& line, Handler handler, int quietMs = 10);
    ~PtyFakeSlave();
    PtyFakeSlave(const PtyFakeSlave&) = delete;
    PtyFakeSlave& operator=(const PtyFakeSlave&) = delete;

    // Every request seen so far, in order.
    std::vector<std::vector<uint8_t>> requests() const;
    size_t requestCount() const;
    // Waits until at least count requests have been seen or timeoutMs have
    // passed; true when they have.
    bool waitForRequests(size_t count, int timeoutMs) const;

    // Handlers for the common cases.
    // Answers every request with the same bytes.
    static Handler always(std::vector<uint8_t> reply);
    // Answers the n-th request with replies[n]; silent once they run out.
    static Handler sequence(std::vector<std::vector<uint8_t>> replies);
    // Never answers.
    static Handler silent();

private:
    void run();

    const PtyPair& line;
    Handler handler;
    int quietMs;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::vector<uint8_t>> seen;
    std::thread worker;
};
