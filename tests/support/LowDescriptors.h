// SPDX-License-Identifier: MIT
#pragma once

#include <sys/resource.h>
#include <vector>

// Takes every free descriptor below 1024, so that the next descriptor the
// process opens lies above 1023, where select() could no longer wait on it.
// Raises the soft descriptor limit to 1200 first where the hard limit allows.
// Gives the descriptors back at release() or destruction, and restores the
// limit at destruction.
class LowDescriptors {
public:
    LowDescriptors();
    ~LowDescriptors();
    LowDescriptors(const LowDescriptors&) = delete;
    LowDescriptors& operator=(const LowDescriptors&) = delete;

    // Whether the limit let them be taken; a test skips when not.
    bool available() const { return available_; }
    // The descriptor the next open gets: above 1023 while they are taken.
    int nextFree() const;
    void release();

private:
    rlimit saved_{};
    bool available_ = false;
    std::vector<int> fillers_;
};
