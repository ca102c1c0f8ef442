// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// Takes every free descriptor below 1100 (raising the soft limit to 1200 where
// the hard limit allows), so that the next one the code under test opens lies
// above 1023, out of reach of select(). Given back on release() or destruction.
class LowDescriptorsTaken {
public:
    static constexpr int Taken = 1100;

    LowDescriptorsTaken()
    {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_cur < Limit && limit.rlim_max >= Limit) {
            limit.rlim_cur = Limit;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limit.rlim_cur < Limit)
            return;
        for (int fd = 0; fd >= 0 && fd < Taken;) {
            fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                fds_.push_back(fd);
        }
        available_ = true;
    }
    ~LowDescriptorsTaken() { release(); }
    LowDescriptorsTaken(const LowDescriptorsTaken&) = delete;
    LowDescriptorsTaken& operator=(const LowDescriptorsTaken&) = delete;

    // False when the descriptor limit cannot reach 1200: skip the test.
    bool available() const { return available_; }
    // Gives the descriptors back.
    void release()
    {
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
    }

private:
    static constexpr rlim_t Limit = 1200;

    std::vector<int> fds_;
    bool available_ = false;
};

// The descriptor lies where select() cannot reach it.
inline void expectAboveSelectRange(int fd)
{
    EXPECT_GT(fd, 1023) << "the descriptor did not land above the select() range";
}
