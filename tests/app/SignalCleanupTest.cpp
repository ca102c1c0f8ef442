// SPDX-License-Identifier: MIT
// SIGINT and SIGTERM while the tool polls a serial line: the port is given
// back with the settings it had before the tool opened it, and the tool still
// ends by the signal.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <termios.h>

#include "app/AppTestSupport.h"
#include "support/PtyPair.h"

namespace {

// Settings nothing of the tool's would leave behind: canonical mode with echo, 38400 7E1.
void makeCooked(int fd)
{
    termios t{};
    ASSERT_EQ(0, tcgetattr(fd, &t));
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    ASSERT_EQ(0, tcsetattr(fd, TCSANOW, &t));
}

bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
        cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
        std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(SignalCleanup, InterruptedPollingGivesThePortBackAsItWasFound)
{
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        makeCooked(pty.subordinateFd());
        termios before{};
        ASSERT_EQ(0, tcgetattr(pty.subordinateFd(), &before));
        RunningProcess tool(kelvaneCommand({"-m", "rtu", "-b", "19200", "-p", "none", "-o", "0.1", pty.path()}));
        // Polling once the first request is on the line; nobody answers.
        ASSERT_FALSE(pty.receive(8, 10000).empty());
        termios during{};
        ASSERT_EQ(0, tcgetattr(pty.subordinateFd(), &during));
        EXPECT_FALSE(sameSettings(before, during)) << "the tool's own settings are not in place";
        tool.sendSignal(signalNumber);
        const ProcessResult result = tool.finish(10000);
        EXPECT_EQ(result.termSignal, signalNumber);
        EXPECT_EQ(result.exitStatus, -1);
        termios after{};
        ASSERT_EQ(0, tcgetattr(pty.subordinateFd(), &after));
        EXPECT_TRUE(sameSettings(before, after));
    }
}

} // namespace
