// SPDX-License-Identifier: MIT
/* A C program as a user writes it: X11 included first, then the flat
 * interface. Connects to a port where nothing listens and expects the
 * connection error (68).
 *
 *   consumer_c HOST PORT */

#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>

#include <kelvane/flat/MbusMasterFlat.h>

int main(int argc, char** argv)
{
    MbusMasterHandle master;
    int result;
    if (argc < 3)
        return 2;
    master = mbusMasterCreateTcp();
    if (master == NULL)
        return 1;
    mbusMasterSetIpPort(master, (uint16_t)atoi(argv[2]));
    result = mbusMasterOpenHost(master, argv[1]);
    printf("library %s; open: %s\n", mbusMasterLibraryVersion(), mbusMasterResultText(result));
    mbusMasterDestroy(master);
    return result == 68 && Success == 0 ? 0 : 1;
}
