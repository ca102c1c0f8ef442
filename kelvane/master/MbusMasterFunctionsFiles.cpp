// SPDX-License-Identifier: MIT
// File records and FIFO queues: FC20, FC21 and FC24.
#include <kelvane/master/MbusFunctionCode.h>
#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/master/PduFields.h>

#include <cstring>

namespace {

// Reads and writes file records and drains FIFO queues by building each request in pduBuffer,
// exchanging it through transactPdu and checking the reply, which lands in that same buffer. Both
// file calls share putFileSubRequest for argument checks and for the sub-request header that
// follows the byte count. The reads zero the caller's array first and fill it only once the
// reply's length fields agree with the bytes delivered. The write keeps its own copy of the
// request, because success is judged by comparing the echo with it.
constexpr uint8_t FileReferenceType = 6;
// Reference type, file number, record number, record length.
constexpr int FileSubRequestLen = 7;
constexpr int MaxFileNumber = 65535;
constexpr int RecordsPerFile = 10000;
// A read's byte count goes up to 0xF5; a write's request data length up to 0xFB.
constexpr int MaxReadFileWords = (0xF5 - 2) / 2;
// Works out at (251 - 7) / 2 = 122 registers, one more than the 121 a read may ask for.
constexpr int MaxWriteFileWords = (0xFB - FileSubRequestLen) / 2;
constexpr int FifoHeaderLen = 4;
constexpr int MaxFifoValues = 31;

} // namespace

// Checks the arguments and writes the seven sub-request bytes at `at`; on false nothing has been
// written. The caller passes maxCount because reads and writes have different limits.
bool MbusMasterFunctions::putFileSubRequest(
    uint8_t* at, int slave, int fileNumber, int recordNumber, int count, int maxCount) const
{
    if (!isValidSlave(slave) || fileNumber < 1 || fileNumber > MaxFileNumber)
        return false;
    // The count is bounded before it is subtracted, so the subtraction cannot overflow. The whole
    // range must fit in the file: with count 10 the highest starting record is 9990.
    if (count < 1 || count > maxCount || recordNumber < 0 || recordNumber > RecordsPerFile - count)
        return false;
    at[0] = FileReferenceType;
    pdu::putWord(at + 1, static_cast<uint32_t>(fileNumber));
    pdu::putWord(at + 3, static_cast<uint32_t>(recordNumber));
    pdu::putWord(at + 5, static_cast<uint32_t>(count));
    return true;
}

MbusResult MbusMasterFunctions::readFileRecord(int slave, int fileNumber, int recordNumber, int16_t* values, int count)
{
    if (values == nullptr)
        return IllegalArgument;
    pdu::clearValues(values, count);
    if (!putFileSubRequest(pduBuffer + 1, slave, fileNumber, recordNumber, count, MaxReadFileWords))
        return IllegalArgument;
    pduBuffer[0] = FileSubRequestLen;

    // Response data length, file response length, reference type, the records.
    const int replyLen = 3 + 2 * count;
    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcReadFileRecord, 1 + FileSubRequestLen, replyLen, &delivered);
    if (result != Success)
        return result;
    // The two length bytes nest, each leaving out itself and what precedes it. For count 2 the
    // reply is 7 bytes, the first byte is 6 and the second is 5.
    if (delivered != replyLen || pduBuffer[0] != replyLen - 1 || pduBuffer[1] != replyLen - 2)
        return InvalidReply;
    if (pduBuffer[2] != FileReferenceType)
        return InvalidReply;
    for (int i = 0; i < count; ++i)
        values[i] = pdu::registerOf(pdu::wordAt(pduBuffer + 3 + 2 * i));
    return Success;
}

MbusResult MbusMasterFunctions::writeFileRecord(
    int slave, int fileNumber, int recordNumber, const int16_t* values, int count)
{
    if (values == nullptr)
        return IllegalArgument;
    uint8_t request[PduDataSize];
    if (!putFileSubRequest(request + 1, slave, fileNumber, recordNumber, count, MaxWriteFileWords))
        return IllegalArgument;
    // For count 3 this is 1 + 7 + 6 = 14 bytes, and the byte count sent is 13 because it does not
    // count itself.
    const int requestLen = 1 + FileSubRequestLen + 2 * count;
    request[0] = static_cast<uint8_t>(requestLen - 1);
    for (int i = 0; i < count; ++i)
        pdu::putWord(request + 1 + FileSubRequestLen + 2 * i, pdu::bitsOf(values[i]));
    // The request stays in its own buffer: the reply overwrites pduBuffer and must echo it.
    std::memcpy(pduBuffer, request, static_cast<size_t>(requestLen));

    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcWriteFileRecord, requestLen, requestLen, &delivered);
    if (result != Success)
        return result;
    // The length is compared first, so memcmp never looks at stale bytes after a short reply.
    const bool echoed =
        delivered == requestLen && std::memcmp(pduBuffer, request, static_cast<size_t>(requestLen)) == 0;
    return echoResult(slave, echoed);
}

MbusResult MbusMasterFunctions::readFifoQueue(int slave, int fifoAddress, int16_t* values, int maxCount, int* count)
{
    if (count == nullptr || maxCount < 0 || (values == nullptr && maxCount > 0))
        return IllegalArgument;
    *count = 0;
    pdu::clearValues(values, maxCount);
    int address = 0;
    if (!isValidSlave(slave) || !toPduAddress(slave, fifoAddress, &address))
        return IllegalArgument;

    pdu::putWord(pduBuffer, static_cast<uint32_t>(address));
    int delivered = 0;
    // The whole frame is taken, so that both counts can be checked against it.
    const MbusResult result = transactPdu(slave, MbusFcReadFifoQueue, 2, PduDataSize, &delivered);
    if (result != Success)
        return result;
    // The byte count leaves out its own two bytes. A queue of 3 values arrives as 10 bytes with a
    // byte count of 8.
    if (delivered < FifoHeaderLen || pdu::wordAt(pduBuffer) != delivered - 2)
        return InvalidReply;
    const int fifoCount = pdu::wordAt(pduBuffer + 2);
    if (fifoCount > MaxFifoValues || FifoHeaderLen + 2 * fifoCount != delivered)
        return InvalidReply;
    // A queue longer than the caller's array is cut to maxCount and still succeeds; *count gives
    // the values stored, not the queue's length.
    const int n = fifoCount < maxCount ? fifoCount : maxCount;
    for (int i = 0; i < n; ++i)
        values[i] = pdu::registerOf(pdu::wordAt(pduBuffer + FifoHeaderLen + 2 * i));
    *count = n;
    return Success;
}
