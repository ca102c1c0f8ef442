// SPDX-License-Identifier: MIT
#include <kelvane/serial/SerialPort.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "SerialTestHelpers.h"
#include "support/PtyPair.h"

namespace {

// Exercises SerialPort on one end of a pseudo-terminal pair while the test plays the device on the
// other. Settings are checked from outside the port, by reading the terminal's termios through a
// descriptor the pair holds, which also works after the port has closed. Bytes go in and out
// through the pair's send and receive, and a stopwatch bounds the calls that must time out. The
// last tests swap in a port whose driver answers are faked, for behaviour a pseudo-terminal does
// not have.
termios settingsOf(int fd)
{
    // Zeroed first, so a failed tcgetattr gives empty settings with speed B0, which the speed
    // checks do not accept.
    termios t{};
    tcgetattr(fd, &t);
    return t;
}

// Waits until the port has at least count bytes of input queued.
bool waitQueued(int fd, int count)
{
    // At most 400 rounds of 5 ms, about 2 seconds. FIONREAD counts the queued bytes without taking
    // them, so the test can still read or flush them.
    for (int i = 0; i < 400; ++i) {
        int queued = 0;
        if (ioctl(fd, FIONREAD, &queued) == 0 && queued >= count)
            return true;
        usleep(5000);
    }
    return false;
}

// Compares field by field, since a memcmp over the whole struct would also compare padding. The
// control characters are a plain byte array and can be compared as one block.
bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
        std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
        cfgetospeed(&a) == cfgetospeed(&b);
}

// mkstemp creates the file and replaces the XXXXXX in place, so name holds the real path
// afterwards. The caller removes the file.
std::string temporaryFile()
{
    char name[] = "/tmp/kelvane-serial-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    return name;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    // The port is declared after the pair and so destroyed before it.
    PtyPair pty;
    SerialPort port;
};

TEST_F(SerialPortTest, OpenAppliesRaw9600EightNoneOne)
{
    ASSERT_EQ(SerialOk, port.open(pty.path()));
    EXPECT_TRUE(port.isOpen());
    const termios t = settingsOf(pty.subordinateFd());
    EXPECT_EQ(B9600, cfgetospeed(&t));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE);
    EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    // Any of these flags would damage binary frames: ICANON holds input back until a line ends,
    // ECHO sends it back, and ISIG turns bytes such as 0x03 into signals. Below, ICRNL would
    // change 0x0D to 0x0A, and IXON would take 0x11 and 0x13 out of the stream.
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(0u, t.c_iflag & (ICRNL | IXON));
    EXPECT_EQ(0u, t.c_oflag & OPOST);
    EXPECT_EQ(9600, port.getBaudRate());
}

TEST_F(SerialPortTest, OpenErrors)
{
    EXPECT_EQ(SerialNoSuchPort, port.open("/dev/kelvane-no-such-port"));
    EXPECT_FALSE(port.isOpen());

    // A regular file is not a terminal, but the descriptor stays until close.
    const std::string file = temporaryFile();
    // Same status as for a missing path, but here the port counts as open, so a caller has to
    // close it after this failure.
    EXPECT_EQ(SerialNoSuchPort, port.open(file.c_str()));
    EXPECT_TRUE(port.isOpen());
    port.close();
    EXPECT_FALSE(port.isOpen());
    std::remove(file.c_str());
}

TEST_F(SerialPortTest, OpenWithoutPermissionIsAccessDenied)
{
    chmod(pty.path(), 0600);
    if (geteuid() != 0) {
        SerialPort other;
        EXPECT_EQ(SerialAccessDenied, other.open(pty.path()));
        return;
    }
    // Root opens anything: try as an unprivileged user in a child process.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 2 means the user could not be switched and becomes a skip; 0 means access was
        // denied as expected, 1 any other result.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        SerialPort other;
        // _exit leaves out the exit handlers and buffered output the child copied from the test
        // process.
        _exit(other.open(pty.path()) == SerialAccessDenied ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// A pseudo-terminal always reports CS8 and no PARENB, whatever was asked;
// speed, stop bits, PARODD and INPCK are kept and show the settings took effect.
TEST_F(SerialPortTest, ConfigureAppliesSettings)
{
    ASSERT_EQ(SerialOk, port.open(pty.path()));
    // Parity 1 is odd, which shows as PARODD together with INPCK.
    ASSERT_EQ(SerialOk, port.configure(19200, 7, 2, 1, 0));
    termios t = settingsOf(pty.subordinateFd());
    EXPECT_EQ(B19200, cfgetospeed(&t));
    EXPECT_NE(0u, t.c_cflag & CSTOPB);
    EXPECT_NE(0u, t.c_cflag & PARODD);
    EXPECT_NE(0u, t.c_iflag & INPCK);
    EXPECT_EQ(19200, port.getBaudRate());

    // Even parity and one stop bit: flags set by the previous call have to be cleared again, not
    // just new ones added.
    ASSERT_EQ(SerialOk, port.configure(460800, 8, 1, 2, 0));
    t = settingsOf(pty.subordinateFd());
    EXPECT_EQ(B460800, cfgetospeed(&t));
    EXPECT_EQ(0u, t.c_cflag & (CSTOPB | PARODD));
    EXPECT_NE(0u, t.c_iflag & INPCK);

    ASSERT_EQ(SerialOk, port.configure(300, 8, 1, 0, 0));
    t = settingsOf(pty.subordinateFd());
    EXPECT_EQ(B300, cfgetospeed(&t));
    EXPECT_EQ(0u, t.c_iflag & INPCK);
}

TEST_F(SerialPortTest, RefusedConfigurationChangesNothing)
{
    ASSERT_EQ(SerialOk, port.open(pty.path()));
    // Differs from the 9600 baud without parity that open applies, so falling back to the defaults
    // would also be noticed.
    ASSERT_EQ(SerialOk, port.configure(19200, 8, 1, 2, 0));
    const termios before = settingsOf(pty.subordinateFd());
    struct Case {
        int64_t baud;
        int data, stop, parity, handshake;
    };
    // Each row has exactly one bad value: four baud rates, then 6 data bits, 3 stop bits, parity 3
    // and handshake 2.
    const Case cases[] = {{110, 8, 1, 0, 0}, {5000000, 8, 1, 0, 0}, {0, 8, 1, 0, 0}, {-9600, 8, 1, 0, 0},
        {9600, 6, 1, 0, 0}, {9600, 8, 3, 0, 0}, {9600, 8, 1, 3, 0}, {9600, 8, 1, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(SerialBadParameter, port.configure(c.baud, c.data, c.stop, c.parity, c.handshake));
        EXPECT_TRUE(sameSettings(before, settingsOf(pty.subordinateFd())));
        EXPECT_EQ(19200, port.getBaudRate());
    }
}

TEST_F(SerialPortTest, CloseRestoresTheSettingsFoundAtOpen)
{
    // Makes the terminal as unlike the port's raw mode as possible: 2400 baud, line editing, echo
    // and CR translation.
    termios odd = settingsOf(pty.subordinateFd());
    cfsetospeed(&odd, B2400);
    cfsetispeed(&odd, B2400);
    odd.c_lflag |= ICANON | ECHO;
    odd.c_iflag |= ICRNL;
    ASSERT_EQ(0, tcsetattr(pty.subordinateFd(), TCSANOW, &odd));
    // Read back instead of using odd, because a pseudo-terminal may store something other than
    // what it was asked for.
    const termios before = settingsOf(pty.subordinateFd());

    ASSERT_EQ(SerialOk, port.open(pty.path()));
    ASSERT_EQ(SerialOk, port.configure(115200, 8, 2, 2, 0));
    // Without a real change in between, the comparison after close would prove nothing.
    ASSERT_FALSE(sameSettings(before, settingsOf(pty.subordinateFd())));
    port.close();
    EXPECT_TRUE(sameSettings(before, settingsOf(pty.subordinateFd())));
    // Closing twice is allowed.
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, ClosedPortRefusesEverything)
{
    uint8_t byte = 0;
    EXPECT_EQ(SerialNotOpen, port.writeAll(&byte, 1, 100));
    EXPECT_EQ(SerialNotOpen, port.readExact(&byte, 1, 100));
    EXPECT_EQ(SerialNotOpen, port.readByte(&byte, 1000));
    EXPECT_EQ(SerialNotOpen, port.flush());
    EXPECT_EQ(SerialNotOpen, port.drain());
    EXPECT_EQ(SerialNotOpen, port.setRts());
    EXPECT_EQ(SerialNotOpen, port.clearRts());
    EXPECT_EQ(SerialNotOpen, port.configure(9600, 8, 1, 0, 0));
}

TEST_F(SerialPortTest, HandshakeRefusesRtsAndDrain)
{
    ASSERT_EQ(SerialOk, port.open(pty.path()));
    // Handshake 1 gives RTS to the driver, so the port refuses to move it by hand and refuses to
    // drain as well. Configuring handshake 0 lifts this without reopening.
    ASSERT_EQ(SerialOk, port.configure(9600, 8, 1, 0, 1));
    EXPECT_EQ(SerialHandshakeActive, port.drain());
    EXPECT_EQ(SerialHandshakeActive, port.setRts());
    EXPECT_EQ(SerialHandshakeActive, port.clearRts());
    ASSERT_EQ(SerialOk, port.configure(9600, 8, 1, 0, 0));
    EXPECT_EQ(SerialOk, port.drain());
}

TEST_F(SerialPortTest, WriteAndReadMoveBytesBothWays)
{
    ASSERT_EQ(SerialOk, port.open(pty.path()));
    // Contains 0x0A, which output processing could expand to 0D 0A.
    const std::vector<uint8_t> out = hexBytes("01 03 00 00 00 0A C5 CD");
    ASSERT_EQ(SerialOk, port.writeAll(out.data(), out.size(), 500));
    EXPECT_EQ(out, pty.receive(out.size(), 500));

    // Bytes that a terminal in line mode would alter or swallow: CR, LF, XON, zero and 0xFF.
    ASSERT_TRUE(pty.send(hexBytes("0D 0A 11 00 FF")));
    uint8_t in[5] = {};
    ASSERT_EQ(SerialOk, port.readExact(in, sizeof in, 500));
    EXPECT_EQ("0D 0A 11 00 FF", toHex(in, sizeof in));
}

TEST_F(SerialPortTest, ReadExactEdgeCases)
{
    ASSERT_EQ(SerialOk, port.open(pty.path()));
    uint8_t byte = 0;
    // Asking for nothing succeeds at once, even with no time to wait.
    EXPECT_EQ(SerialOk, port.readExact(&byte, 0, 0));

    ASSERT_TRUE(pty.send(hexBytes("42")));
    ASSERT_TRUE(waitQueued(pty.subordinateFd(), 1));
    // With a time-out of 0 the read fails although a byte is queued, and leaves it there: the next
    // call, with 1 ms, gets 0x42. Waiting for the queue first rules out a byte that was merely
    // late.
    EXPECT_EQ(SerialTimeout, port.readExact(&byte, 1, 0));
    EXPECT_EQ(SerialOk, port.readExact(&byte, 1, 1));
    EXPECT_EQ(0x42, byte);

    // Fewer bytes than asked for run into the time-out.
    ASSERT_TRUE(pty.send(hexBytes("01 02")));
    uint8_t three[3] = {};
    const Stopwatch watch;
    EXPECT_EQ(SerialTimeout, port.readExact(three, 3, 100));
    // The two bytes that did arrive must not end the wait early. The bounds leave room for coarse
    // timers and a loaded machine.
    EXPECT_GE(watch.elapsedMs(), 80);
    EXPECT_LE(watch.elapsedMs(), 800);
}

TEST_F(SerialPortTest, ReadByteWaitsAtMostItsTimeout)
{
    ASSERT_EQ(SerialOk, port.open(pty.path()));
    uint8_t byte = 0;
    const Stopwatch watch;
    // This time-out is in microseconds, unlike readExact's milliseconds: 50000 is 50 ms.
    EXPECT_EQ(SerialTimeout, port.readByte(&byte, 50000));
    EXPECT_GE(watch.elapsedMs(), 40);
    EXPECT_LE(watch.elapsedMs(), 500);
    ASSERT_TRUE(pty.send(hexBytes("7E")));
    EXPECT_EQ(SerialOk, port.readByte(&byte, 500000));
    EXPECT_EQ(0x7E, byte);
}

TEST_F(SerialPortTest, FlushDiscardsQueuedInput)
{
    ASSERT_EQ(SerialOk, port.open(pty.path()));
    ASSERT_TRUE(pty.send(hexBytes("01 02 03")));
    // A byte arriving after the flush would survive it and make the read below succeed.
    ASSERT_TRUE(waitQueued(pty.subordinateFd(), 3));
    EXPECT_EQ(SerialOk, port.flush());
    uint8_t byte = 0;
    EXPECT_EQ(SerialTimeout, port.readExact(&byte, 1, 30));
}

TEST_F(SerialPortTest, WriteTimesOutWhenTheLineTakesNothing)
{
    ASSERT_EQ(SerialOk, port.open(pty.path()));
    // Nobody reads the line end: the queue fills, then the write must give up in time.
    std::vector<uint8_t> block(1 << 20, 0x55);
    const Stopwatch watch;
    EXPECT_EQ(SerialTimeout, port.writeAll(block.data(), block.size(), 100));
    EXPECT_GE(watch.elapsedMs(), 80);
    EXPECT_LE(watch.elapsedMs(), 800);
}

// Descriptors at or above FD_SETSIZE must be waited on safely (select() could not).
TEST_F(SerialPortTest, WorksWithDescriptorsAboveFdSetSize)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Leaves room above the loop's end: with an FD_SETSIZE of 1024 this is 1088, and the fillers
    // stop at 1032.
    const rlim_t wanted = FD_SETSIZE + 64;
    if (limit.rlim_cur < wanted) {
        if (limit.rlim_max < wanted)
            GTEST_SKIP() << "descriptor limit too low";
        // Raises just the soft limit, which needs no privilege up to the hard one.
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));
    }
    std::vector<int> fillers;
    for (;;) {
        // open returns the lowest free number, so using up the low ones forces the port's
        // descriptor above FD_SETSIZE.
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
        if (fd >= FD_SETSIZE + 8)
            break;
    }
    EXPECT_EQ(SerialOk, port.open(pty.path()));
    uint8_t byte = 0;
    EXPECT_EQ(SerialTimeout, port.readExact(&byte, 1, 30));
    ASSERT_TRUE(pty.send(hexBytes("5A")));
    EXPECT_EQ(SerialOk, port.readExact(&byte, 1, 500));
    EXPECT_EQ(0x5A, byte);
    port.close();
    for (int fd : fillers)
        close(fd);
    // The limit belongs to the whole process, so later tests need the old one back.
    setrlimit(RLIMIT_NOFILE, &limit);
}

// A pseudo-terminal behind a driver that stands in for a UART's: its output
// queue can be made to never empty, and its RS-485 settings are kept here and
// cut to a longest delay, as real drivers do.
class FakeDriverPort : public SerialPort {
public:
    bool queueStuck = false;
    // Mutable because deviceControl is const but has to store new settings, as a driver would.
    mutable serial_rs485 rs485{};
    uint32_t longestDelayMs = 100;

protected:
    // Answers the output queue and RS-485 requests itself and passes everything else on to the
    // pseudo-terminal.
    int deviceControl(unsigned long request, void* argument) const override
    {
        if (request == TIOCOUTQ && queueStuck) {
            *static_cast<int*>(argument) = 5;
            return 0;
        }
        if (request == TIOCGRS485) {
            *static_cast<serial_rs485*>(argument) = rs485;
            return 0;
        }
        if (request == TIOCSRS485) {
            serial_rs485 wanted = *static_cast<serial_rs485*>(argument);
            // The cut is silent: the request still returns 0, so the port can find out only by
            // reading the settings back.
            if (wanted.delay_rts_after_send > longestDelayMs)
                wanted.delay_rts_after_send = longestDelayMs;
            rs485 = wanted;
            return 0;
        }
        return SerialPort::deviceControl(request, argument);
    }
};

TEST_F(SerialPortTest, DrainGivesUpOnADriverQueueThatNeverEmpties)
{
    FakeDriverPort stuck;
    ASSERT_EQ(SerialOk, stuck.open(pty.path()));
    ASSERT_EQ(SerialOk, stuck.writeAll(hexBytes("01 02 03 04 05").data(), 5, 500));
    // Set after the write; from here on the driver reports 5 unsent bytes however long the port
    // waits.
    stuck.queueStuck = true;
    const Stopwatch watch;
    EXPECT_EQ(SerialTimeout, stuck.drainWithin(100));
    // Much wider than the 100 ms asked for: the point is that the drain ends at all.
    EXPECT_LT(watch.elapsedMs(), 5000);
    stuck.queueStuck = false;
    EXPECT_EQ(SerialOk, stuck.drainWithin(100));
}

TEST_F(SerialPortTest, Rs485DelayTheDriverCutsIsRefusedAndTheOldSettingsKept)
{
    FakeDriverPort uart;
    ASSERT_EQ(SerialOk, uart.open(pty.path()));
    // The driver would cut 500 ms to 100. The port refuses instead of running with a shorter delay
    // than asked for.
    EXPECT_EQ(SerialBadParameter, uart.enableKernelRs485(500));
    EXPECT_EQ(0u, uart.rs485.flags & SER_RS485_ENABLED) << "the driver's previous settings are back";
    // Exactly the longest delay, so nothing is cut and the request stands.
    EXPECT_EQ(SerialOk, uart.enableKernelRs485(100));
    EXPECT_NE(0u, uart.rs485.flags & SER_RS485_ENABLED);
    EXPECT_EQ(100u, uart.rs485.delay_rts_after_send);
    uart.close();
    EXPECT_EQ(0u, uart.rs485.flags & SER_RS485_ENABLED) << "close gives the driver its settings back";
}

} // namespace
