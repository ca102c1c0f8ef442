#include <kelvane/serial/SerialFraming.h>

MbusResult SerialFraming::beforeSend(SerialLine&)
{
    return Success;
}
