// SPDX-License-Identifier: MIT
#include <kelvane/serial/SerialFraming.h>

MbusResult SerialFraming::beforeSend(SerialLine&)
{
    return Success;
}
