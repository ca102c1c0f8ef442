// SPDX-License-Identifier: MIT
// Connecting to a host with several addresses, through address lists built
// here: a silent or refusing address hands its turn on, all within one time-out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>

#include "support/FakeSynDropListener.h"
#include "support/FakeTcpSlave.h"
#include "support/PeerSlaveProcess.h"
#include "support/Stopwatch.h"
#include <kelvane/ip/IpAddressList.h>
#include <kelvane/ip/StaggeredConnect.h>
#include <kelvane/util/Deadline.h>

namespace {

class StaggeredConnectTest : public ::testing::Test {
protected:
    // Masters choose the clock when they are made; these tests make none.
    void SetUp() override { Deadline::selectClock(); }
};

void addAddress(IpAddressList* list, const char* literal, uint16_t port)
{
    if (std::string(literal).find(':') != std::string::npos) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        inet_pton(AF_INET6, literal, &a.sin6_addr);
        list->add(reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, literal, &a.sin_addr);
        list->add(reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
}

TEST_F(StaggeredConnectTest, SilentFirstAddressDoesNotKeepTheNextWaiting)
{
    FakeSynDropListener silent;
    ASSERT_TRUE(silent.ok());
    FakeTcpSlave slave(AF_INET6);
    slave.start();
    IpAddressList list;
    addAddress(&list, "127.0.0.1", silent.port());
    addAddress(&list, "::1", slave.port());
    IpSocket socket;
    int index = -1;
    Stopwatch clock;
    EXPECT_EQ(StaggeredConnect().run(list, 3000, &socket, &index), Success);
    EXPECT_LT(clock.elapsedMs(), 2000);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(socket.isOpen());
}

TEST_F(StaggeredConnectTest, RefusedAddressHandsItsTurnOnAtOnce)
{
    FakeTcpSlave slave;
    slave.start();
    IpAddressList list;
    addAddress(&list, "::1", PeerSlaveProcess::freeLoopbackPort());
    addAddress(&list, "127.0.0.1", slave.port());
    IpSocket socket;
    int index = -1;
    EXPECT_EQ(StaggeredConnect().run(list, 3000, &socket, &index), Success);
    EXPECT_EQ(index, 1);
}

TEST_F(StaggeredConnectTest, FamiliesTakeTurns)
{
    // Two silent IPv4 addresses first: the IPv6 one is tried second, after one
    // attempt delay, not third, after two, which would be past the time-out.
    FakeSynDropListener silent;
    ASSERT_TRUE(silent.ok());
    FakeTcpSlave slave(AF_INET6);
    slave.start();
    IpAddressList list;
    addAddress(&list, "127.0.0.1", silent.port());
    addAddress(&list, "127.0.0.1", silent.port());
    addAddress(&list, "::1", slave.port());
    IpSocket socket;
    int index = -1;
    static_assert(StaggeredConnect::AttemptDelayMs == 250, "the time-out below sits between one and two delays");
    EXPECT_EQ(StaggeredConnect().run(list, 450, &socket, &index), Success);
    EXPECT_EQ(index, 2);
}

TEST_F(StaggeredConnectTest, NothingAnsweringOrNothingToTryIsAConnectError)
{
    FakeSynDropListener silent;
    ASSERT_TRUE(silent.ok());
    IpAddressList list;
    addAddress(&list, "127.0.0.1", silent.port());
    IpSocket socket;
    int index = -1;
    Stopwatch clock;
    EXPECT_EQ(StaggeredConnect().run(list, 300, &socket, &index), ConnectError);
    EXPECT_GE(clock.elapsedMs(), 280);
    EXPECT_FALSE(socket.isOpen());
    list.clear();
    EXPECT_EQ(StaggeredConnect().run(list, 300, &socket, &index), ConnectError);
}

} // namespace
