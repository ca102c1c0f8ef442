// SPDX-License-Identifier: MIT
// Where a self-sized reply ends, told from its first bytes as a transport reads them.
#include <gtest/gtest.h>

#include "support/HexBytes.h"
#include <kelvane/master/ReplyLength.h>

namespace {

struct LengthCase {
    const char* name;
    int functionCode;
    std::string data; // the whole reply data after the function code
    int expected;     // the data length the reads settle on
};

// Reads as a transport would: ask, read up to the answer, ask again until it holds.
int settledLength(int functionCode, const std::vector<uint8_t>& data, int maxLen)
{
    int have = 0;
    for (int round = 0; round < 300; ++round) {
        const int want = ReplyLength::dataLength(functionCode, data.data(), have, maxLen);
        if (want == have)
            return have;
        EXPECT_GT(want, have);
        // Bytes past the reply read as zero, like a line that has gone quiet.
        have = want;
    }
    return -1;
}

TEST(ReplyLengthTest, SelfSizedRepliesEndWhereTheySay)
{
    const LengthCase cases[] = {
        {"FC12 two events", 12, "08 00 00 01 08 01 21 20 00", 9},
        {"FC12 no events", 12, "06 FF FF 00 00 00 00", 7},
        {"FC17", 17, "05 01 FF 41 42 43", 6},
        {"FC24 two values", 24, "00 06 00 02 01 B8 12 84", 8},
        {"FC24 empty", 24, "00 02 00 00", 4},
        {"FC43 three objects", 43, "0E 01 01 00 00 03 00 03 41 42 43 01 02 50 31 02 03 31 2E 30", 20},
        {"FC43 no objects", 43, "0E 01 83 00 00 00", 6},
        {"FC43 empty object", 43, "0E 04 83 00 00 01 07 00", 8},
        {"FC43 other MEI type", 43, "0D 01 01 00 00 00", 6},
        {"FC17 byte count past the largest reply", 17, "FF", 252},
        {"FC24 byte count past the largest reply", 24, "FF FF", 252},
    };
    for (const LengthCase& c : cases) {
        std::vector<uint8_t> data = hexBytes(c.data);
        data.resize(300, 0);
        EXPECT_TRUE(ReplyLength::isSelfSized(c.functionCode)) << c.name;
        EXPECT_EQ(settledLength(c.functionCode, data, 252), c.expected) << c.name;
    }
}

TEST(ReplyLengthTest, OtherFunctionCodesKeepWhatIsThere)
{
    const uint8_t data[4] = {0x02, 0x12, 0x34, 0x00};
    for (const int functionCode : {1, 3, 11, 20, 21, 65}) {
        EXPECT_FALSE(ReplyLength::isSelfSized(functionCode)) << functionCode;
        EXPECT_EQ(ReplyLength::dataLength(functionCode, data, 3, 252), 3) << functionCode;
    }
}

} // namespace
