// SPDX-License-Identifier: MIT
// Serial devices that misbehave, for each framing (RTU, ASCII, and RTU with an
// extended address): replies trickling in byte by byte, late replies that
// must not answer the next request, devices that send far more than the frame
// holds, a storm of signals during every wait (silence probe, write, reads),
// a flooded line at an extended address, a port whose descriptor lies above
// 1023, and a device that hangs up between transactions. Whatever the line
// does, the master answers within its bounds, reports the failure it saw and
// never a success, and the next transaction works.
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/time.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "serial/SerialTestHelpers.h"
#include "support/AlarmStorm.h"
#include "support/LowDescriptors.h"
#include "support/PtyChatter.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusElamMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>

namespace {

// How one framing writes the test read (two holding registers at PDU address
// 0) and its replies, whose registers are first and first + 1.
struct LineFraming {
    const char* name;
    int slave;
    std::function<std::unique_ptr<MbusSerialClientBase>()> make;
    std::function<std::vector<uint8_t>(uint16_t)> reply;
};

std::string words(uint16_t first)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X %04X", first, static_cast<uint16_t>(first + 1));
    return text;
}

const LineFraming framings[] = {
    {"Rtu", 1, [] { return std::make_unique<MbusRtuMasterProtocol>(); },
        [](uint16_t first) { return rtuFrame("01 03 04 " + words(first)); }},
    {"Ascii", 1, [] { return std::make_unique<MbusAsciiMasterProtocol>(); },
        [](uint16_t first) { return asciiFrame("01 03 04 " + words(first)); }},
    // Slave 300: address field F8 34 and a 16-bit byte count.
    {"ElamExtended", 300, [] { return std::make_unique<MbusElamMasterProtocol>(); },
        [](uint16_t first) { return rtuFrame("F8 34 03 00 04 " + words(first)); }},
};

void PrintTo(const LineFraming& framing, std::ostream* out)
{
    *out << framing.name;
}

// Writes the bytes to the line one at a time with pauseMs between them.
void trickle(const PtyPair& line, const std::vector<uint8_t>& bytes, int pauseMs)
{
    for (uint8_t b : bytes) {
        line.send({b});
        usleep(static_cast<useconds_t>(pauseMs) * 1000);
    }
}

class SerialFaultTest : public ::testing::TestWithParam<LineFraming> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        master = GetParam().make();
    }

    void open(int timeoutMs)
    {
        ASSERT_EQ(Success, master->setReplyTimeout(timeoutMs));
        ASSERT_EQ(Success, master->openPort(pty.path(), 115200, 8, 1, 0));
    }

    // Reads the two registers; on Success they must be first, first + 1, on any
    // failure both must be 0.
    MbusResult read(uint16_t first = 0x2A)
    {
        int16_t values[2] = {-1, -1};
        const MbusResult r = master->readHoldingRegisters(GetParam().slave, 1, values, 2);
        if (r == Success) {
            EXPECT_EQ(values[0], static_cast<int16_t>(first));
            EXPECT_EQ(values[1], static_cast<int16_t>(first + 1));
        } else {
            EXPECT_EQ(values[0], 0);
            EXPECT_EQ(values[1], 0);
        }
        return r;
    }

    std::vector<uint8_t> reply(uint16_t first = 0x2A) const { return GetParam().reply(first); }

    PtyPair pty;
    std::unique_ptr<MbusSerialClientBase> master;
};

TEST_P(SerialFaultTest, ReplyTricklingInByteByByteWithinTheTimeoutArrives)
{
    const std::vector<uint8_t> frame = reply();
    PtyFakeSlave slave(pty, [this, frame](const std::vector<uint8_t>&) {
        trickle(pty, frame, 3);
        return std::vector<uint8_t>();
    });
    // The whole reply takes far less than the time-out, but arrives in pieces.
    open(1500);
    EXPECT_EQ(Success, read());
}

TEST_P(SerialFaultTest, LateReplyIsATimeoutAndDoesNotAnswerTheNextRequest)
{
    std::atomic<int> requests{0};
    std::promise<void> lateSent;
    const std::vector<uint8_t> late = reply(0x1111);
    const std::vector<uint8_t> good = reply();
    PtyFakeSlave slave(pty, [&requests, &lateSent, late, good, this](const std::vector<uint8_t>&) {
        if (requests++ == 0) {
            usleep(250000);
            pty.send(late);
            lateSent.set_value();
            return std::vector<uint8_t>();
        }
        return good;
    });
    open(100);
    const Stopwatch watch;
    EXPECT_EQ(ReplyTimeout, read());
    EXPECT_GE(watch.elapsedMs(), 95);
    // Once the late reply is on the line, the next exchange must throw it away.
    ASSERT_EQ(std::future_status::ready, lateSent.get_future().wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(Success, read());
}

TEST_P(SerialFaultTest, DeviceSendingFarMoreThanTheFrameHoldsOverrunsNothing)
{
    // A custom call expecting the largest reply, answered with 6000 bytes of
    // junk and then with a valid frame glued to more junk.
    std::atomic<int> requests{0};
    PtyFakeSlave slave(pty, [&requests, this](const std::vector<uint8_t>&) {
        std::vector<uint8_t> bytes;
        if (requests++ == 0)
            return std::vector<uint8_t>(6000, 0x3A);
        bytes = reply();
        bytes.insert(bytes.end(), 6000, 0x30);
        return bytes;
    });
    open(200);
    uint8_t data[252] = {};
    size_t replyLen = sizeof data;
    const MbusResult first = master->customFunction(GetParam().slave, 65, nullptr, 0, data, &replyLen);
    EXPECT_NE(Success, first);
    EXPECT_EQ(0u, replyLen);
    // Leftovers of the junk, still coming in, are thrown away before the next request.
    EXPECT_EQ(Success, read());
}

TEST_P(SerialFaultTest, SignalStormDoesNotShortenOrBreakAnyWait)
{
    std::atomic<int> requests{0};
    const std::vector<uint8_t> good = reply();
    PtyFakeSlave slave(pty, [&requests, good](const std::vector<uint8_t>&) {
        if (requests++ == 0) {
            usleep(80000);
            return good;
        }
        return std::vector<uint8_t>();
    });
    open(300);
    AlarmStorm storm(2000);
    EXPECT_EQ(Success, read());
    const Stopwatch watch;
    EXPECT_EQ(ReplyTimeout, read());
    EXPECT_GE(watch.elapsedMs(), 290);
    EXPECT_LE(watch.elapsedMs(), 2000);
}

TEST_P(SerialFaultTest, PortAboveDescriptor1023Works)
{
    LowDescriptors low;
    if (!low.available())
        GTEST_SKIP() << "descriptor limit below 1200";
    ASSERT_GE(low.nextFree(), 1024);
    std::atomic<int> requests{0};
    const std::vector<uint8_t> good = reply();
    PtyFakeSlave slave(pty,
        [&requests, good](const std::vector<uint8_t>&) { return requests++ == 0 ? good : std::vector<uint8_t>(); });
    open(150);
    low.release();
    EXPECT_EQ(Success, read());
    const Stopwatch watch;
    EXPECT_EQ(ReplyTimeout, read());
    EXPECT_GE(watch.elapsedMs(), 140);
}

TEST_P(SerialFaultTest, DeviceHangingUpBetweenTransactionsFailsAtOnce)
{
    // A line of its own, so that its device end can be closed for good.
    int device = -1;
    int port = -1;
    char path[64] = {};
    ASSERT_EQ(0, openpty(&device, &port, path, nullptr, nullptr));
    termios raw{};
    tcgetattr(device, &raw);
    cfmakeraw(&raw);
    tcsetattr(device, TCSANOW, &raw);
    close(port);
    ASSERT_EQ(Success, master->setReplyTimeout(300));
    ASSERT_EQ(Success, master->openPort(path, 115200, 8, 1, 0));

    std::thread answer([device, this] {
        uint8_t request[64];
        pollfd waiting{device, POLLIN, 0};
        if (poll(&waiting, 1, 5000) == 1)
            (void)!::read(device, request, sizeof request);
        // The slave takes a moment to answer.
        usleep(20000);
        const std::vector<uint8_t> frame = reply();
        (void)!::write(device, frame.data(), frame.size());
    });
    EXPECT_EQ(Success, read());
    answer.join();
    close(device);

    const Stopwatch watch;
    const MbusResult gone = read();
    EXPECT_NE(Success, gone);
    EXPECT_LT(watch.elapsedMs(), 1000);
    EXPECT_EQ(1u, master->getSuccessCount());
    master->closeLink();
}

INSTANTIATE_TEST_SUITE_P(Framings, SerialFaultTest, ::testing::ValuesIn(framings),
    [](const ::testing::TestParamInfo<LineFraming>& info) { return std::string(info.param.name); });

// A flooded line with an extended address: the silence probe gives up within
// its bounds and nothing is sent; once the flood stops the next read works.
TEST(ElamFaultTest, FloodedLineAtAnExtendedAddressGivesUpInTimeAndRecovers)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    MbusElamMasterProtocol master;
    ASSERT_EQ(Success, master.setReplyTimeout(300));
    ASSERT_EQ(Success, master.openPort(pty.path(), 19200, 8, 1, 0));
    {
        PtyChatter flood(pty, 0);
        const Stopwatch watch;
        int16_t values[2] = {-1, -1};
        // Usually the line never falls silent for the probe (SerialLineBusy); a
        // gap in the flood lets the request go and the junk reply fails its check.
        const MbusResult r = master.readHoldingRegisters(300, 1, values, 2);
        EXPECT_TRUE(r == SerialLineBusy || r == ChecksumError || r == InvalidFrame || r == ReplyTimeout) << r;
        EXPECT_EQ(0, values[0]);
        EXPECT_LE(watch.elapsedMs(), 3000);
    }
    // The flood's thread has ended; what the master may have sent is dropped.
    pty.discardInput();
    PtyFakeSlave slave(pty, PtyFakeSlave::always(rtuFrame("F8 34 03 00 04 00 01 00 02")));
    int16_t values[2] = {};
    EXPECT_EQ(Success, master.readHoldingRegisters(300, 1, values, 2));
    EXPECT_EQ(2, values[1]);
}

} // namespace
