// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <sys/time.h>
#include <vector>

#include "support/HexBytes.h"
#include <kelvane/util/MbusResult.h>

// Milliseconds since construction.
class Stopwatch {
public:
    long elapsedMs() const
    {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
    }
    void restart() { begin = std::chrono::steady_clock::now(); }

private:
    std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
};

// Access to the protected state of a transport, for the checks a caller cannot make.
template <typename Master> class Inspectable : public Master {
public:
    using Master::transactionId;
    int fd() const { return this->socketFd; }
};

template <typename Master> class InspectableTcp : public Inspectable<Master> {
public:
    bool reconnectIsPending() const { return this->reconnectPending == 1; }
};

// Sends SIGALRM every intervalUs to this process while it lives; the handler
// does nothing and is installed without SA_RESTART, so blocking calls see EINTR.
class AlarmStorm {
public:
    explicit AlarmStorm(long intervalUs)
    {
        struct sigaction action { };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous);
        itimerval timer{};
        timer.it_interval.tv_usec = intervalUs;
        timer.it_value.tv_usec = intervalUs;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~AlarmStorm()
    {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous, nullptr);
    }
    AlarmStorm(const AlarmStorm&) = delete;
    AlarmStorm& operator=(const AlarmStorm&) = delete;

private:
    struct sigaction previous { };
};

// The data part of a reply, as delivered by transact, in hex.
inline std::string deliveredHex(const uint8_t* data, int count)
{
    return count > 0 ? toHex(data, static_cast<size_t>(count)) : std::string();
}
