// SPDX-License-Identifier: MIT
// Line settings that a pseudo-terminal cannot show on its own: the bound on
// the transmitter drain, the driver's RS-485 control, and the fast rates.
#include <gtest/gtest.h>
#include <termios.h>

#include "SerialTestHelpers.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"
#include <kelvane/serial/MbusRtuMasterProtocol.h>

namespace {

// Checks how the RTU master drives its line, by putting a recorder between the master and its real
// port and comparing the order of steps and the values passed down. Recorder answers stand in for
// what a driver would say, such as a drain that times out or a refused RS-485 request. The rate
// test works without a recorder and reads the speed back from the terminal itself. This frame
// answers readTwo: slave 1, function 3, registers 1 and 2.
const std::vector<uint8_t> ReadTwoReply = rtuFrame("01 03 04 00 01 00 02");

class SerialLineSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    MbusResult readTwo()
    {
        int16_t values[2] = {};
        return rtu.readHoldingRegisters(1, 1, values, 2);
    }

    // Declared before the master, so the terminal pair outlives the port opened on it.
    PtyPair pty;
    ProbedMaster<MbusRtuMasterProtocol> rtu;
};

TEST_F(SerialLineSettingsTest, DrainThatNeverEndsFailsWithinTheFrameTimePlusTheTimeOut)
{
    RecordingLine recorder(rtu.serialPort());
    rtu.routeThrough(&recorder);
    ASSERT_EQ(Success, rtu.setRs485Mode(1));
    ASSERT_EQ(Success, rtu.setReplyTimeout(1000));
    ASSERT_EQ(Success, rtu.openPort(pty.path(), 19200, 8, 1, 0));
    // Drops what opening the port recorded, so that steps() shows the exchange alone.
    recorder.clear();
    recorder.drainFailure = SerialTimeout;
    EXPECT_EQ(IoError, readTwo());
    // RTS still drops; 8 bytes of 10 bits at 19200 are 5 ms on the wire.
    EXPECT_EQ("flush rts+ write drain rts-", recorder.steps());
    // 80 bits * 1000 / 19200 is 4.17, rounded up to 5 ms, plus the reply time-out of 1000 ms.
    EXPECT_EQ(1005, recorder.drainBoundMs);
}

TEST_F(SerialLineSettingsTest, KernelRs485IsRequestedAtOpenAndLeavesRtsToTheDriver)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::always(ReadTwoReply));
    RecordingLine recorder(rtu.serialPort());
    rtu.routeThrough(&recorder);
    ASSERT_EQ(Success, rtu.setRs485Mode(7));
    ASSERT_EQ(Success, rtu.setRs485KernelControl(true));
    ASSERT_EQ(Success, rtu.openPort(pty.path(), 19200, 8, 1, 0));
    // The recorder was not cleared after opening, so this also shows that opening does no flush
    // and moves no RTS.
    EXPECT_EQ("rs485-kernel", recorder.steps());
    EXPECT_EQ(7, recorder.kernelDelayMs);
    // The choice is fixed while the port is open.
    EXPECT_EQ(IllegalState, rtu.setRs485KernelControl(false));

    recorder.clear();
    ASSERT_EQ(Success, readTwo());
    // Compared with RTS driven by the master, "rts+" and "rts-" are gone but the drain stays.
    EXPECT_EQ("flush write drain", recorder.steps());
}

TEST_F(SerialLineSettingsTest, KernelRs485RefusedByTheDriverIsAnIllegalArgument)
{
    // Through the seam, and on the pseudo-terminal itself, which has no RS-485 mode.
    RecordingLine recorder(rtu.serialPort());
    recorder.kernelRs485Answer = SerialBadParameter;
    rtu.routeThrough(&recorder);
    ASSERT_EQ(Success, rtu.setRs485Mode(2));
    ASSERT_EQ(Success, rtu.setRs485KernelControl(true));
    EXPECT_EQ(IllegalArgument, rtu.openPort(pty.path(), 19200, 8, 1, 0));
    EXPECT_EQ("rs485-kernel", recorder.steps());
    rtu.closeLink();

    // No recorder here, so the request reaches the pseudo-terminal's own driver.
    MbusRtuMasterProtocol plain;
    ASSERT_EQ(Success, plain.setRs485Mode(2));
    ASSERT_EQ(Success, plain.setRs485KernelControl(true));
    EXPECT_EQ(IllegalArgument, plain.openPort(pty.path(), 19200, 8, 1, 0));
    // Without RS-485 mode the setting has nothing to do.
    MbusRtuMasterProtocol noRs485;
    ASSERT_EQ(Success, noRs485.setRs485KernelControl(true));
    EXPECT_EQ(Success, noRs485.openPort(pty.path(), 19200, 8, 1, 0));
}

TEST_F(SerialLineSettingsTest, FastRatesAreAccepted)
{
    const struct {
        int64_t rate;
        speed_t speed;
    } cases[] = {{500000, B500000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000}, {4000000, B4000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        MbusRtuMasterProtocol master;
        ASSERT_EQ(Success, master.openPort(pty.path(), c.rate, 8, 1, 0));
        termios settings{};
        ASSERT_EQ(0, tcgetattr(pty.subordinateFd(), &settings));
        EXPECT_EQ(c.speed, cfgetospeed(&settings));
        // 3.5 characters of 10 bits last 0.07 ms at 500000 baud and less at the faster rates; the
        // silence is still a whole millisecond, not 0.
        EXPECT_EQ(1u, master.getLineSilenceMs());
    }
    // One above the highest rate in the table.
    EXPECT_FALSE(SerialPort::isSupportedBaudRate(4000001));
    EXPECT_FALSE(SerialPort::isSupportedBaudRate(5000000));
}

} // namespace
