// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "support/SocatProcess.h"

// Two pseudo-terminals joined back to back by socat, a null-modem cable in
// software: bytes written to one path come out of the other. Started by the
// constructor (`socat -d -d pty,raw,echo=0 pty,raw,echo=0`, the two paths read
// from its log); stopped by pid in the destructor.
class SocatLink {
public:
    SocatLink();
    ~SocatLink() = default;

    // False when socat could not be started or did not report both ptys in time.
    bool ok() const { return !first.empty() && !second.empty(); }
    const std::string& firstPath() const { return first; }
    const std::string& secondPath() const { return second; }

private:
    SocatProcess socat;
    std::string first;
    std::string second;
};
