// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusElamMasterProtocol.h>

#include <cstring>

#include <kelvane/framing/RtuFraming.h>

namespace {

// Splits traffic at address 247: lower addresses take the inherited RTU exchange and block read,
// higher ones a second framing with a larger buffer and a reply that opens with a two-byte byte
// count. An extended block read lands in the member elamPdu first and reaches the caller's array
// only once that count matches. Because the buffer is shared, two extended reads on one object
// must not overlap.
constexpr int LastRtuSlave = 247;

} // namespace

MbusElamMasterProtocol::MbusElamMasterProtocol()
    : elamFraming(std::make_unique<RtuFraming>(2, ElamFrameSize))
{
    std::memset(elamSlaveOptions, 0, sizeof elamSlaveOptions);
    slaveOptionTable = elamSlaveOptions;
    lineSilenceMs = 5;
}

MbusElamMasterProtocol::~MbusElamMasterProtocol() = default;

int MbusElamMasterProtocol::maxSlaveAddress() const
{
    return MaxSlave;
}

MbusResult MbusElamMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData,
    int requestLen, uint8_t* replyData, int replyLen, int* actualLen)
{
    if (slave <= LastRtuSlave)
        return MbusRtuMasterProtocol::exchangeFrame(
            slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
    return runExchange(*elamFraming, slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}

MbusResult MbusElamMasterProtocol::readRegisterBlock(
    int functionCode, int slave, int startRef, int16_t* values, int wordCount, int quantity)
{
    if (slave <= LastRtuSlave)
        return MbusMasterFunctions::readRegisterBlock(functionCode, slave, startRef, values, wordCount, quantity);
    if (values == nullptr)
        return IllegalArgument;
    // Cleared ahead of the remaining checks, so a refused call leaves zeros too; the guard keeps a
    // negative count from turning into a huge size.
    if (wordCount > 0)
        std::memset(values, 0, sizeof(int16_t) * static_cast<size_t>(wordCount));
    if (!isValidSlave(slave))
        return IllegalArgument;
    int address = 0;
    if (!toPduAddress(slave, startRef, &address))
        return IllegalArgument;
    // The upper bound keeps the reply inside elamPdu: 2 × 2500 + 2 = 5002 bytes, exactly its size.
    if (wordCount < 1 || wordCount > MaxBlockWords)
        return IllegalArgument;
    // The quantity field is 16 bits wide and never asks for more than the caller can take.
    if (quantity < 1 || quantity > wordCount)
        return IllegalArgument;

    const uint8_t request[4] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
        static_cast<uint8_t>(quantity >> 8), static_cast<uint8_t>(quantity & 0xFF)};
    // Sized by wordCount, not quantity: 4 words requested with quantity 2 still expect 8 register
    // bytes, and 10 with the count.
    const int byteCount = 2 * wordCount;
    const MbusResult result = transact(slave, functionCode, request, 4, elamPdu, byteCount + 2, nullptr);
    if (result != Success)
        return result;
    if (((elamPdu[0] << 8) | elamPdu[1]) != byteCount)
        return InvalidReply;
    for (int i = 0; i < wordCount; ++i) {
        const uint8_t* word = elamPdu + 2 + 2 * i;
        // High byte first; 0xFF 0xFE is 65534 unsigned and is stored as -2.
        values[i] = static_cast<int16_t>(static_cast<uint16_t>((word[0] << 8) | word[1]));
    }
    return Success;
}
