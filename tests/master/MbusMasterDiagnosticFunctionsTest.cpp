// SPDX-License-Identifier: MIT
// FC7, FC8, FC22, FC23 and custom function calls through the scripted transport.
#include <gtest/gtest.h>

#include <numeric>

#include "ScriptedMaster.h"

namespace {

// Checks the diagnostic, mask write, combined read/write and custom function calls of a master
// against a scripted transport. A test scripts a reply or switches the transport to closed or
// silent, makes a call, then compares the result, the recorded request and the caller's buffers.
// Illegal arguments have to be caught before the transport is reached, which an empty call list
// proves. Several tests pass one buffer for both input and output, so the request must be built
// before the output is cleared or filled.
TEST(DiagnosticFunctionsTest, ReadExceptionStatus)
{
    ScriptedMaster master;
    uint8_t status = 0;
    master.script("6D");
    EXPECT_EQ(master.readExceptionStatus(1, &status), Success);
    EXPECT_EQ(status, 0x6D);
    EXPECT_EQ(master.lastCall().functionCode, 7);
    EXPECT_EQ(master.lastCall().request, "");
    EXPECT_EQ(master.lastCall().replyLen, 1);

    // A marker value: unlike the register reads, a failed status read leaves the output untouched.
    status = 0x11;
    master.open = false;
    EXPECT_EQ(master.readExceptionStatus(1, &status), IllegalState);
    EXPECT_EQ(status, 0x11);
    master.open = true;
    master.answers = false;
    EXPECT_EQ(master.readExceptionStatus(1, &status), InvalidReply);
    EXPECT_EQ(status, 0x11);
    // The transport is still silent, so this result shows that the slave number is checked before
    // anything is asked of it.
    EXPECT_EQ(master.readExceptionStatus(256, &status), IllegalArgument);
}

// The longest query: 250 data bytes plus the 2-byte sub-function 0 make 252 bytes each way.
TEST(DiagnosticFunctionsTest, ReturnQueryDataOfFullLength)
{
    uint8_t query[250];
    uint8_t echo[250];
    // Bytes 0 to 249 are all different, so a shifted or truncated echo cannot pass for the query.
    std::iota(std::begin(query), std::end(query), 0);
    ScriptedMaster master;
    // Request and correct reply are identical here, so this vector is also the expected request.
    std::vector<uint8_t> reply = {0x00, 0x00};
    reply.insert(reply.end(), std::begin(query), std::end(query));
    master.reply = reply;
    EXPECT_EQ(master.returnQueryData(1, query, echo, 250), Success);
    EXPECT_EQ(master.lastCall().functionCode, 8);
    EXPECT_EQ(master.lastCall().request, toHex(reply));
    EXPECT_EQ(master.lastCall().replyLen, 252);
    EXPECT_TRUE(std::equal(std::begin(query), std::end(query), std::begin(echo)));
}

TEST(DiagnosticFunctionsTest, ReturnQueryDataRefusals)
{
    uint8_t query[251] = {};
    uint8_t echo[251];
    ScriptedMaster master;
    for (const int len : {251, 0, -1}) {
        std::fill(std::begin(echo), std::end(echo), 0xAA);
        EXPECT_EQ(master.returnQueryData(1, query, echo, len), IllegalArgument) << len;
        // A positive length that is too long still clears the echo buffer; with 0 or -1 there is
        // nothing to clear and the 0xAA stays.
        EXPECT_EQ(echo[0], len > 0 ? 0 : 0xAA) << len;
    }
    EXPECT_EQ(master.returnQueryData(256, query, echo, 1), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
}

TEST(DiagnosticFunctionsTest, ReturnQueryDataAlteredEchoIsKept)
{
    const uint8_t query[4] = {0x01, 0x02, 0x03, 0x04};
    uint8_t echo[4] = {};
    ScriptedMaster master;
    // The third data byte comes back as 07 instead of 03. The call fails, yet the echo is
    // delivered so that the caller can see what was altered.
    master.script("00 00 01 02 07 04");
    EXPECT_EQ(master.returnQueryData(1, query, echo, 4), InvalidReply);
    EXPECT_EQ(toHex(echo, 4), "01 02 07 04");

    // A short echo: what came is kept, the rest stays cleared.
    master.script("00 00 01 02");
    EXPECT_EQ(master.returnQueryData(1, query, echo, 4), InvalidReply);
    EXPECT_EQ(toHex(echo, 4), "01 02 00 00");
}

// The query must be copied into the request before the echo buffer is cleared, or zeros would be
// sent.
TEST(DiagnosticFunctionsTest, ReturnQueryDataInOneBuffer)
{
    uint8_t data[3] = {0x0A, 0x0B, 0x0C};
    ScriptedMaster master;
    master.script("00 00 0A 0B 0C");
    EXPECT_EQ(master.returnQueryData(1, data, data, 3), Success);
    EXPECT_EQ(master.lastCall().request, "00 00 0A 0B 0C");
    EXPECT_EQ(toHex(data, 3), "0A 0B 0C");
}

// With one buffer the echo overwrites the query, so it is compared with the request as sent.
TEST(DiagnosticFunctionsTest, ReturnQueryDataInOneBufferRefusesAnAlteredEcho)
{
    uint8_t data[3] = {0x0A, 0x0B, 0x0C};
    ScriptedMaster master;
    master.script("00 00 0A 0B 0D");
    EXPECT_EQ(master.returnQueryData(1, data, data, 3), InvalidReply);
    EXPECT_EQ(master.lastCall().request, "00 00 0A 0B 0C");
    EXPECT_EQ(toHex(data, 3), "0A 0B 0D");
}

// Nobody answers a broadcast, so silence counts as success for slave 0 and as an invalid reply for
// slave 1.
TEST(DiagnosticFunctionsTest, ReturnQueryDataUnansweredBroadcast)
{
    const uint8_t query[2] = {0x55, 0x66};
    uint8_t echo[2] = {};
    ScriptedMaster master;
    master.answers = false;
    EXPECT_EQ(master.returnQueryData(0, query, echo, 2), Success);
    EXPECT_EQ(master.returnQueryData(1, query, echo, 2), InvalidReply);
}

// Any nonzero argument, even a negative one, is sent as FF 00 and zero as 00 00, after
// sub-function 1. The scripted reply matches none of these requests and the call still succeeds,
// so the reply content is not compared.
TEST(DiagnosticFunctionsTest, RestartCommunicationsOption)
{
    ScriptedMaster master;
    master.script("12 34 56 78");
    EXPECT_EQ(master.restartCommunicationsOption(1, 1), Success);
    EXPECT_EQ(master.lastCall().request, "00 01 FF 00");
    EXPECT_EQ(master.lastCall().replyLen, 4);
    EXPECT_EQ(master.restartCommunicationsOption(1, -5), Success);
    EXPECT_EQ(master.lastCall().request, "00 01 FF 00");
    EXPECT_EQ(master.restartCommunicationsOption(1, 0), Success);
    EXPECT_EQ(master.lastCall().request, "00 01 00 00");
    EXPECT_EQ(master.lastCall().functionCode, 8);
}

// One reply to the same mask write; a row varies the slave, the reply and the result it should
// lead to.
struct MaskCase {
    const char* name;
    int slave;
    std::string reply;
    MbusResult expected;
};

// Reference 5 goes out as address 4, followed by the AND mask and the OR mask. The reply must
// repeat all six bytes, except for slave 0, where a differing echo is accepted.
TEST(DiagnosticFunctionsTest, MaskWriteRegisterEcho)
{
    const MaskCase cases[] = {
        {"echoed", 3, "00 04 F2 F2 25 25", Success},
        {"address differs", 3, "00 05 F2 F2 25 25", InvalidReply},
        {"OR mask differs", 3, "00 04 F2 F2 25 24", InvalidReply},
        {"cut short", 3, "00 04 F2 F2", InvalidReply},
        {"broadcast differs", 0, "00 04 F2 F2 25 24", Success},
    };
    for (const MaskCase& c : cases) {
        ScriptedMaster master;
        master.script(c.reply);
        EXPECT_EQ(master.maskWriteRegister(c.slave, 5, 0xF2F2, 0x2525), c.expected) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, 22) << c.name;
        EXPECT_EQ(master.lastCall().request, "00 04 F2 F2 25 25") << c.name;
        EXPECT_EQ(master.lastCall().replyLen, 6) << c.name;
    }

    ScriptedMaster master;
    // With zero-based references, 0 becomes valid and is sent as address 0, and 65536 lies just
    // past the last address.
    master.setZeroBasedRefs(1);
    master.script("00 00 FF FF 00 01");
    // Masks are cut to their low 16 bits: -1 is sent as FF FF and 0x10001 as 00 01.
    EXPECT_EQ(master.maskWriteRegister(1, 0, -1, 0x10001), Success);
    EXPECT_EQ(master.lastCall().request, "00 00 FF FF 00 01");
    EXPECT_EQ(master.maskWriteRegister(1, 65536, 0, 0), IllegalArgument);
}

TEST(DiagnosticFunctionsTest, ReadWriteMultipleRegisters)
{
    ScriptedMaster master;
    const int16_t written[1] = {0x1234};
    int16_t read[2] = {};
    master.script("04 00 01 FF FF");
    EXPECT_EQ(master.readWriteMultipleRegisters(1, 1, read, 2, 10, written, 1), Success);
    EXPECT_EQ(master.lastCall().functionCode, 23);
    // Read address 0 and count 2, write address 9 and count 1, then byte count 2 and the data 12
    // 34. Both references are lowered by one.
    EXPECT_EQ(master.lastCall().request, "00 00 00 02 00 09 00 01 02 12 34");
    EXPECT_EQ(master.lastCall().replyLen, 5);
    EXPECT_EQ(read[0], 1);
    EXPECT_EQ(read[1], -1);

    read[0] = read[1] = 7;
    // The byte count says 2 where two registers need 4, so the reply is rejected and the sevens
    // are replaced by zeros.
    master.script("02 00 01 FF FF");
    EXPECT_EQ(master.readWriteMultipleRegisters(1, 1, read, 2, 10, written, 1), InvalidReply);
    EXPECT_EQ(read[0] | read[1], 0);
}

// Reads go up to 125 registers, writes up to 121. The full request is 9 header bytes plus 242 data
// bytes, 251 in all.
TEST(DiagnosticFunctionsTest, ReadWriteMultipleRegistersLimits)
{
    static int16_t read[126];
    static int16_t written[122];
    ScriptedMaster master;
    // Marks the last written register, so the end of the request shows that the data was not cut
    // off.
    written[120] = 0x0102;
    // 124 registers of 7 and a different last one, 0x8001, after the byte count 0xFA = 250.
    master.script("FA " + repeatedHex("00 07", 124) + " 80 01");
    EXPECT_EQ(master.readWriteMultipleRegisters(1, 1, read, 125, 1, written, 121), Success);
    ASSERT_EQ(master.calls.size(), 1u);
    const std::string& request = master.lastCall().request;
    EXPECT_EQ(hexBytes(request).size(), 251u);
    EXPECT_EQ(request.substr(0, 26), "00 00 00 7D 00 00 00 79 F2");
    EXPECT_EQ(request.substr(request.size() - 5), "01 02");
    EXPECT_EQ(master.lastCall().replyLen, 251);
    EXPECT_EQ(read[123], 7);
    EXPECT_EQ(read[124], static_cast<int16_t>(0x8001));

    master.calls.clear();
    // Shows that the read array is cleared even when it is the write count, 122, that is refused.
    read[0] = 3;
    EXPECT_EQ(master.readWriteMultipleRegisters(1, 1, read, 125, 1, written, 122), IllegalArgument);
    EXPECT_EQ(read[0], 0);
    EXPECT_EQ(master.readWriteMultipleRegisters(1, 1, read, 126, 1, written, 1), IllegalArgument);
    EXPECT_EQ(master.readWriteMultipleRegisters(1, 0, read, 1, 1, written, 1), IllegalArgument);
    EXPECT_EQ(master.readWriteMultipleRegisters(1, 1, read, 1, 0, written, 1), IllegalArgument);
    EXPECT_EQ(master.readWriteMultipleRegisters(1, 1, read, 0, 1, written, 1), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
}

// Reading back into the array being written must not disturb the outgoing data: the request
// carries the old values, the array ends with the new ones.
TEST(DiagnosticFunctionsTest, ReadWriteMultipleRegistersInOneArray)
{
    int16_t values[2] = {0x0102, 0x0304};
    ScriptedMaster master;
    master.script("04 AA AA BB BB");
    EXPECT_EQ(master.readWriteMultipleRegisters(1, 1, values, 2, 1, values, 2), Success);
    EXPECT_EQ(master.lastCall().request, "00 00 00 02 00 00 00 02 04 01 02 03 04");
    // The cast is needed because 0xAAAA as an int is positive, while the stored int16_t is
    // negative.
    EXPECT_EQ(values[0], static_cast<int16_t>(0xAAAA));
    EXPECT_EQ(values[1], static_cast<int16_t>(0xBBBB));
}

// The length argument is the buffer capacity on entry and the number of delivered bytes on return.
// The reply is passed on raw: the leading 04 is not taken as a byte count, and all 5 bytes arrive.
TEST(DiagnosticFunctionsTest, CustomFunctionDeliversTheReply)
{
    ScriptedMaster master;
    uint8_t reply[252];
    size_t replyLen = sizeof reply;
    master.script("04 01 02 03 FF");
    EXPECT_EQ(master.customFunction(1, 17, nullptr, 0, reply, &replyLen), Success);
    EXPECT_EQ(master.lastCall().functionCode, 17);
    EXPECT_EQ(master.lastCall().request, "");
    EXPECT_EQ(master.lastCall().replyLen, 252);
    EXPECT_EQ(replyLen, 5u);
    EXPECT_EQ(toHex(reply, 5), "04 01 02 03 FF");

    const uint8_t request[3] = {0xDE, 0xAD, 0x01};
    // The capacity now limits delivery to 2 bytes, though the scripted reply has 5.
    replyLen = 2;
    EXPECT_EQ(master.customFunction(1, 100, request, 3, reply, &replyLen), Success);
    EXPECT_EQ(master.lastCall().request, "DE AD 01");
    EXPECT_EQ(replyLen, 2u);
}

// When the slave answers with an exception, the length becomes 0 and the whole buffer is cleared,
// so stale bytes cannot be taken for a reply.
TEST(DiagnosticFunctionsTest, CustomFunctionFailureDeliversNothing)
{
    ScriptedMaster master;
    uint8_t reply[4] = {1, 2, 3, 4};
    size_t replyLen = 4;
    master.script("", IllegalFunctionResponse);
    EXPECT_EQ(master.customFunction(1, 65, nullptr, 0, reply, &replyLen), IllegalFunctionResponse);
    EXPECT_EQ(replyLen, 0u);
    EXPECT_EQ(toHex(reply, 4), "00 00 00 00");
}

struct CustomRefusal {
    const char* name;
    int slave;
    int functionCode;
    size_t requestLen;
    // Capacity passed in. It must be from 1 to 253 in this table, because the test looks at the
    // last byte within it.
    size_t replyLen;
};

// Function codes run from 1 to 127, since a set top bit marks an exception reply. Request and
// reply data stop at 252 bytes: with the function code they fill the 253 bytes of a Modbus PDU.
TEST(DiagnosticFunctionsTest, CustomFunctionRefusals)
{
    const CustomRefusal cases[] = {
        {"function code 0", 1, 0, 0, 4},
        {"function code 128", 1, 128, 0, 4},
        {"request 253 bytes", 1, 17, 253, 4},
        {"reply 253 bytes", 1, 17, 0, 253},
        {"slave 256", 256, 17, 0, 4},
        {"slave -1", -1, 17, 0, 4},
    };
    static uint8_t request[253];
    for (const CustomRefusal& c : cases) {
        ScriptedMaster master;
        uint8_t reply[253];
        std::fill(std::begin(reply), std::end(reply), 0xEE);
        size_t replyLen = c.replyLen;
        EXPECT_EQ(
            master.customFunction(c.slave, c.functionCode, request, c.requestLen, reply, &replyLen), IllegalArgument)
            << c.name;
        // A refused call leaves the length as given, whereas a call that was sent and failed sets
        // it to 0.
        EXPECT_EQ(replyLen, c.replyLen) << c.name;
        // Cleared up to the given capacity and no further.
        EXPECT_EQ(reply[c.replyLen - 1], 0) << c.name;
        // With a capacity of 253 there is no byte behind the capacity to look at.
        if (c.replyLen < sizeof reply) {
            EXPECT_EQ(reply[c.replyLen], 0xEE) << c.name;
        }
        EXPECT_TRUE(master.calls.empty()) << c.name;
    }

    ScriptedMaster master;
    uint8_t reply[4] = {9, 9, 9, 9};
    // Without a length the capacity is unknown, so the reply buffer is not even cleared.
    EXPECT_EQ(master.customFunction(1, 17, request, 0, reply, nullptr), IllegalArgument);
    EXPECT_EQ(reply[0], 9);
    size_t replyLen = 4;
    // A null request is accepted with length 0, as in the tests above, but not when it should
    // supply 2 bytes.
    EXPECT_EQ(master.customFunction(1, 17, nullptr, 2, reply, &replyLen), IllegalArgument);
    EXPECT_EQ(master.customFunction(1, 17, request, 0, nullptr, &replyLen), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
}

// The request must be taken from the buffer before clearing it for the reply; the recorded request
// still shows the original four bytes.
TEST(DiagnosticFunctionsTest, CustomFunctionInOneBuffer)
{
    uint8_t buffer[4] = {0x00, 0x05, 0x00, 0x01};
    size_t replyLen = 4;
    ScriptedMaster master;
    master.script("00 05 FF 00");
    EXPECT_EQ(master.customFunction(1, 5, buffer, 4, buffer, &replyLen), Success);
    EXPECT_EQ(master.lastCall().request, "00 05 00 01");
    EXPECT_EQ(toHex(buffer, 4), "00 05 FF 00");
}

} // namespace
