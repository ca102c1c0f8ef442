// SPDX-License-Identifier: MIT
// MbusTlsMasterProtocol against the tests' own TLS responder (whose events
// tell what reached it) and pymodbus's TLS server, with certificates made at
// test time.
#include <kelvane/ip/MbusTlsMasterProtocol.h>

#include <gtest/gtest.h>

#include "support/PeerSlaveProcess.h"
#include "support/Stopwatch.h"
#include "support/TlsCertificates.h"
#include "support/TlsPeer.h"

namespace {

std::string cert(const std::string& name)
{
    return TlsCertificates::path(name);
}

// Each test gets its own master and responder. Within a test the two are reused from round to
// round, so startResponder must come before configure, which needs the port of the responder now
// running.
class TlsMasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (!TlsPeer::builtIn())
            GTEST_SKIP() << "built without TLS";
    }

    // The master with the CA and its own certificate, pointed at port.
    void configure(uint16_t port, bool withCertificate = true, int timeoutMs = 2000)
    {
        // The paths are held in named strings because setTlsFiles takes plain pointers, which have
        // to stay valid during the call.
        const std::string ca = cert("ca.pem");
        const std::string own = cert("master.pem");
        const std::string key = cert("master.key");
        ASSERT_EQ(master.setTlsFiles(
                      ca.c_str(), withCertificate ? own.c_str() : nullptr, withCertificate ? key.c_str() : nullptr),
            Success);
        ASSERT_EQ(master.setReplyTimeout(timeoutMs), Success);
        ASSERT_EQ(master.setIpPort(port), Success);
    }

    // The responder requiring a client certificate from the CA, with extra arguments.
    void startResponder(const std::vector<std::string>& extra = {}, const std::string& certName = "slave",
        const std::string& host = "127.0.0.1")
    {
        // The CA always comes first and the extra arguments follow it, so a test names only what
        // differs from the usual responder.
        std::vector<std::string> args = {"--ca", cert("ca.pem")};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(peer.startResponder(args, certName, host));
    }

    MbusTlsMasterProtocol master;
    TlsPeer peer;
};

// This test stands outside the fixture, which would skip it in the very build it is for. The
// default port is checked in both builds.
TEST(TlsMasterWithoutTls, DefaultsToPort802AndOpensOnlyWithTlsBuiltIn)
{
    MbusTlsMasterProtocol master;
    EXPECT_EQ(master.getIpPort(), 802);
    if (TlsPeer::builtIn())
        GTEST_SKIP() << "built with TLS";
    EXPECT_EQ(master.openHost("127.0.0.1"), IllegalArgument);
    EXPECT_FALSE(master.isOpen());
}

// The name checked is the host given, as an address or as a DNS name.
TEST_F(TlsMasterTest, MutualAuthenticationReadsAndWritesOnEveryKindOfHost)
{
    // The address listened on and the host asked for are separate, because "localhost" is a name
    // to check in the certificate while the responder still listens on an IPv4 address.
    const struct {
        const char* listen;
        const char* host;
    } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"127.0.0.1", "localhost"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        startResponder({}, "slave", c.listen);
        configure(peer.port());
        ASSERT_EQ(master.openHost(c.host), Success);
        int16_t values[3] = {};
        EXPECT_EQ(master.readHoldingRegisters(1, 11, values, 3), Success);
        // In the responder's table a register that was not written holds its reference less one:
        // 11 reads as 10 and 13 as 12. Other tests here rely on the same rule.
        EXPECT_EQ(values[0], 10);
        EXPECT_EQ(values[2], 12);
        const int16_t written[2] = {-2, 0x1234};
        EXPECT_EQ(master.writeMultipleRegisters(1, 21, written, 2), Success);
        EXPECT_EQ(master.writeSingleRegister(1, 23, 77), Success);
        // The values were written as holding registers and are read as input registers, so the
        // check needs both to be one table in the responder. References 21 and 22 come from the
        // multiple write, 23 from the single one.
        EXPECT_EQ(master.readInputRegisters(1, 21, values, 3), Success);
        EXPECT_EQ(values[0], -2);
        EXPECT_EQ(values[1], 0x1234);
        EXPECT_EQ(values[2], 77);
        // Every round must show one full handshake, although the same master object was already
        // connected in the round before.
        EXPECT_EQ(peer.countLines("HANDSHAKE full", 1, 5000), 1);
        // Closing is needed before the next round, since the TLS files cannot be set while the
        // link is open.
        master.closeLink();
    }
}

TEST_F(TlsMasterTest, PymodbusTlsSlaveWithClientCertificatesRequired)
{
    ASSERT_TRUE(peer.startPymodbus());
    configure(peer.port());
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    int16_t values[4] = {};
    ASSERT_EQ(master.readHoldingRegisters(1, 1, values, 4), Success);
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[3], 100);
    EXPECT_EQ(master.writeSingleRegister(1, 500, 4321), Success);
    EXPECT_EQ(master.readHoldingRegisters(1, 500, values, 1), Success);
    EXPECT_EQ(values[0], 4321);
}

TEST_F(TlsMasterTest, PymodbusRefusesAMasterWithoutCertificate)
{
    ASSERT_TRUE(peer.startPymodbus());
    configure(peer.port(), false);
    // A master with no certificate to send has to fail in openHost itself, not at its first
    // transaction.
    EXPECT_EQ(master.openHost("127.0.0.1"), TlsHandshakeError);
    EXPECT_FALSE(master.isOpen());
}

// Nothing of the request may leave in clear: the responder sees no request.
TEST_F(TlsMasterTest, UntrustedSlaveCertificatesAreRefusedBeforeAnythingIsSent)
{
    // The "othername" certificate is the one ServerNameReplacesTheHostInTheCheck accepts as
    // other.example, so here it fails on its name alone. All the cases share one result.
    for (const char* name : {"unknownca", "expired", "othername"}) {
        SCOPED_TRACE(name);
        startResponder({}, name);
        configure(peer.port());
        EXPECT_EQ(master.openHost("127.0.0.1"), TlsCertificateUntrusted);
        EXPECT_FALSE(master.isOpen());
        int16_t value = 0;
        // After a failed openHost the master is closed, so a transaction is refused locally and
        // does not try to connect again.
        EXPECT_EQ(master.readHoldingRegisters(1, 1, &value, 1), IllegalState);
        // The failed handshake is looked for first. A count of zero requests taken before the
        // responder had dealt with the connection would prove nothing.
        EXPECT_EQ(peer.countLines("HANDSHAKE failed", 1, 5000), 1);
        EXPECT_EQ(peer.countLines("REQUEST"), 0);
    }
}

TEST_F(TlsMasterTest, ServerNameReplacesTheHostInTheCheck)
{
    startResponder({}, "othername");
    configure(peer.port());
    ASSERT_EQ(master.setTlsServerName("other.example"), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    int16_t value = 0;
    EXPECT_EQ(master.readHoldingRegisters(1, 6, &value, 1), Success);
    EXPECT_EQ(value, 5);
    // Neither the name nor the files can change while the link is open; both setters work again
    // after closeLink.
    EXPECT_EQ(master.setTlsServerName(nullptr), IllegalState);
    EXPECT_EQ(master.setTlsFiles(nullptr, nullptr, nullptr), IllegalState);
    master.closeLink();
    // Back to the host: 127.0.0.1 is not among the certificate's names.
    ASSERT_EQ(master.setTlsServerName(nullptr), Success);
    EXPECT_EQ(master.openHost("127.0.0.1"), TlsCertificateUntrusted);
}

TEST_F(TlsMasterTest, HandshakeRefusals)
{
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool withCertificate;
    } cases[] = {
        {"slave requires a certificate, master has none", {}, false},
        {"slave offers TLS 1.1 only", {"--mode", "tls11"}, true},
        {"slave answers with bytes that are not TLS", {"--mode", "garbage"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startResponder(c.args);
        configure(peer.port(), c.withCertificate, 3000);
        Stopwatch clock;
        EXPECT_EQ(master.openHost("127.0.0.1"), TlsHandshakeError);
        // The bound is the time-out plus two seconds of slack for a slow machine. It shows that a
        // refusal does not hang, not how fast it comes.
        EXPECT_LT(clock.elapsedMs(), 3000 + 2000);
        EXPECT_FALSE(master.isOpen());
        EXPECT_EQ(peer.countLines("REQUEST"), 0);
    }
}

// Under TLS 1.3 the slave's verdict on a certificate the master did send
// comes after the handshake: the first transaction meets it.
TEST_F(TlsMasterTest, SlaveRefusingTheMastersCertificateFailsTheFirstTransaction)
{
    // configure() is not used here because it can only load the master's own certificate or none.
    // The key matches the foreign certificate, so the local check of the files passes and the
    // refusal is left to the slave.
    startResponder();
    const std::string ca = cert("ca.pem");
    const std::string foreign = cert("unknownca.pem");
    const std::string key = cert("unknownca.key");
    ASSERT_EQ(master.setTlsFiles(ca.c_str(), foreign.c_str(), key.c_str()), Success);
    ASSERT_EQ(master.setIpPort(peer.port()), Success);
    MbusResult r = master.openHost("127.0.0.1");
    int16_t value = 0;
    // The refusal may already show in openHost or only in the first read. Either way the result
    // must be the same, so r carries whichever came first.
    if (r == Success)
        r = master.readHoldingRegisters(1, 1, &value, 1);
    EXPECT_EQ(r, TlsHandshakeError);
    EXPECT_EQ(peer.countLines("HANDSHAKE failed", 1, 5000), 1);
    EXPECT_EQ(peer.countLines("REQUEST"), 0);
}

// A slave that never answers the hello, and a plain MODBUS/TCP slave (pymodbus),
// which does not speak TLS: the handshake ends with the connect time-out.
TEST_F(TlsMasterTest, HandshakeThatNeverEndsKeepsTheConnectTimeOut)
{
    PeerSlaveProcess plain;
    ASSERT_TRUE(plain.startOnFreePort("tcp"));
    startResponder({"--mode", "stall"});
    // The reply time-out of 500 ms set by configure() also has to bound openHost. The failed first
    // round leaves the master closed, so the second can set a new port without closeLink.
    for (uint16_t port : {peer.port(), plain.port()}) {
        configure(port, true, 500);
        Stopwatch clock;
        EXPECT_EQ(master.openHost("127.0.0.1"), TlsHandshakeError);
        EXPECT_LT(clock.elapsedMs(), 500 + 2000);
        EXPECT_FALSE(master.isOpen());
    }
}

TEST_F(TlsMasterTest, DroppedConnectionIsRenewedByTheNextTransactionWithTheSessionResumed)
{
    startResponder({"--drop-after", "1"});
    configure(peer.port());
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    int16_t value = 0;
    ASSERT_EQ(master.readHoldingRegisters(1, 8, &value, 1), Success);
    ASSERT_EQ(peer.countLines("HANDSHAKE full", 1, 5000), 1);
    // The slave is gone by now or shortly after the next request.
    MbusResult r = Success;
    // A read may still succeed before the master notices the closed connection, so up to three are
    // tried and the loop stops at the first failure. Three successes would leave r at Success and
    // fail the check below.
    for (int i = 0; i < 3 && r == Success; ++i)
        r = master.readHoldingRegisters(1, 8, &value, 1);
    EXPECT_EQ(r, ConnectionClosed);
    // Losing the connection does not close the master: isOpen() stays true, and that is what lets
    // the next transaction connect again without openHost.
    EXPECT_TRUE(master.isOpen());
    // Another reference than before, so that the expected 8 cannot be a leftover of the 7 read
    // from reference 8.
    ASSERT_EQ(master.readHoldingRegisters(1, 9, &value, 1), Success);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(peer.countLines("HANDSHAKE resumed", 1, 5000), 1);
    EXPECT_EQ(peer.countLines("HANDSHAKE full"), 1);
    // The master's own counters have to agree with what the responder saw: one full handshake for
    // openHost and one resumed for the renewed connection.
    EXPECT_EQ(master.fullHandshakes(), 1);
    EXPECT_EQ(master.resumedHandshakes(), 1);
}

// The files are checked before any connection: nobody listens on the port.
TEST_F(TlsMasterTest, UnusableOwnFilesGiveTheirOwnErrorBeforeConnecting)
{
    const std::string missing = cert("missing.pem");
    const struct {
        const char* what;
        std::string ca, own, key;
    } cases[] = {
        {"key not matching the certificate", cert("ca.pem"), cert("master.pem"), cert("mismatched.key")},
        {"certificate file missing", cert("ca.pem"), missing, cert("master.key")},
        {"CA file missing", missing, cert("master.pem"), cert("master.key")},
        {"key without certificate", cert("ca.pem"), "", cert("master.key")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh master for each case, so that no file accepted in one case can carry over into
        // the next.
        MbusTlsMasterProtocol fresh;
        // Setting the files succeeds even when they are unusable; the error comes from openHost.
        // An empty own is passed as null, meaning no certificate file, and not as an empty path.
        ASSERT_EQ(fresh.setTlsFiles(c.ca.c_str(), c.own.empty() ? nullptr : c.own.c_str(), c.key.c_str()), Success);
        ASSERT_EQ(fresh.setIpPort(PeerSlaveProcess::freeLoopbackPort()), Success);
        // With no listener, a connection attempt would end in another error, so this result shows
        // that the files were checked first.
        EXPECT_EQ(fresh.openHost("127.0.0.1"), TlsCredentialsError);
        EXPECT_FALSE(fresh.isOpen());
    }
}

TEST_F(TlsMasterTest, KeyInTheCertificateFile)
{
    startResponder();
    const std::string ca = cert("ca.pem");
    const std::string combined = cert("master-combined.pem");
    // With a null key file the private key is taken from the certificate file, which holds both.
    ASSERT_EQ(master.setTlsFiles(ca.c_str(), combined.c_str(), nullptr), Success);
    ASSERT_EQ(master.setIpPort(peer.port()), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    int16_t value = 0;
    EXPECT_EQ(master.readHoldingRegisters(1, 3, &value, 1), Success);
    EXPECT_EQ(value, 2);
}

} // namespace
