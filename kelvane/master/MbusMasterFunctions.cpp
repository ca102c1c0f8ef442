// SPDX-License-Identifier: MIT
#include <kelvane/master/MbusMasterFunctions.h>

#include <cstring>

// Runs each Modbus transaction with its retries and keeps the settings and per-slave options that
// shape it. transact() is the fixed loop: it calls exchangeFrame() and leaves to the virtual hooks
// what is retryable and how to recover. Settings go through setConfigValue(), which refuses
// changes while the link is open; options go through changeOption() and take effect at the next
// look-up. Both hasOption() and changeOption() reach the option bytes through slaveOptionTable,
// which starts at the object's own 256 entries and may be pointed elsewhere by a subclass.
MbusMasterFunctions::MbusMasterFunctions()
    : slaveOptionTable(ownSlaveOptions)
{
    Deadline::selectClock();
    // gapPassed starts false, so the first waitRequestGap() waits on this deadline; with length 0
    // it holds nothing up.
    gapDeadline.start(0);
    std::memset(ownSlaveOptions, 0, sizeof ownSlaveOptions);
}

MbusMasterFunctions::~MbusMasterFunctions() = default;

// An override that returns more must also point slaveOptionTable at a table of that size plus one,
// since addresses up to this value index it.
int MbusMasterFunctions::maxSlaveAddress() const
{
    return 255;
}

// With retryCount 2, retriesLeft runs 2, 1, 0: three exchanges at most, and recoverFrom() hears
// lastAttempt only after the third.
MbusResult MbusMasterFunctions::transact(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    if (!isOpen())
        return IllegalState;
    MbusResult result = beforeAttempts();
    if (result != Success)
        return result;
    for (int retriesLeft = retryCount;; --retriesLeft) {
        result = exchangeFrame(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
        if (result == Success || !isRetryable(result))
            return result;
        // Recovery also follows the last attempt, so a transport can ready the link for the next
        // call. If it fails, its result replaces that of the exchange.
        const MbusResult recovered = recoverFrom(result, retriesLeft <= 0);
        if (recovered != Success)
            return recovered;
        if (retriesLeft <= 0)
            return result;
    }
}

MbusResult MbusMasterFunctions::beforeAttempts()
{
    return Success;
}

// With this default retryCount has no effect; a transport must override it to get retries.
bool MbusMasterFunctions::isRetryable(MbusResult /*result*/) const
{
    return false;
}

MbusResult MbusMasterFunctions::recoverFrom(MbusResult /*result*/, bool /*lastAttempt*/)
{
    return Success;
}

// Reached from keepRequestGap() only with a gap above 0.
void MbusMasterFunctions::waitRequestGap()
{
    // After requests without a gap the old deadline has passed: no clock read.
    if (!gapPassed)
        gapDeadline.waitUntil();
    gapPassed = false;
    gapDeadline.start(static_cast<uint64_t>(requestGapMs));
}

const char* mbusMasterLibraryVersion() noexcept
{
    return "2.9.3.0";
}

// ---- Configuration ----

void MbusMasterFunctions::setTraceFunction(MbusTraceFunction function, void* context)
{
    traceFunction = function;
    traceContext = context;
}

// Calls traceFunction untested; traceBytes() has already checked it for null.
void MbusMasterFunctions::emitTrace(MbusTraceKind kind, const uint8_t* bytes, int length) const
{
    const timespec now = Deadline::now();
    // Widened before multiplying, so a 32-bit tv_sec cannot overflow: 2 s and 5 ns give
    // 2000000005.
    const int64_t timeNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    traceFunction(traceContext, kind, bytes, length, timeNs);
}

// The lower bound is 0 for every setting; -1 turns into 4294967295 and fails against any limit
// used here.
MbusResult MbusMasterFunctions::setConfigValue(int* field, int value, unsigned maxValue)
{
    // Compared as unsigned, so a negative value is out of range too.
    if (static_cast<unsigned>(value) > maxValue)
        return IllegalArgument;
    if (isOpen())
        return IllegalState;
    *field = value;
    return Success;
}

MbusResult MbusMasterFunctions::setReplyTimeout(int ms)
{
    // 0 would pass the range check in setConfigValue(), so it is refused here.
    if (ms == 0)
        return IllegalArgument;
    return setConfigValue(&replyTimeoutMs, ms, 100000);
}

MbusResult MbusMasterFunctions::setRequestGap(int ms)
{
    return setConfigValue(&requestGapMs, ms, 100000);
}

MbusResult MbusMasterFunctions::setRetryCount(int retries)
{
    return setConfigValue(&retryCount, retries, 10);
}

// ---- Per-slave options ----

bool MbusMasterFunctions::isValidSlave(int slave) const
{
    return slave >= 0 && slave <= maxSlaveAddress();
}

bool MbusMasterFunctions::hasOption(int slave, uint8_t bit) const
{
    return (slaveOptionTable[slave] & bit) != 0;
}

// Counting from 1, reference 1 gives 0 and 65536 gives 65535; zero-based, 65536 is refused.
// *address is left as it was on false.
bool MbusMasterFunctions::toPduAddress(int slave, int ref, int* address) const
{
    // Unsigned arithmetic: reference 0 (and INT_MIN) wraps far above 65535
    // instead of overflowing.
    uint32_t pduAddress = static_cast<uint32_t>(ref);
    if (!hasOption(slave, SlaveOptZeroBased))
        pduAddress -= 1u;
    if (pduAddress > 65535u)
        return false;
    *address = static_cast<int>(pduAddress);
    return true;
}

// The range check must come before the table access. Option bytes are 0..255, so -1 cannot be
// mistaken for one.
int MbusMasterFunctions::slaveOptions(int slave) const
{
    return isValidSlave(slave) ? slaveOptionTable[slave] : -1;
}

MbusResult MbusMasterFunctions::changeOption(int slave, uint8_t bit, bool set)
{
    if (!isValidSlave(slave))
        return IllegalArgument;
    // The operators work on int, hence the casts back to a byte. Clearing 0x08 in 0x0F leaves
    // 0x07.
    if (set)
        slaveOptionTable[slave] = static_cast<uint8_t>(slaveOptionTable[slave] | bit);
    else
        slaveOptionTable[slave] = static_cast<uint8_t>(slaveOptionTable[slave] & ~bit);
    return Success;
}

MbusResult MbusMasterFunctions::setZeroBasedRefs(int slave)
{
    return changeOption(slave, SlaveOptZeroBased, true);
}
MbusResult MbusMasterFunctions::clearZeroBasedRefs(int slave)
{
    return changeOption(slave, SlaveOptZeroBased, false);
}
MbusResult MbusMasterFunctions::setBigEndianFloats(int slave)
{
    return changeOption(slave, SlaveOptBigEndianFloats, true);
}
MbusResult MbusMasterFunctions::clearBigEndianFloats(int slave)
{
    return changeOption(slave, SlaveOptBigEndianFloats, false);
}
MbusResult MbusMasterFunctions::setBigEndianInts(int slave)
{
    return changeOption(slave, SlaveOptBigEndianInts, true);
}
MbusResult MbusMasterFunctions::clearBigEndianInts(int slave)
{
    return changeOption(slave, SlaveOptBigEndianInts, false);
}

MbusResult MbusMasterFunctions::setEnronMode(int slave)
{
    const MbusResult result = changeOption(slave, SlaveOptEnron, true);
    if (result != Success)
        return result;
    // The slave has passed the check above, so the two calls that follow cannot refuse it and no
    // half-set mode remains.
    setBigEndianInts(slave);
    return setBigEndianFloats(slave);
}

// Word-order bits set on their own earlier are lost too: 0x0F becomes 0x01, with only the
// zero-based bit kept.
MbusResult MbusMasterFunctions::clearEnronMode(int slave)
{
    const MbusResult result = changeOption(slave, SlaveOptEnron, false);
    if (result != Success)
        return result;
    clearBigEndianInts(slave);
    return clearBigEndianFloats(slave);
}

// The all-slaves forms cover addresses 0..255 exactly; a serial master refuses
// 248..255 one by one, an extended-address master keeps 256 and up untouched.
void MbusMasterFunctions::setZeroBasedRefs()
{
    // The int argument picks the single-slave overload, so this does not recurse. Its result is
    // dropped, and a refused address does not stop the loop.
    for (int s = 0; s < StandardSlaveCount; ++s)
        setZeroBasedRefs(s);
}
void MbusMasterFunctions::clearZeroBasedRefs()
{
    for (int s = 0; s < StandardSlaveCount; ++s)
        clearZeroBasedRefs(s);
}
void MbusMasterFunctions::setBigEndianFloats()
{
    for (int s = 0; s < StandardSlaveCount; ++s)
        setBigEndianFloats(s);
}
void MbusMasterFunctions::clearBigEndianFloats()
{
    for (int s = 0; s < StandardSlaveCount; ++s)
        clearBigEndianFloats(s);
}
void MbusMasterFunctions::setBigEndianInts()
{
    for (int s = 0; s < StandardSlaveCount; ++s)
        setBigEndianInts(s);
}
void MbusMasterFunctions::clearBigEndianInts()
{
    for (int s = 0; s < StandardSlaveCount; ++s)
        clearBigEndianInts(s);
}
void MbusMasterFunctions::setEnronMode()
{
    // An accepted slave with all options clear goes from 0x00 to 0x0E.
    for (int s = 0; s < StandardSlaveCount; ++s)
        setEnronMode(s);
}
void MbusMasterFunctions::clearEnronMode()
{
    for (int s = 0; s < StandardSlaveCount; ++s)
        clearEnronMode(s);
}
