// SPDX-License-Identifier: MIT
#include "support/LowDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens /dev/null until the descriptor numbers below 1024 are used up, raising the soft limit
// first if it is under 1200. The destructor closes these fillers and puts the saved limit back.
constexpr rlim_t WantedLimit = 1200;
constexpr int FirstHighDescriptor = 1024;

} // namespace

LowDescriptors::LowDescriptors()
{
    getrlimit(RLIMIT_NOFILE, &saved_);
    if (saved_.rlim_cur < WantedLimit) {
        if (saved_.rlim_max < WantedLimit)
            return;
        rlimit raised = saved_;
        raised.rlim_cur = WantedLimit;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
            return;
    }
    available_ = true;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        // The first high number is closed again, so it stays free for the code under test.
        if (fd >= FirstHighDescriptor) {
            ::close(fd);
            break;
        }
        fillers_.push_back(fd);
    }
}

LowDescriptors::~LowDescriptors()
{
    release();
    setrlimit(RLIMIT_NOFILE, &saved_);
}

int LowDescriptors::nextFree() const
{
    // open() returns the lowest free number, so opening and closing at once reveals it; -1 means
    // the open failed.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd;
}

void LowDescriptors::release()
{
    for (int fd : fillers_)
        ::close(fd);
    fillers_.clear();
}
