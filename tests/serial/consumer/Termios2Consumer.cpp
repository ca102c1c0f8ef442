// SPDX-License-Identifier: MIT
// An application that sets its own rates with termios2 (<asm/termbits.h>),
// which clashes with <termios.h>: the serial master's header must not bring
// that in. Building this file is the test; running it checks the two work
// side by side on a pseudo-terminal.

#include <asm/termbits.h>

#include <kelvane/serial/MbusRtuMasterProtocol.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main()
{
    const int controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0)
        return 2;
    const char* path = ptsname(controller);
    MbusRtuMasterProtocol master;
    if (path == nullptr || master.openPort(path, 19200, 8, 1, 0) != Success)
        return 1;
    const int device = open(path, O_RDWR | O_NOCTTY);
    struct termios2 settings { };
    const bool read = device >= 0 && ioctl(device, TCGETS2, &settings) == 0;
    master.closeLink();
    return read && (settings.c_cflag & CBAUD) == B19200 ? 0 : 1;
}
