// SPDX-License-Identifier: MIT
#include "support/SocatPymodbusSlave.h"

// Runs the slave script on the first path of the socat link and leaves the second to the master. A
// failed step returns early with ready still false.
SocatPymodbusSlave::SocatPymodbusSlave(const std::string& framing, int baud, int dataBits, char parity, int unit)
{
    if (!link.ok())
        return;
    const std::string script = std::string(KELVANE_SOURCE_DIR) + "/tests/support/pymodbus_slave.py";
    if (!slave.start({KELVANE_PYTHON, script, framing, link.firstPath(), "--baud", std::to_string(baud), "--bytesize",
                         std::to_string(dataBits), "--parity", std::string(1, parity), "--unit", std::to_string(unit)},
            SocatProcess::Capture::StandardOutput))
        return;
    std::string line;
    // Skips other output until a line is exactly READY; each line gets its own 15 s.
    while (slave.readLine(&line, 15000)) {
        if (line == "READY") {
            ready = true;
            return;
        }
    }
}
