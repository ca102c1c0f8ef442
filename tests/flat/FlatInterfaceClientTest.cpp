// SPDX-License-Identifier: MIT
// The C program on the flat interface, run against a pymodbus slave.
#include <gtest/gtest.h>

#include <string>

#include "support/PeerSlaveProcess.h"
#include "support/ProcessRunner.h"

namespace {

// Runs the C client as a separate process and compares its exit status and its output with exact
// text. Where a slave is needed, the test first starts one on a free port and hands that port to
// the client as its first argument; further arguments select identification or a reference and
// count. No slave is shared between tests.
TEST(FlatInterfaceClientTest, ReadsHoldingRegistersFromAPeer)
{
    PeerSlaveProcess peer;
    ASSERT_TRUE(peer.startOnFreePort("tcp"));
    const ProcessResult run = runProcess({FLAT_INTERFACE_CLIENT, std::to_string(peer.port())});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "[1]: 4660\n[2]: -1\n[3]: 171\n[4]: 100\n");
    EXPECT_EQ(run.err, "");
}

TEST(FlatInterfaceClientTest, ReadsDeviceIdentificationFromAPeer)
{
    PeerSlaveProcess peer;
    ASSERT_TRUE(peer.startOnFreePort("tcp"));
    const ProcessResult run = runProcess({FLAT_INTERFACE_CLIENT, std::to_string(peer.port()), "id"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Each line gives object id, value length and value; "kelvane tests" has 13 characters.
    EXPECT_EQ(run.out,
        "0 (13): kelvane tests\n1 (4): KT-1\n2 (3): 1.0\n3 (27): https://example.org/kelvane\n"
        "4 (10): peer slave\n5 (8): pymodbus\n6 (17): pymodbus_slave.py\n");
    EXPECT_EQ(run.err, "");
}

TEST(FlatInterfaceClientTest, ReportsAnExceptionResponse)
{
    PeerSlaveProcess peer;
    ASSERT_TRUE(peer.startOnFreePort("tcp"));
    // The peer's table ends at address 999.
    const ProcessResult run = runProcess({FLAT_INTERFACE_CLIENT, std::to_string(peer.port()), "999", "4"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "read: Illegal Data Address exception response!\n");
}

TEST(FlatInterfaceClientTest, ReportsARefusedConnection)
{
    // The port is free and no slave is started on it, so the connection is refused.
    const uint16_t port = PeerSlaveProcess::freeLoopbackPort();
    const ProcessResult run = runProcess({FLAT_INTERFACE_CLIENT, std::to_string(port)});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "open: Network connection error!\n");
}

} // namespace
