// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// What the tool shows of the pymodbus slave's datastore (tests/support/pymodbus_slave.py)
// and how it writes there: shared by the tests over IP and over serial lines.

struct ReadCase {
    std::vector<std::string> options; // for one poll, before the host or device
    std::string lines;                // the value lines
};

struct WriteCase {
    std::vector<std::string> options; // before the host or device
    std::vector<std::string> values;
    std::string confirmation;
    std::vector<std::string> readOptions; // reads the values back
    std::string lines;
};

extern const std::vector<ReadCase> peerReadCases;
extern const std::vector<WriteCase> peerWriteCases;
