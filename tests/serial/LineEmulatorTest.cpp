// SPDX-License-Identifier: MIT
// The serial masters on a line as it is in the field: the line emulator paces
// bytes at the configured rate and adds the faults of real adapters and
// slaves; behind it runs a slave no one here wrote (libmodbus RTU, pymodbus
// ASCII). Assertions are on outcomes, never on timing: a read either fails or
// returns the values of its own request. Holding register 1 (address 0) of
// the libmodbus slave counts its requests, so a reply to an earlier request
// shows up as a count that is too small.

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "SerialTestHelpers.h"
#include "support/EmulatedRtuSlave.h"
#include "support/LineEmulator.h"
#include "support/PeerSlaveProcess.h"
#include "support/ProcessRunner.h"
#include "support/Stopwatch.h"
#include "support/TraceLog.h"
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>

namespace {

class EmulatedRtuTest : public ::testing::TestWithParam<int> {
protected:
    // Starts the line and the slave and opens the master at the test's rate.
    bool start(const LineEmulator::Faults& faults, int timeoutMs)
    {
        lm = std::make_unique<EmulatedRtuSlave>(faults, GetParam());
        if (!lm->ready)
            return false;
        EXPECT_EQ(Success, master.setReplyTimeout(timeoutMs));
        EXPECT_EQ(Success, master.openPort(lm->line.masterPath(), GetParam(), 8, 1, 0));
        return true;
    }

    // Reads the request counter and one more register; on success the counter
    // must be the number of this request, never an earlier one.
    MbusResult pollAndCheck(int pollNumber, int count = 2)
    {
        int16_t values[60] = {};
        const MbusResult result = master.readHoldingRegisters(1, 1, values, count);
        if (result == Success) {
            EXPECT_EQ(pollNumber, values[0]) << "a reply to an earlier request was taken for poll " << pollNumber;
            EXPECT_EQ(101, values[1]);
        }
        return result;
    }

    std::unique_ptr<EmulatedRtuSlave> lm;
    ProbedMaster<MbusRtuMasterProtocol> master;
};

#define START_OR_SKIP(faults, timeoutMs)                                                                               \
    if (!start(faults, timeoutMs))                                                                                     \
    GTEST_SKIP() << "no libmodbus RTU slave"

TEST_P(EmulatedRtuTest, CleanLinePollsInStep)
{
    START_OR_SKIP(LineEmulator::Faults{}, 1000);
    for (int poll = 1; poll <= 4; ++poll)
        EXPECT_EQ(Success, pollAndCheck(poll)) << "poll " << poll;
}

TEST_P(EmulatedRtuTest, EchoingAdapterNeedsTheEchoCheck)
{
    LineEmulator::Faults faults;
    faults.echo = true;
    START_OR_SKIP(faults, 1000);
    // Without the check the echo is recognised where it arrives before any
    // reply could (not at every rate): the read then succeeds, otherwise it
    // fails; never with another request's values.
    pollAndCheck(1);

    master.setEchoCheck(true);
    for (int poll = 2; poll <= 4; ++poll)
        EXPECT_EQ(Success, pollAndCheck(poll)) << "poll " << poll;
    EXPECT_EQ(Success, master.writeSingleRegister(1, 3, 77));
    // The slave has 100 registers: its exception reply is reported.
    EXPECT_EQ(IllegalDataAddressResponse, master.writeSingleRegister(1, 500, 1));
}

TEST_P(EmulatedRtuTest, GlitchBytesAheadOfAReplyAreSkipped)
{
    LineEmulator::Faults faults;
    faults.injected = {0x00, 0xFF};
    START_OR_SKIP(faults, 1000);
    for (int poll = 1; poll <= 3; ++poll)
        EXPECT_EQ(Success, pollAndCheck(poll)) << "poll " << poll;
}

TEST_P(EmulatedRtuTest, PauseInsideAReplyWithinTheTimeOut)
{
    LineEmulator::Faults faults;
    faults.pauseAfter = 4;
    faults.pauseMs = 60;
    START_OR_SKIP(faults, 1000);
    for (int poll = 1; poll <= 3; ++poll)
        EXPECT_EQ(Success, pollAndCheck(poll)) << "poll " << poll;
}

TEST_P(EmulatedRtuTest, AbandonedReplyBehindBurstsIsBackInStepWithinTwoPolls)
{
    // 16 ms bursts on a full-duplex line. The first reply (60 registers)
    // says it holds 4 bytes instead of 120: the master gives up on it after
    // 9 bytes while the rest keeps coming burst by burst, each time after a
    // silence probe would have found the line quiet.
    LineEmulator::Faults faults;
    faults.burstMs = 16;
    faults.corruptIndex = 2;
    faults.corruptMask = 0x7C;
    faults.faultyReplies = 1;
    START_OR_SKIP(faults, 1000);
    EXPECT_EQ(ChecksumError, pollAndCheck(1, 60));
    for (int poll = 2; poll <= 6; ++poll) {
        const MbusResult result = pollAndCheck(poll, 60);
        if (poll >= 3) {
            EXPECT_EQ(Success, result) << "poll " << poll;
        }
    }
}

TEST_P(EmulatedRtuTest, ReplyStalledPastTheTimeOutBehindBurstsIsBackInStep)
{
    // 16 ms bursts; the first reply stalls past the time-out and its rest
    // arrives while the master would already send again.
    LineEmulator::Faults faults;
    faults.burstMs = 16;
    faults.pauseAfter = 3;
    faults.pauseMs = 700;
    faults.faultyReplies = 1;
    START_OR_SKIP(faults, 300);
    EXPECT_NE(Success, pollAndCheck(1));
    int good = 0;
    for (int poll = 2; poll <= 6; ++poll) {
        const MbusResult result = pollAndCheck(poll);
        if (poll >= 3) {
            EXPECT_EQ(Success, result) << "poll " << poll;
        }
        good += result == Success ? 1 : 0;
    }
    EXPECT_GE(good, 4);
}

TEST_P(EmulatedRtuTest, SlaveSlowerThanTheTimeOutNeverGivesStaleValues)
{
    // Every reply comes 1.2 time-outs late, well within twice the time-out:
    // each poll times out (load only makes a reply later), and each late reply
    // is thrown away, never shown as the next poll's values.
    LineEmulator::Faults faults;
    faults.lateMs = 180;
    START_OR_SKIP(faults, 150);
    for (int poll = 1; poll <= 5; ++poll)
        EXPECT_EQ(ReplyTimeout, pollAndCheck(poll)) << "poll " << poll;
}

TEST_P(EmulatedRtuTest, CorruptedReplyIsAChecksumErrorAndTheNextPollIsGood)
{
    LineEmulator::Faults faults;
    faults.corruptIndex = 5;
    faults.faultyReplies = 1;
    START_OR_SKIP(faults, 1000);
    EXPECT_EQ(ChecksumError, pollAndCheck(1));
    EXPECT_EQ(Success, pollAndCheck(2));
}

INSTANTIATE_TEST_SUITE_P(Rates, EmulatedRtuTest, ::testing::Values(9600, 19200, 115200),
    [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST(EmulatedRtuNoSlaveTest, EchoCheckMakesWritesWithoutASlaveFail)
{
    LineEmulator::Faults faults;
    faults.echo = true;
    LineEmulator line(faults);
    ASSERT_TRUE(line.ok());
    MbusRtuMasterProtocol master;
    ASSERT_EQ(Success, master.setReplyTimeout(500));
    ASSERT_EQ(Success, master.openPort(line.masterPath(), 19200, 8, 1, 0));
    master.setEchoCheck(true);
    EXPECT_EQ(ReplyTimeout, master.writeSingleRegister(1, 1, 5));
    EXPECT_EQ(ReplyTimeout, master.writeSingleCoil(1, 1, 1));
}

TEST(EmulatedRtuNoSlaveTest, MissingEchoIsAnEchoError)
{
    LineEmulator line;
    ASSERT_TRUE(line.ok());
    MbusRtuMasterProtocol master;
    ASSERT_EQ(Success, master.setReplyTimeout(100));
    ASSERT_EQ(Success, master.openPort(line.masterPath(), 19200, 8, 1, 0));
    master.setEchoCheck(true);
    EXPECT_EQ(EchoError, master.writeSingleRegister(1, 1, 5));
    EXPECT_STREQ("Request echo missing or different", resultText(EchoError));
}

// An echoing line without the echo check: the echo is recognised, so a single
// write is confirmed only by the slave's own reply. (The first single write on
// a line not yet known to echo is told by time: the tool test covers it.)
TEST(EmulatedEchoTest, EchoIsRecognisedWithoutTheCheckAndWritesReportTheSlavesAnswer)
{
    LineEmulator::Faults faults;
    faults.echo = true;
    EmulatedRtuSlave lm(faults, 9600);
    if (!lm.ready)
        GTEST_SKIP() << "no libmodbus RTU slave";
    MbusRtuMasterProtocol master;
    TraceLog trace;
    master.setTraceFunction(TraceLog::record, &trace);
    ASSERT_EQ(Success, master.setReplyTimeout(300));
    ASSERT_EQ(Success, master.openPort(lm.line.masterPath(), 9600, 8, 1, 0));
    // A read's reply can never equal its request: its echo is told by content
    // alone, and from then on the line is known to echo.
    int16_t values[2] = {};
    ASSERT_EQ(Success, master.readHoldingRegisters(1, 2, values, 2));
    EXPECT_EQ(101, values[0]);
    EXPECT_EQ("01 03 00 01 00 02 95 CB", trace.joined(MbusTraceEcho));
    EXPECT_EQ(IllegalDataAddressResponse, master.writeSingleRegister(1, 300, 5));
    EXPECT_EQ(IllegalDataAddressResponse, master.writeSingleCoil(1, 300, 1));
    EXPECT_EQ(Success, master.writeSingleRegister(1, 3, 77));
    // A slave that is not there, and one that is not addressed, never answer.
    EXPECT_EQ(ReplyTimeout, master.writeSingleRegister(7, 3, 77));
    lm.slave.reset();
    EXPECT_EQ(ReplyTimeout, master.writeSingleRegister(1, 3, 77));
    EXPECT_EQ(ReplyTimeout, master.writeSingleCoil(1, 3, 1));
}

// With the check on, a line that does not echo fails at once: the slave's
// reply to a single write, equal to the request, is not taken for the echo
// where it cannot be complete within the echo's time (here 1200 baud).
TEST(EmulatedEchoTest, MissingEchoFailsWithinTheRequestsWireTime)
{
    EmulatedRtuSlave lm(LineEmulator::Faults{}, 1200);
    if (!lm.ready)
        GTEST_SKIP() << "no libmodbus RTU slave";
    MbusRtuMasterProtocol master;
    ASSERT_EQ(Success, master.setReplyTimeout(3000));
    ASSERT_EQ(Success, master.openPort(lm.line.masterPath(), 1200, 8, 1, 0));
    master.setEchoCheck(true);
    const Stopwatch watch;
    EXPECT_EQ(EchoError, master.writeSingleRegister(1, 3, 77));
    EXPECT_LT(watch.elapsedMs(), 1500);
}

// 7 bytes of junk, then the real reply 150 ms later, well within the
// time-out: the next request goes out only after the failed one's window.
TEST(EmulatedResyncTest, ReplyBehindJunkWithinTheWindowIsNeverTakenForTheNext)
{
    LineEmulator::Faults faults;
    faults.injected = {0x01, 0x83, 0x02, 0x00, 0x00, 0x00, 0x00};
    faults.pauseAfter = 0;
    faults.pauseMs = 150;
    faults.faultyReplies = 1;
    EmulatedRtuSlave lm(faults, 9600);
    if (!lm.ready)
        GTEST_SKIP() << "no libmodbus RTU slave";
    MbusRtuMasterProtocol master;
    ASSERT_EQ(Success, master.setReplyTimeout(1000));
    ASSERT_EQ(Success, master.openPort(lm.line.masterPath(), 9600, 8, 1, 0));
    int16_t values[2] = {};
    EXPECT_EQ(ChecksumError, master.readHoldingRegisters(1, 1, values, 2));
    ASSERT_EQ(Success, master.readHoldingRegisters(1, 1, values, 2));
    EXPECT_EQ(2, values[0]) << "the first request's reply was taken for the second";
}

// A long reply gets the time-out plus the wire time of what is still to come.
TEST(EmulatedLongReplyTest, LongRepliesAtLowRatesArriveWithinTimeOutPlusWireTime)
{
    struct Case {
        int baud;
        int registers;
        int timeoutMs;
    };
    for (const Case& c : {Case{9600, 125, 100}, Case{1200, 60, 500}}) {
        SCOPED_TRACE(c.baud);
        EmulatedRtuSlave lm(LineEmulator::Faults{}, c.baud);
        if (!lm.ready)
            GTEST_SKIP() << "no libmodbus RTU slave";
        MbusRtuMasterProtocol master;
        ASSERT_EQ(Success, master.setReplyTimeout(c.timeoutMs));
        ASSERT_EQ(Success, master.openPort(lm.line.masterPath(), c.baud, 8, 1, 0));
        int16_t values[125] = {};
        ASSERT_EQ(Success, master.readHoldingRegisters(1, 1, values, c.registers));
        EXPECT_EQ(1, values[0]);
        EXPECT_EQ(99 + c.registers, values[c.registers - 1]);
    }
}

// The pymodbus ASCII slave behind the emulator, with a glitch byte before every reply.
TEST(EmulatedAsciiTest, GlitchByteAheadOfAReplyIsSkipped)
{
    for (uint8_t glitch : {uint8_t{0x00}, uint8_t{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(glitch));
        LineEmulator::Faults faults;
        faults.injected = {glitch};
        LineEmulator line(faults);
        ASSERT_TRUE(line.ok());
        PeerSlaveProcess slave;
        if (!slave.start("ascii", line.slavePath(), {"--baud", "19200", "--parity", "N"}))
            GTEST_SKIP() << "no pymodbus serial slave";
        MbusAsciiMasterProtocol master;
        ASSERT_EQ(Success, master.setReplyTimeout(2000));
        ASSERT_EQ(Success, master.openPort(line.masterPath(), 19200, 8, 1, 0));
        int16_t values[4] = {};
        ASSERT_EQ(Success, master.readHoldingRegisters(1, 1, values, 4));
        EXPECT_EQ(0x1234, static_cast<uint16_t>(values[0]));
        EXPECT_EQ(100, values[3]);
    }
}

TEST(EmulatedTraceTest, OneReadShowsTheFrameSentAndTheReplyReceived)
{
    LineEmulator::Faults faults;
    faults.injected = {0xFF};
    EmulatedRtuSlave lm(faults, 19200);
    if (!lm.ready)
        GTEST_SKIP() << "no libmodbus RTU slave";
    MbusRtuMasterProtocol master;
    TraceLog trace;
    master.setTraceFunction(TraceLog::record, &trace);
    ASSERT_EQ(Success, master.openPort(lm.line.masterPath(), 19200, 8, 1, 0));
    int16_t values[10] = {};
    ASSERT_EQ(Success, master.readHoldingRegisters(1, 1, values, 10));
    EXPECT_EQ("01 03 00 00 00 0A C5 CD", trace.joined(MbusTraceSent));
    EXPECT_EQ("FF", trace.joined(MbusTraceDiscarded));
    const std::string received = trace.joined(MbusTraceReceived);
    EXPECT_EQ(0u, received.find("01 03 14 00 01 00 65 00 66")) << received;
    EXPECT_EQ(3u * 25 - 1, received.size()) << received;
    // Paced byte by byte, the reply still shows as one frame.
    int frames = 0;
    for (const auto& entry : trace.entries)
        frames += entry.first == MbusTraceReceived ? 1 : 0;
    EXPECT_EQ(1, frames);
}

} // namespace
