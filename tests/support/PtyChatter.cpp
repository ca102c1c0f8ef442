// SPDX-License-Identifier: MIT
#include "support/PtyChatter.h"

#include <unistd.h>

PtyChatter::PtyChatter(const PtyPair& pair, int interval, uint8_t value)
    : line(pair)
    , intervalUs(interval)
    , byte(value)
    , worker([this] {
        while (!stopping) {
            // The line end is non-blocking: a full queue drops the byte.
            if (write(line.lineFd(), &byte, 1) < 0) { }
            usleep(static_cast<useconds_t>(intervalUs));
        }
    })
{
}

PtyChatter::~PtyChatter()
{
    stopping = true;
    worker.join();
}
