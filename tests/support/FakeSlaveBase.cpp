// SPDX-License-Identifier: MIT
#include "FakeSlaveBase.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

namespace {

// Runs a test script on a helper thread and lets the test thread follow its progress. start()
// launches run(), which passes the step indexes in order to the derived class's runStep() and
// publishes the step count and the end of the script under one mutex for the wait calls. Stopping
// is cooperative: stop() raises an atomic flag and joins, so a step that blocks has to do it
// through waitFor() or pauseMs(), which look at the flag about every SliceMs.
constexpr int SliceMs = 10;

} // namespace

FakeSlaveBase::~FakeSlaveBase()
{
    // Does nothing if the derived destructor has already joined the thread. By now the derived
    // part is gone, so a step still running would use destroyed members.
    stop();
}

int FakeSlaveBase::bindLoopback(int family, int type, uint16_t* port, uint16_t wanted)
{
    const int fd = socket(family, type | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a fixed port be bound again while old connections on it are in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(wanted);
        size = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(wanted);
        size = sizeof *v4;
    }
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    if (port != nullptr) {
        // The port sits in the same place in both address forms.
        *port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    return fd;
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
        const bool goOn = runStep(i);
        // Taken only after the step returns, since fail() locks the same mutex from inside a step.
        std::lock_guard<std::mutex> guard(lock);
        if (goOn)
            ++finishedSteps;
        doneSignal.notify_all();
        if (!goOn)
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

bool FakeSlaveBase::waitForSteps(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    doneSignal.wait_for(
        guard, std::chrono::milliseconds(timeoutMs), [this, count] { return done || finishedSteps >= count; });
    // Tests the count, not done: a script that fails in its second step leaves finishedSteps at 1,
    // so waiting for 2 gives false.
    return finishedSteps >= count;
}

size_t FakeSlaveBase::stepsDone() const
{
    std::lock_guard<std::mutex> guard(lock);
    return finishedSteps;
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
        // poll() also reports hang-up and errors unasked, so true may mean that the next recv()
        // returns 0 or fails. An interrupted poll() counts as an empty slice.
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
