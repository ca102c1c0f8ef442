// SPDX-License-Identifier: MIT
// The flat handle interface: null handles, families, narrowings and forwarding.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "master/ScriptedMaster.h"
#include <kelvane/flat/MbusMasterFlat.h>

namespace {

// Handles are base-class pointers; a scripted master can stand behind one.
MbusMasterHandle handleFor(ScriptedMaster& master)
{
    // The inner cast must come first: it moves the pointer to the MbusMasterFunctions part of the
    // object, which reinterpret_cast alone would not do if that part did not lie at the start.
    return reinterpret_cast<MbusMasterHandle>(static_cast<MbusMasterFunctions*>(&master));
}

struct NullCase {
    const char* name;
    std::function<int()> call;
    int expected;
};

// Calls the flat functions with a null handle and expects a plain refusal: IllegalState where a
// result code is returned, 0 from getters and from IsOpen, which return a value instead of a code.
// The other arguments are filled in, so that the handle is what decides.
TEST(FlatInterfaceTest, NullHandleReachesNoMaster)
{
    // Outputs start with 7 instead of 0 because a read on an existing master can clear its buffer
    // even when it is refused; zeros would hide such a write here.
    int bits[1] = {7};
    int16_t words[2] = {7, 7};
    int32_t ints[1] = {7};
    float floats[1] = {7.0f};
    unsigned char bytes[4] = {7, 7, 7, 7};
    int replyLen = 4;
    char answer[256] = "x";
    int outputs[4] = {7, 7, 7, 7};
    MbusDeviceIdObject objects[1] = {{7, 7, "x"}};
    const MbusMasterHandle h = nullptr;
    const NullCase cases[] = {
        {"ReadCoils", [&] { return mbusMasterReadCoils(h, 1, 1, bits, 1); }, IllegalState},
        {"ReadDiscreteInputs", [&] { return mbusMasterReadDiscreteInputs(h, 1, 1, bits, 1); }, IllegalState},
        {"WriteSingleCoil", [&] { return mbusMasterWriteSingleCoil(h, 1, 1, 1); }, IllegalState},
        {"WriteMultipleCoils", [&] { return mbusMasterWriteMultipleCoils(h, 1, 1, bits, 1); }, IllegalState},
        {"ReadHoldingRegisters", [&] { return mbusMasterReadHoldingRegisters(h, 1, 1, words, 2); }, IllegalState},
        {"ReadInputRegisters", [&] { return mbusMasterReadInputRegisters(h, 1, 1, words, 2); }, IllegalState},
        {"WriteSingleRegister", [&] { return mbusMasterWriteSingleRegister(h, 1, 1, 1); }, IllegalState},
        {"WriteMultipleRegisters", [&] { return mbusMasterWriteMultipleRegisters(h, 1, 1, words, 2); }, IllegalState},
        {"MaskWriteRegister", [&] { return mbusMasterMaskWriteRegister(h, 1, 1, 0, 0); }, IllegalState},
        {"ReadWriteMultipleRegisters",
            [&] { return mbusMasterReadWriteMultipleRegisters(h, 1, 1, words, 1, 1, words, 1); }, IllegalState},
        {"ReadHoldingInt32", [&] { return mbusMasterReadHoldingInt32(h, 1, 1, ints, 1); }, IllegalState},
        {"ReadInputInt32", [&] { return mbusMasterReadInputInt32(h, 1, 1, ints, 1); }, IllegalState},
        {"WriteHoldingInt32", [&] { return mbusMasterWriteHoldingInt32(h, 1, 1, ints, 1); }, IllegalState},
        {"ReadHoldingFloat32", [&] { return mbusMasterReadHoldingFloat32(h, 1, 1, floats, 1); }, IllegalState},
        {"ReadInputFloat32", [&] { return mbusMasterReadInputFloat32(h, 1, 1, floats, 1); }, IllegalState},
        {"WriteHoldingFloat32", [&] { return mbusMasterWriteHoldingFloat32(h, 1, 1, floats, 1); }, IllegalState},
        {"ReadHoldingMod10k", [&] { return mbusMasterReadHoldingMod10k(h, 1, 1, ints, 1); }, IllegalState},
        {"ReadInputMod10k", [&] { return mbusMasterReadInputMod10k(h, 1, 1, ints, 1); }, IllegalState},
        {"WriteHoldingMod10k", [&] { return mbusMasterWriteHoldingMod10k(h, 1, 1, ints, 1); }, IllegalState},
        {"ReadExceptionStatus", [&] { return mbusMasterReadExceptionStatus(h, 1, bytes); }, IllegalState},
        {"ReturnQueryData", [&] { return mbusMasterReturnQueryData(h, 1, bytes, bytes + 2, 2); }, IllegalState},
        {"RestartCommunicationsOption", [&] { return mbusMasterRestartCommunicationsOption(h, 1, 1); }, IllegalState},
        {"CustomFunction", [&] { return mbusMasterCustomFunction(h, 1, 17, bytes, 0, bytes, &replyLen); },
            IllegalState},
        {"GetCommEventCounter", [&] { return mbusMasterGetCommEventCounter(h, 1, outputs, outputs + 1); },
            IllegalState},
        {"GetCommEventLog",
            [&] { return mbusMasterGetCommEventLog(h, 1, outputs, outputs + 1, outputs + 2, bytes, 4, outputs + 3); },
            IllegalState},
        {"ReportSlaveId", [&] { return mbusMasterReportSlaveId(h, 1, bytes, 4, outputs); }, IllegalState},
        {"ReadFileRecord", [&] { return mbusMasterReadFileRecord(h, 1, 1, 0, words, 2); }, IllegalState},
        {"WriteFileRecord", [&] { return mbusMasterWriteFileRecord(h, 1, 1, 0, words, 2); }, IllegalState},
        {"ReadFifoQueue", [&] { return mbusMasterReadFifoQueue(h, 1, 1, words, 2, outputs); }, IllegalState},
        {"ReadDeviceIdentification",
            [&] { return mbusMasterReadDeviceIdentification(h, 1, 1, 0, objects, 1, outputs); }, IllegalState},
        {"SetReplyTimeout", [&] { return mbusMasterSetReplyTimeout(h, 500); }, IllegalState},
        {"GetReplyTimeout", [&] { return mbusMasterGetReplyTimeout(h); }, 0},
        {"SetRequestGap", [&] { return mbusMasterSetRequestGap(h, 5); }, IllegalState},
        {"GetRequestGap", [&] { return mbusMasterGetRequestGap(h); }, 0},
        {"SetRetryCount", [&] { return mbusMasterSetRetryCount(h, 1); }, IllegalState},
        {"GetRetryCount", [&] { return mbusMasterGetRetryCount(h); }, 0},
        {"GetRequestCount", [&] { return static_cast<int>(mbusMasterGetRequestCount(h)); }, 0},
        {"GetSuccessCount", [&] { return static_cast<int>(mbusMasterGetSuccessCount(h)); }, 0},
        {"SetBigEndianInts", [&] { return mbusMasterSetBigEndianInts(h, 1); }, IllegalState},
        {"ClearBigEndianInts", [&] { return mbusMasterClearBigEndianInts(h, 1); }, IllegalState},
        {"SetBigEndianFloats", [&] { return mbusMasterSetBigEndianFloats(h, 1); }, IllegalState},
        {"ClearBigEndianFloats", [&] { return mbusMasterClearBigEndianFloats(h, 1); }, IllegalState},
        {"SetEnronMode", [&] { return mbusMasterSetEnronMode(h, 1); }, IllegalState},
        {"ClearEnronMode", [&] { return mbusMasterClearEnronMode(h, 1); }, IllegalState},
        {"SetZeroBasedRefs", [&] { return mbusMasterSetZeroBasedRefs(h, 1); }, IllegalState},
        {"ClearZeroBasedRefs", [&] { return mbusMasterClearZeroBasedRefs(h, 1); }, IllegalState},
        {"IsOpen", [&] { return mbusMasterIsOpen(h); }, 0},
        {"OpenHost", [&] { return mbusMasterOpenHost(h, "127.0.0.1"); }, IllegalState},
        {"SetIpPort", [&] { return mbusMasterSetIpPort(h, 1502); }, IllegalState},
        {"GetIpPort", [&] { return static_cast<int>(mbusMasterGetIpPort(h)); }, 0},
        {"SendDeviceCommand", [&] { return mbusMasterSendDeviceCommand(h, "ver", answer); }, IllegalState},
        {"OpenPort", [&] { return mbusMasterOpenPort(h, "/dev/null", 9600, 8, 1, 0); }, IllegalState},
        {"SetRs485Mode", [&] { return mbusMasterSetRs485Mode(h, 5); }, IllegalState},
    };
    for (const NullCase& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;

    // Functions without a result do nothing.
    mbusMasterResetRequestCount(h);
    mbusMasterResetSuccessCount(h);
    mbusMasterSetBigEndianIntsAll(h);
    mbusMasterClearBigEndianIntsAll(h);
    mbusMasterSetBigEndianFloatsAll(h);
    mbusMasterClearBigEndianFloatsAll(h);
    mbusMasterSetEnronModeAll(h);
    mbusMasterClearEnronModeAll(h);
    mbusMasterSetZeroBasedRefsAll(h);
    mbusMasterClearZeroBasedRefsAll(h);
    mbusMasterCloseLink(h);
    mbusMasterDestroy(h);

    // No output argument was written.
    EXPECT_EQ(bits[0], 7);
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(ints[0], 7);
    EXPECT_EQ(floats[0], 7.0f);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[3], 7);
    EXPECT_EQ(replyLen, 4);
    EXPECT_STREQ(answer, "x");
    // The AND stays 7 only while none of the four has lost a bit; one cleared output makes it 0.
    EXPECT_EQ(outputs[0] & outputs[1] & outputs[2] & outputs[3], 7);
    EXPECT_EQ(objects[0].id, 7);
    EXPECT_STREQ(objects[0].value, "x");
}

// A creator function with the IP port its new master should report; serial masters have none and
// report 0.
struct CreateCase {
    const char* name;
    MbusMasterHandle (*create)();
    bool ip;
    uint16_t port;
};

// Goes through the creator functions and checks the state of a master before any open: closed,
// 1000 for the reply timeout, no retries, and a default port that depends on the transport.
TEST(FlatInterfaceTest, NewHandlesAreClosedWithDefaults)
{
    const CreateCase cases[] = {
        {"Tcp", mbusMasterCreateTcp, true, 502},
        {"RtuOverTcp", mbusMasterCreateRtuOverTcp, true, 1100},
        {"AsciiOverTcp", mbusMasterCreateAsciiOverTcp, true, 23},
        {"Udp", mbusMasterCreateUdp, true, 502},
        {"Rtu", mbusMasterCreateRtu, false, 0},
        {"Ascii", mbusMasterCreateAscii, false, 0},
        {"Elam", mbusMasterCreateElam, false, 0},
    };
    for (const CreateCase& c : cases) {
        const MbusMasterHandle handle = c.create();
        ASSERT_NE(handle, nullptr) << c.name;
        EXPECT_EQ(mbusMasterIsOpen(handle), 0) << c.name;
        EXPECT_EQ(mbusMasterGetReplyTimeout(handle), 1000) << c.name;
        EXPECT_EQ(mbusMasterGetRetryCount(handle), 0) << c.name;
        EXPECT_EQ(mbusMasterGetIpPort(handle), c.port) << c.name;
        // The buffer starts non-zero to show that a read refused for the closed link still sets
        // the values to 0; the OR is 0 only if both are.
        int16_t values[2] = {5, 5};
        EXPECT_EQ(mbusMasterReadHoldingRegisters(handle, 1, 1, values, 2), IllegalState) << c.name;
        EXPECT_EQ(values[0] | values[1], 0) << c.name;
        // A call refused before anything is sent does not count as a request.
        EXPECT_EQ(mbusMasterGetRequestCount(handle), 0u) << c.name;
        // Serial masters stop at 247, the extended-address one at 2295, IP ones at 255.
        const int expectedAt248 =
            std::strcmp(c.name, "Rtu") == 0 || std::strcmp(c.name, "Ascii") == 0 ? IllegalArgument : Success;
        // The setter validates the slave number and needs no open link, so 248 probes the address
        // range without traffic.
        EXPECT_EQ(mbusMasterSetZeroBasedRefs(handle, 248), expectedAt248) << c.name;
        mbusMasterDestroy(handle);
    }
}

// Gives functions of one family a master of the other and expects IllegalArgument, in contrast to
// the IllegalState of a null handle.
TEST(FlatInterfaceTest, FamilyFunctionsRefuseTheOtherFamily)
{
    const MbusMasterHandle tcp = mbusMasterCreateTcp();
    const MbusMasterHandle udp = mbusMasterCreateUdp();
    const MbusMasterHandle rtu = mbusMasterCreateRtu();
    const MbusMasterHandle elam = mbusMasterCreateElam();
    char answer[256] = "x";

    EXPECT_EQ(mbusMasterOpenPort(tcp, "/dev/null", 9600, 8, 1, 0), IllegalArgument);
    EXPECT_EQ(mbusMasterSetRs485Mode(udp, 5), IllegalArgument);
    EXPECT_EQ(mbusMasterOpenHost(rtu, "127.0.0.1"), IllegalArgument);
    EXPECT_EQ(mbusMasterSetIpPort(elam, 1502), IllegalArgument);
    // The getter has no error code to return, so a serial master reports port 0, the same as a
    // null handle.
    EXPECT_EQ(mbusMasterGetIpPort(rtu), 0);
    EXPECT_EQ(mbusMasterSendDeviceCommand(rtu, "ver", answer), IllegalArgument);
    // Being an IP master is not enough here: the UDP one is refused too, and answer keeps its x.
    EXPECT_EQ(mbusMasterSendDeviceCommand(udp, "ver", answer), IllegalArgument);
    EXPECT_STREQ(answer, "x");
    EXPECT_EQ(mbusMasterIsOpen(rtu), 0);
    EXPECT_EQ(mbusMasterIsOpen(tcp), 0);

    // Within the family the call is forwarded.
    EXPECT_EQ(mbusMasterSetIpPort(tcp, 65535), Success);
    // 65535 must come back unsigned; narrowed to a signed 16-bit value it would read -1.
    EXPECT_EQ(mbusMasterGetIpPort(tcp), 65535);
    EXPECT_EQ(mbusMasterSetRs485Mode(elam, 5), Success);
    // The same call that gave IllegalArgument on the other masters now fails only because the link
    // is closed.
    EXPECT_EQ(mbusMasterSendDeviceCommand(tcp, "ver", answer), IllegalState);
    EXPECT_EQ(mbusMasterOpenHost(tcp, nullptr), IllegalArgument);
    EXPECT_EQ(mbusMasterOpenPort(rtu, nullptr, 9600, 8, 1, 0), IllegalArgument);

    // The test owns the handles it created and destroys them. Handles from handleFor point to
    // objects on the stack and are never passed to this function.
    for (const MbusMasterHandle handle : {tcp, udp, rtu, elam})
        mbusMasterDestroy(handle);
}

// Sends -1 through 16-bit parameters and looks at the request bytes the master produces. The
// scripted replies repeat the request, as Modbus prescribes for a normal answer to these two
// functions.
TEST(FlatInterfaceTest, SixteenBitArgumentsAreWidenedWithTheirSign)
{
    ScriptedMaster master;
    const MbusMasterHandle handle = handleFor(master);
    master.script("00 00 FF FF");
    EXPECT_EQ(mbusMasterWriteSingleRegister(handle, 1, 1, -1), Success);
    EXPECT_EQ(master.lastCall().request, "00 00 FF FF");

    master.script("00 04 FF FF 25 25");
    EXPECT_EQ(mbusMasterMaskWriteRegister(handle, 1, 5, -1, 0x2525), Success);
    // Reference 5 is address 4, followed by the AND mask -1 and the OR mask 0x2525, each high byte
    // first.
    EXPECT_EQ(master.lastCall().request, "00 04 FF FF 25 25");
}

// Each flat counterpart of the further function codes sends what its member
// sends and hands back what the member delivers.
struct ForwardCase {
    // The reply is the scripted data after the function code, written as hex; functionCode and
    // request are what the master should have sent, with an empty request for functions that carry
    // no data.
    const char* name;
    std::function<int(MbusMasterHandle)> call;
    std::string reply;
    int functionCode;
    std::string request;
};

// Runs each function on a fresh ScriptedMaster, once with a full reply and once with a reply one
// byte short, and compares function code and request data with the table. Afterwards three of the
// calls are repeated to look at the values they deliver.
TEST(FlatInterfaceTest, FurtherFunctionCodesForward)
{
    int status = 0;
    int eventCount = 0;
    int messageCount = 0;
    int len = 0;
    uint8_t bytes[8] = {};
    int16_t words[2] = {};
    const int16_t written[1] = {-2};
    MbusDeviceIdObject objects[2] = {};
    // The count bytes in the file record rows have to match the data. ReadFileRecord asks with 07
    // for the seven bytes of type 06, file 3, record 9 and length 1; in its reply 04 counts the
    // four bytes after it, and 03 the type with FF FE.
    const ForwardCase cases[] = {
        {"GetCommEventCounter",
            [&](MbusMasterHandle h) { return mbusMasterGetCommEventCounter(h, 1, &status, &eventCount); },
            "FF FF 00 09", 11, ""},
        {"GetCommEventLog",
            [&](MbusMasterHandle h) {
                return mbusMasterGetCommEventLog(h, 1, &status, &eventCount, &messageCount, bytes, 8, &len);
            },
            "07 00 00 00 09 00 0A 42", 12, ""},
        {"ReportSlaveId", [&](MbusMasterHandle h) { return mbusMasterReportSlaveId(h, 1, bytes, 8, &len); },
            "03 2A FF 01", 17, ""},
        {"ReadFileRecord", [&](MbusMasterHandle h) { return mbusMasterReadFileRecord(h, 1, 3, 9, words, 1); },
            "04 03 06 FF FE", 20, "07 06 00 03 00 09 00 01"},
        {"WriteFileRecord", [&](MbusMasterHandle h) { return mbusMasterWriteFileRecord(h, 1, 3, 9, written, 1); },
            "09 06 00 03 00 09 00 01 FF FE", 21, "09 06 00 03 00 09 00 01 FF FE"},
        {"ReadFifoQueue", [&](MbusMasterHandle h) { return mbusMasterReadFifoQueue(h, 1, 2, words, 2, &len); },
            "00 04 00 01 FF FE", 24, "00 01"},
        {"ReadDeviceIdentification",
            [&](MbusMasterHandle h) { return mbusMasterReadDeviceIdentification(h, 1, 4, 1, objects, 2, &len); },
            "0E 04 01 00 00 01 01 02 4B 31", 43, "0E 04 01"},
    };
    for (const ForwardCase& c : cases) {
        ScriptedMaster master;
        master.script(c.reply);
        EXPECT_EQ(c.call(handleFor(master)), Success) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, c.functionCode) << c.name;
        EXPECT_EQ(master.lastCall().request, c.request) << c.name;
        // A reply cut short is refused through the flat function as well.
        master.script(c.reply.substr(0, c.reply.size() - 3));
        // Three characters are one hex byte and the space before it, so the event log reply ends
        // at 0A and no longer holds the seven bytes its count 07 announces.
        EXPECT_EQ(c.call(handleFor(master)), InvalidReply) << c.name;
    }

    // What the last successful calls delivered, through the flat interface.
    ScriptedMaster master;
    const MbusMasterHandle handle = handleFor(master);
    // The loop ended each row with a refused reply, so the shared outputs are filled again here.
    // The count 07 covers status, event count and message count of two bytes each plus one event
    // byte, which makes len 1.
    master.script("07 FF FF 00 09 00 0A 42");
    ASSERT_EQ(mbusMasterGetCommEventLog(handle, 1, &status, &eventCount, &messageCount, bytes, 8, &len), Success);
    EXPECT_EQ(status, 0xFFFF);
    EXPECT_EQ(eventCount, 9);
    EXPECT_EQ(messageCount, 10);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(bytes[0], 0x42);
    master.script("0E 04 01 00 00 01 01 02 4B 31");
    ASSERT_EQ(mbusMasterReadDeviceIdentification(handle, 1, 4, 1, objects, 2, &len), Success);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(objects[0].id, 1);
    EXPECT_EQ(objects[0].length, 2);
    // The comparison is one of C strings, so value has to end in a terminator, which is not part
    // of the reply.
    EXPECT_STREQ(objects[0].value, "K1");
    master.script("00 04 00 01 FF FE");
    ASSERT_EQ(mbusMasterReadFifoQueue(handle, 1, 2, words, 2, &len), Success);
    // For the FIFO queue, len is the number of registers, 00 01 in the reply, not the byte count
    // 00 04.
    EXPECT_EQ(len, 1);
    EXPECT_EQ(words[0], -2);
}

// replyLen works in both directions: it goes in as the room in reply and comes out as the number
// of bytes received. The steps below cover a bad room, a bad request length, a short reply and a
// failed call.
TEST(FlatInterfaceTest, CustomFunctionLengths)
{
    ScriptedMaster master;
    const MbusMasterHandle handle = handleFor(master);
    unsigned char reply[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    const unsigned char request[2] = {0x12, 0x34};

    int replyLen = -1;
    EXPECT_EQ(mbusMasterCustomFunction(handle, 1, 17, request, 2, reply, &replyLen), IllegalArgument);
    EXPECT_EQ(replyLen, -1);
    EXPECT_EQ(reply[0], 9);
    EXPECT_EQ(mbusMasterCustomFunction(handle, 1, 17, request, 2, reply, nullptr), IllegalArgument);

    // A negative request length is refused by the member, after it cleared the reply buffer.
    replyLen = 8;
    EXPECT_EQ(mbusMasterCustomFunction(handle, 1, 17, request, -1, reply, &replyLen), IllegalArgument);
    EXPECT_EQ(replyLen, 8);
    EXPECT_EQ(reply[7], 0);
    // None of the refused calls so far got as far as the scripted exchange.
    EXPECT_TRUE(master.calls.empty());

    master.script("03 AA BB CC");
    EXPECT_EQ(mbusMasterCustomFunction(handle, 1, 17, request, 2, reply, &replyLen), Success);
    EXPECT_EQ(master.lastCall().request, "12 34");
    // The master is offered the full room of 8, and only afterwards is replyLen set to the 4 bytes
    // that came.
    EXPECT_EQ(master.lastCall().replyLen, 8);
    EXPECT_EQ(replyLen, 4);
    EXPECT_EQ(toHex(reply, 4), "03 AA BB CC");

    // The previous call left 4 in replyLen, so the room has to be given again before the next use.
    replyLen = 8;
    master.script("", ReplyTimeout);
    EXPECT_EQ(mbusMasterCustomFunction(handle, 1, 17, request, 2, reply, &replyLen), ReplyTimeout);
    EXPECT_EQ(replyLen, 0);
}

// Sets options for all slaves through the flat interface and checks them on single ones. Reference
// 0 is valid only with zero-based references, which makes it a direct probe of that option.
TEST(FlatInterfaceTest, ZeroBasedForAllThenReferenceZero)
{
    ScriptedMaster master;
    const MbusMasterHandle handle = handleFor(master);
    mbusMasterSetZeroBasedRefsAll(handle);
    int16_t value = 0;
    master.script("02 12 34");
    EXPECT_EQ(mbusMasterReadHoldingRegisters(handle, 7, 0, &value, 1), Success);
    EXPECT_EQ(master.lastCall().request, "00 00 00 01");
    EXPECT_EQ(value, 0x1234);
    mbusMasterClearZeroBasedRefsAll(handle);
    EXPECT_EQ(mbusMasterReadHoldingRegisters(handle, 7, 0, &value, 1), IllegalArgument);

    mbusMasterSetEnronModeAll(handle);
    // The two option checks use slaves 255 and 0, far apart, to see that a setting for all reaches
    // both. Enron mode shows as 0x0E here, and clearing big-endian floats takes away 0x02, leaving
    // 0x0C.
    EXPECT_EQ(master.slaveOptions(255), 0x0E);
    mbusMasterClearBigEndianFloatsAll(handle);
    EXPECT_EQ(master.slaveOptions(0), 0x0C);
}

// Follows one successful read through the two counters, which are reset separately, and then
// changes settings, for which the link has to be closed first.
TEST(FlatInterfaceTest, CountersAndSettersForward)
{
    ScriptedMaster master;
    const MbusMasterHandle handle = handleFor(master);
    master.script("02 00 01");
    int16_t value = 0;
    mbusMasterReadHoldingRegisters(handle, 1, 1, &value, 1);
    EXPECT_EQ(mbusMasterGetRequestCount(handle), 1u);
    EXPECT_EQ(mbusMasterGetSuccessCount(handle), 1u);
    mbusMasterResetRequestCount(handle);
    EXPECT_EQ(mbusMasterGetRequestCount(handle), 0u);
    EXPECT_EQ(mbusMasterGetSuccessCount(handle), 1u);

    EXPECT_EQ(mbusMasterIsOpen(handle), 1);
    // The retry count is refused while the link is open, so the same call succeeds only after
    // mbusMasterCloseLink; 11 is refused even then, as out of range.
    EXPECT_EQ(mbusMasterSetRetryCount(handle, 3), IllegalState);
    mbusMasterCloseLink(handle);
    EXPECT_EQ(mbusMasterIsOpen(handle), 0);
    EXPECT_EQ(mbusMasterSetRetryCount(handle, 11), IllegalArgument);
    EXPECT_EQ(mbusMasterSetRetryCount(handle, 3), Success);
    EXPECT_EQ(mbusMasterGetRetryCount(handle), 3);
    EXPECT_EQ(mbusMasterSetRequestGap(handle, 250), Success);
    EXPECT_EQ(mbusMasterGetRequestGap(handle), 250);
}

TEST(FlatInterfaceTest, TextsWithoutHandle)
{
    EXPECT_STREQ(mbusMasterResultText(162), "Illegal Data Address exception response");
    EXPECT_STREQ(mbusMasterResultText(0), "Operation was successful");
    // The version is compared literally, so this line has to change together with the library's
    // version.
    EXPECT_STREQ(mbusMasterLibraryVersion(), "2.9.3.0");
}

} // namespace
