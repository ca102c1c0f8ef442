// SPDX-License-Identifier: MIT
// FC11, FC12, FC17 and FC43/14 through the scripted transport. Frames are the
// PDU data after the function code.
//
// FC11 Get Comm Event Counter
//   request  (none)
//   reply    SS SS  status word, 00 00 or FF FF (busy)
//            EE EE  event count
// FC12 Get Comm Event Log
//   request  (none)
//   reply    NN     byte count = 6 + number of event bytes (0..64)
//            SS SS  status word, 00 00 or FF FF
//            EE EE  event count
//            MM MM  message count
//            ..     event bytes, most recent first
// FC17 Report Slave ID
//   request  (none)
//   reply    NN     byte count (2..251)
//            ..     slave id, run indicator (00 or FF), device-specific data
// FC43/14 Read Device Identification
//   request  0E     MEI type
//            CC     read device id code: 01 basic, 02 regular, 03 extended, 04 one object
//            OO     object id to start from (or to read, with 04)
//   reply    0E CC  MEI type and read code, echoed
//            LL     conformity level 01..03 or 81..83
//            MF     more follows: 00 done, FF ask again from the next object id
//            NX     next object id
//            NO     number of objects, then NO times: id, length, length bytes
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptedMaster.h"

namespace {

// ---- FC11 ----

struct CounterCase {
    const char* name;
    std::string reply;
    MbusResult expected;
    // Expected outputs; both are 0 when the reply is refused.
    int status;
    int eventCount;
};

TEST(IdentificationFunctionsTest, GetCommEventCounter)
{
    // The counts are unsigned words: 0x0108 is 264, and FF FE has to come out as 65534 rather than
    // -2. A status word other than 0000 or FFFF makes the whole reply invalid, even with the right
    // length.
    const CounterCase cases[] = {
        {"idle", "00 00 01 08", Success, 0, 264},
        {"busy", "FF FF FF FE", Success, 0xFFFF, 65534},
        {"status neither idle nor busy", "00 01 00 03", InvalidReply, 0, 0},
        {"one byte short", "00 00 01", InvalidReply, 0, 0},
        {"nothing", "", InvalidReply, 0, 0},
    };
    for (const CounterCase& c : cases) {
        ScriptedMaster master;
        master.script(c.reply);
        // Non-zero starts make it visible when a refused reply fails to reset the outputs.
        int status = 7;
        int eventCount = 7;
        EXPECT_EQ(master.getCommEventCounter(3, &status, &eventCount), c.expected) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(eventCount, c.eventCount) << c.name;
        ASSERT_EQ(master.calls.size(), 1u) << c.name;
        EXPECT_EQ(master.lastCall().slave, 3) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, 11) << c.name;
        // The function code alone is the request.
        EXPECT_EQ(master.lastCall().request, "") << c.name;
        // The reply has a fixed size of two words.
        EXPECT_EQ(master.lastCall().replyLen, 4) << c.name;
    }

    ScriptedMaster master;
    int value = 0;
    // Each output pointer is required, and a missing one is refused before sending.
    EXPECT_EQ(master.getCommEventCounter(1, nullptr, &value), IllegalArgument);
    EXPECT_EQ(master.getCommEventCounter(1, &value, nullptr), IllegalArgument);
    EXPECT_EQ(master.getCommEventCounter(-1, &value, &value), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
}

// ---- FC12 ----

struct EventLogCase {
    const char* name;
    std::string reply;
    // Capacity of the caller's event buffer. Extra events are dropped without an error.
    int maxEvents;
    MbusResult expected;
    int eventLen;
    std::string events; // the first eventLen bytes
};

// The byte count must agree with the bytes received and lie between 6 and 70, and the status word
// must be one of the two known values. Only then are the outputs filled; otherwise they are all
// zero.
TEST(IdentificationFunctionsTest, GetCommEventLog)
{
    const std::string sixtyFour = repeatedHex("20", 64);
    // The byte count is 6 plus the events: 08 for two, 46 for 64. The 65-event reply says 47,
    // which matches its length, so it is refused for the number of events alone. With a capacity
    // of one the first byte, 20, is kept, as the log runs from the newest event back.
    const EventLogCase cases[] = {
        {"two events", "08 00 00 01 08 01 21 20 00", 64, Success, 2, "20 00"},
        {"capacity of one keeps the newest", "08 00 00 01 08 01 21 20 00", 1, Success, 1, "20"},
        {"capacity of none", "08 00 00 01 08 01 21 20 00", 0, Success, 0, ""},
        {"no events, busy", "06 FF FF 01 08 01 21", 64, Success, 0, ""},
        {"64 events", "46 00 00 01 08 01 21 " + sixtyFour, 64, Success, 64, sixtyFour},
        {"65 events", "47 00 00 01 08 01 21 " + sixtyFour + " 20", 64, InvalidReply, 0, ""},
        {"byte count past the frame", "09 00 00 01 08 01 21 20 00", 64, InvalidReply, 0, ""},
        {"byte count short of the frame", "07 00 00 01 08 01 21 20 00", 64, InvalidReply, 0, ""},
        {"byte count below the header", "05 00 00 01 08 01", 64, InvalidReply, 0, ""},
        {"status neither idle nor busy", "06 12 34 01 08 01 21", 64, InvalidReply, 0, ""},
        {"nothing", "", 64, InvalidReply, 0, ""},
    };
    for (const EventLogCase& c : cases) {
        ScriptedMaster master;
        master.script(c.reply);
        // One byte more than the largest capacity, so there is a guard byte to check even with 64
        // events.
        uint8_t events[65];
        std::memset(events, 0xEE, sizeof events);
        int status = 7;
        int eventCount = 7;
        int messageCount = 7;
        int eventLen = 7;
        EXPECT_EQ(
            master.getCommEventLog(1, &status, &eventCount, &messageCount, events, c.maxEvents, &eventLen), c.expected)
            << c.name;
        EXPECT_EQ(eventLen, c.eventLen) << c.name;
        EXPECT_EQ(toHex(events, static_cast<size_t>(c.eventLen)), c.events) << c.name;
        // Never written past the caller's capacity.
        EXPECT_EQ(events[c.maxEvents], 0xEE) << c.name;
        if (c.expected == Success) {
            // The accepted replies share these two header words, so fixed values will do for them.
            EXPECT_EQ(eventCount, 0x0108) << c.name;
            EXPECT_EQ(messageCount, 0x0121) << c.name;
        } else {
            // One comparison covers the three outputs: the OR is zero only if each of them is.
            EXPECT_EQ(status | eventCount | messageCount, 0) << c.name;
        }
        EXPECT_EQ(master.lastCall().functionCode, 12) << c.name;
        EXPECT_EQ(master.lastCall().request, "") << c.name;
        // The log length is not known beforehand, so room for the longest reply is requested,
        // independent of maxEvents.
        EXPECT_EQ(master.lastCall().replyLen, 252) << c.name;
    }

    ScriptedMaster master;
    int v = 0;
    uint8_t events[4];
    // A null event buffer is refused here because the capacity is not 0.
    EXPECT_EQ(master.getCommEventLog(1, &v, &v, &v, nullptr, 4, &v), IllegalArgument);
    EXPECT_EQ(master.getCommEventLog(1, &v, &v, &v, events, -1, &v), IllegalArgument);
    EXPECT_EQ(master.getCommEventLog(1, &v, &v, nullptr, events, 4, &v), IllegalArgument);
    EXPECT_EQ(master.getCommEventLog(1, &v, &v, &v, events, 4, nullptr), IllegalArgument);
    EXPECT_EQ(master.getCommEventLog(256, &v, &v, &v, events, 4, &v), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
    // With a capacity of 0 the null buffer is allowed. The call gets through to the transport, and
    // InvalidReply comes from the empty, unscripted reply. It has to follow the check for no
    // calls, since it makes one.
    EXPECT_EQ(master.getCommEventLog(1, &v, &v, &v, nullptr, 0, &v), InvalidReply);
}

// ---- FC17 ----

struct SlaveIdCase {
    const char* name;
    std::string reply;
    int maxLen;
    MbusResult expected;
    // Expected bytes after cutting to maxLen, empty if the reply is refused.
    std::string data;
};

TEST(IdentificationFunctionsTest, ReportSlaveId)
{
    // 251 bytes are the most that fit beside the byte count in 252 bytes of PDU data.
    const std::string full = repeatedHex("5A", 251);
    // The byte count must equal the bytes that follow and be at least 2, for the id and the run
    // indicator. 05 with five bytes passes, while 06 or 04 with the same five does not. "01 01" is
    // consistent but lacks the run indicator.
    const SlaveIdCase cases[] = {
        {"id, run indicator and data", "05 01 FF 41 42 43", 251, Success, "01 FF 41 42 43"},
        {"capacity of two", "05 01 FF 41 42 43", 2, Success, "01 FF"},
        {"just id and run indicator", "02 07 00", 251, Success, "07 00"},
        {"the most a reply holds", "FB " + full, 251, Success, full},
        {"byte count past the frame", "06 01 FF 41 42 43", 251, InvalidReply, ""},
        {"byte count short of the frame", "04 01 FF 41 42 43", 251, InvalidReply, ""},
        {"no run indicator", "01 01", 251, InvalidReply, ""},
        {"byte count only", "00", 251, InvalidReply, ""},
        {"nothing", "", 251, InvalidReply, ""},
    };
    for (const SlaveIdCase& c : cases) {
        ScriptedMaster master;
        master.script(c.reply);
        // 251 data bytes and one guard byte.
        uint8_t data[252];
        std::memset(data, 0xEE, sizeof data);
        int len = 7;
        EXPECT_EQ(master.reportSlaveId(1, data, c.maxLen, &len), c.expected) << c.name;
        // Uses the length the call returned, so this one check covers both length and content. For
        // a refused reply the length must have gone from 7 to 0.
        EXPECT_EQ(toHex(data, static_cast<size_t>(len)), c.data) << c.name;
        // The byte after the capacity must keep its fill.
        EXPECT_EQ(data[c.maxLen], 0xEE) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, 17) << c.name;
        EXPECT_EQ(master.lastCall().request, "") << c.name;
        EXPECT_EQ(master.lastCall().replyLen, 252) << c.name;
    }

    ScriptedMaster master;
    uint8_t data[4];
    int len = 0;
    EXPECT_EQ(master.reportSlaveId(1, nullptr, 4, &len), IllegalArgument);
    EXPECT_EQ(master.reportSlaveId(1, data, 4, nullptr), IllegalArgument);
    EXPECT_EQ(master.reportSlaveId(1, data, -1, &len), IllegalArgument);
    EXPECT_EQ(master.reportSlaveId(256, data, 4, &len), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
}

// ---- FC43/14 ----

struct DeviceIdResult {
    MbusResult result;
    int count;
    MbusDeviceIdObject objects[8];
};

// Runs one identification read for slave 1 and gathers its outputs. maxObjects must not exceed 8,
// the size of the array in DeviceIdResult.
DeviceIdResult readDeviceId(ScriptedMaster& master, int code, int objectId, int maxObjects = 8)
{
    DeviceIdResult out{};
    // The fill pattern tells entries the call cleared or stored from entries it never touched. The
    // capacity tests below rely on it.
    std::memset(out.objects, 0xEE, sizeof out.objects);
    // An unlikely count, so a call that fails to set it stands out.
    out.count = 99;
    out.result = master.readDeviceIdentification(1, code, objectId, out.objects, maxObjects, &out.count);
    return out;
}

// Builds the string from the stored length, so zero bytes inside a value are kept. The
// EXPECT_STREQ checks depend on the terminator instead.
std::string valueOf(const MbusDeviceIdObject& object)
{
    return std::string(object.value, static_cast<size_t>(object.length));
}

TEST(IdentificationFunctionsTest, ReadDeviceIdentificationBasicInOneReply)
{
    ScriptedMaster master;
    // After the six header bytes come three objects: id 0 with 3 bytes "ABC", id 1 with 2 bytes
    // "P1" and id 2 with 3 bytes "1.0".
    master.script("0E 01 01 00 00 03 00 03 41 42 43 01 02 50 31 02 03 31 2E 30");
    const DeviceIdResult r = readDeviceId(master, 1, 0);
    ASSERT_EQ(r.result, Success);
    ASSERT_EQ(master.calls.size(), 1u);
    EXPECT_EQ(master.lastCall().functionCode, 43);
    EXPECT_EQ(master.lastCall().request, "0E 01 00");
    EXPECT_EQ(master.lastCall().replyLen, 252);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.objects[0].id, 0);
    EXPECT_EQ(valueOf(r.objects[0]), "ABC");
    // Compares up to the terminator. The entry was filled with 0xEE beforehand, so the call itself
    // must have put a zero after the value.
    EXPECT_STREQ(r.objects[0].value, "ABC");
    EXPECT_EQ(r.objects[1].id, 1);
    EXPECT_STREQ(r.objects[1].value, "P1");
    EXPECT_EQ(r.objects[2].id, 2);
    EXPECT_STREQ(r.objects[2].value, "1.0");
    // Entries past the objects delivered are cleared.
    EXPECT_EQ(r.objects[3].id, 0);
    EXPECT_EQ(r.objects[3].length, 0);
}

// The first reply carries objects 0 and 1, "A" and "B", and says more follow from id 2. The second
// carries 2 and 0x80, "C" and "XY", and ends the stream.
const std::vector<std::string> twoPartStream = {
    "0E 03 83 FF 02 02 00 01 41 01 01 42",
    "0E 03 83 00 00 02 02 01 43 80 02 58 59",
};

TEST(IdentificationFunctionsTest, ReadDeviceIdentificationFollowsMoreFollows)
{
    ScriptedMaster master;
    master.scriptSequence(twoPartStream);
    const DeviceIdResult r = readDeviceId(master, 3, 0);
    ASSERT_EQ(r.result, Success);
    ASSERT_EQ(master.calls.size(), 2u);
    EXPECT_EQ(master.calls[0].request, "0E 03 00");
    // The second request keeps the read code and starts from the next object id named in the first
    // reply.
    EXPECT_EQ(master.calls[1].request, "0E 03 02");
    ASSERT_EQ(r.count, 4);
    EXPECT_STREQ(r.objects[1].value, "B");
    EXPECT_EQ(r.objects[2].id, 2);
    // Ids may skip values, here from 2 to 0x80, as long as they rise.
    EXPECT_EQ(r.objects[3].id, 0x80);
    EXPECT_STREQ(r.objects[3].value, "XY");
}

TEST(IdentificationFunctionsTest, ReadDeviceIdentificationFromAnObjectThatDoesNotExist)
{
    // Asked from object 0x50, which it lacks, the slave starts again at object 0.
    ScriptedMaster master;
    // The first reply starts at id 0 although 0x50 was requested, and names 2 as the next id. That
    // is below 0x50 but past the objects delivered, so the read goes on from there.
    master.scriptSequence({"0E 02 02 FF 02 02 00 01 41 01 01 42", "0E 02 02 00 00 01 02 01 43"});
    const DeviceIdResult r = readDeviceId(master, 2, 0x50);
    ASSERT_EQ(r.result, Success);
    ASSERT_EQ(master.calls.size(), 2u);
    EXPECT_EQ(master.calls[0].request, "0E 02 50");
    EXPECT_EQ(master.calls[1].request, "0E 02 02");
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.objects[0].id, 0);
    EXPECT_STREQ(r.objects[2].value, "C");
}

// Filling the caller's array ends the read with Success, even if the slave has more to send.
TEST(IdentificationFunctionsTest, ReadDeviceIdentificationStopsAtTheCapacity)
{
    // Full after the first reply: no second request.
    ScriptedMaster first;
    first.scriptSequence(twoPartStream);
    DeviceIdResult r = readDeviceId(first, 3, 0, 2);
    EXPECT_EQ(r.result, Success);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(first.calls.size(), 1u);
    // Entry 2 lies beyond the capacity of 2 and still holds the fill pattern: clearing stops at
    // the capacity as well. The cast gives the int made of four 0xEE bytes.
    EXPECT_EQ(r.objects[2].id, static_cast<int>(0xEEEEEEEE));

    // Full within the second reply: the rest of it is checked, not stored.
    ScriptedMaster second;
    second.scriptSequence(twoPartStream);
    r = readDeviceId(second, 3, 0, 3);
    EXPECT_EQ(r.result, Success);
    EXPECT_EQ(r.count, 3);
    // Room for a third object was left after the first reply, so the second request is needed.
    EXPECT_EQ(second.calls.size(), 2u);
    EXPECT_EQ(r.objects[2].id, 2);
    EXPECT_EQ(r.objects[3].id, static_cast<int>(0xEEEEEEEE));
}

// Each stream here keeps announcing more objects. The read has to end by itself with InvalidReply,
// because the ids make no progress, and must hand back none of the objects gathered so far.
TEST(IdentificationFunctionsTest, ReadDeviceIdentificationEndlessStreamsEnd)
{
    // A slave that repeats its first reply: the second brings object ids already seen.
    ScriptedMaster repeating;
    repeating.script(twoPartStream[0]);
    DeviceIdResult r = readDeviceId(repeating, 3, 0);
    EXPECT_EQ(r.result, InvalidReply);
    // The first reply is valid by itself; the repeat is caught when ids 0 and 1 come back after
    // the request for id 2.
    EXPECT_EQ(repeating.calls.size(), 2u);
    // The two objects of the first reply are discarded too, and the entries cleared.
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.objects[0].length, 0);

    // "More follows" without objects, naming the object id just asked for.
    ScriptedMaster standing;
    standing.script("0E 01 01 FF 00 00");
    r = readDeviceId(standing, 1, 0);
    EXPECT_EQ(r.result, InvalidReply);
    // Asked from id 0 and told to continue at 0, the call sees at once that a further request
    // would change nothing.
    EXPECT_EQ(standing.calls.size(), 1u);

    // One object per reply, each naming the next id: it runs out of ids after 256 requests.
    ScriptedMaster creeping;
    std::vector<std::string> replies;
    // Each reply holds one empty object and names id + 1 as the next. For id 255 the cast wraps
    // 256 to 0, which is not past 255, so the last reply is refused.
    for (int id = 0; id < 256; ++id)
        replies.push_back("0E 03 83 FF " + toHex(std::vector<uint8_t>{static_cast<uint8_t>(id + 1)}) + " 01 " +
            toHex(std::vector<uint8_t>{static_cast<uint8_t>(id)}) + " 00");
    creeping.scriptSequence(replies);
    // With 300 entries the capacity cannot be what ends the read after 256 objects.
    static MbusDeviceIdObject many[300];
    int count = 0;
    EXPECT_EQ(creeping.readDeviceIdentification(1, 3, 0, many, 300, &count), InvalidReply);
    EXPECT_EQ(creeping.calls.size(), 256u);
    EXPECT_EQ(count, 0);
}

struct MalformedIdCase {
    const char* name;
    int code;
    int objectId;
    std::string reply;
};

// Each reply is refused on arrival. Several of them announce more objects, so the count of one
// call also shows that a bad reply is never followed up.
TEST(IdentificationFunctionsTest, ReadDeviceIdentificationMalformedReplies)
{
    // The next id must lie past the last object delivered: 01 after objects 0 and 1 is refused.
    // Without objects it must lie past the id asked for, so 05 after a request for 5 fails.
    // Lengths and counts must use up the frame exactly. Code 4 allows a single object, the one
    // requested, and nothing to follow.
    const MalformedIdCase cases[] = {
        {"header cut short", 1, 0, "0E 01 01 00 00"},
        {"other MEI type", 1, 0, "0D 01 01 00 00 00"},
        {"other read code", 1, 0, "0E 02 01 00 00 00"},
        {"conformity level 0", 1, 0, "0E 01 00 00 00 00"},
        {"conformity level 4", 1, 0, "0E 01 04 00 00 00"},
        {"conformity level 0x84", 1, 0, "0E 01 84 00 00 00"},
        {"more follows neither 00 nor FF", 1, 0, "0E 01 01 01 00 00"},
        {"object length past the frame", 1, 0, "0E 01 01 00 00 01 00 05 41 42"},
        {"object header past the frame", 1, 0, "0E 01 01 00 00 02 00 01 41 01"},
        {"fewer objects than counted", 1, 0, "0E 01 01 00 00 02 00 01 41"},
        {"bytes after the objects", 1, 0, "0E 01 01 00 00 01 00 01 41 42"},
        {"object ids not rising", 1, 0, "0E 01 01 00 00 02 01 01 41 00 01 42"},
        {"next object id behind the objects", 3, 0, "0E 03 83 FF 01 02 00 01 41 01 01 42"},
        {"no objects, next id not past the one asked for", 3, 5, "0E 03 83 FF 05 00"},
        {"restarted at 0, next id not past its objects", 2, 0x50, "0E 02 02 FF 01 02 00 01 41 01 01 42"},
        {"one object: another id", 4, 5, "0E 04 81 00 00 01 06 01 41"},
        {"one object: two of them", 4, 5, "0E 04 81 00 00 02 05 01 41 06 01 42"},
        {"one object: none", 4, 5, "0E 04 81 00 00 00"},
        {"one object: more follows", 4, 5, "0E 04 81 FF 06 01 05 01 41"},
    };
    for (const MalformedIdCase& c : cases) {
        ScriptedMaster master;
        master.script(c.reply);
        const DeviceIdResult r = readDeviceId(master, c.code, c.objectId);
        EXPECT_EQ(r.result, InvalidReply) << c.name;
        // The helper starts the count at 99, so a refused reply must have reset it.
        EXPECT_EQ(r.count, 0) << c.name;
        EXPECT_EQ(master.calls.size(), 1u) << c.name;
    }
}

TEST(IdentificationFunctionsTest, ReadDeviceIdentificationOneObject)
{
    ScriptedMaster master;
    master.script("0E 04 81 00 00 01 05 03 4D 31 30");
    DeviceIdResult r = readDeviceId(master, 4, 5);
    ASSERT_EQ(r.result, Success);
    // With code 4 the last byte is the one object to read rather than a starting point.
    EXPECT_EQ(master.lastCall().request, "0E 04 05");
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.objects[0].id, 5);
    EXPECT_STREQ(r.objects[0].value, "M10");

    // The longest object a reply can carry, with bytes that are not text.
    master.script("0E 04 83 00 00 01 80 F4 " + repeatedHex("00", 243) + " FF");
    r = readDeviceId(master, 4, 0x80);
    ASSERT_EQ(r.result, Success);
    EXPECT_EQ(r.objects[0].length, 244);
    // The cast is needed where char is signed, since 0xFF would otherwise compare as -1.
    EXPECT_EQ(static_cast<uint8_t>(r.objects[0].value[243]), 0xFF);
    // Even the longest value is terminated, so value must hold at least 245 characters.
    EXPECT_EQ(r.objects[0].value[244], '\0');
}

TEST(IdentificationFunctionsTest, ReadDeviceIdentificationRefusals)
{
    ScriptedMaster master;
    MbusDeviceIdObject objects[2];
    int count = 5;
    // Read codes run from 1 to 4.
    for (const int code : {0, 5, -1}) {
        EXPECT_EQ(master.readDeviceIdentification(1, code, 0, objects, 2, &count), IllegalArgument) << code;
    }
    // Object ids take one byte on the wire, so 0 to 255 is the range.
    for (const int objectId : {-1, 256}) {
        EXPECT_EQ(master.readDeviceIdentification(1, 1, objectId, objects, 2, &count), IllegalArgument) << objectId;
    }
    // Here a capacity of 0 is refused, unlike in readFifoQueue and getCommEventLog.
    EXPECT_EQ(master.readDeviceIdentification(1, 1, 0, objects, 0, &count), IllegalArgument);
    EXPECT_EQ(master.readDeviceIdentification(1, 1, 0, nullptr, 2, &count), IllegalArgument);
    EXPECT_EQ(master.readDeviceIdentification(1, 1, 0, objects, 2, nullptr), IllegalArgument);
    EXPECT_EQ(master.readDeviceIdentification(256, 1, 0, objects, 2, &count), IllegalArgument);
    // The count began at 5 and has been reset by the refused calls.
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(master.calls.empty());
}

} // namespace
