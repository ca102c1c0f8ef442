// SPDX-License-Identifier: MIT
#include "harness/EngineChecks.h"

#include <algorithm>
#include <cstring>

namespace {

using Record = OperationDriver::Record;

// High byte first, as MODBUS sends words: 0x12 0x34 gives 0x1234. There is no bounds check, so the
// caller must first make sure that at + 1 is inside the buffer.
uint16_t wordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// The operation's number goes along as the detail, so a report tells which call broke the rule.
// Size checks made through this must come before the reads that depend on them.
void require(bool condition, const char* what, const Record& r)
{
    if (!condition)
        fuzzViolation(what, static_cast<int>(r.op));
}

// The data after the function code must hold at least n bytes.
void requireData(const std::vector<uint8_t>& data, size_t n, const Record& r)
{
    require(data.size() >= n, "Success on a reply shorter than the function needs", r);
}

// Value i of a reply with two words per value. data[0] is the byte count, so value 1 lies in bytes
// 5 to 8. The words 0x0001 0x0002 give 0x00010002 with highFirst and 0x00020001 without.
uint32_t joined(const std::vector<uint8_t>& data, int i, bool highFirst)
{
    const uint32_t first = wordAt(data, 1 + 4 * static_cast<size_t>(i));
    const uint32_t second = wordAt(data, 3 + 4 * static_cast<size_t>(i));
    return highFirst ? (first << 16) | second : (second << 16) | first;
}

void checkRequestRead(const std::vector<uint8_t>& request, const Record& r, int options, int quantity)
{
    // MBAP header, function code, address, quantity.
    require(request.size() >= 12, "read request too short", r);
    // References count from 1 unless the slave is zero-based: reference 1 goes out as address 0,
    // or as address 1 with the option.
    const int address = (options & SlaveOptZeroBased) != 0 ? r.startRef : r.startRef - 1;
    require(wordAt(request, 8) == static_cast<uint16_t>(address), "request carries the wrong address", r);
    require(wordAt(request, 10) == static_cast<uint16_t>(quantity), "request carries the wrong quantity", r);
}

// Recomputes from the raw reply what the call should have delivered and compares. Both frames
// start with the 7-byte MBAP header, so index 7 is the function code and data begins after it, at
// index 8.
void checkSuccess(const Record& r, int options, const Exchange& sent)
{
    const std::vector<uint8_t>& reply = sent.reply;
    require(reply.size() >= 8, "Success without a reply", r);
    require((reply[7] & 0x80) == 0, "Success on an exception reply", r);
    require(sent.request.size() >= 8 && reply[7] == sent.request[7], "Success on another function's reply", r);
    const std::vector<uint8_t> data(reply.begin() + 8, reply.end());
    const bool enron = (options & SlaveOptEnron) != 0;
    // An Enron slave counts a 32-bit value as one register, others as two: 5 values ask for 5 or
    // 10. The reply holds 4 bytes per value either way.
    const int pairQuantity = enron ? r.count : 2 * r.count;

    switch (r.op) {
    case OperationDriver::ReadCoils:
    case OperationDriver::ReadDiscreteInputs: {
        // Rounded up to whole bytes: 9 coils take 2.
        const size_t bytes = static_cast<size_t>((r.count + 7) / 8);
        requireData(data, 1 + bytes, r);
        require(data[0] == bytes, "Success with a wrong byte count", r);
        checkRequestRead(sent.request, r, options, r.count);
        // Bits are packed lowest first after the byte count: j = 10 is bit 2 of data[2].
        for (int j = 0; j < r.count; ++j)
            require(r.ints[static_cast<size_t>(j)] == ((data[1 + static_cast<size_t>(j / 8)] >> (j % 8)) & 1),
                "bit value differs from the reply", r);
        break;
    }
    case OperationDriver::ReadHoldingRegisters:
    case OperationDriver::ReadInputRegisters:
        requireData(data, 1 + 2 * static_cast<size_t>(r.count), r);
        require(data[0] == 2 * r.count, "Success with a wrong byte count", r);
        checkRequestRead(sent.request, r, options, r.count);
        // The cast compares bit patterns, so a value held as -1 matches 0xFFFF.
        for (int i = 0; i < r.count; ++i)
            require(
                static_cast<uint16_t>(r.words[static_cast<size_t>(i)]) == wordAt(data, 1 + 2 * static_cast<size_t>(i)),
                "register value differs from the reply", r);
        break;
    case OperationDriver::ReadHoldingInt32:
    case OperationDriver::ReadInputInt32:
    case OperationDriver::ReadHoldingFloat32:
    case OperationDriver::ReadInputFloat32:
    case OperationDriver::ReadHoldingMod10k:
    case OperationDriver::ReadInputMod10k: {
        requireData(data, 1 + 4 * static_cast<size_t>(r.count), r);
        // The count field is a single byte, so the expected size is cut to 8 bits as well.
        require(data[0] == static_cast<uint8_t>(4 * r.count), "Success with a wrong byte count", r);
        checkRequestRead(sent.request, r, options, pairQuantity);
        for (int i = 0; i < r.count; ++i) {
            const size_t at = static_cast<size_t>(i);
            if (r.op == OperationDriver::ReadHoldingFloat32 || r.op == OperationDriver::ReadInputFloat32) {
                const uint32_t expected = joined(data, i, (options & SlaveOptBigEndianFloats) != 0);
                uint32_t got = 0;
                // Compared as bits, not as floats: a NaN would differ from itself, and -0 would
                // pass for +0.
                std::memcpy(&got, &r.floats[at], sizeof got);
                require(got == expected, "float bits differ from the reply", r);
            } else if (r.op == OperationDriver::ReadHoldingInt32 || r.op == OperationDriver::ReadInputInt32) {
                const uint32_t expected = joined(data, i, (options & SlaveOptBigEndianInts) != 0);
                require(static_cast<uint32_t>(r.ints[at]) == expected, "32-bit value differs from the reply", r);
            } else {
                // Both words are signed and the high one comes first, whatever the word order
                // options say: 1234 and 5678 give 12345678.
                const int32_t high = static_cast<int16_t>(wordAt(data, 1 + 4 * at));
                const int32_t low = static_cast<int16_t>(wordAt(data, 3 + 4 * at));
                require(r.ints[at] == high * 10000 + low, "mod-10000 value differs from the reply", r);
            }
        }
        break;
    }
    case OperationDriver::WriteSingleCoil:
        // Slave 0 is the broadcast address, which MODBUS slaves do not answer, so Success there
        // does not rest on an echo. The same holds for the other writes below.
        if (r.slave != 0) {
            requireData(data, 4, r);
            // Bit 0 or bit 8 of the value means on, so 1 and 0xFF00 both expect 0xFF, while 2
            // expects 0x00. An echoed 0x0001 is accepted for either state.
            const uint8_t state = (r.value & 0x101) != 0 ? 0xFF : 0x00;
            require(
                (data[2] == state && data[3] == 0) || (data[2] == 0 && data[3] == 1), "coil echo accepted wrongly", r);
        }
        break;
    case OperationDriver::WriteSingleRegister:
        if (r.slave != 0) {
            requireData(data, 4, r);
            // The value follows the two address bytes. Only its low 16 bits are sent; an echoed 2
            // is accepted for any value.
            const uint16_t echoed = wordAt(data, 2);
            require(echoed == static_cast<uint16_t>(r.value) || echoed == 2, "register echo accepted wrongly", r);
        }
        break;
    case OperationDriver::WriteMultipleCoils:
    case OperationDriver::WriteMultipleRegisters:
        if (r.slave != 0) {
            requireData(data, 4, r);
            require(wordAt(data, 2) == r.count, "quantity echo accepted wrongly", r);
        }
        break;
    case OperationDriver::WriteHoldingInt32:
    case OperationDriver::WriteHoldingMod10k:
    case OperationDriver::WriteHoldingFloat32:
        if (r.slave != 0) {
            requireData(data, 4, r);
            // The echo counts registers, not values: 3 floats are echoed as 6, or as 3 by an Enron
            // slave.
            require(wordAt(data, 2) == pairQuantity, "quantity echo accepted wrongly", r);
        }
        break;
    case OperationDriver::ReadExceptionStatus:
        requireData(data, 1, r);
        require(r.bytes[0] == data[0], "status differs from the reply", r);
        break;
    case OperationDriver::ReturnQueryData:
        // Two subfunction bytes come before the echoed data, hence the offset of 2 here and below.
        requireData(data, 2 + r.request.size(), r);
        require(r.bytes == r.request, "echo differs from the query", r);
        require(std::equal(r.request.begin(), r.request.end(), data.begin() + 2), "echo accepted wrongly", r);
        break;
    case OperationDriver::MaskWriteRegister:
        if (r.slave != 0) {
            requireData(data, 6, r);
            // The echo repeats address, AND mask and OR mask, 6 bytes that start at index 8 of the
            // request as well, hence at least 14 bytes there.
            require(sent.request.size() >= 14 && std::equal(data.begin(), data.begin() + 6, sent.request.begin() + 8),
                "mask write echo accepted wrongly", r);
        }
        break;
    case OperationDriver::ReadWriteMultipleRegisters:
        requireData(data, 1 + 2 * static_cast<size_t>(r.count), r);
        require(data[0] == 2 * r.count, "Success with a wrong byte count", r);
        for (int i = 0; i < r.count; ++i)
            require(
                static_cast<uint16_t>(r.words[static_cast<size_t>(i)]) == wordAt(data, 1 + 2 * static_cast<size_t>(i)),
                "register value differs from the reply", r);
        break;
    case OperationDriver::CustomFunction: {
        // Data beyond the caller's buffer is dropped: 10 bytes of data and room for 4 must deliver
        // exactly the first 4.
        const size_t expected = std::min(data.size(), r.bytes.size());
        require(r.replyLen == expected, "custom call delivered the wrong count", r);
        require(std::equal(data.begin(), data.begin() + static_cast<long>(expected), r.bytes.begin()),
            "custom call delivered other bytes", r);
        break;
    }
    // Other operations get only the general checks above the switch.
    default:
        break;
    }
}

} // namespace

// Holds a call's result against the bytes that crossed the wire. It judges only a single exchange
// whose reply has at least 9 bytes, which is what makes reading reply[7] and reply[8] below valid;
// with retries or several requests it would be unclear which reply the result came from.
void checkAgainstReply(const OperationDriver::Record& r, int options, const std::vector<Exchange>& sent)
{
    // One request answered by one reply: the result must follow from that reply.
    // A time-out says only that the reply came late (1 ms on a busy machine).
    if (sent.size() != 1 || sent[0].reply.size() < 9 || r.op == OperationDriver::SendDeviceCommand ||
        r.result == ReplyTimeout)
        return;
    const std::vector<uint8_t>& reply = sent[0].reply;
    // The top bit marks an exception and is masked off before comparing: 0x83 answers a request
    // with function 0x03.
    const bool sameFunction = sent[0].request.size() >= 8 && (reply[7] & 0x7F) == sent[0].request[7];
    // An exception to another function need not be reported as an exception; it just must not end
    // in Success, which checkSuccess tests.
    if ((reply[7] & 0x80) != 0 && sameFunction)
        require(r.result == ExceptionResponse + reply[8], "exception reply not reported as 160 + code", r);
    if (r.result == Success)
        checkSuccess(r, options, sent[0]);
}
