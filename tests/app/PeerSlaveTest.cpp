// Reads and writes of every data type against an independent slave (pymodbus)
// over MODBUS/TCP, MODBUS UDP and RTU over TCP. The datastore is described in
// tests/support/pymodbus_slave.py.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/PeerSlave.h"

namespace {

struct Link {
    const char* peerKind; // pymodbus_slave.py
    const char* protocol; // -m
};

struct ReadCase {
    std::vector<std::string> options;
    std::string lines;
};

const ReadCase readCases[] = {
    {{"-r", "1", "-c", "4"}, "[1]: 4660\n[2]: -1\n[3]: 171\n[4]: 100\n"},
    {{"-t", "4:hex", "-r", "1", "-c", "4"}, "[1]: 0x1234\n[2]: 0xFFFF\n[3]: 0x00AB\n[4]: 0x0064\n"},
    {{"-t", "3", "-r", "2"}, "[2]: -1\n"},
    {{"-t", "3:hex", "-r", "2", "-c", "2"}, "[2]: 0xFFFF\n[3]: 0x00AB\n"},
    {{"-t", "0", "-c", "16"},
     "[1]: 1\n[2]: 0\n[3]: 1\n[4]: 1\n[5]: 0\n[6]: 0\n[7]: 1\n[8]: 0\n"
     "[9]: 1\n[10]: 1\n[11]: 1\n[12]: 0\n[13]: 0\n[14]: 0\n[15]: 0\n[16]: 1\n"},
    {{"-t", "1", "-r", "3", "-c", "3"}, "[3]: 1\n[4]: 1\n[5]: 0\n"},
    {{"-t", "3:int", "-r", "100", "-c", "2"}, "[100]: 305419896\n[102]: -2\n"},
    {{"-t", "4:int", "-i", "-r", "110", "-c", "2"}, "[110]: 305419896\n[112]: -2\n"},
    // High word first read as low word first.
    {{"-t", "4:int", "-r", "110"}, "[110]: 1450709556\n"},
    // -f is for floats only, -i for integers only.
    {{"-t", "4:int", "-f", "-r", "100"}, "[100]: 305419896\n"},
    {{"-t", "3:float", "-r", "200", "-c", "2"}, "[200]: 1.500000\n[202]: -2.250000\n"},
    {{"-t", "4:float", "-f", "-r", "210", "-c", "2"}, "[210]: 1.500000\n[212]: -2.250000\n"},
    {{"-t", "4:float", "-i", "-r", "200"}, "[200]: 1.500000\n"},
    {{"-t", "3:mod", "-r", "300", "-c", "2"}, "[300]: 123456\n[302]: -10001\n"},
    {{"-t", "4:mod", "-i", "-f", "-r", "300", "-c", "2"}, "[300]: 123456\n[302]: -10001\n"},
    {{"-0", "-r", "0", "-c", "2"}, "[0]: 4660\n[1]: -1\n"},
    {{"-0", "-t", "4:int", "-r", "99", "-c", "2"}, "[99]: 305419896\n[101]: -2\n"},
};

struct WriteCase {
    std::vector<std::string> options; // before the host
    std::vector<std::string> values;
    std::string confirmation;
    std::vector<std::string> readOptions; // reads the values back
    std::string lines;
};

const WriteCase writeCases[] = {
    {{"-r", "501"}, {"0x8000", "-1", "65535", "017"}, "Written 4 references.\n",
     {"-r", "501", "-c", "4"}, "[501]: -32768\n[502]: -1\n[503]: -1\n[504]: 15\n"},
    // A value after the host that begins with "-" is a value.
    {{"-c", "1", "-r", "510"}, {"-5"}, "Written 1 reference.\n", {"-r", "510"}, "[510]: -5\n"},
    {{"-r", "511"}, {""}, "Written 1 reference.\n", {"-r", "511"}, "[511]: 0\n"},
    {{"-t", "4:hex", "-r", "512"}, {"0xabcd", "0"}, "Written 2 references.\n",
     {"-t", "4:hex", "-r", "512", "-c", "2"}, "[512]: 0xABCD\n[513]: 0x0000\n"},
    {{"-t", "0", "-r", "601"}, {"1", "0", "1"}, "Written 3 references.\n", {"-t", "0", "-r", "601", "-c", "3"},
     "[601]: 1\n[602]: 0\n[603]: 1\n"},
    {{"-t", "0", "-c", "1", "-r", "610"}, {"1"}, "Written 1 reference.\n", {"-t", "0", "-r", "609", "-c", "2"},
     "[609]: 0\n[610]: 1\n"},
    {{"-t", "4:int", "-r", "701"}, {"4294967295", "-2147483648", "0x12345678"}, "Written 3 references.\n",
     {"-t", "4:int", "-r", "701", "-c", "3"}, "[701]: -1\n[703]: -2147483648\n[705]: 305419896\n"},
    {{"-t", "4:int", "-c", "1", "-r", "711", "-i"}, {"305419896"}, "Written 1 reference.\n",
     {"-t", "4:hex", "-r", "711", "-c", "2"}, "[711]: 0x1234\n[712]: 0x5678\n"},
    {{"-t", "4:mod", "-r", "721"}, {"123456", "-12345"}, "Written 2 references.\n",
     {"-t", "4:hex", "-r", "721", "-c", "4"}, "[721]: 0x000C\n[722]: 0x0D80\n[723]: 0xFFFF\n[724]: 0xF6D7\n"},
    {{"-t", "4:mod", "-r", "731", "-i"}, {"-10001"}, "Written 1 reference.\n", {"-t", "4:mod", "-r", "731"},
     "[731]: -10001\n"},
    {{"-t", "4:float", "-r", "741"}, {"1.5", "-0.25"}, "Written 2 references.\n",
     {"-t", "4:float", "-r", "741", "-c", "2"}, "[741]: 1.500000\n[743]: -0.250000\n"},
    {{"-t", "4:float", "-r", "751", "-f"}, {"1.5"}, "Written 1 reference.\n", {"-t", "4:hex", "-r", "751", "-c", "2"},
     "[751]: 0x3FC0\n[752]: 0x0000\n"},
};

class PeerSlaveTest : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.startOnFreePort(GetParam().peerKind)) << "pymodbus slave did not start";
    }

    std::vector<std::string> command(const std::vector<std::string>& options,
                                     const std::vector<std::string>& values = {}) const
    {
        std::vector<std::string> args{"-m", GetParam().protocol, "-p", std::to_string(peer.port())};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("127.0.0.1");
        args.insert(args.end(), values.begin(), values.end());
        return args;
    }

    void expectReadBack(const std::vector<std::string>& options, const std::string& lines)
    {
        std::vector<std::string> once{"-1"};
        once.insert(once.end(), options.begin(), options.end());
        const ProcessResult result = runKelvane(command(once));
        EXPECT_EQ(afterSummary(result.out), "-- Polling slave...\n" + lines);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
    }

    PeerSlave peer;
};

TEST_P(PeerSlaveTest, ShowsEveryDataType)
{
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.lines);
        expectReadBack(c.options, c.lines);
    }
}

TEST_P(PeerSlaveTest, WritesEveryWritableTypeAndReadsItBack)
{
    for (const WriteCase& c : writeCases) {
        SCOPED_TRACE(c.lines);
        const ProcessResult result = runKelvane(command(c.options, c.values));
        EXPECT_EQ(afterSummary(result.out), c.confirmation);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
        expectReadBack(c.readOptions, c.lines);
    }
}

TEST_P(PeerSlaveTest, ExceptionResponseEndsASinglePoll)
{
    const ProcessResult result = runKelvane(command({"-1", "-r", "5000", "-c", "2"}));
    EXPECT_EQ(afterSummary(result.out), "-- Polling slave...\n");
    EXPECT_EQ(result.err, "Illegal Data Address exception response!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST_P(PeerSlaveTest, FailedWriteIsReportedOnce)
{
    const ProcessResult result = runKelvane(command({"-r", "5000"}, {"1", "2"}));
    EXPECT_EQ(afterSummary(result.out), "");
    EXPECT_EQ(result.err, "Illegal Data Address exception response!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(Links, PeerSlaveTest,
                         ::testing::Values(Link{"tcp", "tcp"}, Link{"udp", "udp"}, Link{"rtu-over-tcp", "enc"}),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             return std::string(info.param.protocol);
                         });

} // namespace
