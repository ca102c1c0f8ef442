// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>
#include <memory>

#include "ip/IpTestHelpers.h"
#include "support/PeerSlaveProcess.h"

// A pymodbus slave with the framing the test's parameter names ("tcp", "udp",
// "enc", "ascii"), and an IP master of the same kind connected to it.
class IpPeerTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.startOnFreePort(GetParam())) << "pymodbus slave did not start";
        master = makeIpMaster(GetParam());
        master->setReplyTimeout(2000);
        master->setIpPort(peer.port());
        ASSERT_EQ(master->openHost("127.0.0.1"), Success);
    }

    PeerSlaveProcess peer;
    std::unique_ptr<MbusIpClientBase> master;
};
