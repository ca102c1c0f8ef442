// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/serial/MbusSerialClientBase.h>

// SIGINT and SIGTERM while a serial line is open: the line is given back as it
// was found (RTS down, settings and RS-485 mode restored), then the signal
// ends the tool as it would have without the handler. The master must outlive
// the process's use of it.
void installSignalCleanup(const MbusSerialClientBase& master);
