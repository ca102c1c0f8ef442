// SPDX-License-Identifier: MIT
#include <kelvane/master/ReplyLength.h>

#include <kelvane/master/MbusFunctionCode.h>
#include <kelvane/master/PduFields.h>

namespace {

// MEI type, read code, conformity level, more follows, next object id, number of objects.
constexpr int DeviceIdHeaderLen = 6;

} // namespace

int ReplyLength::deviceIdLength(const uint8_t* data, int available)
{
    if (available < DeviceIdHeaderLen)
        return DeviceIdHeaderLen;
    if (data[0] != MbusMeiReadDeviceIdentification)
        return available;
    int pos = DeviceIdHeaderLen;
    for (int i = 0; i < data[5]; ++i) {
        // Each object's header must be there before its length can be read.
        if (pos + 2 > available)
            return pos + 2;
        pos += 2 + data[pos + 1];
    }
    return pos;
}

int ReplyLength::dataLength(int functionCode, const uint8_t* data, int available, int maxLen)
{
    int length = available;
    switch (functionCode) {
    case MbusFcGetCommEventLog:
    case MbusFcReportSlaveId:
        // Byte count, then that many bytes.
        length = available < 1 ? 1 : 1 + data[0];
        break;
    case MbusFcReadFifoQueue:
        // Two-byte byte count, then that many bytes.
        length = available < 2 ? 2 : 2 + pdu::wordAt(data);
        break;
    case MbusFcEncapsulatedInterface:
        length = deviceIdLength(data, available);
        break;
    default:
        break;
    }
    if (length > maxLen)
        length = maxLen;
    return length < available ? available : length;
}
