// SPDX-License-Identifier: MIT
// The flat functions of MODBUS/TCP Security: from C (tls_flat_client.c)
// against pymodbus's TLS server, and the handle families from C++.
#include <kelvane/flat/MbusMasterFlat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/ProcessRunner.h"
#include "support/TlsCertificates.h"
#include "support/TlsPeer.h"

namespace {

// The arguments follow the client's usage, PORT CA CERT KEY REF VALUE. The key is master.key in
// every run, so passing any certificate that was not issued for that key produces a mismatched
// pair.
ProcessResult runClient(uint16_t port, const std::string& ownCert)
{
    return runProcess({TLS_FLAT_CLIENT, std::to_string(port), TlsCertificates::path("ca.pem"),
        TlsCertificates::path(ownCert), TlsCertificates::path("master.key"), "504", "-7"});
}

TEST(TlsFlatTest, CProgramWritesAndReadsWithMutualAuthentication)
{
    if (!TlsPeer::builtIn())
        GTEST_SKIP() << "built without TLS";
    TlsPeer peer;
    ASSERT_TRUE(peer.startPymodbus());
    const ProcessResult run = runClient(peer.port(), "master.pem");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The client reads from REF - 3, here 504 - 3 = 501, so the three untouched registers show 0
    // and only the last one carries the written -7.
    EXPECT_EQ(run.out, "[501]: 0\n[502]: 0\n[503]: 0\n[504]: -7\n");
    EXPECT_EQ(run.err, "");
}

TEST(TlsFlatTest, CProgramGetsTheTextOfItsOwnUnusableCertificate)
{
    if (!TlsPeer::builtIn())
        GTEST_SKIP() << "built without TLS";
    // The slave's certificate is no certificate of the master's key.
    const ProcessResult run = runClient(1, "slave.pem");
    // Status 1 comes from the client's fail(). The "open:" prefix shows that setting the file
    // names succeeded and that the mismatch is reported by mbusMasterOpenHost; no peer is started
    // for this.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err,
        "open: Master's TLS certificate or key unusable: check that the certificate, key and CA files exist, are "
        "PEM, and that the key matches the certificate!\n");
}

TEST(TlsFlatTest, TlsHandlesAreIpHandlesAndTheTlsFunctionsWantThem)
{
    MbusMasterHandle tls = mbusMasterCreateTls();
    MbusMasterHandle tcp = mbusMasterCreateTcp();
    ASSERT_NE(tls, nullptr);
    EXPECT_EQ(mbusMasterGetIpPort(tls), 802);
    EXPECT_EQ(mbusMasterSetIpPort(tls, 8802), 0);
    EXPECT_EQ(mbusMasterGetIpPort(tls), 8802);
    EXPECT_EQ(mbusMasterSetTlsFiles(tls, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mbusMasterSetTlsServerName(tls, "slave.example"), 0);
    // The same calls that gave 0 on the TLS handle give 1 on a plain TCP handle and 2 on a null
    // one, so a caller can tell the wrong kind of handle from none.
    EXPECT_EQ(mbusMasterSetTlsFiles(tcp, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(mbusMasterSetTlsServerName(tcp, "slave.example"), 1);
    EXPECT_EQ(mbusMasterSetTlsFiles(nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(mbusMasterSetTlsServerName(nullptr, nullptr), 2);
    mbusMasterDestroy(tcp);
    mbusMasterDestroy(tls);
}

} // namespace
