// SPDX-License-Identifier: MIT
// Bit and register function codes: FC1, FC2, FC3, FC4, FC5, FC6, FC15, FC16.
#include <kelvane/master/MbusFunctionCode.h>
#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/master/PduFields.h>

namespace {

// Carries out the coil, discrete input and register operations, with the public reads and the
// multiple-register write as thin wrappers over shared block functions. Each operation checks its
// arguments, lays the request out in pduBuffer and hands it to transactPdu, which puts the reply
// over the request. Reads then unpack values only after the reply length and byte count match;
// writes compare the echoed fields with values kept in locals and let echoResult decide. Since
// pduBuffer is shared, one operation must finish with it before another starts.
constexpr int MaxReadBits = 2000;
constexpr int MaxWriteBits = 1968;
constexpr int MaxReadWords = 125;
constexpr int MaxWriteWords = 123;

constexpr int bitBytes(int count)
{
    // Rounds up to whole bytes: 8 bits take 1 byte, 9 take 2, and the read limit of 2000 takes
    // 250, which still fits the one-byte count field.
    return (count + 7) / 8;
}

} // namespace

MbusResult MbusMasterFunctions::transactPdu(int slave, int functionCode, int requestLen, int replyLen, int* delivered)
{
    // A transport that delivers less than expected (or nothing, for a broadcast)
    // leaves stale bytes behind in pduBuffer; callers check *delivered first.
    *delivered = 0;
    // Request and reply share pduBuffer, so whatever a caller needs for checking the reply must be
    // held elsewhere before this call.
    return transact(slave, functionCode, pduBuffer, requestLen, pduBuffer, replyLen, delivered);
}

// Callers come here only after transactPdu succeeded, so a failed exchange keeps its own result
// code instead of turning into InvalidReply.
MbusResult MbusMasterFunctions::echoResult(int slave, bool matches)
{
    // A broadcast gets no answer worth checking, so any echo passes.
    if (matches || slave == 0)
        return Success;
    return InvalidReply;
}

// ---- Reads ----

MbusResult MbusMasterFunctions::readBitBlock(int functionCode, int slave, int startRef, int* values, int count)
{
    if (values == nullptr)
        return IllegalArgument;
    // Clearing comes before the remaining checks and the exchange, so a failed read leaves zeros
    // rather than old values.
    pdu::clearValues(values, count);
    int address = 0;
    if (!isValidSlave(slave) || !toPduAddress(slave, startRef, &address))
        return IllegalArgument;
    if (count < 1 || count > MaxReadBits)
        return IllegalArgument;

    pdu::putWord(pduBuffer, static_cast<uint32_t>(address));
    pdu::putWord(pduBuffer + 2, static_cast<uint32_t>(count));
    const int byteCount = bitBytes(count);
    const int replyLen = byteCount + 1;
    int delivered = 0;
    const MbusResult result = transactPdu(slave, functionCode, 4, replyLen, &delivered);
    if (result != Success)
        return result;
    if (delivered != replyLen || pduBuffer[0] != byteCount)
        return InvalidReply;

    // Bits are packed lowest first, after the byte count. Item 10 comes from pduBuffer[2], bit 2.
    // Each entry of values becomes 0 or 1.
    for (int j = 0; j < count; ++j)
        values[j] = (pduBuffer[1 + j / 8] >> (j % 8)) & 1;
    return Success;
}

MbusResult MbusMasterFunctions::readCoils(int slave, int startRef, int* values, int count)
{
    return readBitBlock(MbusFcReadCoils, slave, startRef, values, count);
}

MbusResult MbusMasterFunctions::readDiscreteInputs(int slave, int startRef, int* values, int count)
{
    return readBitBlock(MbusFcReadDiscreteInputs, slave, startRef, values, count);
}

// wordCount sizes the caller's array and the expected reply, while quantity is what the request
// states. The register reads here pass the same number for both; only wordCount is checked against
// the limit.
MbusResult MbusMasterFunctions::readRegisterBlock(
    int functionCode, int slave, int startRef, int16_t* values, int wordCount, int quantity)
{
    if (values == nullptr)
        return IllegalArgument;
    pdu::clearValues(values, wordCount);
    int address = 0;
    if (!isValidSlave(slave) || !toPduAddress(slave, startRef, &address))
        return IllegalArgument;
    if (wordCount < 1 || wordCount > MaxReadWords)
        return IllegalArgument;

    pdu::putWord(pduBuffer, static_cast<uint32_t>(address));
    pdu::putWord(pduBuffer + 2, static_cast<uint32_t>(quantity));
    // One byte count plus two bytes per register: 125 registers give 251 bytes, with 250 in the
    // count byte.
    const int replyLen = 2 * wordCount + 1;
    int delivered = 0;
    const MbusResult result = transactPdu(slave, functionCode, 4, replyLen, &delivered);
    if (result != Success)
        return result;
    if (delivered != replyLen || pduBuffer[0] != 2 * wordCount)
        return InvalidReply;

    for (int i = 0; i < wordCount; ++i)
        values[i] = pdu::registerOf(pdu::wordAt(pduBuffer + 1 + 2 * i));
    return Success;
}

MbusResult MbusMasterFunctions::readHoldingRegisters(int slave, int startRef, int16_t* values, int count)
{
    return readRegisterBlock(MbusFcReadHoldingRegisters, slave, startRef, values, count, count);
}

MbusResult MbusMasterFunctions::readInputRegisters(int slave, int startRef, int16_t* values, int count)
{
    return readRegisterBlock(MbusFcReadInputRegisters, slave, startRef, values, count, count);
}

// ---- Writes ----

MbusResult MbusMasterFunctions::writeSingleCoil(int slave, int ref, int value)
{
    int address = 0;
    if (!isValidSlave(slave) || !toPduAddress(slave, ref, &address))
        return IllegalArgument;

    // Any nonzero value switches the coil on. The state is kept in a local because the reply
    // overwrites the request bytes it is compared with.
    const uint8_t state = value != 0 ? 0xFF : 0x00;
    pdu::putWord(pduBuffer, static_cast<uint32_t>(address));
    pduBuffer[2] = state;
    pduBuffer[3] = 0x00;
    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcWriteSingleCoil, 4, 4, &delivered);
    if (result != Success)
        return result;
    // Some slaves answer 00 01 in place of the coil state; that is taken as done.
    const bool stateEchoed = pduBuffer[2] == state && pduBuffer[3] == 0x00;
    // These bytes may be stale after a short reply or a broadcast, so the result counts only
    // together with delivered == 4 below.
    const bool doneEchoed = pduBuffer[2] == 0x00 && pduBuffer[3] == 0x01;
    return echoResult(slave, delivered == 4 && (stateEchoed || doneEchoed));
}

MbusResult MbusMasterFunctions::writeSingleRegister(int slave, int ref, int value)
{
    int address = 0;
    if (!isValidSlave(slave) || !toPduAddress(slave, ref, &address))
        return IllegalArgument;

    // Keeps the low 16 bits, so signed and unsigned callers both work: -1 and 65535 each send
    // 0xFFFF. Larger values wrap, 70000 being sent as 4464.
    const uint16_t bits = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
    pdu::putWord(pduBuffer, static_cast<uint32_t>(address));
    pdu::putWord(pduBuffer + 2, bits);
    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcWriteSingleRegister, 4, 4, &delivered);
    if (result != Success)
        return result;
    // Some slaves answer 00 02 in place of the value; that is taken as done.
    const uint16_t echoed = pdu::wordAt(pduBuffer + 2);
    return echoResult(slave, delivered == 4 && (echoed == bits || echoed == 0x0002));
}

MbusResult MbusMasterFunctions::writeMultipleCoils(int slave, int startRef, const int* values, int count)
{
    if (values == nullptr)
        return IllegalArgument;
    int address = 0;
    if (!isValidSlave(slave) || !toPduAddress(slave, startRef, &address))
        return IllegalArgument;
    if (count < 1 || count > MaxWriteBits)
        return IllegalArgument;

    const int byteCount = bitBytes(count);
    pdu::putWord(pduBuffer, static_cast<uint32_t>(address));
    pdu::putWord(pduBuffer + 2, static_cast<uint32_t>(count));
    pduBuffer[4] = static_cast<uint8_t>(byteCount);
    uint8_t* bitBytesOut = pduBuffer + 5;
    // Each output byte is zeroed when its first bit is reached, since pduBuffer still holds
    // earlier traffic and bits are only ever set. With count 10 the second byte carries two coils
    // and its upper six bits stay 0.
    for (int j = 0; j < count; ++j) {
        if (j % 8 == 0)
            bitBytesOut[j / 8] = 0;
        if (values[j] != 0)
            bitBytesOut[j / 8] = static_cast<uint8_t>(bitBytesOut[j / 8] | (1u << (j % 8)));
    }
    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcWriteMultipleCoils, 5 + byteCount, 4, &delivered);
    if (result != Success)
        return result;
    // A normal reply repeats the address and quantity instead of the data, so it is 4 bytes long
    // however many coils were sent.
    return echoResult(slave, delivered == 4 && pdu::wordAt(pduBuffer + 2) == count);
}

// As in the block read, wordCount governs the data sent and its limit, while quantity only fills
// the quantity field and is looked for in the reply.
MbusResult MbusMasterFunctions::writeRegisterBlock(
    int slave, int startRef, const int16_t* values, int wordCount, int quantity)
{
    if (values == nullptr)
        return IllegalArgument;
    int address = 0;
    if (!isValidSlave(slave) || !toPduAddress(slave, startRef, &address))
        return IllegalArgument;
    if (wordCount < 1 || wordCount > MaxWriteWords)
        return IllegalArgument;

    // Reduced to 16 bits once, so that the value sent and the value compared with the reply are
    // the same.
    const uint16_t quantityBits = static_cast<uint16_t>(static_cast<uint32_t>(quantity) & 0xFFFFu);
    pdu::putWord(pduBuffer, static_cast<uint32_t>(address));
    pdu::putWord(pduBuffer + 2, quantityBits);
    // The limit of 123 registers keeps this at 246 or less, so the cast loses nothing.
    pduBuffer[4] = static_cast<uint8_t>(2 * wordCount);
    for (int i = 0; i < wordCount; ++i)
        pdu::putWord(pduBuffer + 5 + 2 * i, pdu::bitsOf(values[i]));
    int delivered = 0;
    const MbusResult result = transactPdu(slave, MbusFcWriteMultipleRegisters, 5 + 2 * wordCount, 4, &delivered);
    if (result != Success)
        return result;
    return echoResult(slave, delivered == 4 && pdu::wordAt(pduBuffer + 2) == quantityBits);
}

MbusResult MbusMasterFunctions::writeMultipleRegisters(int slave, int startRef, const int16_t* values, int count)
{
    return writeRegisterBlock(slave, startRef, values, count, count);
}
