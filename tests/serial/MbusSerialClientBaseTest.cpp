// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusSerialClientBase.h>

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "SerialTestHelpers.h"
#include "support/AlarmStorm.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"
#include "support/TraceLog.h"
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>

namespace {

// Reading two holding registers at reference 1 of slave 1, and a good reply.
const char* const ReadTwoRequest = "01 03 00 00 00 02 C4 0B";
// Slave 1, function 03, byte count 04, then the registers 0001 and 0002. The byte count matches
// the two registers that readTwo() asks for, so the reply passes as a good one.
const std::vector<uint8_t> ReadTwoReply = rtuFrame("01 03 04 00 01 00 02");

// Gives each test a fresh pseudo-terminal pair with an RTU and an ASCII master, both still closed.
// Tests set retries, RS-485 mode, request gap or a recording line on the master first and open the
// port afterwards.
class SerialClientBaseTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a missing
    // terminal.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    // Short enough for the time-out tests, long enough for a loaded machine
    // to answer the others.
    void openRtu(int replyTimeoutMs = 2000)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the failure is
        // still recorded.
        ASSERT_EQ(Success, rtu.setReplyTimeout(replyTimeoutMs));
        ASSERT_EQ(Success, rtu.openPort(pty.path(), 19200, 8, 1, 0));
    }

    // The register values are dropped: callers look at the result code, the counters, the trace
    // and the timing.
    MbusResult readTwo()
    {
        int16_t values[2] = {};
        return rtu.readHoldingRegisters(1, 1, values, 2);
    }

    // Members are destroyed in reverse order, so both masters are gone before the terminal they
    // may still have open.
    PtyPair pty;
    ProbedMaster<MbusRtuMasterProtocol> rtu;
    MbusAsciiMasterProtocol ascii;
};

TEST_F(SerialClientBaseTest, OpenPortRefusals)
{
    // Neither 9 nor 6 data bits are accepted, and a refused argument leaves the port closed,
    // unlike the refused baud rate further down.
    EXPECT_EQ(IllegalArgument, ascii.openPort(pty.path(), 9600, 9, 1, 0));
    EXPECT_EQ(IllegalArgument, ascii.openPort(pty.path(), 9600, 6, 1, 0));
    EXPECT_FALSE(ascii.isOpen());
    EXPECT_EQ(OpenError, ascii.openPort("/dev/kelvane-no-such-port", 9600, 8, 1, 0));
    EXPECT_FALSE(ascii.isOpen());

    // A refused line setting leaves the port open at 9600 8N1.
    EXPECT_EQ(IllegalArgument, ascii.openPort(pty.path(), 110, 8, 1, 0));
    EXPECT_TRUE(ascii.isOpen());
    // The port is still open from the refused call above, so even good settings are turned down
    // until closeLink() is called.
    EXPECT_EQ(IllegalState, ascii.openPort(pty.path(), 9600, 8, 1, 0));
    ascii.closeLink();
    EXPECT_FALSE(ascii.isOpen());
    EXPECT_EQ(Success, ascii.openPort(pty.path(), 9600, 7, 2, 2));
    // The second close finds nothing open and must do no harm.
    ascii.closeLink();
    ascii.closeLink();
}

// A regular file can be opened but has no terminal settings to change. The result is OpenError,
// yet the master counts as open, so a caller has to close it before trying another port.
TEST_F(SerialClientBaseTest, OpenPortOnARegularFileStaysOpenUntilClosed)
{
    char name[] = "/tmp/kelvane-serial-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Only the name is needed; mkstemp() has already created the file.
    close(fd);
    EXPECT_EQ(OpenError, ascii.openPort(name, 9600, 8, 1, 0));
    EXPECT_TRUE(ascii.isOpen());
    EXPECT_EQ(IllegalState, ascii.openPort(pty.path(), 9600, 8, 1, 0));
    ascii.closeLink();
    EXPECT_FALSE(ascii.isOpen());
    std::remove(name);
}

TEST_F(SerialClientBaseTest, OpenPortWithoutPermissionIsPortNoAccess)
{
    chmod(pty.path(), 0600);
    if (geteuid() != 0) {
        EXPECT_EQ(PortNoAccess, ascii.openPort(pty.path(), 9600, 8, 1, 0));
        return;
    }
    // Root passes the permission check, so a child process gives up its rights and tries instead.
    // It reports through its exit code: 0 for the expected refusal, 1 for another result, 2 when
    // the rights could not be dropped.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group. The child leaves with _exit() so that it does not run the exit handlers inherited
        // from the test program.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        MbusAsciiMasterProtocol other;
        _exit(other.openPort(pty.path(), 9600, 8, 1, 0) == PortNoAccess ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit code, so this is checked before WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// Delays from 0 to 100000 are accepted, both ends included; -1 and 100001 fall just outside.
TEST_F(SerialClientBaseTest, Rs485ModeSetting)
{
    struct Case {
        int delay;
        MbusResult expected;
    };
    for (const Case& c : {Case{100001, IllegalArgument}, Case{-1, IllegalArgument}, Case{100000, Success},
             Case{0, Success}, Case{5, Success}}) {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(c.expected, ascii.setRs485Mode(c.delay));
    }
    // With the port open a valid delay gives IllegalState, but 100001 still gives IllegalArgument:
    // the range is checked ahead of the port's state.
    ASSERT_EQ(Success, ascii.openPort(pty.path(), 9600, 8, 1, 0));
    EXPECT_EQ(IllegalState, ascii.setRs485Mode(10));
    EXPECT_EQ(IllegalArgument, ascii.setRs485Mode(100001));
}

// The 99 is a marker: a call refused for a closed port must leave the length output untouched as
// well as both counters.
TEST_F(SerialClientBaseTest, TransactOnAClosedPortCountsNothing)
{
    uint8_t data[4] = {0, 0, 0, 1};
    int actual = 99;
    EXPECT_EQ(IllegalState, rtu.transact(1, 3, data, 4, data, 3, &actual));
    EXPECT_EQ(IllegalState, readTwo());
    EXPECT_EQ(99, actual);
    EXPECT_EQ(0u, rtu.getRequestCount());
    EXPECT_EQ(0u, rtu.getSuccessCount());
}

// Without RS-485 mode, opening raises RTS; with it, opening lowers RTS so that the line is free
// until a request is sent. The port is closed in between because the mode cannot be changed while
// it is open.
TEST_F(SerialClientBaseTest, RtsFollowsTheModeAtOpen)
{
    RecordingLine recorder(rtu.serialPort());
    rtu.routeThrough(&recorder);
    ASSERT_EQ(Success, rtu.openPort(pty.path(), 9600, 8, 1, 0));
    EXPECT_EQ("rts+", recorder.steps());
    rtu.closeLink();

    recorder.clear();
    ASSERT_EQ(Success, rtu.setRs485Mode(3));
    ASSERT_EQ(Success, rtu.openPort(pty.path(), 9600, 8, 1, 0));
    EXPECT_EQ("rts-", recorder.steps());
}

TEST_F(SerialClientBaseTest, Rs485RtsRisesBeforeTheWriteAndFallsAfterDrainAndDelay)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::always(ReadTwoReply));
    RecordingLine recorder(rtu.serialPort());
    rtu.routeThrough(&recorder);
    ASSERT_EQ(Success, rtu.setRs485Mode(40));
    openRtu();
    // Drops the RTS step made by opening, so that the steps below belong to the exchange alone.
    recorder.clear();

    ASSERT_EQ(Success, readTwo());
    EXPECT_EQ("flush rts+ write drain rts-", recorder.steps());
    // The time from the end of the drain to the fall of RTS has to cover the set delay of 40. The
    // lower bound of 35 leaves a little room for clock rounding, the upper one for a busy machine.
    const long long held = recorder.timeOf("rts-") - recorder.timeOf("drain");
    EXPECT_GE(held, 35);
    EXPECT_LE(held, 500);
    ASSERT_EQ(1u, slave.requestCount());
    EXPECT_EQ(ReadTwoRequest, toHex(slave.requests()[0]));
}

// The same exchange as in the RS-485 test, less its two RTS steps.
TEST_F(SerialClientBaseTest, WithoutRs485RtsIsLeftAlone)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::always(ReadTwoReply));
    RecordingLine recorder(rtu.serialPort());
    rtu.routeThrough(&recorder);
    openRtu();
    recorder.clear();
    ASSERT_EQ(Success, readTwo());
    EXPECT_EQ("flush write drain", recorder.steps());
}

// RTS must fall even when the write fails, or this master would go on holding the shared line.
// Three retries are allowed, yet one request is counted, which shows that a failed write ends the
// call.
TEST_F(SerialClientBaseTest, FailedWriteStillDrainsAndDropsRtsAndIsNotRetried)
{
    struct Case {
        SerialStatus writeStatus;
        MbusResult expected;
    };
    RecordingLine recorder(rtu.serialPort());
    rtu.routeThrough(&recorder);
    ASSERT_EQ(Success, rtu.setRs485Mode(1));
    ASSERT_EQ(Success, rtu.setRetryCount(3));
    openRtu();
    for (const Case& c : {Case{SerialTimeout, SendTimeout}, Case{SerialSystemError, IoError}}) {
        SCOPED_TRACE(c.expected);
        recorder.clear();
        recorder.writeFailure = c.writeStatus;
        // The counter runs on across calls, so it is cleared for each case to be compared with 1.
        rtu.resetRequestCount();
        EXPECT_EQ(c.expected, readTwo());
        EXPECT_EQ("flush rts+ write drain rts-", recorder.steps());
        EXPECT_EQ(1u, rtu.getRequestCount());
        EXPECT_EQ(0u, rtu.getSuccessCount());
    }
}

// Two retries make three attempts. At 100 ms each, the whole call is expected to take between 240
// and 2400 ms.
TEST_F(SerialClientBaseTest, SilentSlaveTimesOutAndIsRetried)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::silent());
    ASSERT_EQ(Success, rtu.setRetryCount(2));
    openRtu(100);
    // Started after the port is open, so the time taken by opening is not measured.
    const Stopwatch watch;
    EXPECT_EQ(ReplyTimeout, readTwo());
    EXPECT_GE(watch.elapsedMs(), 3 * 80);
    EXPECT_LE(watch.elapsedMs(), 3 * 800);
    EXPECT_EQ(3u, rtu.getRequestCount());
    EXPECT_EQ(0u, rtu.getSuccessCount());
    EXPECT_TRUE(slave.waitForRequests(3, 2000));
}

// No retry count is set here, and the upper bound of 800 ms applies to the whole call.
TEST_F(SerialClientBaseTest, ReplyTimeoutIsAboutTheConfiguredTime)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::silent());
    openRtu(100);
    const Stopwatch watch;
    EXPECT_EQ(ReplyTimeout, readTwo());
    EXPECT_GE(watch.elapsedMs(), 80);
    EXPECT_LE(watch.elapsedMs(), 800);
}

TEST_F(SerialClientBaseTest, SignalsDoNotShortenTheReplyTimeout)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::silent());
    ASSERT_EQ(Success, rtu.setReplyTimeout(300));
    ASSERT_EQ(Success, rtu.openPort(pty.path(), 19200, 8, 1, 0));

    const Stopwatch watch;
    MbusResult result;
    {
        // The inner block ends the storm before the time is read and the checks run. A wait that
        // gave up at the first signal would fall below 280 ms; one that began its full 300 ms
        // again after each signal would run past 1500.
        const AlarmStorm storm(3000); // no SA_RESTART: every wait sees EINTR
        result = readTwo();
    }
    const long elapsed = watch.elapsedMs();
    EXPECT_EQ(ReplyTimeout, result);
    EXPECT_GE(elapsed, 280);
    EXPECT_LE(elapsed, 1500);
}

// 83 is function 03 with the high bit set, and 02 is the exception code. The slave did answer, so
// there is no retry, but the exchange does not count as a success either.
TEST_F(SerialClientBaseTest, ExceptionIsReturnedAtOnceWhateverTheRetries)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::always(rtuFrame("01 83 02")));
    ASSERT_EQ(Success, rtu.setRetryCount(3));
    openRtu();
    EXPECT_EQ(IllegalDataAddressResponse, readTwo());
    EXPECT_EQ(1u, rtu.getRequestCount());
    EXPECT_EQ(0u, rtu.getSuccessCount());
}

// Address 0 is the broadcast address, which no slave answers. Returning within 1000 ms, with a
// reply time-out of 2000, shows that the master did not wait for a reply.
TEST_F(SerialClientBaseTest, BroadcastIsSentAndNothingIsRead)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::silent());
    ASSERT_EQ(Success, rtu.setReplyTimeout(2000));
    ASSERT_EQ(Success, rtu.openPort(pty.path(), 19200, 8, 1, 0));
    const Stopwatch watch;
    EXPECT_EQ(Success, rtu.writeSingleRegister(0, 1, 0x1234));
    EXPECT_LT(watch.elapsedMs(), 1000);
    EXPECT_EQ(1u, rtu.getSuccessCount());
    ASSERT_TRUE(slave.waitForRequests(1, 2000));
    EXPECT_EQ(toHex(rtuFrame("00 06 00 00 12 34")), toHex(slave.requests()[0]));
}

TEST_F(SerialClientBaseTest, RequestGapSpacesRequests)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::always(ReadTwoReply));
    ASSERT_EQ(Success, rtu.setRequestGap(500));
    openRtu();
    // The watch runs on through both reads, so the 490 ms bound covers the first exchange and the
    // gap before the second.
    const Stopwatch watch;
    ASSERT_EQ(Success, readTwo());
    EXPECT_LT(watch.elapsedMs(), 400) << "the first request never waits";
    ASSERT_EQ(Success, readTwo());
    EXPECT_GE(watch.elapsedMs(), 490);
    EXPECT_LE(watch.elapsedMs(), 2000);
}

TEST_F(SerialClientBaseTest, ClosingRestoresTheDeviceAndReopeningWorks)
{
    termios before{};
    // This descriptor belongs to the same terminal device, so it sees the settings the master
    // makes and can still read them after the master has closed its own.
    tcgetattr(pty.subordinateFd(), &before);
    ASSERT_EQ(Success, rtu.openPort(pty.path(), 115200, 8, 2, 2));
    rtu.closeLink();
    termios after{};
    tcgetattr(pty.subordinateFd(), &after);
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    PtyFakeSlave slave(pty, PtyFakeSlave::always(ReadTwoReply));
    openRtu();
    EXPECT_EQ(Success, readTwo());
}

} // namespace

namespace {

// Stands for a master that loses the processor after its first write: the
// reply is already waiting when it looks, long after the request's wire time.
class LateAfterTheFirstWrite : public RecordingLine {
public:
    using RecordingLine::RecordingLine;

    // The real drain comes first, so the request is out before the 500 ms pause. The flag is then
    // cleared, and later writes go through without delay.
    SerialStatus drainWithin(int timeoutMs) override
    {
        const SerialStatus status = RecordingLine::drainWithin(timeoutMs);
        if (late)
            usleep(500 * 1000);
        late = false;
        return status;
    }

private:
    bool late = true;
};

// A single write's reply equals its request: seen that late, it is taken for
// the echo and the write times out. A read whose reply comes with no echo
// ahead of it shows that the line does not echo, so the next single write is
// confirmed by its reply again instead of waiting for a second copy.
TEST_F(SerialClientBaseTest, EchoToldByTimeAloneIsForgottenWhenAReadComesWithoutOne)
{
    // A read gets the fixed two-register reply; other requests come back unchanged, which is what
    // a good single-write reply looks like. The size is checked before the function code is
    // touched.
    PtyFakeSlave slave(pty, [](const std::vector<uint8_t>& request) {
        return request.size() > 1 && request[1] == 0x03 ? ReadTwoReply : request;
    });
    TraceLog trace;
    rtu.setTraceFunction(TraceLog::record, &trace);
    LateAfterTheFirstWrite line(rtu.serialPort());
    rtu.routeThrough(&line);
    // At 1200 baud the write takes 67 ms on the wire: the slave answers well
    // within it unless the master is late.
    ASSERT_EQ(Success, rtu.setReplyTimeout(300));
    ASSERT_EQ(Success, rtu.openPort(pty.path(), 1200, 8, 1, 0));
    const std::string write = rtuFrameHex("01 06 00 02 00 4D");
    // The slave's one copy of the frame is taken for the echo, nothing follows it, and the 300 ms
    // run out.
    EXPECT_EQ(ReplyTimeout, rtu.writeSingleRegister(1, 3, 77));
    EXPECT_EQ(write, trace.joined(MbusTraceEcho));
    EXPECT_EQ(Success, readTwo());
    EXPECT_EQ(Success, rtu.writeSingleRegister(1, 3, 77));
    EXPECT_EQ(write, trace.joined(MbusTraceEcho)) << "no echo after the first";
    // One request per call: the first write was not repeated after its time-out.
    EXPECT_EQ(3u, slave.requestCount());
}

// The trace hides no byte: what the flush before a send throws away, and the
// start of a reply that never ends, are traced and marked.
TEST_F(SerialClientBaseTest, TraceShowsFlushedBytesAndACutReply)
{
    TraceLog trace;
    rtu.setTraceFunction(TraceLog::record, &trace);
    openRtu(300);
    // Sent before the request and before the slave starts, so the bytes are already waiting when
    // readTwo() flushes the input.
    ASSERT_TRUE(pty.send(hexBytes("AA BB CC")));
    // The head promises four data bytes and then stops, so the master waits for the rest until the
    // 300 ms are over.
    PtyFakeSlave slave(pty, PtyFakeSlave::always(hexBytes("01 03 04")));
    EXPECT_EQ(ReplyTimeout, readTwo());
    EXPECT_EQ("AA BB CC", trace.joined(MbusTraceDiscarded));
    EXPECT_EQ("01 03 04", trace.joined(MbusTraceIncomplete));
    EXPECT_EQ("", trace.joined(MbusTraceReceived));
}

} // namespace
