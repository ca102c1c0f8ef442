// SPDX-License-Identifier: MIT
#pragma once

#include <signal.h>
#include <sys/time.h>

// Sends SIGALRM to this process every intervalUs while it lives. The handler
// does nothing and is installed without SA_RESTART, so blocking calls see
// EINTR; the previous handler and timer state come back on destruction.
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
