// SPDX-License-Identifier: MIT
// The frame trace of the IP masters: every frame sent, every chunk received
// and every byte thrown away, with its kind and exact bytes.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ip/IpTestHelpers.h"
#include "support/FakeTcpSlave.h"
#include "support/FakeUdpSlave.h"
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

namespace {

// One line per traced chunk: "sent 00 01 ...", "received ...", "discarded ...".
void record(void* context, int kind, const uint8_t* bytes, int length, int64_t /*timeNs*/)
{
    // Indexed by the trace kind, so the order must match the kind values and a kind beyond 3 would
    // read past the array. The time is dropped because it differs from run to run and the lines
    // are compared exactly.
    static const char* const names[] = {"sent", "received", "discarded", "echo"};
    auto* lines = static_cast<std::vector<std::string>*>(context);
    lines->push_back(std::string(names[kind]) + " " + deliveredHex(bytes, length));
}

// A master of type Master open on 127.0.0.1:port, tracing into lines.
template <typename Master> struct TracedMaster {
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    // Tracing is switched on after opening, so the lines start with the first transaction. The
    // master is given the address of lines, so this object must not be copied or moved afterwards.
    explicit TracedMaster(uint16_t port)
    {
        EXPECT_EQ(master.setIpPort(port), Success);
        EXPECT_EQ(master.openHost("127.0.0.1"), Success);
        master.setTraceFunction(record, &lines);
    }

    // Holding registers 1 and 2 of slave 1.
    MbusResult readTwo()
    {
        // The values are dropped; the tests look at the result and the trace.
        int16_t values[2] = {};
        return master.readHoldingRegisters(1, 1, values, 2);
    }

    Master master;
    std::vector<std::string> lines;
};

const char* const ReadTwo = "00 01 00 00 00 06 01 03 00 00 00 02";
const char* const TwoValues = "00 01 00 00 00 07 01 03 04 00 2A 00 2B";

// Comparing the whole vector also rules out extra lines. The reply has to arrive as one chunk,
// since each chunk makes a line of its own.
TEST(IpTraceTest, OneReadOfHoldingRegistersOverTcpIsTracedByteForByte)
{
    FakeTcpSlave slave;
    slave.expect(ReadTwo).send(TwoValues);
    slave.start();
    TracedMaster<MbusTcpMasterProtocol> traced(slave.port());
    ASSERT_EQ(traced.readTwo(), Success);
    EXPECT_EQ(
        traced.lines, (std::vector<std::string>{std::string("sent ") + ReadTwo, std::string("received ") + TwoValues}));
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

TEST(IpTraceTest, StaleTcpInputIsTracedAsDiscardedBeforeTheNextRequest)
{
    FakeTcpSlave slave;
    // The three surplus bytes go out together with the first reply, so they lie behind its frame
    // when the second read starts.
    slave.expect(ReadTwo)
        .send(std::string(TwoValues) + " 01 02 03")
        .expect("00 02 00 00 00 06 01 03 00 00 00 02")
        .send("00 02 00 00 00 07 01 03 04 00 2C 00 2D");
    slave.start();
    TracedMaster<MbusTcpMasterProtocol> traced(slave.port());
    ASSERT_EQ(traced.readTwo(), Success);
    // Leaves only the lines of the second transaction, in which the discard must come before the
    // request.
    traced.lines.clear();
    ASSERT_EQ(traced.readTwo(), Success);
    EXPECT_EQ(traced.lines,
        (std::vector<std::string>{"discarded 01 02 03", "sent 00 02 00 00 00 06 01 03 00 00 00 02",
            "received 00 02 00 00 00 07 01 03 04 00 2C 00 2D"}));
}

// The first datagram is thrown away for its sender, the one with identifier 7 for its transaction.
// Neither ends the wait or causes a resend: each read has a single sent line and still gets its
// own reply.
TEST(IpTraceTest, UdpDatagramsFromStrangersOrForOtherTransactionsAreDiscarded)
{
    FakeUdpSlave slave;
    slave.expect(ReadTwo)
        .sendFromOtherPort("AA BB")
        .send(TwoValues)
        .expect("00 02 00 00 00 06 01 03 00 00 00 02")
        .send("00 07 00 00 00 07 01 03 04 00 2C 00 2D")
        .send("00 02 00 00 00 07 01 03 04 00 2E 00 2F");
    slave.start();
    TracedMaster<MbusUdpMasterProtocol> traced(slave.port());
    ASSERT_EQ(traced.readTwo(), Success);
    EXPECT_EQ(traced.readTwo(), Success);
    EXPECT_EQ(traced.lines,
        (std::vector<std::string>{std::string("sent ") + ReadTwo, "discarded AA BB",
            std::string("received ") + TwoValues, "sent 00 02 00 00 00 06 01 03 00 00 00 02",
            "discarded 00 07 00 00 00 07 01 03 04 00 2C 00 2D", "received 00 02 00 00 00 07 01 03 04 00 2E 00 2F"}));
}

TEST(IpTraceTest, NoTraceFunctionMeansNoCallsAndTheTraceCanBeTurnedOff)
{
    FakeTcpSlave slave;
    slave.serveMbap("03 04 00 2A 00 2B");
    slave.start();
    TracedMaster<MbusTcpMasterProtocol> traced(slave.port());
    // The constructor has installed record already, so this takes it away again before the first
    // read. The context still points to lines, where a stray call would show.
    traced.master.setTraceFunction(nullptr, &traced.lines);
    ASSERT_EQ(traced.readTwo(), Success);
    EXPECT_TRUE(traced.lines.empty());
}

} // namespace
