// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "support/SocatLink.h"
#include "support/SocatProcess.h"

// A real peer slave on a serial line: pymodbus_slave.py serving `rtu` or
// `ascii` on one end of a SocatLink; the code under test opens masterPath().
// The register, coil and input tables are those documented in
// pymodbus_slave.py. Started by the constructor (waits for its READY line),
// stopped by pid in the destructor.
//
// Use 8 data bits and parity 'N' on both ends: pseudo-terminals carry neither
// parity nor 7-bit characters, pyserial's attempt to set them fails on a pty,
// and the slave then prints READY but never answers.
class SocatPymodbusSlave {
public:
    // framing: "rtu" or "ascii"; parity: 'N', 'E' or 'O'.
    SocatPymodbusSlave(const std::string& framing, int baud, int dataBits, char parity, int unit = 1);
    ~SocatPymodbusSlave() = default;

    // False when socat, python3 or pymodbus are missing or the slave did not
    // come up in time; the test should then skip.
    bool ok() const { return ready; }
    const char* masterPath() const { return link.secondPath().c_str(); }

private:
    SocatLink link;
    SocatProcess slave;
    bool ready = false;
};
