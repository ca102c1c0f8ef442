// SPDX-License-Identifier: MIT
// Further function codes: FC7, FC8 (sub-functions 0 and 1), FC22, FC23 and
// calls of any function code with the caller's own data.
#include <kelvane/master/MbusFunctionCode.h>
#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/master/PduFields.h>

#include <cstring>

namespace {

// Each method here checks its arguments, lays the request out in pduBuffer and runs one
// transaction whose reply normally lands in that same buffer. Whatever must be compared with the
// reply is therefore kept in a local copy first. Success from the transaction is not the end of
// it: where a method hands out reply data, the delivered byte count is looked at too. Calls on one
// object must not overlap, since they would overwrite each other's request. The limits below keep
// requests and replies within the 252 data bytes of a PDU.
constexpr int MaxQueryBytes = 250;
// The reply puts a byte count before the registers: 2 * 125 + 1 = 251 bytes fit, while 126
// registers would need 253.
constexpr int MaxReadWriteReadWords = 125;
// Nine bytes precede the written values: 9 + 2 * 121 = 251 bytes fit, while 122 values would need
// 253.
constexpr int MaxReadWriteWriteWords = 121;
// Replies set the exception bit to report an error, so a request code must stay below it.
constexpr int MaxFunctionCode = MbusFcExceptionBit - 1;
constexpr int MaskWriteLength = 6;

} // namespace

// Sends no request data and expects a single byte back. On failure *status keeps its old value.
MbusResult MbusMasterFunctions::readExceptionStatus(int slave, uint8_t* status)
{
    if (status == nullptr || !isValidSlave(slave))
        return IllegalArgument;
    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcReadExceptionStatus, 0, 1, &delivered);
    if (result != Success)
        return result;
    if (delivered != 1)
        return InvalidReply;
    *status = pduBuffer[0];
    return Success;
}

MbusResult MbusMasterFunctions::returnQueryData(int slave, const uint8_t* queryData, uint8_t* echoData, int len)
{
    if (queryData == nullptr || echoData == nullptr)
        return IllegalArgument;
    const bool valid = isValidSlave(slave) && len >= 1 && len <= MaxQueryBytes;
    // The request is laid out before echoData is cleared: the two may be one
    // buffer. Its own copy is what the echo is compared with, since the reply
    // overwrites pduBuffer and echoData.
    uint8_t request[2 + MaxQueryBytes];
    if (valid) {
        pdu::putWord(request, MbusDiagReturnQueryData);
        std::memcpy(request + 2, queryData, static_cast<size_t>(len));
    }
    pdu::clearValues(echoData, len);
    if (!valid)
        return IllegalArgument;

    // The sub-function word travels with the data both ways, so a len of 10 gives 12 bytes.
    const int replyLen = len + 2;
    std::memcpy(pduBuffer, request, static_cast<size_t>(replyLen));
    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcDiagnostics, replyLen, replyLen, &delivered);
    if (result != Success)
        return result;
    // A broadcast that nobody answers leaves the request in the buffer, which echoes itself.
    const bool unanswered = slave == 0 && delivered == 0;
    // A short reply still hands over the data that arrived: 7 bytes delivered give 5 in echoData,
    // the rest staying zero. With 2 or fewer there is no data to copy.
    if (delivered != replyLen && !unanswered) {
        if (delivered > 2)
            std::memcpy(echoData, pduBuffer + 2, static_cast<size_t>(delivered - 2));
        return InvalidReply;
    }
    std::memcpy(echoData, pduBuffer + 2, static_cast<size_t>(len));
    // On a mismatch echoData keeps the received bytes, so the caller can see where they differ.
    if (std::memcmp(echoData, request + 2, static_cast<size_t>(len)) != 0)
        return InvalidReply;
    return Success;
}

MbusResult MbusMasterFunctions::restartCommunicationsOption(int slave, int clearEventLog)
{
    if (!isValidSlave(slave))
        return IllegalArgument;
    pdu::putWord(pduBuffer, MbusDiagRestartCommunicationsOption);
    // Any nonzero clearEventLog, negative ones included, selects 0xFF.
    pduBuffer[2] = clearEventLog != 0 ? 0xFF : 0x00;
    pduBuffer[3] = 0x00;
    int delivered = 0;
    return transactPdu(slave, MbusFcDiagnostics, 4, 4, &delivered);
}

// The device keeps the bits set in andMask and takes the others from orMask. A register holding
// 0x1234 with andMask 0xFF00 and orMask 0x0056 becomes 0x1256.
MbusResult MbusMasterFunctions::maskWriteRegister(int slave, int ref, int andMask, int orMask)
{
    int address = 0;
    if (!isValidSlave(slave) || !toPduAddress(slave, ref, &address))
        return IllegalArgument;

    uint8_t request[MaskWriteLength];
    pdu::putWord(request, static_cast<uint32_t>(address));
    pdu::putWord(request + 2, static_cast<uint32_t>(andMask));
    pdu::putWord(request + 4, static_cast<uint32_t>(orMask));
    std::memcpy(pduBuffer, request, sizeof request);
    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcMaskWriteRegister, MaskWriteLength, MaskWriteLength, &delivered);
    if (result != Success)
        return result;
    // The length is tested first because a request left unanswered in pduBuffer would match
    // itself.
    const bool echoed = delivered == MaskWriteLength && std::memcmp(pduBuffer, request, sizeof request) == 0;
    return echoResult(slave, echoed);
}

// Every check comes before the first write to pduBuffer, so false leaves it untouched. The caller
// must have ruled out a null writeValues.
bool MbusMasterFunctions::buildReadWriteRequest(
    int slave, int readRef, int readCount, int writeRef, const int16_t* writeValues, int writeCount)
{
    int readAddress = 0;
    int writeAddress = 0;
    if (!isValidSlave(slave))
        return false;
    if (!toPduAddress(slave, readRef, &readAddress) || !toPduAddress(slave, writeRef, &writeAddress))
        return false;
    if (readCount < 1 || readCount > MaxReadWriteReadWords)
        return false;
    if (writeCount < 1 || writeCount > MaxReadWriteWriteWords)
        return false;

    pdu::putWord(pduBuffer, static_cast<uint32_t>(readAddress));
    pdu::putWord(pduBuffer + 2, static_cast<uint32_t>(readCount));
    pdu::putWord(pduBuffer + 4, static_cast<uint32_t>(writeAddress));
    pdu::putWord(pduBuffer + 6, static_cast<uint32_t>(writeCount));
    // The largest count, 2 * 121 = 242, still fits this one byte.
    pduBuffer[8] = static_cast<uint8_t>(2 * writeCount);
    for (int i = 0; i < writeCount; ++i)
        pdu::putWord(pduBuffer + 9 + 2 * i, pdu::bitsOf(writeValues[i]));
    return true;
}

// The device writes before it reads, so overlapping ranges return the new values. An InvalidReply
// does not mean that the write was not carried out.
MbusResult MbusMasterFunctions::readWriteMultipleRegisters(int slave, int readRef, int16_t* readValues, int readCount,
    int writeRef, const int16_t* writeValues, int writeCount)
{
    if (readValues == nullptr || writeValues == nullptr)
        return IllegalArgument;
    // The request is built before readValues is cleared: callers may read back
    // into the array they write from.
    const bool valid = buildReadWriteRequest(slave, readRef, readCount, writeRef, writeValues, writeCount);
    pdu::clearValues(readValues, readCount);
    if (!valid)
        return IllegalArgument;

    const int replyLen = 2 * readCount + 1;
    int delivered = 0;
    const MbusResult result =
        transactPdu(slave, MbusFcReadWriteMultipleRegisters, 9 + 2 * writeCount, replyLen, &delivered);
    if (result != Success)
        return result;
    // Ten registers need 21 bytes delivered and a leading count of 20. Nothing is copied unless
    // both agree, so readValues stays zeroed otherwise.
    if (delivered != replyLen || pduBuffer[0] != 2 * readCount)
        return InvalidReply;
    for (int i = 0; i < readCount; ++i)
        readValues[i] = pdu::registerOf(pdu::wordAt(pduBuffer + 1 + 2 * i));
    return Success;
}

// *replyLen is the capacity of replyData on entry and the number of bytes received on return.
// IllegalArgument leaves it unchanged.
MbusResult MbusMasterFunctions::customFunction(
    int slave, int functionCode, const uint8_t* requestData, size_t requestLen, uint8_t* replyData, size_t* replyLen)
{
    if (replyLen == nullptr)
        return IllegalArgument;
    const size_t capacity = *replyLen;
    if (replyData == nullptr && capacity > 0)
        return IllegalArgument;
    const size_t maxLen = static_cast<size_t>(PduDataSize);
    // Both lengths are bounded here while still size_t, which makes the later casts to int
    // lossless.
    const bool valid = isValidSlave(slave) && functionCode >= 1 && functionCode <= MaxFunctionCode &&
        requestLen <= maxLen && capacity <= maxLen && (requestData != nullptr || requestLen == 0);
    // The request is copied before replyData is cleared: the two may be one buffer.
    if (valid && requestLen > 0)
        std::memcpy(pduBuffer, requestData, requestLen);
    if (capacity > 0)
        std::memset(replyData, 0, capacity);
    if (!valid)
        return IllegalArgument;

    int delivered = 0;
    // With nothing to receive the reply buffer may be null; the transport then gets a valid, unused one.
    uint8_t* replyOut = replyData != nullptr ? replyData : pduBuffer;
    const MbusResult result = transact(
        slave, functionCode, pduBuffer, static_cast<int>(requestLen), replyOut, static_cast<int>(capacity), &delivered);
    // The sign is tested before the cast, as a negative count would turn into a huge size_t. A
    // failed call reports a length of 0.
    const bool counted = result == Success && delivered > 0 && static_cast<size_t>(delivered) <= capacity;
    *replyLen = counted ? static_cast<size_t>(delivered) : 0;
    return result;
}
