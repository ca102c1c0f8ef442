// SPDX-License-Identifier: MIT
#include <kelvane/serial/SerialLine.h>

// Builds the optional line operations from drain() and readExact(), so a simple line need not
// supply them. takeWaiting() goes through readSome() and turns its time-out into success with no
// bytes.
SerialStatus SerialLine::drainWithin(int)
{
    return drain();
}

SerialStatus SerialLine::readSome(uint8_t* buffer, size_t maxLength, int timeoutMs, size_t* received)
{
    *received = 0;
    if (maxLength == 0)
        return SerialOk;
    // Asking for more would wait until the full count had arrived.
    const SerialStatus status = readExact(buffer, 1, timeoutMs);
    if (status == SerialOk)
        *received = 1;
    return status;
}

SerialStatus SerialLine::takeWaiting(uint8_t* buffer, size_t maxLength, size_t* received)
{
    const SerialStatus status = readSome(buffer, maxLength, 0, received);
    return status == SerialTimeout ? SerialOk : status;
}

SerialStatus SerialLine::enableKernelRs485(int)
{
    return SerialBadParameter;
}
