// SPDX-License-Identifier: MIT
#include "support/PtyFakeSlave.h"

#include <memory>
#include <unistd.h>

// Plays a serial device on a worker thread that loops over receive, record, handler and send until
// the destructor sets stopping and joins it. The test thread reads the recorded requests under the
// mutex. The pair is held by reference and must outlive this object.
PtyFakeSlave::PtyFakeSlave(const PtyPair& pair, Handler replyHandler, int quiet)
    : line(pair)
    , handler(std::move(replyHandler))
    , quietMs(quiet)
    , worker([this] { run(); })
{
}

PtyFakeSlave::~PtyFakeSlave()
{
    stopping = true;
    worker.join();
}

void PtyFakeSlave::run()
{
    while (!stopping) {
        // Short polls, so that destruction is noticed soon.
        std::vector<uint8_t> request = line.receive(1 << 16, 20, quietMs);
        if (request.empty())
            continue;
        {
            // Recorded before the handler runs, so waitForRequests can return before the reply is
            // sent. The lock is released first, so a slow handler does not hold up requests().
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(request);
        }
        const std::vector<uint8_t> reply = handler(request);
        if (!reply.empty() && !stopping)
            line.send(reply);
    }
}

std::vector<std::vector<uint8_t>> PtyFakeSlave::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

size_t PtyFakeSlave::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
}

bool PtyFakeSlave::waitForRequests(size_t count, int timeoutMs) const
{
    // Counts sleeps, not clock time: with timeoutMs 12 it checks at 0, 5, 10 and 15, then gives
    // up.
    for (int waited = 0; requestCount() < count; waited += 5) {
        if (waited >= timeoutMs)
            return false;
        usleep(5000);
    }
    return true;
}

PtyFakeSlave::Handler PtyFakeSlave::always(std::vector<uint8_t> reply)
{
    return [reply](const std::vector<uint8_t>&) { return reply; };
}

PtyFakeSlave::Handler PtyFakeSlave::sequence(std::vector<std::vector<uint8_t>> replies)
{
    // Shared, so that copies of the handler continue from the same position.
    auto next = std::make_shared<size_t>(0);
    return [replies, next](const std::vector<uint8_t>&) {
        return *next < replies.size() ? replies[(*next)++] : std::vector<uint8_t>{};
    };
}

PtyFakeSlave::Handler PtyFakeSlave::silent()
{
    return [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; };
}
