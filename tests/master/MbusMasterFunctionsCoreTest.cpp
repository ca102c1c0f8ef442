// SPDX-License-Identifier: MIT
// The master object core: defaults, configuration checks, per-slave options,
// reference conversion and the closed state.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "ScriptedMaster.h"

namespace {

TEST(MasterCoreTest, NewMasterHasDefaults)
{
    ScriptedMaster master;
    EXPECT_EQ(master.getReplyTimeout(), 1000);
    EXPECT_EQ(master.getRetryCount(), 0);
    EXPECT_EQ(master.getRequestGap(), 0);
    EXPECT_EQ(master.getRequestCount(), 0u);
    EXPECT_EQ(master.getSuccessCount(), 0u);
    for (int slave = 0; slave <= 255; ++slave)
        ASSERT_EQ(master.slaveOptions(slave), 0) << slave;
    // -1 marks an address beyond the limit, which 0 could not do since it means that no option is
    // set.
    EXPECT_EQ(master.slaveOptions(256), -1);
    EXPECT_STREQ(libraryVersion(), "2.9.3.0");
}

struct SetterCase {
    const char* name;
    // Pointers to members let one loop run the three setters and their getters through the same
    // steps.
    MbusResult (MbusMasterFunctions::*set)(int);
    int (MbusMasterFunctions::*get)() const;
    int value;
    // State the master is put in just before the tested call.
    bool open;
    MbusResult expected;
};

// The range is checked before the state, and a refused value is not stored.
TEST(MasterCoreTest, SettersCheckRangeThenState)
{
    using M = MbusMasterFunctions;
    // The table sits on both sides of the limits: 1 to 100000 for the timeout, 0 to 100000 for the
    // gap, 0 to 10 for the retries. An open master turns a valid value into IllegalState, while an
    // invalid one still gives IllegalArgument, which fixes the order of the two checks.
    const SetterCase cases[] = {
        {"timeout 0", &M::setReplyTimeout, &M::getReplyTimeout, 0, false, IllegalArgument},
        {"timeout -1", &M::setReplyTimeout, &M::getReplyTimeout, -1, false, IllegalArgument},
        {"timeout 100001", &M::setReplyTimeout, &M::getReplyTimeout, 100001, false, IllegalArgument},
        {"timeout 1", &M::setReplyTimeout, &M::getReplyTimeout, 1, false, Success},
        {"timeout 100000", &M::setReplyTimeout, &M::getReplyTimeout, 100000, false, Success},
        {"timeout 100000 open", &M::setReplyTimeout, &M::getReplyTimeout, 100000, true, IllegalState},
        {"timeout 0 open", &M::setReplyTimeout, &M::getReplyTimeout, 0, true, IllegalArgument},
        {"gap -1", &M::setRequestGap, &M::getRequestGap, -1, false, IllegalArgument},
        {"gap 0", &M::setRequestGap, &M::getRequestGap, 0, false, Success},
        {"gap 100000", &M::setRequestGap, &M::getRequestGap, 100000, false, Success},
        {"gap 100001", &M::setRequestGap, &M::getRequestGap, 100001, false, IllegalArgument},
        {"gap 5 open", &M::setRequestGap, &M::getRequestGap, 5, true, IllegalState},
        {"retries 11", &M::setRetryCount, &M::getRetryCount, 11, false, IllegalArgument},
        {"retries INT_MIN", &M::setRetryCount, &M::getRetryCount, INT_MIN, false, IllegalArgument},
        {"retries 0", &M::setRetryCount, &M::getRetryCount, 0, false, Success},
        {"retries 10", &M::setRetryCount, &M::getRetryCount, 10, false, Success},
        {"retries 3 open", &M::setRetryCount, &M::getRetryCount, 3, true, IllegalState},
        {"retries 11 open", &M::setRetryCount, &M::getRetryCount, 11, true, IllegalArgument},
    };
    for (const SetterCase& c : cases) {
        ScriptedMaster master;
        // A start value that none of the cases stores, so a stray store shows.
        master.open = false;
        // Must run while the master is closed, because an open one refuses the setters. The value
        // 7 is in range for all three.
        ASSERT_EQ((master.*c.set)(7), Success);
        master.open = c.open;
        EXPECT_EQ((master.*c.set)(c.value), c.expected) << c.name;
        // After a refusal the getter must still return the start value.
        EXPECT_EQ((master.*c.get)(), c.expected == Success ? c.value : 7) << c.name;
    }
}

// Follows the option bits of slave 1 through a chain of calls, each step building on the one
// before. The literal values are deliberate: they pin the bit layout as well as the behaviour.
TEST(MasterCoreTest, EnronModeCarriesBothWordOrderBits)
{
    ScriptedMaster master;
    ASSERT_EQ(master.setEnronMode(1), Success);
    // 0x0E is 0x08 + 0x04 + 0x02, so enabling the mode sets three bits at once.
    EXPECT_EQ(master.slaveOptions(1), 0x0E);
    // A word order can be changed on its own afterwards: this takes away 0x02 and leaves the other
    // two bits.
    ASSERT_EQ(master.clearBigEndianFloats(1), Success);
    EXPECT_EQ(master.slaveOptions(1), 0x0C);
    ASSERT_EQ(master.setZeroBasedRefs(1), Success);
    EXPECT_EQ(master.slaveOptions(1), 0x0D);
    // Clearing the mode removes what remains of its three bits, but not the zero-based bit 0x01,
    // which was set separately.
    ASSERT_EQ(master.clearEnronMode(1), Success);
    EXPECT_EQ(master.slaveOptions(1), 0x01);
    ASSERT_EQ(master.clearZeroBasedRefs(1), Success);
    EXPECT_EQ(master.slaveOptions(1), 0x00);
    // Other slaves are untouched throughout.
    EXPECT_EQ(master.slaveOptions(0), 0);
    EXPECT_EQ(master.slaveOptions(2), 0);
}

TEST(MasterCoreTest, OptionsRefuseAddressesOutsideTheRange)
{
    using Setter = MbusResult (MbusMasterFunctions::*)(int);
    // The setters and their clearing counterparts share a signature, so both kinds go through the
    // same address checks. The alias also picks the one-slave overload over the all-slaves form.
    const Setter setters[] = {
        &MbusMasterFunctions::setZeroBasedRefs,
        &MbusMasterFunctions::clearZeroBasedRefs,
        &MbusMasterFunctions::setBigEndianFloats,
        &MbusMasterFunctions::clearBigEndianFloats,
        &MbusMasterFunctions::setBigEndianInts,
        &MbusMasterFunctions::clearBigEndianInts,
        &MbusMasterFunctions::setEnronMode,
        &MbusMasterFunctions::clearEnronMode,
    };
    for (const Setter set : setters) {
        ScriptedMaster master;
        // 247 is the highest slave address on a serial line.
        master.maxSlave = 247;
        EXPECT_EQ((master.*set)(-1), IllegalArgument);
        EXPECT_EQ((master.*set)(248), IllegalArgument);
        // Reads the stored entry directly, to show that the refused call did not write just past
        // the limit.
        EXPECT_EQ(master.rawOption(248), 0);
        // The limit itself is a valid address. The clearing calls succeed too, although there is
        // nothing to clear.
        EXPECT_EQ((master.*set)(247), Success);
    }
    // Left at its default, the limit is 255.
    ScriptedMaster wide;
    EXPECT_EQ(wide.setZeroBasedRefs(256), IllegalArgument);
    EXPECT_EQ(wide.setZeroBasedRefs(255), Success);
}

// Slave options are not tied to the closed state, in contrast to the timeout, gap and retry
// setters, which give IllegalState on an open master.
TEST(MasterCoreTest, OptionsMayChangeWhileOpen)
{
    ScriptedMaster master;
    master.open = true;
    EXPECT_EQ(master.setZeroBasedRefs(3), Success);
    EXPECT_EQ(master.slaveOptions(3), SlaveOptZeroBased);
}

// The form without an argument applies to addresses 0 up to the limit, so with a limit of 247 the
// entries 248 to 255 must stay untouched although the table has room for them.
TEST(MasterCoreTest, AllSlavesFormStopsAtTheSerialLimit)
{
    ScriptedMaster master;
    master.maxSlave = 247;
    // Called without an address, this selects the all-slaves overload.
    master.setBigEndianInts();
    for (int slave = 0; slave <= 247; ++slave)
        ASSERT_EQ(master.rawOption(slave), SlaveOptBigEndianInts) << slave;
    for (int slave = 248; slave <= 255; ++slave)
        ASSERT_EQ(master.rawOption(slave), 0) << slave;

    // The mode is laid over the integer word order set above. Clearing it afterwards leaves 0x00:
    // the earlier integer setting is part of what the mode clears and does not come back.
    master.setEnronMode();
    EXPECT_EQ(master.rawOption(247), 0x0E);
    master.clearEnronMode();
    EXPECT_EQ(master.rawOption(247), 0x00);
    EXPECT_EQ(master.rawOption(248), 0x00);
}

// Raising the limit above 255 does not widen the all-slaves form. It still ends at 255, and higher
// addresses have to be set one by one.
TEST(MasterCoreTest, AllSlavesFormLeavesExtendedAddressesAlone)
{
    // One entry for each address from 0 to 2295. It is static, so it outlives the master that is
    // given it.
    static uint8_t table[2296] = {};
    ScriptedMaster master;
    master.maxSlave = 2295;
    master.useOptionTable(table);
    master.setZeroBasedRefs();
    EXPECT_EQ(master.rawOption(0), SlaveOptZeroBased);
    EXPECT_EQ(master.rawOption(255), SlaveOptZeroBased);
    // Checks the full extended range, so a loop running even one entry too far would show.
    for (int slave = 256; slave <= 2295; ++slave)
        ASSERT_EQ(master.rawOption(slave), 0) << slave;
}

struct ReferenceCase {
    bool zeroBased;
    int ref;
    const char* addressHex; // nullptr: refused
};

// The wire address is ref - 1 by default and ref itself for a zero-based slave, and must land in
// 0..65535. Reference 100 thus gives 99, or 00 63. INT_MIN is there because subtracting 1 from it
// would overflow, so the range has to be checked before the conversion.
TEST(MasterCoreTest, ReferenceConversion)
{
    const ReferenceCase cases[] = {
        {false, 1, "00 00"},
        {false, 0, nullptr},
        {false, 100, "00 63"},
        {false, 65536, "FF FF"},
        {false, 65537, nullptr},
        {false, -1, nullptr},
        {false, INT_MIN, nullptr},
        {true, 0, "00 00"},
        {true, 65535, "FF FF"},
        {true, 65536, nullptr},
        {true, -1, nullptr},
        {true, INT_MAX, nullptr},
    };
    for (const ReferenceCase& c : cases) {
        ScriptedMaster master;
        if (c.zeroBased)
            master.setZeroBasedRefs(1);
        // A byte count of 2 and one zero register: a valid answer to the one-register read below,
        // so accepted references end in Success.
        master.script("02 00 00");
        int16_t value = 0;
        const MbusResult result = master.readHoldingRegisters(1, c.ref, &value, 1);
        if (c.addressHex == nullptr) {
            EXPECT_EQ(result, IllegalArgument) << c.ref;
            // A bad reference is refused before anything is sent.
            EXPECT_TRUE(master.calls.empty()) << c.ref;
        } else {
            EXPECT_EQ(result, Success) << c.ref;
            ASSERT_EQ(master.calls.size(), 1u);
            // The trailing 00 01 is the register count; the address comes before it.
            EXPECT_EQ(master.lastCall().request, std::string(c.addressHex) + " 00 01") << c.ref;
        }
    }
}

// Sends the same reference to two slaves with different options. Reference 10 becomes address 9
// for slave 1 and stays 10, or 0A, for slave 2.
TEST(MasterCoreTest, ZeroBasedOptionIsPerSlave)
{
    ScriptedMaster master;
    master.setZeroBasedRefs(2);
    // The one scripted reply answers both reads.
    master.script("02 00 00");
    int16_t value = 0;
    master.readHoldingRegisters(1, 10, &value, 1);
    master.readHoldingRegisters(2, 10, &value, 1);
    EXPECT_EQ(master.calls[0].request, "00 09 00 01");
    EXPECT_EQ(master.calls[1].request, "00 0A 00 01");
}

// Every function-code operation with valid arguments, and with a bad count.
struct OperationCase {
    const char* name;
    // The int fills whichever argument the operation is probed with. For some that is a count or
    // capacity, for others a reference, a slave address, a function code or a read code.
    std::function<MbusResult(MbusMasterFunctions&, int count)> call;
    int validCount;
    // A value the operation must refuse, often one past its limit. 63 values of 32 bits need 126
    // registers, past the 125 a read can return; 62 written ones need 124, past the 123 a write
    // can carry.
    int badCount;
};

// Builds the table shared by the three tests below. The lambdas run after this function has
// returned, so the buffers they use must be static; that is also why they need no capture. A new
// operation added here is covered by the closed, refused and failed transport checks at once.
std::vector<OperationCase> allOperations()
{
    // Reads clear the given count of entries even when it is refused, so the
    // arrays hold the bad counts too.
    static int bits[2001];
    // 126 entries match the refused count of readHoldingRegisters, the largest used with this
    // array.
    static int16_t words[126];
    static int32_t ints[63];
    static float floats[63];
    // returnQueryData receives bytes + 1 with a count of up to 251, so it reaches index 251.
    static uint8_t bytes[253];
    static MbusDeviceIdObject objects[2];
    // Four separate outputs, as many as getCommEventLog needs in a single call.
    static int outputs[4];
    using M = MbusMasterFunctions;
    return {
        {"readCoils", [](M& m, int n) { return m.readCoils(1, 1, bits, n); }, 1, 2001},
        {"readDiscreteInputs", [](M& m, int n) { return m.readDiscreteInputs(1, 1, bits, n); }, 1, 0},
        {"readHoldingRegisters", [](M& m, int n) { return m.readHoldingRegisters(1, 1, words, n); }, 1, 126},
        {"readInputRegisters", [](M& m, int n) { return m.readInputRegisters(1, 1, words, n); }, 1, 0},
        {"writeSingleCoil", [](M& m, int n) { return m.writeSingleCoil(1, n, 1); }, 1, 0},
        {"writeSingleRegister", [](M& m, int n) { return m.writeSingleRegister(1, n, 1); }, 1, 0},
        {"writeMultipleCoils", [](M& m, int n) { return m.writeMultipleCoils(1, 1, bits, n); }, 1, 1969},
        {"writeMultipleRegisters", [](M& m, int n) { return m.writeMultipleRegisters(1, 1, words, n); }, 1, 124},
        {"readHoldingInt32", [](M& m, int n) { return m.readHoldingInt32(1, 1, ints, n); }, 1, 63},
        {"readInputInt32", [](M& m, int n) { return m.readInputInt32(1, 1, ints, n); }, 1, 0},
        {"readHoldingFloat32", [](M& m, int n) { return m.readHoldingFloat32(1, 1, floats, n); }, 1, 63},
        {"readInputFloat32", [](M& m, int n) { return m.readInputFloat32(1, 1, floats, n); }, 1, 0},
        {"readHoldingMod10k", [](M& m, int n) { return m.readHoldingMod10k(1, 1, ints, n); }, 1, 63},
        {"readInputMod10k", [](M& m, int n) { return m.readInputMod10k(1, 1, ints, n); }, 1, 0},
        {"writeHoldingInt32", [](M& m, int n) { return m.writeHoldingInt32(1, 1, ints, n); }, 1, 62},
        {"writeHoldingFloat32", [](M& m, int n) { return m.writeHoldingFloat32(1, 1, floats, n); }, 1, 62},
        {"writeHoldingMod10k", [](M& m, int n) { return m.writeHoldingMod10k(1, 1, ints, n); }, 1, 62},
        {"readExceptionStatus", [](M& m, int n) { return m.readExceptionStatus(n, bytes); }, 1, 256},
        {"returnQueryData", [](M& m, int n) { return m.returnQueryData(1, bytes, bytes + 1, n); }, 1, 251},
        {"restartCommunicationsOption", [](M& m, int n) { return m.restartCommunicationsOption(n, 1); }, 1, -1},
        {"maskWriteRegister", [](M& m, int n) { return m.maskWriteRegister(1, n, 0, 0); }, 1, 0},
        {"readWriteMultipleRegisters",
            [](M& m, int n) { return m.readWriteMultipleRegisters(1, 1, words, n, 1, words, 1); }, 1, 126},
        {"customFunction",
            [](M& m, int n) {
                // Passed by address, so it is a fresh local that starts at 4 on each call.
                size_t replyLen = 4;
                return m.customFunction(1, n, bytes, 0, bytes, &replyLen);
            },
            17, 128},
        {"getCommEventCounter", [](M& m, int n) { return m.getCommEventCounter(n, outputs, outputs + 1); }, 1, 256},
        {"getCommEventLog",
            [](M& m, int n) { return m.getCommEventLog(1, outputs, outputs + 1, outputs + 2, bytes, n, outputs + 3); },
            64, -1},
        {"reportSlaveId", [](M& m, int n) { return m.reportSlaveId(1, bytes, n, outputs); }, 251, -1},
        {"readFileRecord", [](M& m, int n) { return m.readFileRecord(1, 1, 0, words, n); }, 1, 122},
        {"writeFileRecord", [](M& m, int n) { return m.writeFileRecord(1, 1, 0, words, n); }, 1, 123},
        {"readFifoQueue", [](M& m, int n) { return m.readFifoQueue(1, n, words, 31, outputs); }, 1, 0},
        {"readDeviceIdentification",
            [](M& m, int n) { return m.readDeviceIdentification(1, n, 0, objects, 2, outputs); }, 1, 5},
    };
}

// Both results matter: valid arguments give IllegalState, bad ones IllegalArgument even on a
// closed master. Arguments are thus checked before the state in the operations too, and neither
// refusal counts as a request.
TEST(MasterCoreTest, ClosedMasterRefusesEveryOperationWithoutCounting)
{
    for (const OperationCase& op : allOperations()) {
        ScriptedMaster master;
        master.open = false;
        EXPECT_EQ(op.call(master, op.validCount), IllegalState) << op.name;
        EXPECT_EQ(op.call(master, op.badCount), IllegalArgument) << op.name;
        EXPECT_EQ(master.getRequestCount(), 0u) << op.name;
        EXPECT_EQ(master.getSuccessCount(), 0u) << op.name;
    }
}

// Repeats the bad arguments on an open master, where the state can no longer be what stops the
// request.
TEST(MasterCoreTest, RefusedArgumentsSendNothing)
{
    for (const OperationCase& op : allOperations()) {
        ScriptedMaster master;
        EXPECT_EQ(op.call(master, op.badCount), IllegalArgument) << op.name;
        EXPECT_TRUE(master.calls.empty()) << op.name;
    }
}

// A failure reported by the transport has to come back as it is. The operation must not go on to
// parse a reply, which would turn the result into InvalidReply.
TEST(MasterCoreTest, TransactFailuresPassThroughUnchanged)
{
    // Covers a timeout, an exception response from the slave, a lost connection and a damaged
    // frame.
    for (const MbusResult failure : {ReplyTimeout, IllegalDataAddressResponse, ConnectionClosed, ChecksumError}) {
        for (const OperationCase& op : allOperations()) {
            ScriptedMaster master;
            master.result = failure;
            EXPECT_EQ(op.call(master, op.validCount), failure) << op.name;
            // This holds for readDeviceIdentification as well, which can send several requests but
            // stops at the first failure.
            EXPECT_EQ(master.calls.size(), 1u) << op.name;
        }
    }
}

} // namespace
