// SPDX-License-Identifier: MIT
// Serial-line counters and identification: FC11, FC12, FC17 and FC43/14.
#include <kelvane/master/MbusFunctionCode.h>
#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/master/PduFields.h>

#include <cstring>

namespace {

constexpr int EventCounterReplyLen = 4;
// Byte count, status, event count, message count.
constexpr int EventLogHeaderLen = 7;
constexpr int MaxEventBytes = 64;
// Slave id and run indicator, at least.
constexpr int MinSlaveIdBytes = 2;
constexpr int DeviceIdRequestLen = 3;
// MEI type, read code, conformity level, more follows, next object id, number of objects.
constexpr int DeviceIdHeaderLen = 6;
constexpr int MaxObjectId = 255;
// Each request of a stream asks for a higher object id than the one before.
constexpr int MaxDeviceIdRequests = MaxObjectId + 1;
constexpr uint8_t MoreFollows = 0xFF;

bool isStatusWord(uint16_t word)
{
    return word == 0x0000 || word == 0xFFFF;
}

bool isConformityLevel(uint8_t level)
{
    // 1 basic, 2 regular, 3 extended; bit 0x80 adds individual access.
    const int access = level & 0x7F;
    return access >= 1 && access <= 3;
}

// Stores up to `capacity` of `available` bytes and returns how many it stored.
int storeBytes(uint8_t* out, int capacity, const uint8_t* from, int available)
{
    const int n = available < capacity ? available : capacity;
    if (n > 0)
        std::memcpy(out, from, static_cast<size_t>(n));
    return n;
}

} // namespace

MbusResult MbusMasterFunctions::getCommEventCounter(int slave, int* status, int* eventCount)
{
    if (status == nullptr || eventCount == nullptr)
        return IllegalArgument;
    *status = 0;
    *eventCount = 0;
    if (!isValidSlave(slave))
        return IllegalArgument;
    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcGetCommEventCounter, 0, EventCounterReplyLen, &delivered);
    if (result != Success)
        return result;
    if (delivered != EventCounterReplyLen || !isStatusWord(pdu::wordAt(pduBuffer)))
        return InvalidReply;
    *status = pdu::wordAt(pduBuffer);
    *eventCount = pdu::wordAt(pduBuffer + 2);
    return Success;
}

MbusResult MbusMasterFunctions::getCommEventLog(
    int slave, int* status, int* eventCount, int* messageCount, uint8_t* events, int maxEvents, int* eventLen)
{
    if (status == nullptr || eventCount == nullptr || messageCount == nullptr || eventLen == nullptr)
        return IllegalArgument;
    if (maxEvents < 0 || (events == nullptr && maxEvents > 0))
        return IllegalArgument;
    *status = 0;
    *eventCount = 0;
    *messageCount = 0;
    *eventLen = 0;
    pdu::clearValues(events, maxEvents);
    if (!isValidSlave(slave))
        return IllegalArgument;

    int delivered = 0;
    // The whole frame is taken, so that a byte count can be checked against it.
    const MbusResult result = transactPdu(slave, MbusFcGetCommEventLog, 0, PduDataSize, &delivered);
    if (result != Success)
        return result;
    if (delivered < EventLogHeaderLen || pduBuffer[0] != delivered - 1)
        return InvalidReply;
    const int eventBytes = delivered - EventLogHeaderLen;
    if (eventBytes > MaxEventBytes || !isStatusWord(pdu::wordAt(pduBuffer + 1)))
        return InvalidReply;
    *status = pdu::wordAt(pduBuffer + 1);
    *eventCount = pdu::wordAt(pduBuffer + 3);
    *messageCount = pdu::wordAt(pduBuffer + 5);
    *eventLen = storeBytes(events, maxEvents, pduBuffer + EventLogHeaderLen, eventBytes);
    return Success;
}

MbusResult MbusMasterFunctions::reportSlaveId(int slave, uint8_t* data, int maxLen, int* len)
{
    if (len == nullptr || maxLen < 0 || (data == nullptr && maxLen > 0))
        return IllegalArgument;
    *len = 0;
    pdu::clearValues(data, maxLen);
    if (!isValidSlave(slave))
        return IllegalArgument;

    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcReportSlaveId, 0, PduDataSize, &delivered);
    if (result != Success)
        return result;
    if (delivered < 1 + MinSlaveIdBytes || pduBuffer[0] != delivered - 1)
        return InvalidReply;
    *len = storeBytes(data, maxLen, pduBuffer + 1, delivered - 1);
    return Success;
}

// ---- Read Device Identification ----

struct MbusMasterFunctions::DeviceIdStream {
    MbusDeviceIdObject* objects;
    int maxObjects;
    int stored;
    // Lowest object id still acceptable: ids rise through the whole stream.
    int floor;
    // Of the last reply: more follows, the next object id, and its last object id (-1 for none).
    bool more;
    int next;
    int lastId;
};

bool MbusMasterFunctions::takeDeviceIdObjects(const uint8_t* reply, int length, int count, DeviceIdStream& stream)
{
    int pos = 0;
    stream.lastId = -1;
    for (int i = 0; i < count; ++i) {
        // Every length is checked against the frame before it is used.
        if (pos + 2 > length)
            return false;
        const int id = reply[pos];
        const int valueLength = reply[pos + 1];
        if (pos + 2 + valueLength > length || id < stream.floor)
            return false;
        if (stream.stored < stream.maxObjects) {
            MbusDeviceIdObject& object = stream.objects[stream.stored];
            object.id = id;
            object.length = valueLength;
            std::memcpy(object.value, reply + pos + 2, static_cast<size_t>(valueLength));
            object.value[valueLength] = '\0';
            ++stream.stored;
        }
        stream.floor = id + 1;
        stream.lastId = id;
        pos += 2 + valueLength;
    }
    return pos == length;
}

MbusResult MbusMasterFunctions::readDeviceIdRound(int slave, int readDeviceIdCode, int objectId, DeviceIdStream& stream)
{
    pduBuffer[0] = MbusMeiReadDeviceIdentification;
    pduBuffer[1] = static_cast<uint8_t>(readDeviceIdCode);
    pduBuffer[2] = static_cast<uint8_t>(objectId);
    int delivered = 0;
    const MbusResult result =
        transactPdu(slave, MbusFcEncapsulatedInterface, DeviceIdRequestLen, PduDataSize, &delivered);
    if (result != Success)
        return result;
    if (delivered < DeviceIdHeaderLen || pduBuffer[0] != MbusMeiReadDeviceIdentification)
        return InvalidReply;
    if (pduBuffer[1] != readDeviceIdCode || !isConformityLevel(pduBuffer[2]))
        return InvalidReply;
    if (pduBuffer[3] != 0x00 && pduBuffer[3] != MoreFollows)
        return InvalidReply;
    stream.more = pduBuffer[3] == MoreFollows;
    stream.next = pduBuffer[4];
    const int count = pduBuffer[5];
    if (!takeDeviceIdObjects(pduBuffer + DeviceIdHeaderLen, delivered - DeviceIdHeaderLen, count, stream))
        return InvalidReply;
    if (readDeviceIdCode == MbusDeviceIdIndividual)
        return !stream.more && count == 1 && stream.lastId == objectId ? Success : InvalidReply;
    // A stream must move on, or a slave repeating itself would be asked for ever.
    // A slave restarts at object 0 when the one asked for does not exist, so
    // the id asked for bounds only a reply that brings no objects.
    const int passed = count > 0 ? stream.lastId : objectId;
    if (stream.more && stream.next <= passed)
        return InvalidReply;
    return Success;
}

MbusResult MbusMasterFunctions::readDeviceIdentification(
    int slave, int readDeviceIdCode, int objectId, MbusDeviceIdObject* objects, int maxObjects, int* objectCount)
{
    if (objects == nullptr || objectCount == nullptr || maxObjects < 1)
        return IllegalArgument;
    *objectCount = 0;
    pdu::clearValues(objects, maxObjects);
    if (!isValidSlave(slave) || readDeviceIdCode < MbusDeviceIdBasic || readDeviceIdCode > MbusDeviceIdIndividual)
        return IllegalArgument;
    if (objectId < 0 || objectId > MaxObjectId)
        return IllegalArgument;

    DeviceIdStream stream = {objects, maxObjects, 0, 0, false, 0, -1};
    int request = objectId;
    MbusResult result = InvalidReply;
    for (int round = 0; round < MaxDeviceIdRequests; ++round) {
        result = readDeviceIdRound(slave, readDeviceIdCode, request, stream);
        if (result != Success || !stream.more || stream.stored == maxObjects)
            break;
        request = stream.next;
        // Not reached while the ids rise, which each round checks; a last guard all the same.
        result = InvalidReply;
    }
    if (result != Success) {
        pdu::clearValues(objects, stream.stored);
        return result;
    }
    *objectCount = stream.stored;
    return Success;
}
