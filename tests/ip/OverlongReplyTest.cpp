// SPDX-License-Identifier: MIT
// MODBUS/TCP and UDP replies with more data than a function of fixed reply
// length asks for are refused as invalid, not cut to the expected length.
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "support/FakeTcpSlave.h"
#include "support/FakeUdpSlave.h"
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

namespace {

// Runs one table of scripted replies against both the TCP and the UDP master. Each row pairs a
// reply PDU with the typed read that asks for it and the expected result; runCases() builds a new
// slave and master per row, so no state carries over. Rows with a correct reply prove that a
// refusal comes from the extra bytes alone.
struct OverlongCase {
    const char* name;
    const char* replyPdu; // answered to every request
    MbusResult expected;
    std::function<MbusResult(MbusMasterFunctions&)> call;
};

MbusResult commEventCounter(MbusMasterFunctions& master)
{
    int status = 0;
    int events = 0;
    return master.getCommEventCounter(1, &status, &events);
}

MbusResult fileRecord(MbusMasterFunctions& master)
{
    int16_t values[2] = {};
    return master.readFileRecord(1, 4, 1, values, 2);
}

MbusResult twoRegisters(MbusMasterFunctions& master)
{
    int16_t values[2] = {};
    return master.readHoldingRegisters(1, 1, values, 2);
}

// In the refused FC20 and FC3 rows the inner counts still fit the request: FC3 announces 4 bytes,
// two registers, but 6 follow. Only the total length gives the surplus away.
const OverlongCase cases[] = {
    {"FC11 as asked", "0B 00 00 01 08", Success, commEventCounter},
    {"FC11 with a byte more", "0B 00 00 01 08 00", InvalidReply, commEventCounter},
    {"FC20 as asked", "14 06 05 06 00 2A 00 2B", Success, fileRecord},
    {"FC20 with a second sub-response", "14 06 05 06 00 2A 00 2B 05 06 00 01 00 02", InvalidReply, fileRecord},
    {"FC3 with a register more", "03 04 00 2A 00 2B 00 2C", InvalidReply, twoRegisters},
};

template <typename Master, typename Slave> void runCases()
{
    for (const OverlongCase& c : cases) {
        SCOPED_TRACE(c.name);
        Slave slave;
        slave.serveMbap(c.replyPdu);
        slave.start();
        Master master;
        // A failed ASSERT returns from runCases() and so skips the remaining rows.
        ASSERT_EQ(master.setReplyTimeout(500), Success);
        ASSERT_EQ(master.setIpPort(slave.port()), Success);
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
        EXPECT_EQ(c.call(master), c.expected);
    }
}

TEST(OverlongReplyTest, ModbusTcpRefusesMoreDataThanAskedFor)
{
    runCases<MbusTcpMasterProtocol, FakeTcpSlave>();
}

TEST(OverlongReplyTest, UdpRefusesMoreDataThanAskedFor)
{
    runCases<MbusUdpMasterProtocol, FakeUdpSlave>();
}

} // namespace
