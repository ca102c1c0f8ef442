// SPDX-License-Identifier: MIT
#include "FakeSlaveBase.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pthread.h>

namespace {

constexpr int SliceMs = 10;

} // namespace

FakeSlaveBase::~FakeSlaveBase()
{
    stop();
}

void FakeSlaveBase::start()
{
    worker = std::thread([this] { run(); });
}

void FakeSlaveBase::stop()
{
    stopFlag = true;
    if (worker.joinable())
        worker.join();
}

void FakeSlaveBase::run()
{
    // Signals a test raises are meant for the code under test in the main thread.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (size_t i = 0; i < stepCount() && !stopping(); ++i) {
        if (!runStep(i))
            break;
    }
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    doneSignal.notify_all();
}

bool FakeSlaveBase::waitDone(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return doneSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return done; });
}

std::string FakeSlaveBase::failures() const
{
    std::lock_guard<std::mutex> guard(lock);
    return failureLog;
}

void FakeSlaveBase::fail(const std::string& message)
{
    std::lock_guard<std::mutex> guard(lock);
    failureLog += message + "\n";
}

bool FakeSlaveBase::waitFor(int fd, short events, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping()) {
        pollfd entry{fd, events, 0};
        if (poll(&entry, 1, SliceMs) > 0)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
    return false;
}

void FakeSlaveBase::pauseMs(int ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = end - std::chrono::steady_clock::now();
        if (stopping() || left <= std::chrono::steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(SliceMs)));
    }
}
