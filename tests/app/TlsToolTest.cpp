// SPDX-License-Identifier: MIT
// The tool over MODBUS/TCP Security, turned on by KELVANE_TLS_CA, _CERT and
// _KEY (KELVANE_TLS_NAME names the slave): polls and writes against pymodbus's
// TLS server, the summary, and one line of its own for each kind of failure.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "app/AppTestSupport.h"
#include "support/TlsCertificates.h"
#include "support/TlsPeer.h"

namespace {

// TearDown clears exactly these names. A variable that a test sets but that is missing here would
// stay in the test process and reach later runs of the tool.
const char* const TlsVariables[] = {"KELVANE_TLS_CA", "KELVANE_TLS_CERT", "KELVANE_TLS_KEY", "KELVANE_TLS_NAME"};

// Ends with the blank line already, as the summaries here have no further lines.
const std::string holdingRegs = "Data type.............: 16-bit register, output (holding) register table\n\n";
const std::string refused = "Can't reach server/slave! Check TCP/IP and firewall settings.\n";

// The environment carries the TLS settings: tests set the variables in their own process before
// they start the tool.
class TlsToolTest : public ::testing::Test {
protected:
    // A skip in SetUp also skips the test body, so the tests need no check of their own.
    void SetUp() override
    {
        if (!TlsPeer::builtIn())
            GTEST_SKIP() << "built without TLS";
    }

    // Also called directly between the cases of EachFailureHasALineOfItsOwn.
    void TearDown() override
    {
        for (const char* name : TlsVariables)
            unsetenv(name);
    }

    // The CA, and the master's certificate and key (empty: left unset).
    void setFiles(const std::string& cert = "master.pem", const std::string& key = "master.key")
    {
        // The CA is set in all cases: it alone is enough to ask for TLS, even without a
        // certificate and key.
        setenv("KELVANE_TLS_CA", TlsCertificates::path("ca.pem").c_str(), 1);
        if (!cert.empty())
            setenv("KELVANE_TLS_CERT", TlsCertificates::path(cert).c_str(), 1);
        if (!key.empty())
            setenv("KELVANE_TLS_KEY", TlsCertificates::path(key).c_str(), 1);
    }

    // Fits only reads with default settings: the function code, slave line, time-out and poll rate
    // are fixed.
    static std::string summary(const std::string& protocol, const std::string& host, const std::string& port)
    {
        return bannerText + "Protocol configuration: " + protocol + ", FC3\n" +
            "Slave configuration...: address = 1, start reference = 1, count = 1\n" +
            "Communication.........: " + host + ", port " + port + ", t/o 1.00 s, poll rate 1000 ms\n" + holdingRegs;
    }

    TlsPeer peer;
};

TEST_F(TlsToolTest, PollsAndWritesWithMutualAuthentication)
{
    ASSERT_TRUE(peer.startPymodbus());
    setFiles();
    const std::string port = std::to_string(peer.port());
    // After the host, "-9" is a value and not an option. The two values go to references 520 and
    // 521.
    const ProcessResult written = runKelvane({"-p", port, "-r", "520", "127.0.0.1", "-9", "0x10"});
    EXPECT_EQ(afterSummary(written.out), "Written 2 references.\n");
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(written.exitStatus, 0);
    // By name this time, with -m tcp given.
    const ProcessResult polled = runKelvane({"-m", "tcp", "-1", "-p", port, "-r", "519", "-c", "3", "localhost"});
    // Reading starts one reference before the written ones: 519 still being 0 shows that the write
    // did not begin too early.
    EXPECT_EQ(afterSummary(polled.out), "-- Polling slave...\n[519]: 0\n[520]: -9\n[521]: 16\n");
    EXPECT_EQ(polled.err, "");
    EXPECT_EQ(polled.exitStatus, 0);
}

TEST_F(TlsToolTest, SummaryNamesTheProtocolAndPort802UnlessPortIsGiven)
{
    setFiles();
    // Without -p the port shown is 802; only the summary and exit status are checked for this run.
    const ProcessResult defaulted = runKelvane({"-1", "127.0.0.1"});
    EXPECT_EQ(defaulted.out, summary("MODBUS/TCP Security", "127.0.0.1", "802"));
    EXPECT_EQ(defaulted.exitStatus, 1);
    const IdlePort idle(SOCK_STREAM);
    const ProcessResult given = runKelvane({"-1", "-p", idle.port(), "127.0.0.1"});
    EXPECT_EQ(given.out, summary("MODBUS/TCP Security", "127.0.0.1", idle.port()));
    EXPECT_EQ(given.err, refused);
    EXPECT_EQ(given.exitStatus, 1);
    // Only MODBUS/TCP turns into MODBUS/TCP Security.
    const IdlePort silent(SOCK_DGRAM);
    // The CA is still set here, yet the protocol stays MODBUS UDP. UDP has no connection to be
    // refused, so the polling heading is printed as well.
    const ProcessResult udp = runKelvane({"-m", "udp", "-1", "-p", silent.port(), "127.0.0.1"});
    EXPECT_EQ(udp.out, summary("MODBUS UDP", "127.0.0.1", silent.port()) + "-- Polling slave...\n");
}

TEST_F(TlsToolTest, EachFailureHasALineOfItsOwn)
{
    const struct {
        const char* what;
        const char* slaveCert;
        std::string cert, key, name;
        std::string err;
    } cases[] = {
        {"slave from an unknown CA", "unknownca", "master.pem", "master.key", "",
            "Slave's TLS certificate not trusted: check the CA file, the certificate's dates and the name or address "
            "it carries!\n"},
        {"slave certificate for another name", "othername", "master.pem", "master.key", "",
            "Slave's TLS certificate not trusted: check the CA file, the certificate's dates and the name or address "
            "it carries!\n"},
        {"master without a certificate", "slave", "", "", "",
            "TLS handshake failed or refused: check that the slave speaks MODBUS/TCP Security on this port with TLS "
            "1.2 or later and accepts the master's certificate!\n"},
        {"master's key not matching", "slave", "master.pem", "mismatched.key", "",
            "Master's TLS certificate or key unusable: check that the certificate, key and CA files exist, are PEM, "
            "and that the key matches the certificate!\n"},
        {"KELVANE_TLS_NAME names the other name", "othername", "master.pem", "master.key", "other.example", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer.startResponder({"--ca", TlsCertificates::path("ca.pem")}, c.slaveCert));
        // Clears the previous case's variables, as setFiles does not unset any. Otherwise the case
        // without a certificate would still have master.pem and master.key from the case before
        // it.
        TearDown();
        setFiles(c.cert, c.key);
        if (!c.name.empty())
            setenv("KELVANE_TLS_NAME", c.name.c_str(), 1);
        const std::string port = std::to_string(peer.port());
        const ProcessResult result = runKelvane({"-1", "-p", port, "127.0.0.1"});
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, c.err.empty() ? 0 : 1);
        if (c.err.empty())
            EXPECT_EQ(result.out, summary("MODBUS/TCP Security", "127.0.0.1", port) + "-- Polling slave...\n[1]: 0\n");
        else
            EXPECT_EQ(result.out, summary("MODBUS/TCP Security", "127.0.0.1", port));
        // Nothing goes out unless the slave is trusted.
        EXPECT_EQ(peer.countLines("REQUEST", 1, c.err.empty() ? 5000 : 200), c.err.empty() ? 1 : 0);
    }
}

// Stands outside the fixture, whose SetUp would skip it in just the build it is meant for.
TEST(TlsToolWithoutTls, BuildWithoutTlsSaysSoWhenOpening)
{
    if (TlsPeer::builtIn())
        GTEST_SKIP() << "built with TLS";
    setenv("KELVANE_TLS_CA", TlsCertificates::path("ca.pem").c_str(), 1);
    const ProcessResult result = runKelvane({"-1", "127.0.0.1"});
    // There is no TearDown here, so the variable is removed by hand as soon as the tool has run.
    unsetenv("KELVANE_TLS_CA");
    EXPECT_EQ(result.err, "Configuration setting not supported!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

} // namespace
