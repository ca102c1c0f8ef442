// SPDX-License-Identifier: MIT
// Bit and register function codes through the scripted transport.
#include <gtest/gtest.h>

#include <functional>

#include "ScriptedMaster.h"

namespace {

using Operation = std::function<MbusResult(MbusMasterFunctions&)>;

// One row is one call and the request it must produce. The request field holds the data bytes
// after the function code, in hex, and replyLen is the number of reply data bytes the call must
// ask the transport for.
struct RequestCase {
    const char* name;
    Operation call;
    int functionCode;
    std::string request;
    int replyLen;
};

// Coils pack eight to a byte with the first coil in the lowest bit: 1,0,1,1,0,0,0,0 becomes 0D and
// the remaining 1,1 becomes 03.
int coils10[] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
// Registers travel high byte first, so -2 must go out as FF FE.
int16_t twoRegisters[] = {0x1234, -2};

TEST(RegisterFunctionsTest, RequestsAreLaidOutByteExact)
{
    // Static storage lets the captureless lambdas in the table name these arrays; the sizes match
    // the largest reads there, 2000 bits and 125 registers.
    static int bits[2000];
    static int16_t words[125];
    using M = MbusMasterFunctions;
    // References count from 1 here, so 100 goes out as 00 63. A read expects one count byte plus
    // its data: 2000 coils give 1 + 250 = 251, and 10 registers give 1 + 20 = 21. Writes expect 4
    // bytes back. A nonzero coil value means on, even 256, whose low byte is zero, while a
    // register value keeps its low 16 bits.
    const RequestCase cases[] = {
        {"readCoils 10", [](M& m) { return m.readCoils(1, 1, bits, 10); }, 1, "00 00 00 0A", 3},
        {"readCoils 2000", [](M& m) { return m.readCoils(1, 1, bits, 2000); }, 1, "00 00 07 D0", 251},
        {"readDiscreteInputs", [](M& m) { return m.readDiscreteInputs(1, 100, bits, 9); }, 2, "00 63 00 09", 3},
        {"readHolding 125", [](M& m) { return m.readHoldingRegisters(1, 1, words, 125); }, 3, "00 00 00 7D", 251},
        {"readInput at 65535", [](M& m) { return m.readInputRegisters(1, 65535, words, 10); }, 4, "FF FE 00 0A", 21},
        {"coil 1", [](M& m) { return m.writeSingleCoil(1, 1, 1); }, 5, "00 00 FF 00", 4},
        {"coil 0", [](M& m) { return m.writeSingleCoil(1, 1, 0); }, 5, "00 00 00 00", 4},
        {"coil 256", [](M& m) { return m.writeSingleCoil(1, 1, 256); }, 5, "00 00 FF 00", 4},
        {"coil -1", [](M& m) { return m.writeSingleCoil(1, 2, -1); }, 5, "00 01 FF 00", 4},
        {"register 0x12345", [](M& m) { return m.writeSingleRegister(1, 1, 0x12345); }, 6, "00 00 23 45", 4},
        {"register -1", [](M& m) { return m.writeSingleRegister(1, 1, -1); }, 6, "00 00 FF FF", 4},
        {"10 coils", [](M& m) { return m.writeMultipleCoils(1, 1, coils10, 10); }, 15, "00 00 00 0A 02 0D 03", 4},
        {"2 registers", [](M& m) { return m.writeMultipleRegisters(1, 5, twoRegisters, 2); }, 16,
            "00 04 00 02 04 12 34 FF FE", 4},
    };
    for (const RequestCase& c : cases) {
        ScriptedMaster master;
        // The result is ignored on purpose: with nothing scripted the reply is empty, and this
        // test judges the request alone.
        c.call(master);
        // Must stop the test on failure, because lastCall() takes back() of the list, which is
        // undefined when nothing was recorded.
        ASSERT_EQ(master.calls.size(), 1u) << c.name;
        EXPECT_EQ(master.lastCall().slave, 1) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, c.functionCode) << c.name;
        EXPECT_EQ(master.lastCall().request, c.request) << c.name;
        EXPECT_EQ(master.lastCall().replyLen, c.replyLen) << c.name;
    }
}

TEST(RegisterFunctionsTest, LargestWritesFillThePdu)
{
    // 1968 coils and 123 registers both come to 246 data bytes, hence the byte count F6 in both
    // requests.
    static int coils[1968];
    static int16_t registers[123];
    for (int i = 0; i < 1968; ++i)
        coils[i] = 1;
    // Both bytes of a register carry its index, so a misplaced register shows up; the last one,
    // index 122, reads 7A 7A.
    for (int i = 0; i < 123; ++i)
        registers[i] = static_cast<int16_t>(0x0101 * (i % 128));

    ScriptedMaster master;
    master.script("00 00 07 B0");
    EXPECT_EQ(master.writeMultipleCoils(1, 1, coils, 1968), Success);
    EXPECT_EQ(master.lastCall().request, "00 00 07 B0 F6 " + repeatedHex("FF", 246));

    master.script("00 00 00 7B");
    EXPECT_EQ(master.writeMultipleRegisters(1, 1, registers, 123), Success);
    const std::vector<uint8_t> request = hexBytes(master.lastCall().request);
    // The size has to hold before the pointer arithmetic below: 5 bytes of address, quantity and
    // byte count, then 2 * 123 bytes of data.
    ASSERT_EQ(request.size(), 251u);
    EXPECT_EQ(toHex(request.data(), 5), "00 00 00 7B F6");
    EXPECT_EQ(toHex(request.data() + 5 + 2 * 122, 2), "7A 7A");
}

TEST(RegisterFunctionsTest, CoilPackingClearsUnusedHighBits)
{
    // Nine coils spill one bit into a second byte, which must be 01 with its seven spare bits
    // zero.
    int coils[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ScriptedMaster master;
    master.script("00 00 00 09");
    EXPECT_EQ(master.writeMultipleCoils(1, 1, coils, 9), Success);
    EXPECT_EQ(master.lastCall().request, "00 00 00 09 02 FF 01");
}

TEST(RegisterFunctionsTest, RepliesAreUnpacked)
{
    ScriptedMaster master;
    int coils[10] = {};
    // After the byte count 02, A5 unpacks from its lowest bit as 1,0,1,0,0,1,0,1, and 03 supplies
    // the last two coils.
    master.script("02 A5 03");
    ASSERT_EQ(master.readCoils(1, 1, coils, 10), Success);
    const int expectedCoils[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(coils[i], expectedCoils[i]) << i;

    int16_t registers[2] = {};
    master.script("04 12 34 FF FE");
    ASSERT_EQ(master.readInputRegisters(1, 1, registers, 2), Success);
    EXPECT_EQ(registers[0], 0x1234);
    EXPECT_EQ(registers[1], -2);
}

// Reads whose reply is refused leave the array cleared.
struct ReadFaultCase {
    const char* name;
    int slave;
    std::string reply;
    // Anything but Success is returned by the scripted transport before it copies reply bytes, so
    // the reply text plays no part in those rows.
    MbusResult scripted;
    bool answers;
    MbusResult expected;
};

TEST(RegisterFunctionsTest, BadRepliesLeaveTheArrayCleared)
{
    // Three registers need a byte count of 6. The first row delivers the expected 7 bytes with a
    // wrong count; the second has the right count but only 4 data bytes behind it.
    const ReadFaultCase cases[] = {
        {"byte count 4 for 3 registers", 1, "04 00 01 00 02 00 03", Success, true, InvalidReply},
        {"reply cut short", 1, "06 00 01 00 02", Success, true, InvalidReply},
        {"exception response", 1, "", IllegalDataAddressResponse, true, IllegalDataAddressResponse},
        {"time-out", 1, "", ReplyTimeout, true, ReplyTimeout},
        {"unanswered broadcast", 0, "", Success, false, InvalidReply},
    };
    for (const ReadFaultCase& c : cases) {
        ScriptedMaster master;
        master.script(c.reply, c.scripted);
        master.answers = c.answers;
        // A nonzero fill makes the clearing visible; the OR below is zero only if all three
        // registers are.
        int16_t values[3] = {0x7777, 0x7777, 0x7777};
        EXPECT_EQ(master.readInputRegisters(c.slave, 1, values, 3), c.expected) << c.name;
        EXPECT_EQ(values[0] | values[1] | values[2], 0) << c.name;
    }

    ScriptedMaster master;
    int coils[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Ten coils need 2 data bytes. The transport hands over at most the 3 bytes asked for, so the
    // fourth never arrives and the refusal rests on the count 03.
    master.script("03 A5 03 00");
    EXPECT_EQ(master.readCoils(1, 1, coils, 10), InvalidReply);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(coils[i], 0) << i;
}

// The request is the stale content of a short reply's buffer; a read must not
// take it for register data.
TEST(RegisterFunctionsTest, UnansweredReadDoesNotReturnTheRequest)
{
    ScriptedMaster master;
    master.answers = false;
    // With references counted from 1, 0x0A00 would go out as 09 FF and its first byte would no
    // longer look like the byte count 10.
    master.setZeroBasedRefs(0);
    int16_t values[5] = {};
    // Address 0x0A00: the request's first byte equals the byte count of 5 registers.
    EXPECT_EQ(master.readHoldingRegisters(0, 0x0A00, values, 5), InvalidReply);
}

TEST(RegisterFunctionsTest, RefusedCountsSendNothingAndClear)
{
    ScriptedMaster master;
    master.maxSlave = 247;
    // Both arrays are one element larger than the read limit, so a refused count of 126 still has
    // real storage to clear.
    int16_t registers[126];
    int bits[2001];
    for (const int count : {0, 126, -1}) {
        // Refilled in every round, otherwise zeros left by an earlier count could pass for a fresh
        // clear.
        std::fill(std::begin(registers), std::end(registers), 0x5555);
        EXPECT_EQ(master.readHoldingRegisters(1, 1, registers, count), IllegalArgument) << count;
        // Counts 0 and -1 have no last element to inspect.
        if (count > 0) {
            EXPECT_EQ(registers[count - 1], 0) << count;
        }
    }
    EXPECT_EQ(master.readCoils(1, 1, bits, 2001), IllegalArgument);
    EXPECT_EQ(master.writeMultipleCoils(1, 1, bits, 1969), IllegalArgument);
    EXPECT_EQ(master.writeMultipleRegisters(1, 1, registers, 124), IllegalArgument);
    EXPECT_EQ(master.writeMultipleRegisters(1, 1, registers, 0), IllegalArgument);

    // An out-of-range slave must clear the array too, just as a bad count does.
    registers[0] = 0x5555;
    EXPECT_EQ(master.readHoldingRegisters(300, 1, registers, 1), IllegalArgument);
    EXPECT_EQ(registers[0], 0);
    EXPECT_EQ(master.readHoldingRegisters(1, 1, nullptr, 1), IllegalArgument);
    EXPECT_EQ(master.writeMultipleCoils(1, 1, nullptr, 1), IllegalArgument);
    // One check covers every call above, since the transport records an exchange before doing
    // anything else.
    EXPECT_TRUE(master.calls.empty());
}

// One row is a write, the reply it gets and the verdict expected from comparing the two.
struct EchoCase {
    const char* name;
    Operation call;
    std::string reply;
    bool answers;
    MbusResult expected;
};

TEST(RegisterFunctionsTest, WriteEchoRules)
{
    using M = MbusMasterFunctions;
    // These factories return closures that copy the arguments, because the table runs them long
    // after the factory call has ended.
    auto coil = [](int slave, int value) { return [=](M& m) { return m.writeSingleCoil(slave, 1, value); }; };
    auto reg = [](int slave, int value) { return [=](M& m) { return m.writeSingleRegister(slave, 1, value); }; };
    auto regs = [](int slave) { return [=](M& m) { return m.writeMultipleRegisters(slave, 1, twoRegisters, 2); }; };
    auto coils = [](int slave) { return [=](M& m) { return m.writeMultipleCoils(slave, 1, coils10, 10); }; };
    // The value or quantity is compared, the address is not (12 34 and 99 99 pass). Beyond exact
    // echoes, a coil write accepts 00 01 whether switching on or off, and writing 5 to a register
    // accepts 00 02 but refuses 00 06. Slave 0 is a broadcast, where a wrong echo or no reply
    // still counts as Success.
    const EchoCase cases[] = {
        {"coil on echoed", coil(3, 1), "00 00 FF 00", true, Success},
        {"coil 256 echoed on", coil(3, 256), "00 00 FF 00", true, Success},
        {"coil on answered off", coil(3, 1), "00 00 00 00", true, InvalidReply},
        {"coil off answered on", coil(3, 0), "00 00 FF 00", true, InvalidReply},
        {"coil byte 3 wrong", coil(3, 1), "00 00 FF 01", true, InvalidReply},
        {"coil on answered 00 01", coil(3, 1), "00 00 00 01", true, Success},
        {"coil off answered 00 01", coil(3, 0), "00 00 00 01", true, Success},
        {"coil address not compared", coil(3, 1), "12 34 FF 00", true, Success},
        {"coil broadcast wrong echo", coil(0, 1), "00 00 00 00", true, Success},
        {"register echoed", reg(3, 5), "00 00 00 05", true, Success},
        {"register wrong echo", reg(3, 5), "00 00 00 06", true, InvalidReply},
        {"register answered 00 02", reg(3, 5), "00 00 00 02", true, Success},
        {"register low 16 bits echoed", reg(3, 0x12345), "00 00 23 45", true, Success},
        {"register broadcast wrong echo", reg(0, 5), "00 00 00 06", true, Success},
        {"register reply cut short", reg(3, 5), "00 00", true, InvalidReply},
        {"register broadcast unanswered", reg(0, 5), "", false, Success},
        {"registers quantity 3 for 2", regs(1), "00 00 00 03", true, InvalidReply},
        {"registers quantity 3 broadcast", regs(0), "00 00 00 03", true, Success},
        {"registers echoed", regs(1), "99 99 00 02", true, Success},
        {"coils wrong quantity", coils(1), "00 00 00 0B", true, InvalidReply},
        {"coils echoed", coils(1), "00 00 00 0A", true, Success},
    };
    for (const EchoCase& c : cases) {
        ScriptedMaster master;
        // Scripting also sets the transport result to Success, so an InvalidReply can come only
        // from the check of the reply bytes.
        master.script(c.reply);
        master.answers = c.answers;
        EXPECT_EQ(c.call(master), c.expected) << c.name;
    }
}

} // namespace
