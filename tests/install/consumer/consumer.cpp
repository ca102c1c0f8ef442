// SPDX-License-Identifier: MIT
// A C++ program as a user writes it: X11 included first (it defines Success as
// a macro), its own util/Deadline.h, then the kelvane headers. Connects to a
// port where nothing listens and expects the connection error.
//
//   consumer HOST PORT

#include <X11/Xlib.h>

#include "util/Deadline.h"

#include <cstdio>
#include <cstdlib>

#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>
#include <kelvane/util/Deadline.h>
#include <kelvane/util/MbusResult.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const AppDeadline own = {250};
    // kelvane's Deadline, not the program's: the shared library does not export
    // its members, but the header's inline ones serve.
    const Deadline deadline;

    MbusRtuMasterProtocol serial;
    MbusTcpMasterProtocol master;
    master.setReplyTimeout(4 * own.milliseconds);
    master.setIpPort(static_cast<uint16_t>(std::atoi(argv[2])));
    const MbusResult result = master.openHost(argv[1]);
    std::printf("library %s; open: %s\n", libraryVersion(), resultText(result));
    const bool successIsZero = Success == 0 && resultText(Success)[0] != '\0';
    return successIsZero && deadline.seconds() == 0 && result == ConnectError && !serial.isOpen() ? 0 : 1;
}
