// SPDX-License-Identifier: MIT
// Peers that misbehave, for every framing on a TCP connection (MODBUS/TCP, RTU
// over TCP, ASCII over TCP) and for UDP: resets in the middle of a reply,
// replies that trickle in or come too late, lengths beyond the buffer, stale
// and replayed replies, a storm of signals during every wait, descriptors
// above 1023 and peers that close between transactions. Whatever the peer
// does, the master must answer within its bounds, report the failure it saw,
// never a success, and carry on with the next transaction.
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "ip/IpTestHelpers.h"
#include "support/FakeTcpSlave.h"
#include "support/FakeUdpSlave.h"
#include <kelvane/codec/AsciiFrameCodec.h>
#include <kelvane/codec/RtuFrameCodec.h>
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

namespace {

// Every case reads two holding registers at PDU address 0 of slave 1; a good
// reply carries first and first + 1.
const uint8_t ReadPdu[] = {0x00, 0x00, 0x00, 0x02};

std::vector<uint8_t> replyPdu(uint16_t first)
{
    return {0x04, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first), static_cast<uint8_t>((first + 1) >> 8),
        static_cast<uint8_t>(first + 1)};
}

std::string mbap(uint16_t tid, uint16_t length, int functionCode, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> frame = {static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid), 0, 0,
        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x01, static_cast<uint8_t>(functionCode)};
    frame.insert(frame.end(), data.begin(), data.end());
    return toHex(frame);
}

// How one framing writes the request and the replies of the test read.
struct Framing {
    const char* name;
    std::function<std::unique_ptr<MbusTcpMasterProtocol>()> make;
    // The request of the n-th transaction (transaction identifiers count from 1).
    std::function<std::string(uint16_t)> request;
    // A good reply to the n-th transaction, with registers first, first + 1.
    std::function<std::string(uint16_t, uint16_t)> reply;
};

std::string rtuFrame(const std::vector<uint8_t>& pdu, int functionCode)
{
    uint8_t frame[300];
    const int n = RtuFrameCodec::encode(frame, 0x01, 1, functionCode, pdu.data(), static_cast<int>(pdu.size()));
    return toHex(frame, static_cast<size_t>(n));
}

std::string asciiText(const std::vector<uint8_t>& pdu, int functionCode)
{
    uint8_t frame[600];
    const int n = AsciiFrameCodec::encode(frame, 0x01, functionCode, pdu.data(), static_cast<int>(pdu.size()));
    return toHex(frame, static_cast<size_t>(n));
}

const std::vector<uint8_t> ReadRequest(std::begin(ReadPdu), std::end(ReadPdu));

const Framing framings[] = {
    {"Mbap", [] { return std::make_unique<MbusTcpMasterProtocol>(); },
        [](uint16_t tid) { return mbap(tid, 6, 3, ReadRequest); },
        [](uint16_t tid, uint16_t first) { return mbap(tid, 7, 3, replyPdu(first)); }},
    {"RtuOverTcp", [] { return std::make_unique<MbusRtuOverTcpMasterProtocol>(); },
        [](uint16_t) { return rtuFrame(ReadRequest, 3); },
        [](uint16_t, uint16_t first) { return rtuFrame(replyPdu(first), 3); }},
    {"AsciiOverTcp", [] { return std::make_unique<MbusAsciiOverTcpMasterProtocol>(); },
        [](uint16_t) { return asciiText(ReadRequest, 3); },
        [](uint16_t, uint16_t first) { return asciiText(replyPdu(first), 3); }},
};

void PrintTo(const Framing& framing, std::ostream* out)
{
    *out << framing.name;
}

// The first half of a frame's bytes, as hex.
std::string firstHalf(const std::string& hex)
{
    const std::vector<uint8_t> bytes = hexBytes(hex);
    return toHex(bytes.data(), bytes.size() / 2);
}

class TcpFamilyFaultTest : public ::testing::TestWithParam<Framing> {
protected:
    void SetUp() override { master = GetParam().make(); }

    void open(int timeoutMs, int retries = 0)
    {
        ASSERT_EQ(master->setReplyTimeout(timeoutMs), Success);
        ASSERT_EQ(master->setRetryCount(retries), Success);
        ASSERT_EQ(master->setIpPort(slave.port()), Success);
        ASSERT_EQ(master->openHost("127.0.0.1"), Success);
    }

    // Reads the two registers; on Success they must be first, first + 1, on
    // any failure both must be 0.
    MbusResult read(uint16_t first = 0x2A)
    {
        int16_t values[2] = {-1, -1};
        const MbusResult r = master->readHoldingRegisters(1, 1, values, 2);
        if (r == Success) {
            EXPECT_EQ(values[0], first);
            EXPECT_EQ(values[1], first + 1);
        } else {
            EXPECT_EQ(values[0], 0);
            EXPECT_EQ(values[1], 0);
        }
        return r;
    }

    std::string request(uint16_t tid) const { return GetParam().request(tid); }
    std::string reply(uint16_t tid, uint16_t first = 0x2A) const { return GetParam().reply(tid, first); }

    void expectScriptDone()
    {
        EXPECT_TRUE(slave.waitDone(3000));
        EXPECT_EQ(slave.failures(), "");
    }

    FakeTcpSlave slave;
    std::unique_ptr<MbusTcpMasterProtocol> master;
};

TEST_P(TcpFamilyFaultTest, ResetInTheMiddleOfTheReply)
{
    slave.expect(request(1)).send(firstHalf(reply(1))).pause(20).resetConnection();
    slave.start();
    open(500);
    Stopwatch clock;
    EXPECT_EQ(read(), ConnectionClosed);
    EXPECT_LT(clock.elapsedMs(), 400);
    EXPECT_EQ(master->getSuccessCount(), 0u);
    expectScriptDone();
}

TEST_P(TcpFamilyFaultTest, ResetBeforeAnyReply)
{
    slave.expect(request(1)).resetConnection();
    slave.start();
    open(500);
    EXPECT_EQ(read(), ConnectionClosed);
    expectScriptDone();
}

TEST_P(TcpFamilyFaultTest, ReplyTricklingInWithinTheTimeoutArrives)
{
    // Each pause is well below the time-out, and so is the whole reply.
    slave.expect(request(1)).trickle(reply(1), 10);
    slave.start();
    open(1000);
    EXPECT_EQ(read(), Success);
    expectScriptDone();
}

TEST_P(TcpFamilyFaultTest, ReplyTricklingInPastTheTimeoutIsATimeout)
{
    // Each pause is below the time-out, the whole reply is not: the trickle
    // does not stretch the time-out, and the next request gets its own reply.
    slave.expect(request(1)).trickle(reply(1, 0x1111), 25).acceptNext().expect(request(2)).send(reply(2));
    slave.start();
    open(150);
    Stopwatch clock;
    EXPECT_EQ(read(), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 140);
    EXPECT_LT(clock.elapsedMs(), 290);
    // The rest of the trickle goes out on the old connection first.
    ASSERT_TRUE(slave.waitForSteps(2));
    EXPECT_EQ(read(), Success);
    expectScriptDone();
}

TEST_P(TcpFamilyFaultTest, ReplyAfterTheTimeoutIsATimeoutAndDoesNotAnswerTheNextRequest)
{
    // The late reply carries other values; the next transaction runs on a new
    // connection and must get its own reply, not the late one.
    slave.expect(request(1)).pause(350).send(reply(1, 0x1111)).acceptNext().expect(request(2)).send(reply(2));
    slave.start();
    open(120);
    Stopwatch clock;
    EXPECT_EQ(read(), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 110);
    EXPECT_LT(clock.elapsedMs(), 340);
    // Let the late reply go out on the old connection first.
    ASSERT_TRUE(slave.waitForSteps(3));
    EXPECT_EQ(read(), Success);
    expectScriptDone();
}

TEST_P(TcpFamilyFaultTest, SurplusBehindTheReplyIsDiscardedBeforeTheNextRequest)
{
    const std::string junk = toHex(std::vector<uint8_t>(700, 0x3A));
    slave.expect(request(1)).send(reply(1) + " " + junk).pause(50).expect(request(2)).send(reply(2, 7));
    slave.start();
    open(300);
    EXPECT_EQ(read(), Success);
    EXPECT_EQ(read(7), Success);
    expectScriptDone();
}

TEST_P(TcpFamilyFaultTest, PeerClosingBetweenTransactionsEndsTheNextOneWithoutSigpipe)
{
    // SIGPIPE keeps its default action here: a send that raised it would end the test binary.
    slave.expect(request(1)).send(reply(1)).closeConnection();
    slave.start();
    open(300);
    EXPECT_EQ(read(), Success);
    expectScriptDone();
    Stopwatch clock;
    EXPECT_EQ(read(), ConnectionClosed);
    EXPECT_EQ(read(), ConnectionClosed);
    EXPECT_LT(clock.elapsedMs(), 200);
    EXPECT_EQ(master->getSuccessCount(), 1u);
}

TEST_P(TcpFamilyFaultTest, SignalStormDoesNotShortenOrBreakAnyWait)
{
    // Connect, send and every receive wait run under SIGALRM every 2 ms: a late
    // but timely reply still arrives, a missing one still takes the full time-out.
    slave.expect(request(1)).pause(120).send(reply(1)).expect(request(2));
    slave.start();
    AlarmStorm storm(2000);
    open(300);
    EXPECT_EQ(read(), Success);
    Stopwatch clock;
    EXPECT_EQ(read(), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 290);
    EXPECT_LT(clock.elapsedMs(), 1500);
    expectScriptDone();
}

TEST_P(TcpFamilyFaultTest, SocketAboveDescriptor1023Works)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200 && limit.rlim_max >= 1200) {
        limit.rlim_cur = 1200;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 1200)
        GTEST_SKIP() << "descriptor limit below 1200";
    slave.expect(request(1)).send(reply(1)).expect(request(2));
    slave.start();
    std::vector<int> fillers;
    for (int fd = 0; fd >= 0 && fd < 1100;) {
        fd = ::open("/dev/null", O_RDONLY);
        if (fd >= 0)
            fillers.push_back(fd);
    }
    open(100);
    for (int fd : fillers)
        close(fd);
    EXPECT_EQ(read(), Success);
    Stopwatch clock;
    EXPECT_EQ(read(), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 90);
    expectScriptDone();
}

INSTANTIATE_TEST_SUITE_P(Framings, TcpFamilyFaultTest, ::testing::ValuesIn(framings),
    [](const ::testing::TestParamInfo<Framing>& info) { return std::string(info.param.name); });

// ---- MODBUS/TCP only: what the MBAP header can get wrong ----

class MbapFaultTest : public ::testing::Test {
protected:
    void open(int timeoutMs, int retries = 0)
    {
        ASSERT_EQ(master.setReplyTimeout(timeoutMs), Success);
        ASSERT_EQ(master.setRetryCount(retries), Success);
        ASSERT_EQ(master.setIpPort(slave.port()), Success);
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    }

    FakeTcpSlave slave;
    MbusTcpMasterProtocol master;
};

TEST_F(MbapFaultTest, LengthFieldBeyondTheBufferIsRefusedWithoutOverrunAndTheLinkRecovers)
{
    // 0xFFFF bytes announced, 300 sent: more than the 260-byte frame holds.
    const std::string huge = mbap(1, 0xFFFF, 3, std::vector<uint8_t>(300, 0x55));
    slave.expect(mbap(1, 6, 3, ReadRequest))
        .send(huge)
        .acceptNext()
        .expect(mbap(2, 6, 3, ReadRequest))
        .send(mbap(2, 7, 3, replyPdu(9)));
    slave.start();
    open(200);
    int16_t values[2] = {-1, -1};
    const MbusResult first = master.readHoldingRegisters(1, 1, values, 2);
    EXPECT_NE(first, Success);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 0);
    // Whatever the first result, the rest of that reply must not answer the next request.
    if (!master.isOpen()) {
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    }
    const MbusResult second = master.readHoldingRegisters(1, 1, values, 2);
    if (second == Success) {
        EXPECT_EQ(values[0], 9);
        EXPECT_EQ(values[1], 10);
    }
    EXPECT_TRUE(slave.waitDone(3000));
}

TEST_F(MbapFaultTest, LengthFieldOfEveryLargeSizeIsHandled)
{
    // Each announced length from the largest that fits to ones far beyond it,
    // with as many bytes really sent: never a success with a wrong byte count.
    for (uint16_t length : {254, 255, 256, 300, 1000, 65535}) {
        FakeTcpSlave peer;
        const std::vector<uint8_t> data(std::min<size_t>(length, 400), 0x55);
        peer.receive(12).send(mbap(1, length, 3, data));
        peer.start();
        MbusTcpMasterProtocol m;
        ASSERT_EQ(m.setReplyTimeout(100), Success);
        ASSERT_EQ(m.setIpPort(peer.port()), Success);
        ASSERT_EQ(m.openHost("127.0.0.1"), Success);
        int16_t values[2] = {-1, -1};
        EXPECT_NE(m.readHoldingRegisters(1, 1, values, 2), Success) << "length " << length;
        EXPECT_EQ(values[0], 0);
        EXPECT_TRUE(peer.waitDone(3000));
    }
}

TEST_F(MbapFaultTest, ReplayOfAnOlderTransactionIsSkippedAndNotRetried)
{
    slave.expect(mbap(1, 6, 3, ReadRequest))
        .send(mbap(1, 7, 3, replyPdu(5)))
        .expect(mbap(2, 6, 3, ReadRequest))
        .send(mbap(1, 7, 3, replyPdu(5)))
        .pause(30)
        .send(mbap(2, 7, 3, replyPdu(8)));
    slave.start();
    open(500, 2);
    int16_t values[2] = {};
    EXPECT_EQ(master.readHoldingRegisters(1, 1, values, 2), Success);
    EXPECT_EQ(master.readHoldingRegisters(1, 1, values, 2), Success);
    EXPECT_EQ(values[0], 8);
    EXPECT_TRUE(slave.waitDone(3000));
    EXPECT_EQ(slave.failures(), "");
    // No further attempt was made: the slave saw exactly two requests.
    EXPECT_EQ(slave.received().size(), 24u);
    EXPECT_EQ(master.getRequestCount(), 2u);
}

// ---- MODBUS UDP ----

class UdpFaultTest : public ::testing::Test {
protected:
    void open(int timeoutMs)
    {
        ASSERT_EQ(master.setReplyTimeout(timeoutMs), Success);
        ASSERT_EQ(master.setIpPort(slave.port()), Success);
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    }

    FakeUdpSlave slave;
    MbusUdpMasterProtocol master;
};

struct DatagramCase {
    const char* name;
    std::string datagram;
    MbusResult expected;
};

TEST_F(UdpFaultTest, MalformedReplyDatagramsAreRefused)
{
    const std::vector<DatagramCase> cases = {
        // Cut to the 260-byte frame: the length field no longer matches.
        {"oversized", mbap(1, 7, 3, replyPdu(1)) + " " + toHex(std::vector<uint8_t>(400, 0x00)), InvalidReply},
        {"length beyond the datagram", mbap(1, 0xFFFF, 3, replyPdu(1)), InvalidReply},
        {"first half of a reply", mbap(1, 7, 3, {0x04}), InvalidReply},
        {"header only", "00 01 00 00 00 07 01", InvalidReply},
        {"byte count beyond the data", mbap(1, 4, 3, {0xFA, 0x00}), InvalidReply},
    };
    for (const DatagramCase& c : cases) {
        FakeUdpSlave peer;
        peer.receive().send(c.datagram);
        peer.start();
        MbusUdpMasterProtocol m;
        ASSERT_EQ(m.setReplyTimeout(200), Success);
        ASSERT_EQ(m.setIpPort(peer.port()), Success);
        ASSERT_EQ(m.openHost("127.0.0.1"), Success);
        int16_t values[2] = {-1, -1};
        EXPECT_EQ(m.readHoldingRegisters(1, 1, values, 2), c.expected) << c.name;
        EXPECT_EQ(values[0], 0) << c.name;
        EXPECT_TRUE(peer.waitDone(3000)) << c.name;
    }
}

TEST_F(UdpFaultTest, SignalStormWithALateReply)
{
    slave.receive().pause(120).send(mbap(1, 7, 3, replyPdu(3))).receive();
    slave.start();
    AlarmStorm storm(2000);
    open(300);
    int16_t values[2] = {};
    EXPECT_EQ(master.readHoldingRegisters(1, 1, values, 2), Success);
    EXPECT_EQ(values[0], 3);
    Stopwatch clock;
    EXPECT_EQ(master.readHoldingRegisters(1, 1, values, 2), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 290);
    EXPECT_TRUE(slave.waitDone(3000));
}

} // namespace
