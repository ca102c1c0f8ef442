// SPDX-License-Identifier: MIT
// FC20, FC21 and FC24 through the scripted transport. Frames are the PDU data
// after the function code.
//
// FC20 Read File Record (one sub-request)
//   request  07           byte count of the sub-request
//            06           reference type
//            FF FF        file number, 0001..FFFF
//            RR RR        record number, 0000..270F
//            LL LL        record length in registers
//   reply    NN           response data length = 2 + 2 * length
//            NN-1         file response length = 1 + 2 * length
//            06           reference type
//            ..           length registers
// FC21 Write File Record (one sub-request)
//   request  NN           request data length = 7 + 2 * length
//            06 FF FF RR RR LL LL, then length registers
//   reply    the request, echoed
// FC24 Read FIFO Queue
//   request  AA AA        FIFO pointer address
//   reply    BB BB        byte count = 2 + 2 * FIFO count
//            CC CC        FIFO count, 0..31
//            ..           FIFO count registers
#include <gtest/gtest.h>

#include "ScriptedMaster.h"

namespace {

// ---- FC20 ----

struct FileReadCase {
    const char* name;
    std::string reply;
    MbusResult expected;
};

// Reads two registers from file 4, record 1. In the good reply 06 is 2 + 2 * 2 and 05 is 1 + 2 *
// 2, followed by the reference type and four data bytes. The refused replies depart from that in
// the lengths, the reference type or the amount of data.
TEST(FileFunctionsTest, ReadFileRecord)
{
    const FileReadCase cases[] = {
        {"two records", "06 05 06 0D FE 80 20", Success},
        {"response data length off", "07 05 06 0D FE 80 20", InvalidReply},
        {"file response length off", "06 04 06 0D FE 80 20", InvalidReply},
        {"other reference type", "06 05 05 0D FE 80 20", InvalidReply},
        {"one register short", "06 05 06 0D FE", InvalidReply},
        {"no sub-response", "00", InvalidReply},
    };
    for (const FileReadCase& c : cases) {
        ScriptedMaster master;
        master.script(c.reply);
        // Starts non-zero, so a failed read that left the buffer alone would be noticed below.
        int16_t values[2] = {7, 7};
        EXPECT_EQ(master.readFileRecord(1, 4, 1, values, 2), c.expected) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, 20) << c.name;
        EXPECT_EQ(master.lastCall().request, "07 06 00 04 00 01 00 02") << c.name;
        // The reply size follows from the request: three leading bytes plus 2 * 2 data bytes.
        EXPECT_EQ(master.lastCall().replyLen, 7) << c.name;
        if (c.expected == Success) {
            EXPECT_EQ(values[0], 0x0DFE) << c.name;
            // 0x8020 does not fit a positive int16_t. Without the cast the int 32800 would be
            // compared with a negative value and never match.
            EXPECT_EQ(values[1], static_cast<int16_t>(0x8020)) << c.name;
        } else {
            // The OR is zero only when both entries are, so a failed read must have cleared the
            // whole buffer.
            EXPECT_EQ(values[0] | values[1], 0) << c.name;
        }
    }
}

struct FileLimitCase {
    const char* name;
    int fileNumber;
    int recordNumber;
    int count;
    // Tells whether the arguments pass the checks, and so whether a request reaches the transport.
    bool valid;
};

// The record range is judged by its last record, recordNumber + count - 1. From 9998 two registers
// end at 9999 and pass; from 9999 they would end at 10000 and are refused, though the start alone
// is valid.
const FileLimitCase fileLimits[] = {
    {"last file, last record", 65535, 9999, 1, true},
    {"records up to 9999", 1, 9998, 2, true},
    {"file 0", 0, 0, 1, false},
    {"file 65536", 65536, 0, 1, false},
    {"record -1", 1, -1, 1, false},
    {"record 10000", 1, 10000, 1, false},
    {"past record 9999", 1, 9999, 2, false},
    {"no registers", 1, 0, 0, false},
};

// Reads and writes share the file and record limits, so one table drives both. Their largest
// counts differ, 121 for a read and 122 for a write, and are checked after the loop.
TEST(FileFunctionsTest, FileRecordLimits)
{
    // Sized for the largest count tried here, 123. A refused read still clears the caller's
    // entries, so the buffer has to cover refused counts as well.
    static int16_t values[123];
    for (const FileLimitCase& c : fileLimits) {
        ScriptedMaster master;
        // A scripted timeout marks calls that got past the checks: they return ReplyTimeout
        // without a reply to parse, while refused ones return IllegalArgument.
        master.script("", ReplyTimeout);
        const MbusResult expected = c.valid ? ReplyTimeout : IllegalArgument;
        EXPECT_EQ(master.readFileRecord(1, c.fileNumber, c.recordNumber, values, c.count), expected) << c.name;
        EXPECT_EQ(master.writeFileRecord(1, c.fileNumber, c.recordNumber, values, c.count), expected) << c.name;
        // Valid limits give one call for the read and one for the write. Refused ones never reach
        // the transport.
        EXPECT_EQ(master.calls.size(), c.valid ? 2u : 0u) << c.name;
    }
    ScriptedMaster master;
    master.script("", ReplyTimeout);
    EXPECT_EQ(master.readFileRecord(1, 1, 0, values, 121), ReplyTimeout);
    // 0x79 is 121, the largest read count.
    EXPECT_EQ(master.lastCall().request, "07 06 00 01 00 00 00 79");
    // 3 + 2 * 121 bytes.
    EXPECT_EQ(master.lastCall().replyLen, 245);
    EXPECT_EQ(master.writeFileRecord(1, 1, 0, values, 122), ReplyTimeout);
    // One count byte, seven bytes of sub-request header and 2 * 122 data bytes make 252. The count
    // byte itself holds 251, or FB.
    EXPECT_EQ(hexBytes(master.lastCall().request).size(), 252u);
    // Eight bytes in hex take 8 * 2 digits and 7 spaces, hence 23 characters.
    EXPECT_EQ(master.lastCall().request.substr(0, 23), "FB 06 00 01 00 00 00 7A");
    // Drops the two accepted calls, so the final check covers the refusals alone.
    master.calls.clear();
    values[0] = 5;
    // A count of 122 is fine for the write above but one too many for a read.
    EXPECT_EQ(master.readFileRecord(1, 1, 0, values, 122), IllegalArgument);
    // The buffer is cleared even though the arguments were refused.
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(master.writeFileRecord(1, 1, 0, values, 123), IllegalArgument);
    EXPECT_EQ(master.readFileRecord(256, 1, 0, values, 1), IllegalArgument);
    EXPECT_EQ(master.readFileRecord(1, 1, 0, nullptr, 1), IllegalArgument);
    EXPECT_EQ(master.writeFileRecord(1, 1, 0, nullptr, 1), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
}

// ---- FC21 ----

struct FileWriteCase {
    const char* name;
    // Address 0 is a broadcast, which gets no answer.
    int slave;
    std::string reply;
    MbusResult expected;
};

// A write succeeds only if the reply repeats the request in full. The broadcast case succeeds on
// an empty reply, since there is no echo to compare.
TEST(FileFunctionsTest, WriteFileRecordEcho)
{
    // 0D is 7 + 2 * 3 for three registers, then come file 4, record 7, the length 3 and the values
    // below, high byte first.
    const std::string request = "0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0D";
    const FileWriteCase cases[] = {
        {"echoed", 1, request, Success},
        {"a register differs", 1, "0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0E", InvalidReply},
        {"record number differs", 1, "0D 06 00 04 00 08 00 03 06 AF 04 BE 10 0D", InvalidReply},
        {"cut short", 1, "0D 06 00 04 00 07 00 03 06 AF 04 BE", InvalidReply},
        {"broadcast, any echo", 0, "", Success},
    };
    const int16_t values[3] = {0x06AF, 0x04BE, 0x100D};
    for (const FileWriteCase& c : cases) {
        ScriptedMaster master;
        master.script(c.reply);
        EXPECT_EQ(master.writeFileRecord(c.slave, 4, 7, values, 3), c.expected) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, 21) << c.name;
        EXPECT_EQ(master.lastCall().request, request) << c.name;
        // The echo is as long as the request: the count byte and the 13 bytes it counts.
        EXPECT_EQ(master.lastCall().replyLen, 14) << c.name;
    }
}

// ---- FC24 ----

struct FifoCase {
    const char* name;
    std::string reply;
    // Capacity offered by the caller, which may be smaller than the queue in the reply.
    int maxCount;
    MbusResult expected;
    // Number of values stored, limited by maxCount and 0 when the reply is refused.
    int count;
};

TEST(FileFunctionsTest, ReadFifoQueue)
{
    // 0x1F is 31 registers, and 0x40 is 2 + 2 * 31.
    const std::string full = "00 40 00 1F " + repeatedHex("12 84", 31);
    // The 32-value reply is consistent in itself, 0x42 being 2 + 2 * 32, and is refused just for
    // exceeding 31. The odd count of 7 does match the bytes present, but two registers need 6. A
    // capacity of one is no error: the rest of the queue is dropped.
    const FifoCase cases[] = {
        {"two values", "00 06 00 02 01 B8 12 84", 31, Success, 2},
        {"capacity of one", "00 06 00 02 01 B8 12 84", 1, Success, 1},
        {"empty queue", "00 02 00 00", 31, Success, 0},
        {"31 values", full, 31, Success, 31},
        {"32 values", "00 42 00 20 " + repeatedHex("12 84", 32), 32, InvalidReply, 0},
        {"byte count past the frame", "00 08 00 02 01 B8 12 84", 31, InvalidReply, 0},
        {"FIFO count off", "00 06 00 03 01 B8 12 84", 31, InvalidReply, 0},
        {"odd byte count", "00 07 00 02 01 B8 12 84 00", 31, InvalidReply, 0},
        {"header cut short", "00 02 00", 31, InvalidReply, 0},
    };
    for (const FifoCase& c : cases) {
        ScriptedMaster master;
        // With zero-based references 0x04DE goes out unchanged; otherwise the request would carry
        // 04 DD.
        master.setZeroBasedRefs(1);
        master.script(c.reply);
        // One entry more than the largest capacity in the table, 32, so values[c.maxCount] exists
        // in each case.
        int16_t values[33];
        std::fill(std::begin(values), std::end(values), int16_t{7});
        int count = 7;
        EXPECT_EQ(master.readFifoQueue(1, 0x04DE, values, c.maxCount, &count), c.expected) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, 24) << c.name;
        EXPECT_EQ(master.lastCall().request, "04 DE") << c.name;
        // The queue length is unknown before the reply arrives, so the call allows for the longest
        // PDU data, 252 bytes, whatever the capacity.
        EXPECT_EQ(master.lastCall().replyLen, 252) << c.name;
        // The entry just past the capacity must keep its fill value, whether the call clears or
        // stores.
        EXPECT_EQ(values[c.maxCount], 7) << c.name;
        if (c.count > 0) {
            // Checks the last value stored. With a capacity of one that is the first register,
            // 0x01B8; the longer results end in 0x1284.
            EXPECT_EQ(values[c.count - 1], c.count == 1 ? 0x01B8 : 0x1284) << c.name;
        } else {
            // An empty queue is a success, yet its entries are cleared just as after a refused
            // reply.
            EXPECT_EQ(values[0], 0) << c.name;
        }
    }
}

TEST(FileFunctionsTest, ReadFifoQueueRefusals)
{
    ScriptedMaster master;
    int16_t values[31];
    int count = 5;
    // References count from 1 unless the slave is zero-based.
    EXPECT_EQ(master.readFifoQueue(1, 0, values, 31, &count), IllegalArgument);
    // 65536 is the last one-based reference, as the accepted call at the end shows.
    EXPECT_EQ(master.readFifoQueue(1, 65537, values, 31, &count), IllegalArgument);
    EXPECT_EQ(master.readFifoQueue(1, 1, values, -1, &count), IllegalArgument);
    EXPECT_EQ(master.readFifoQueue(1, 1, nullptr, 1, &count), IllegalArgument);
    EXPECT_EQ(master.readFifoQueue(1, 1, values, 31, nullptr), IllegalArgument);
    EXPECT_EQ(master.readFifoQueue(256, 1, values, 31, &count), IllegalArgument);
    // The count started at 5, so the refused calls have reset it.
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(master.calls.empty());

    master.script("00 02 00 00");
    // A null buffer is accepted when the capacity is 0, unlike the capacity of 1 above. Reference
    // 65536 becomes address 65535.
    EXPECT_EQ(master.readFifoQueue(1, 65536, nullptr, 0, &count), Success);
    EXPECT_EQ(master.lastCall().request, "FF FF");
}

} // namespace
