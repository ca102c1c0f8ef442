// SPDX-License-Identifier: MIT
#include "harness/OperationDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <kelvane/ip/MbusTcpMasterProtocol.h>

namespace {

// The middle two tests take every number between their end points, so they depend on the numeric
// order of the library's codes. The last range is 256 wide, which leaves room for any exception
// code that fits in a byte.
bool isKnownResult(MbusResult r)
{
    if (r == Success || r == IllegalArgument || r == IllegalState)
        return true;
    if (r >= IoError && r <= SerialLineBusy)
        return true;
    if (r >= ChecksumError && r <= SerialLineError)
        return true;
    return r >= ExceptionResponse && r <= ExceptionResponse + 255;
}

// An empty vector passes, so a call made with a zero or negative count has no array contents to
// answer for. For floats, minus zero also compares equal to zero.
template <typename T> bool allZero(const std::vector<T>& values)
{
    return std::all_of(values.begin(), values.end(), [](T v) { return v == T{}; });
}

// Deterministic write data, so a crash reproduces from the input alone.
int16_t wordValue(int seed, int i)
{
    // Neighbouring words differ in both bytes, so a swapped or shifted word shows up. The sum is
    // cut to 16 bits before it becomes signed: seed 1, i 2 gives 31 + 514 = 545, while seed 0, i
    // 128 gives 32896, stored as -32640.
    return static_cast<int16_t>(static_cast<uint16_t>(seed * 31 + i * 0x0101));
}

} // namespace

// The meaning of detail depends on the caller: a result code, a count, a length or milliseconds.
// As the function never returns, checks after a failed one may rely on the condition it tested.
[[noreturn]] void fuzzViolation(const char* what, int detail)
{
    std::fprintf(stderr, "\n*** broken promise: %s (%d)\n", what, detail);
    // abort() need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Keeps a reference and a pointer without owning either, so both objects must outlive the driver.
// tcpFamily may be null, which turns SendDeviceCommand into CustomFunction. maxBlockWords must be
// at least 2, because half of it becomes a divisor in countFor.
OperationDriver::OperationDriver(MbusMasterFunctions& master, MbusTcpMasterProtocol* tcpFamily, int maxBlockWords)
    : master_(master)
    , tcp_(tcpFamily)
    , maxBlockWords_(maxBlockWords)
{
}

// The raw form is centred on the limit: a header count of 0x8000 gives exactly the limit, 0x8001
// one more, and 0 gives limit - 32768. Callers must therefore cope with zero and negative results
// before sizing a buffer.
int OperationDriver::countFor(const OperationHeader& header, int limit) const
{
    // Mostly a count the operation accepts; with the raw flag anything at all.
    if (header.rawCount())
        return header.count - 0x8000 + limit;
    // Gives 1 to limit: with a limit of 125, a header count of 124 gives 125 and 125 wraps to 1.
    // The limit must not be 0.
    return 1 + header.count % limit;
}

// Options are only switched on here, apart from the one clear under Enron mode; nothing resets
// what an earlier run set for the same slave.
void OperationDriver::applyOptions(const OperationHeader& header)
{
    if ((header.slaveOptions & SlaveOptZeroBased) != 0)
        master_.setZeroBasedRefs(header.slave);
    if ((header.slaveOptions & SlaveOptBigEndianFloats) != 0)
        master_.setBigEndianFloats(header.slave);
    if ((header.slaveOptions & SlaveOptBigEndianInts) != 0)
        master_.setBigEndianInts(header.slave);
    // Handled after the separate word-order bits, since a later setBigEndianInts would undo the
    // clear below.
    if ((header.slaveOptions & SlaveOptEnron) != 0) {
        // Enron mode sets both word orders; a set low bit clears one again.
        master_.setEnronMode(header.slave);
        if ((header.slaveOptions & SlaveOptBigEndianInts) != 0)
            master_.clearBigEndianInts(header.slave);
    }
}

// Carries one header through the whole cycle: configure the master, note its counters, make the
// call, then check the outcome. Options and retry count must be in place before the call. A record
// is returned only if no check aborted, so a target can build its own checks on top of these.
OperationDriver::Record OperationDriver::run(const OperationHeader& header)
{
    applyOptions(header);
    master_.setRetryCount(header.retries());

    Record r;
    // The remainder maps any byte to a real operation and never to OpCount itself. With 31
    // operations, byte 33 selects number 2, ReadHoldingRegisters.
    r.op = static_cast<Op>(header.op % OpCount);
    r.slave = header.slave;
    r.startRef = header.startRef;
    r.functionCode = header.functionCode;
    r.value = header.value;

    // The master's counters keep running between calls, so check works on the difference from
    // these two readings.
    const uint64_t requestsBefore = master_.getRequestCount();
    const uint64_t successesBefore = master_.getSuccessCount();
    // A steady clock cannot jump when the system time is adjusted, which could otherwise look like
    // a hang.
    const auto started = std::chrono::steady_clock::now();
    r.result = call(r, header);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // FUZZ_TRACE=1 shows what each input did, for triage and for checking seeds.
    static const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
    // Printed before check, so the line also appears for an input that is about to abort.
    if (trace)
        std::fprintf(stderr, "op %d slave %d count %d -> %d (%s) in %.1f ms\n", static_cast<int>(r.op), r.slave,
            r.count, r.result, resultText(r.result), elapsed.count() * 1000);
    check(r, requestsBefore, successesBefore, elapsed.count(), header.retries());
    return r;
}

// Turns header fields into arguments and leaves the buffers in r, where they outlive the call and
// can be examined by check. It may also change r.op, so later code must go by the record and not
// by the header. A count of zero or less gives an empty buffer and a null pointer, while the count
// itself is passed on unchanged.
MbusResult OperationDriver::call(Record& r, const OperationHeader& h)
{
    MbusMasterFunctions& m = master_;
    const int s = r.slave;
    const int ref = r.startRef;
    // Each 32-bit value fills two registers, so a block of 125 registers holds 62 values and one
    // of 2500 holds 1250.
    const int pairLimit = maxBlockWords_ / 2;
    switch (r.op) {
    case ReadCoils:
    case ReadDiscreteInputs: {
        r.count = countFor(h, 2000);
        // The fill is nonzero so that the all-zero test in check can prove that a failed read
        // cleared the array.
        r.ints.assign(static_cast<size_t>(std::max(r.count, 0)), 0x5A5A);
        int* values = r.ints.empty() ? nullptr : r.ints.data();
        return r.op == ReadCoils ? m.readCoils(s, ref, values, r.count) : m.readDiscreteInputs(s, ref, values, r.count);
    }
    case ReadHoldingRegisters:
    case ReadInputRegisters: {
        r.count = countFor(h, maxBlockWords_);
        r.words.assign(static_cast<size_t>(std::max(r.count, 0)), 0x5A5A);
        int16_t* values = r.words.empty() ? nullptr : r.words.data();
        return r.op == ReadHoldingRegisters ? m.readHoldingRegisters(s, ref, values, r.count)
                                            : m.readInputRegisters(s, ref, values, r.count);
    }
    case WriteSingleCoil:
        // The mask leaves 0, 1, 0x100 or 0x101. 0x100 is nonzero but has a zero low byte, so
        // narrowing it to a byte would lose the "on" state.
        return m.writeSingleCoil(s, ref, r.value & 0x101);
    case WriteSingleRegister:
        return m.writeSingleRegister(s, ref, r.value);
    case WriteMultipleCoils: {
        r.count = countFor(h, 1968);
        r.ints.resize(static_cast<size_t>(std::max(r.count, 0)));
        // The 16 bits of value repeat along the array, and a set coil gets i + 1 so that "on" is
        // not just 1. Value 5 gives 1, 0, 3, 0 and so on, with element 16 being 17.
        for (size_t i = 0; i < r.ints.size(); ++i)
            r.ints[i] = ((r.value >> (i % 16)) & 1) != 0 ? static_cast<int32_t>(i + 1) : 0;
        return m.writeMultipleCoils(s, ref, r.ints.empty() ? nullptr : r.ints.data(), r.count);
    }
    case WriteMultipleRegisters: {
        r.count = countFor(h, 123);
        r.words.resize(static_cast<size_t>(std::max(r.count, 0)));
        for (size_t i = 0; i < r.words.size(); ++i)
            r.words[i] = wordValue(r.value, static_cast<int>(i));
        return m.writeMultipleRegisters(s, ref, r.words.empty() ? nullptr : r.words.data(), r.count);
    }
    case ReadHoldingInt32:
    case ReadInputInt32:
    case ReadHoldingMod10k:
    case ReadInputMod10k: {
        r.count = countFor(h, pairLimit);
        r.ints.assign(static_cast<size_t>(std::max(r.count, 0)), 0x5A5A5A5A);
        int32_t* values = r.ints.empty() ? nullptr : r.ints.data();
        switch (r.op) {
        case ReadHoldingInt32:
            return m.readHoldingInt32(s, ref, values, r.count);
        case ReadInputInt32:
            return m.readInputInt32(s, ref, values, r.count);
        case ReadHoldingMod10k:
            return m.readHoldingMod10k(s, ref, values, r.count);
        default:
            return m.readInputMod10k(s, ref, values, r.count);
        }
    }
    case ReadHoldingFloat32:
    case ReadInputFloat32: {
        r.count = countFor(h, pairLimit);
        r.floats.assign(static_cast<size_t>(std::max(r.count, 0)), 1.25f);
        float* values = r.floats.empty() ? nullptr : r.floats.data();
        return r.op == ReadHoldingFloat32 ? m.readHoldingFloat32(s, ref, values, r.count)
                                          : m.readInputFloat32(s, ref, values, r.count);
    }
    case WriteHoldingInt32:
    case WriteHoldingMod10k: {
        // The limit of 123 registers used for WriteMultipleRegisters has room for 61 two-register
        // values.
        r.count = countFor(h, 61);
        r.ints.resize(static_cast<size_t>(std::max(r.count, 0)));
        // The factor 0x10001 copies the 16-bit value into both halves, and the position then
        // scales it: 0x1234 gives 0x12341234, then 0x24682468. The arithmetic is unsigned because
        // large products wrap, which would be undefined for signed integers.
        for (size_t i = 0; i < r.ints.size(); ++i)
            r.ints[i] = static_cast<int32_t>(static_cast<uint32_t>(r.value) * 0x10001u * static_cast<uint32_t>(i + 1));
        const int32_t* values = r.ints.empty() ? nullptr : r.ints.data();
        return r.op == WriteHoldingInt32 ? m.writeHoldingInt32(s, ref, values, r.count)
                                         : m.writeHoldingMod10k(s, ref, values, r.count);
    }
    case WriteHoldingFloat32: {
        r.count = countFor(h, 61);
        r.floats.resize(static_cast<size_t>(std::max(r.count, 0)));
        // Halves of this size are exact in a float, so no rounding creeps in. Value 3 gives 1.5,
        // 0.5, -0.5.
        for (size_t i = 0; i < r.floats.size(); ++i)
            r.floats[i] = static_cast<float>(r.value) * 0.5f - static_cast<float>(i);
        return m.writeHoldingFloat32(s, ref, r.floats.empty() ? nullptr : r.floats.data(), r.count);
    }
    case ReadExceptionStatus: {
        // Unlike the arrays, this byte must keep its fill when the read fails; check compares it
        // with 0xA5.
        r.bytes.assign(1, 0xA5);
        return m.readExceptionStatus(s, r.bytes.data());
    }
    case ReturnQueryData: {
        r.count = countFor(h, 250);
        // At least one byte is allocated even when the count is zero or negative, so both pointers
        // are non-null here and only the count can be at fault.
        const size_t len = static_cast<size_t>(std::max(r.count, 1));
        r.request.resize(len);
        for (size_t i = 0; i < len; ++i)
            r.request[i] = static_cast<uint8_t>(r.value + i);
        r.bytes.assign(len, 0xA5);
        return m.returnQueryData(s, r.request.data(), r.bytes.data(), r.count);
    }
    case RestartCommunicationsOption:
        return m.restartCommunicationsOption(s, r.value & 1);
    case MaskWriteRegister:
        // The header's count serves as plain 16-bit data in this call, so it skips countFor and
        // r.count stays 0.
        return m.maskWriteRegister(s, ref, r.value, h.count);
    case ReadWriteMultipleRegisters: {
        r.count = countFor(h, 125);
        r.writeRef = r.value;
        // The write count comes from the function code byte and stays within 1 to 121 even with
        // the raw flag, which affects the read count alone. Code 121 gives 1 and 255 gives 14.
        r.writeCount = 1 + r.functionCode % 121;
        r.words.assign(static_cast<size_t>(std::max(r.count, 0)), 0x5A5A);
        std::vector<int16_t> writeWords(static_cast<size_t>(r.writeCount));
        for (size_t i = 0; i < writeWords.size(); ++i)
            writeWords[i] = wordValue(r.value, static_cast<int>(i));
        return m.readWriteMultipleRegisters(
            s, ref, r.words.empty() ? nullptr : r.words.data(), r.count, r.writeRef, writeWords.data(), r.writeCount);
    }
    case SendDeviceCommand:
        if (tcp_ != nullptr) {
            // At most 259 characters, plus one byte for the terminator added below.
            const size_t length = static_cast<size_t>(h.count % 260);
            std::vector<char> command(length + 1, 'A');
            for (size_t i = 0; i < length; ++i)
                command[i] = static_cast<char>('A' + (r.value + i) % 26);
            // An odd value makes the text bring its own carriage return, so commands with and
            // without one are both tried.
            if (length > 0 && (r.value & 1) != 0)
                command[length - 1] = '\r';
            command[length] = '\0';
            // The call takes no capacity argument, so the buffer has a fixed size instead of one
            // drawn from the header.
            r.bytes.assign(256, 0xA5);
            return tcp_->sendDeviceCommand(command.data(), reinterpret_cast<char*>(r.bytes.data()));
        }
        // Recording the replacement makes check apply the custom call's rules and allow one
        // exchange instead of two.
        r.op = CustomFunction;
        [[fallthrough]];
    case CustomFunction: {
        // Lengths near the limits on both sides; the raw flag also passes refused ones.
        const size_t requestLen = h.rawCount() ? static_cast<size_t>(h.count) : static_cast<size_t>(h.count % 253);
        const size_t capacity = h.rawCount() ? static_cast<size_t>(r.value) : static_cast<size_t>(r.value % 253);
        // A raw length can reach 65535, but no more than 300 bytes are built. The length passed on
        // is cut to match, so it never exceeds the buffer.
        r.request.resize(std::min<size_t>(requestLen, 300));
        for (size_t i = 0; i < r.request.size(); ++i)
            r.request[i] = static_cast<uint8_t>(i * 13 + 1);
        r.bytes.assign(capacity, 0xA5);
        // Goes in as the buffer's capacity and comes back as the number of bytes delivered.
        r.replyLen = capacity;
        const size_t passedRequestLen = std::min(requestLen, r.request.size());
        return m.customFunction(s, r.functionCode & 0xFF, r.request.empty() ? nullptr : r.request.data(),
            passedRequestLen, r.bytes.empty() ? nullptr : r.bytes.data(), &r.replyLen);
    }
    case GetCommEventCounter:
    case GetCommEventLog:
    case ReportSlaveId:
    case ReadFileRecord:
    case WriteFileRecord:
    case ReadFifoQueue:
    case ReadDeviceIdentification:
        return callFurther(r, h);
    // Not reachable through run, whose remainder stays below OpCount; the label completes the
    // switch over the enum.
    case OpCount:
        break;
    }
    return IllegalArgument;
}

// Applies the rules that need no knowledge of the reply: result code first, then counters, time
// and finally the output buffers. The seconds and counters cover the whole operation with its
// retries, not a single attempt.
void OperationDriver::check(
    const Record& r, uint64_t requestsBefore, uint64_t successesBefore, double seconds, int retries) const
{
    if (!isKnownResult(r.result))
        fuzzViolation("result is not a library code", r.result);

    const uint64_t requests = master_.getRequestCount() - requestsBefore;
    const uint64_t successes = master_.getSuccessCount() - successesBefore;
    // Relies on enum order: operations handled by callFurther must stay numbered from
    // GetCommEventCounter on, or they would be held to the wrong rules.
    if (r.op >= GetCommEventCounter) {
        checkFurther(r, requests, successes, seconds, retries);
        return;
    }
    // A device command is allowed two exchanges, each with its own retries. With 3 retries that
    // permits 8 requests, against 4 for the other operations checked here.
    const uint64_t exchanges = r.op == SendDeviceCommand ? 2 : 1;
    if (requests > exchanges * static_cast<uint64_t>(retries + 1))
        fuzzViolation("more attempts than the retry count allows", static_cast<int>(requests));
    if (successes > requests)
        fuzzViolation("more successes than attempts", static_cast<int>(successes));
    if (r.result == Success && successes != exchanges)
        fuzzViolation("Success without exactly one successful exchange", static_cast<int>(successes));
    // InvalidReply is exempt, so an exchange may count as a success although its reply is then
    // refused. A device command is exempt because its first exchange can succeed before the second
    // fails.
    if (r.result != Success && r.result != InvalidReply && r.op != SendDeviceCommand && successes != 0)
        fuzzViolation("a failed transaction counted as a success", r.result);

    // Time-outs of 1 ms per wait and a few waits per attempt: ten seconds is a
    // hang even on a machine busy with other builds.
    if (seconds > 10.0)
        fuzzViolation("operation took longer than its bounds", static_cast<int>(seconds * 1000));

    // The array rules hold for every failure, including IllegalArgument, so even a refused read
    // has to clear its array. Operations that fall to the default have no output rule here.
    if (r.result != Success) {
        switch (r.op) {
        case ReadCoils:
        case ReadDiscreteInputs:
        case ReadHoldingInt32:
        case ReadInputInt32:
        case ReadHoldingMod10k:
        case ReadInputMod10k:
            if (!allZero(r.ints))
                fuzzViolation("failed read left values in the caller's array", r.result);
            break;
        case ReadHoldingRegisters:
        case ReadInputRegisters:
        case ReadWriteMultipleRegisters:
            if (!allZero(r.words))
                fuzzViolation("failed read left values in the caller's array", r.result);
            break;
        case ReadHoldingFloat32:
        case ReadInputFloat32:
            if (!allZero(r.floats))
                fuzzViolation("failed read left values in the caller's array", r.result);
            break;
        case ReadExceptionStatus:
            if (r.bytes[0] != 0xA5)
                fuzzViolation("failed status read wrote the status", r.result);
            break;
        // IllegalArgument is exempt because a refused call may leave the capacity in replyLen.
        case CustomFunction:
            if (r.replyLen != 0 && r.result != IllegalArgument)
                fuzzViolation("failed custom call reports reply bytes", static_cast<int>(r.replyLen));
            break;
        default:
            break;
        }
    } else if (r.op == CustomFunction && r.replyLen > r.bytes.size()) {
        // The vector's size is the capacity that was offered; replyLen no longer holds it after
        // the call.
        fuzzViolation("custom call reports more bytes than its buffer holds", static_cast<int>(r.replyLen));
    }
}

// ---- Further function codes: FC11, FC12, FC17, FC20, FC21, FC24, FC43/14 ----

namespace {

// A device identification stream asks again for each "more follows", at most once per object id.
constexpr uint64_t MaxDeviceIdRequests = 256;
// Tested before the terminator is looked up, so this also bounds the index into an object's value.
constexpr int MaxDeviceIdValueLength = 244;

// A zero first character is enough for a value to count as cleared, and an empty vector passes.
bool objectsCleared(const std::vector<MbusDeviceIdObject>& objects)
{
    return std::all_of(objects.begin(), objects.end(),
        [](const MbusDeviceIdObject& o) { return o.id == 0 && o.length == 0 && o.value[0] == '\0'; });
}

} // namespace

// The four slots of ints have fixed roles: 0 status, 1 event count, 2 message count, 3 stored
// length or count. Slots an operation does not use keep their pattern, and checkFurther has to
// leave them out.
MbusResult OperationDriver::callFurther(Record& r, const OperationHeader& h)
{
    MbusMasterFunctions& m = master_;
    const int s = r.slave;
    // Outputs start as a pattern the call must overwrite or clear.
    r.ints.assign(4, 0x5A5A5A5A);
    int32_t* out = r.ints.data();
    switch (r.op) {
    case GetCommEventCounter:
        return m.getCommEventCounter(s, out, out + 1);
    case GetCommEventLog:
        // Capacities around the 64 event bytes a reply may hold; the raw flag passes refused ones.
        r.count = countFor(h, 65) - 1;
        r.bytes.assign(static_cast<size_t>(std::max(r.count, 0)), 0xA5);
        return m.getCommEventLog(
            s, out, out + 1, out + 2, r.bytes.empty() ? nullptr : r.bytes.data(), r.count, out + 3);
    case ReportSlaveId:
        // Taking one off shifts the usual range to 0 to 251, so a capacity of zero with a null
        // pointer is tried without the raw flag too.
        r.count = countFor(h, 252) - 1;
        r.bytes.assign(static_cast<size_t>(std::max(r.count, 0)), 0xA5);
        return m.reportSlaveId(s, r.bytes.empty() ? nullptr : r.bytes.data(), r.count, out + 3);
    case ReadFileRecord:
    case WriteFileRecord: {
        r.count = countFor(h, r.op == ReadFileRecord ? 121 : 122);
        r.words.resize(static_cast<size_t>(std::max(r.count, 0)));
        // One array serves both directions: a read gets a pattern to overwrite, a write gets the
        // data to send.
        for (size_t i = 0; i < r.words.size(); ++i)
            r.words[i] = r.op == ReadFileRecord ? int16_t{0x5A5A} : wordValue(r.value, static_cast<int>(i));
        int16_t* values = r.words.empty() ? nullptr : r.words.data();
        // startRef is the file number, value the record number (beyond 9999 now and then).
        const int record = r.value % 10050;
        return r.op == ReadFileRecord ? m.readFileRecord(s, r.startRef, record, values, r.count)
                                      : m.writeFileRecord(s, r.startRef, record, values, r.count);
    }
    case ReadFifoQueue:
        // Normally 0 to 32, one more than the 31 values checkFurther accepts from a queue.
        r.count = countFor(h, 33) - 1;
        r.words.assign(static_cast<size_t>(std::max(r.count, 0)), 0x5A5A);
        return m.readFifoQueue(s, r.startRef, r.words.empty() ? nullptr : r.words.data(), r.count, out + 3);
    case ReadDeviceIdentification: {
        r.count = countFor(h, 300);
        MbusDeviceIdObject pattern{};
        // Filling the whole text with 'Z' leaves no terminator, so the later terminator test
        // passes only if the call wrote one.
        std::fill(std::begin(pattern.value), std::end(pattern.value), 'Z');
        pattern.id = 0x5A;
        pattern.length = 0x5A;
        r.objects.assign(static_cast<size_t>(std::max(r.count, 0)), pattern);
        // The function code byte picks the read code (0..5, 0 and 5 refused), value the first object id.
        const int code = r.functionCode % 6;
        // The range 0 to 259 includes four ids that do not fit in a byte.
        const int objectId = r.value % 260;
        return m.readDeviceIdentification(
            s, code, objectId, r.objects.empty() ? nullptr : r.objects.data(), r.count, out + 3);
    }
    default:
        return IllegalArgument;
    }
}

// Follows the same order as check, but lets a device identification take many exchanges and
// excuses refused calls from the output rules.
void OperationDriver::checkFurther(
    const Record& r, uint64_t requests, uint64_t successes, double seconds, int retries) const
{
    const bool stream = r.op == ReadDeviceIdentification;
    const uint64_t maxExchanges = stream ? MaxDeviceIdRequests : 1;
    // With 3 retries, a stream may make up to 256 * 4 = 1024 requests, and any other operation 4.
    if (requests > maxExchanges * static_cast<uint64_t>(retries + 1))
        fuzzViolation("more attempts than the retry count allows", static_cast<int>(requests));
    if (successes > requests)
        fuzzViolation("more successes than attempts", static_cast<int>(successes));
    if (r.result == Success && (successes == 0 || successes > maxExchanges))
        fuzzViolation("Success without its successful exchanges", static_cast<int>(successes));
    // A stream may fail after exchanges that went well.
    if (!stream && r.result != Success && r.result != InvalidReply && successes != 0)
        fuzzViolation("a failed transaction counted as a success", r.result);
    // A stream of up to 256 requests may wait 256 times as long.
    if (seconds > (stream ? 60.0 : 10.0))
        fuzzViolation("operation took longer than its bounds", static_cast<int>(seconds * 1000));
    // A refused call may leave its outputs alone.
    if (r.result == IllegalArgument)
        return;

    const int stored = r.ints[3];
    if (r.result != Success) {
        // Only the leading slots that were passed to the call are tested; the rest still hold
        // 0x5A5A5A5A and would fail.
        const size_t scalars = r.op == GetCommEventCounter ? 2 : r.op == GetCommEventLog ? 3 : 0;
        for (size_t i = 0; i < scalars; ++i) {
            if (r.ints[i] != 0)
                fuzzViolation("failed call left a status or counter", r.result);
        }
        // These three operations never receive slot 3, so its value says nothing about them.
        const bool counts = r.op != GetCommEventCounter && r.op != ReadFileRecord && r.op != WriteFileRecord;
        if (counts && stored != 0)
            fuzzViolation("failed call reports stored values", stored);
        // Vectors the operation did not use are empty and pass. The words of WriteFileRecord are
        // the caller's own data, which a failure has no reason to clear.
        if (!allZero(r.bytes) || (r.op != WriteFileRecord && !allZero(r.words)) || !objectsCleared(r.objects))
            fuzzViolation("failed call left values in the caller's array", r.result);
        return;
    }

    switch (r.op) {
    case GetCommEventCounter:
    case GetCommEventLog:
        // The status sits in a 32-bit int, so a sign-extended 0xFFFF would arrive as -1 and be
        // rejected.
        if (r.ints[0] != 0 && r.ints[0] != 0xFFFF)
            fuzzViolation("status word neither 0 nor 0xFFFF", r.ints[0]);
        // With room for 10 bytes the limit is 10, with room for 200 it is 64. A success with a
        // negative count fails for any stored value.
        if (r.op == GetCommEventLog && (stored < 0 || stored > std::min(r.count, 64)))
            fuzzViolation("more event bytes than the caller's room or a reply holds", stored);
        break;
    case ReportSlaveId:
        if (stored < 0 || stored > std::min(r.count, 251))
            fuzzViolation("more slave id bytes than the caller's room or a reply holds", stored);
        break;
    case ReadFifoQueue:
        if (stored < 0 || stored > std::min(r.count, 31))
            fuzzViolation("more FIFO values than the caller's room or a queue holds", stored);
        break;
    case ReadDeviceIdentification: {
        // Must come before the loop, which uses stored to index objects.
        if (stored < 0 || stored > r.count)
            fuzzViolation("more objects than the caller's room", stored);
        // Starting at -1 admits id 0 as the first object. Ids must rise strictly: 0, 1, 128
        // passes, while 0, 1, 1 aborts on the duplicate.
        int lastId = -1;
        for (size_t i = 0; i < static_cast<size_t>(stored); ++i) {
            const MbusDeviceIdObject& o = r.objects[i];
            if (o.id <= lastId || o.id > 255)
                fuzzViolation("object ids not rising", o.id);
            if (o.length < 0 || o.length > MaxDeviceIdValueLength || o.value[o.length] != '\0')
                fuzzViolation("object value longer than a reply or not terminated", o.length);
            lastId = o.id;
        }
        // When every entry was filled the remaining range is empty and passes.
        if (!objectsCleared(std::vector<MbusDeviceIdObject>(r.objects.begin() + stored, r.objects.end())))
            fuzzViolation("entries past the objects delivered not cleared", stored);
        break;
    }
    default:
        break;
    }
}
