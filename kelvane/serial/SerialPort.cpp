// SPDX-License-Identifier: MIT
#include <kelvane/serial/SerialPort.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// What open() managed to read; close() restores only that, never stale data.
struct SerialPort::SavedDeviceState {
    termios settings{};
    int serialFlags = 0;
    serial_rs485 rs485{};
    // Each flag is set only once its value has been read, so restoreDevice() skips what the device
    // never gave.
    bool haveSettings = false;
    bool haveSerialFlags = false;
    bool haveRs485 = false;
};

namespace {

constexpr int64_t NsPerSecond = 1000000000;

struct BaudEntry {
    int64_t rate;
    speed_t speed;
};

constexpr BaudEntry BaudTable[] = {{300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000}};

bool speedFor(int64_t rate, speed_t* speed)
{
    // Only an exact match counts: 9600 gives B9600, while 14400 has no entry and leaves *speed
    // untouched.
    for (const BaudEntry& entry : BaudTable) {
        if (entry.rate == rate) {
            *speed = entry.speed;
            return true;
        }
    }
    return false;
}

// Gives waitFor() an absolute end, so all the waits within one call share a single limit instead
// of each starting afresh.
timespec endOf(const Deadline& deadline)
{
    timespec end{};
    end.tv_sec = static_cast<time_t>(deadline.seconds());
    end.tv_nsec = static_cast<long>(deadline.nanoseconds());
    return end;
}

// Time from now until end, never negative.
timespec remainingUntil(const timespec& end)
{
    const timespec now = Deadline::now();
    // The nanosecond difference may be negative and then borrows from the seconds: from 4 s
    // 999999900 ns to 5 s 100 ns it is 1000000000 - 999999800 = 200 ns.
    int64_t ns = (static_cast<int64_t>(end.tv_sec) - now.tv_sec) * NsPerSecond + (end.tv_nsec - now.tv_nsec);
    if (ns < 0)
        ns = 0;
    timespec left{};
    left.tv_sec = static_cast<time_t>(ns / NsPerSecond);
    left.tv_nsec = static_cast<long>(ns % NsPerSecond);
    return left;
}

bool characterSizeFor(int dataBits, tcflag_t* size)
{
    if (dataBits == 7)
        *size = CS7;
    else if (dataBits == 8)
        *size = CS8;
    else
        return false;
    return true;
}

bool applyParity(int parity, termios* t)
{
    switch (parity) {
    case 0:
        t->c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
        t->c_iflag &= ~static_cast<tcflag_t>(INPCK);
        return true;
    case 1:
        t->c_cflag |= PARENB | PARODD;
        // With INPCK set and PARMRK cleared by configure(), a character with a parity error is
        // read as 0, or dropped if the device already had IGNPAR set. The damage then shows up in
        // the frame's check.
        t->c_iflag |= INPCK;
        return true;
    case 2:
        t->c_cflag |= PARENB;
        // PARODD may be left over from the device's earlier settings and would turn even parity
        // into odd.
        t->c_cflag &= ~static_cast<tcflag_t>(PARODD);
        t->c_iflag |= INPCK;
        return true;
    default:
        return false;
    }
}

} // namespace

// The saved state is allocated once here and refilled by open(), so restoring it from a signal
// handler needs no memory.
SerialPort::SerialPort()
    : saved(new SavedDeviceState())
{
}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::isSupportedBaudRate(int64_t rate)
{
    speed_t unused = 0;
    return speedFor(rate, &unused);
}

SerialStatus SerialPort::open(const char* path)
{
    // The old device must get its settings back before the saved state is overwritten with the new
    // one's.
    if (isOpen())
        close();
    // Close-on-exec: a child process must not inherit the line and keep it busy.
    descriptor = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor == -1) {
        if (errno == ENOENT)
            return SerialNoSuchPort;
        if (errno == EACCES)
            return SerialAccessDenied;
        return SerialSystemError;
    }
    *saved = SavedDeviceState();
    if (isatty(descriptor) == 0)
        return SerialNoSuchPort;
    // Read before anything is changed, as close() later puts exactly these settings back.
    if (tcgetattr(descriptor, &saved->settings) != 0)
        return SerialSystemError;
    saved->haveSettings = true;

    serial_struct serial{};
    // A device without this query, such as a pseudo-terminal, is still usable, so a failure here
    // does not end the opening.
    if (deviceControl(TIOCGSERIAL, &serial) == 0) {
        saved->serialFlags = serial.flags;
        saved->haveSerialFlags = true;
        // Asks the driver to hand over received bytes without delay. The result of setting it is
        // ignored, since the line also works without it, only with slower replies.
        serial.flags = static_cast<int>(static_cast<unsigned>(serial.flags) | ASYNC_LOW_LATENCY);
        deviceControl(TIOCSSERIAL, &serial);
    }
    // Bytes that arrived before the opening could otherwise be read as the start of the first
    // reply.
    tcflush(descriptor, TCIOFLUSH);
    // Gives the line a known starting point. A later configure() that refuses an argument leaves
    // these settings in force.
    return configure(9600, 8, 1, 0, 0);
}

// All changes are gathered in a copy of the device's current settings and applied by one
// tcsetattr() at the end. An argument refused on the way therefore leaves both the device and this
// object's fields as they were.
SerialStatus SerialPort::configure(int64_t rate, int dataBits, int stopBits, int parity, int handshake)
{
    if (!isOpen())
        return SerialNotOpen;
    termios t{};
    if (tcgetattr(descriptor, &t) != 0)
        return SerialSystemError;

    speed_t speed = B0;
    if (!speedFor(rate, &speed))
        return SerialBadParameter;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
        return SerialBadParameter;

    // Must come before the character size and parity are chosen, because cfmakeraw() itself sets
    // eight data bits and no parity.
    cfmakeraw(&t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | NOFLSH | TOSTOP | IEXTEN);
    // With both at 0 a read returns at once with whatever is queued. The time limits come from
    // ppoll() in waitFor() instead.
    t.c_cc[VTIME] = 0;
    t.c_cc[VMIN] = 0;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);

    tcflag_t size = 0;
    if (!characterSizeFor(dataBits, &size))
        return SerialBadParameter;
    // CSIZE is a mask of several bits, so the old size must be cleared before the new one is
    // added. Without HUPCL, closing does not lower the modem lines; restoreDevice() brings the
    // device's earlier choice back.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | HUPCL);
    // CLOCAL ignores the carrier line, which simple adapters and three-wire cables leave
    // unconnected. CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD | size;

    if (stopBits == 1)
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    else if (stopBits == 2)
        t.c_cflag |= CSTOPB;
    else
        return SerialBadParameter;

    if (!applyParity(parity, &t))
        return SerialBadParameter;

    if (handshake != 0 && handshake != 1)
        return SerialBadParameter;
    // Frames may hold any byte value. With software flow control, 0x11 and 0x13 would be taken as
    // XON and XOFF and go missing from the data.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (handshake == 1)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);

    if (tcsetattr(descriptor, TCSANOW, &t) != 0)
        return SerialBadParameter;
    // The fields follow only after the device has accepted the settings, since pauseForWire()
    // computes wire times from them.
    baudRate = static_cast<int>(rate);
    // Start bit, data, parity and stop bits: 8 data bits with even parity and 1 stop bit give 1 +
    // 8 + 1 + 1 = 11, and without parity 10.
    characterBits = 1 + dataBits + (parity != 0 ? 1 : 0) + stopBits;
    hardwareHandshake = handshake;
    return SerialOk;
}

void SerialPort::close()
{
    if (!isOpen())
        return;
    // Unsent output is dropped first, as closing a serial device may otherwise block until it has
    // been sent. The restore needs the descriptor and so comes before the close.
    tcflush(descriptor, TCIOFLUSH);
    restoreDevice();
    ::close(descriptor);
    descriptor = -1;
}

void SerialPort::restoreFromSignalHandler() const
{
    if (!isOpen())
        return;
    // Lowering RTS comes first, so that the transmitter lets go of a shared bus before anything
    // else is done. Under RTS/CTS handshake the driver controls the line, and it is left alone.
    if (hardwareHandshake == 0) {
        int bits = TIOCM_RTS;
        deviceControl(TIOCMBIC, &bits);
    }
    tcflush(descriptor, TCIOFLUSH);
    restoreDevice();
}

// Undoes the changes of enableKernelRs485(), open() and configure(), each only if the earlier
// state was read. Results are ignored: the remaining steps are still worth trying after one fails.
void SerialPort::restoreDevice() const
{
    // Reached from the destructor too, where the port's own ioctl is the one
    // meant: the device goes back as it was found, whatever a subclass does.
    if (saved->haveRs485)
        deviceControl(TIOCSRS485, &saved->rs485); // NOLINT(clang-analyzer-optin.cplusplus.VirtualCall)
    serial_struct serial{};
    // NOLINTNEXTLINE(clang-analyzer-optin.cplusplus.VirtualCall)
    if (saved->haveSerialFlags && deviceControl(TIOCGSERIAL, &serial) == 0) {
        // The request takes the whole structure, so it is read afresh and only the flags are
        // replaced.
        serial.flags = saved->serialFlags;
        deviceControl(TIOCSSERIAL, &serial); // NOLINT(clang-analyzer-optin.cplusplus.VirtualCall)
    }
    if (saved->haveSettings)
        tcsetattr(descriptor, TCSANOW, &saved->settings);
}

SerialPort::WaitResult SerialPort::waitFor(short events, const timespec& end) const
{
    for (;;) {
        // Computed again on every pass, so that signals interrupting the wait cannot stretch it
        // beyond the end.
        const timespec left = remainingUntil(end);
        pollfd entry{descriptor, events, 0};
        const int ready = ppoll(&entry, 1, &left, nullptr);
        if (ready > 0) {
            // A hung-up line stays "ready" for ever; reading it would only spin
            // until the deadline. Pending bytes are still taken first.
            const bool usable = (entry.revents & events) != 0;
            // A hang-up with bytes still to read counts as Ready, so the last data is not lost.
            // POLLERR and POLLNVAL fail in either case.
            const bool broken =
                (entry.revents & (POLLERR | POLLNVAL)) != 0 || ((entry.revents & POLLHUP) != 0 && !usable);
            return broken ? WaitResult::Failed : WaitResult::Ready;
        }
        if (ready == 0)
            return WaitResult::Timeout;
        if (errno != EINTR)
            return WaitResult::Failed;
    }
}

SerialStatus SerialPort::writeAll(const uint8_t* bytes, size_t length, int timeoutMs)
{
    Deadline::selectClock();
    if (!isOpen())
        return SerialNotOpen;
    Deadline deadline;
    // A negative time-out counts as 0.
    deadline.start(timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) : 0);
    size_t written = 0;
    while (written < length) {
        // The first write is tried before the deadline is looked at, so even with 0 ms the driver
        // is offered the bytes. If it takes 100 of 256, the next pass offers the other 156 from
        // offset 100.
        const ssize_t count = ::write(descriptor, bytes + written, length - written);
        if (count >= 0) {
            written += static_cast<size_t>(count);
            if (written == length)
                break;
        } else if (errno != EAGAIN && errno != EINTR) {
            return SerialSystemError;
        }
        // Bytes accepted so far stay with the driver after a time-out and may still go out unless
        // the line is flushed.
        if (deadline.isExpired())
            return SerialTimeout;
        const WaitResult wait = waitFor(POLLOUT, endOf(deadline));
        if (wait == WaitResult::Timeout)
            return SerialTimeout;
        if (wait == WaitResult::Failed)
            return SerialSystemError;
    }
    // The driver has all the bytes now, but the wire may not: drainWithin() waits for that.
    return SerialOk;
}

SerialStatus SerialPort::readExact(uint8_t* buffer, size_t length, int timeoutMs)
{
    Deadline::selectClock();
    if (!isOpen())
        return SerialNotOpen;
    Deadline deadline;
    // One deadline covers the whole count: 8 bytes within 100 ms, not 100 ms for each byte.
    deadline.start(timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) : 0);
    size_t received = 0;
    bool firstPass = true;
    while (received < length) {
        // Bytes read before a time-out stay in the buffer, but the caller is not told how many
        // there are. Use readSome() where the count matters.
        if (deadline.isExpired())
            return SerialTimeout;
        // The first read goes without waiting, so queued bytes are taken at once.
        if (!firstPass) {
            const WaitResult wait = waitFor(POLLIN, endOf(deadline));
            if (wait == WaitResult::Timeout)
                return SerialTimeout;
            if (wait == WaitResult::Failed)
                return SerialSystemError;
        }
        // In raw mode with VMIN and VTIME 0 an empty queue reads as 0 bytes,
        // not EAGAIN; either way the next pass waits again.
        const ssize_t count = ::read(descriptor, buffer + received, length - received);
        if (count > 0)
            received += static_cast<size_t>(count);
        else if (count < 0 && errno != EAGAIN && errno != EINTR)
            return SerialSystemError;
        // Every later pass waits in ppoll() first; reading again straight away would spin on an
        // empty queue.
        firstPass = false;
    }
    return SerialOk;
}

SerialStatus SerialPort::readByte(uint8_t* buffer, long timeoutUs)
{
    if (!isOpen())
        return SerialNotOpen;
    Deadline::selectClock();
    const int64_t us = timeoutUs > 0 ? timeoutUs : 0;
    timespec end = Deadline::now();
    // The sum can exceed one second, and the carry goes into tv_sec below. At 10.7 s with 1500000
    // us, ns is 700000000 + 500000000 = 1200000000, so the end is 10 + 1 + 1 = 12 s and 200000000
    // ns.
    int64_t ns = end.tv_nsec + (us % 1000000) * 1000;
    end.tv_sec += static_cast<time_t>(us / 1000000 + ns / NsPerSecond);
    end.tv_nsec = static_cast<long>(ns % NsPerSecond);
    for (;;) {
        // Waiting comes before reading here, unlike in readExact(), so with a time-out of 0 a byte
        // that is already queued is still delivered.
        const WaitResult wait = waitFor(POLLIN, end);
        if (wait == WaitResult::Timeout)
            return SerialTimeout;
        if (wait == WaitResult::Failed)
            return SerialSystemError;
        const ssize_t count = ::read(descriptor, buffer, 1);
        if (count == 1)
            return SerialOk;
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return SerialSystemError;
    }
}

SerialStatus SerialPort::flush()
{
    if (!isOpen())
        return SerialNotOpen;
    return tcflush(descriptor, TCIOFLUSH) == 0 ? SerialOk : SerialSystemError;
}

SerialStatus SerialPort::drain()
{
    // A negative time-out means no bound.
    return drainWithin(-1);
}

SerialStatus SerialPort::drainWithin(int timeoutMs)
{
    if (!isOpen())
        return SerialNotOpen;
    // Under RTS/CTS the other side can hold the output back for as long as it likes, so the wait
    // might not end.
    if (hardwareHandshake != 0)
        return SerialHandshakeActive;
    Deadline::selectClock();
    Deadline deadline;
    deadline.start(timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) : 0);
    // 0 is a bound too: it succeeds only if nothing is left to send. With a negative value the
    // deadline starts expired but is not consulted.
    const bool bounded = timeoutMs >= 0;
    // The driver's queue is polled, not waited for with tcdrain, which has no
    // bound; between polls goes the time its bytes need on the wire.
    int queued = 0;
    // The queue is asked before the deadline, so output that finished during the last pause counts
    // as sent, not as timed out.
    while (deviceControl(TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (bounded && deadline.isExpired())
            return SerialTimeout;
        pauseForWire(queued, deadline, bounded);
    }
    // An empty queue still leaves the UART's shift register sending. Drivers
    // without the query stop here.
    unsigned int lineStatus = 0;
    // TEMT is set only when the shift register is empty as well. Dropping RTS before that would
    // cut off the last character on an RS-485 bus.
    while (deviceControl(TIOCSERGETLSR, &lineStatus) == 0 && (lineStatus & TIOCSER_TEMT) == 0) {
        if (bounded && deadline.isExpired())
            return SerialTimeout;
        // A 10-bit character at 9600 baud takes about 1042 us, so steps this short notice its end
        // soon.
        usleep(100);
    }
    return SerialOk;
}

void SerialPort::pauseForWire(int characters, const Deadline& deadline, bool bounded) const
{
    // The fallback keeps the division below from dividing by zero while no rate is set.
    const int64_t rate = baudRate > 0 ? baudRate : 9600;
    // 8 characters of 11 bits at 19200 baud give 88000000 / 19200 = 4583 us. The product needs 64
    // bits: 4096 characters of 10 bits already make 40960000000.
    int64_t us = static_cast<int64_t>(characters) * characterBits * 1000000 / rate;
    // The pause is cut to the time left, so a long queue cannot carry the drain far past its
    // deadline. The 100 us minimum keeps the caller from spinning when little time remains.
    if (bounded) {
        const int64_t leftUs = static_cast<int64_t>(deadline.remainingMs()) * 1000;
        us = us < leftUs ? us : leftUs;
    }
    // A signal cuts the pause short; the caller polls again.
    usleep(static_cast<useconds_t>(us > 100 ? us : 100));
}

// The ioctl() requests of this class all pass through here, which lets a subclass answer them in
// the device's place.
int SerialPort::deviceControl(unsigned long request, void* argument) const
{
    return ioctl(descriptor, request, argument);
}

SerialStatus SerialPort::readSome(uint8_t* buffer, size_t maxLength, int timeoutMs, size_t* received)
{
    Deadline::selectClock();
    *received = 0;
    if (!isOpen())
        return SerialNotOpen;
    Deadline deadline;
    deadline.start(timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) : 0);
    // On a quiet line with 0 ms, the first pass reads nothing and the second one's wait reports
    // the time-out.
    for (bool firstPass = true;; firstPass = false) {
        // Queued bytes are taken without waiting, even with a time-out of 0.
        if (!firstPass) {
            const WaitResult wait = waitFor(POLLIN, endOf(deadline));
            if (wait == WaitResult::Timeout)
                return SerialTimeout;
            if (wait == WaitResult::Failed)
                return SerialSystemError;
        }
        // Takes what one read yields, which may be only part of a frame; the caller has to ask
        // again for the rest.
        const ssize_t count = ::read(descriptor, buffer, maxLength);
        if (count > 0) {
            *received = static_cast<size_t>(count);
            return SerialOk;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return SerialSystemError;
        // Needed when the wait says ready but the read still brings nothing: without this check
        // such a line could keep the loop going past its deadline.
        if (!firstPass && deadline.isExpired())
            return SerialTimeout;
    }
}

SerialStatus SerialPort::takeWaiting(uint8_t* buffer, size_t maxLength, size_t* received)
{
    *received = 0;
    if (!isOpen())
        return SerialNotOpen;
    // Cannot block, as open() sets O_NONBLOCK, and therefore needs no deadline.
    const ssize_t count = ::read(descriptor, buffer, maxLength);
    if (count > 0)
        *received = static_cast<size_t>(count);
    else if (count < 0 && errno != EAGAIN && errno != EINTR)
        return SerialSystemError;
    // An empty queue and a read interrupted by a signal both end here, with a count of 0.
    return SerialOk;
}

SerialStatus SerialPort::enableKernelRs485(int delayAfterSendMs)
{
    if (!isOpen())
        return SerialNotOpen;
    serial_rs485 current{};
    // Shows whether the driver knows RS-485 at all, and supplies the settings to build on and to
    // go back to.
    if (deviceControl(TIOCGRS485, &current) != 0)
        return SerialBadParameter;
    serial_rs485 wanted = current;
    wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    // With this flag cleared RTS is low between frames, which leaves the bus free for the slaves
    // to answer.
    wanted.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
    wanted.delay_rts_before_send = 0;
    wanted.delay_rts_after_send = static_cast<uint32_t>(delayAfterSendMs);
    if (deviceControl(TIOCSRS485, &wanted) != 0)
        return SerialBadParameter;
    // A driver cuts a delay it cannot hold; that is refused, not taken.
    serial_rs485 applied{};
    // If 200 ms were asked for and the driver kept 100, the values differ, the former settings are
    // put back and the request is refused.
    if (deviceControl(TIOCGRS485, &applied) != 0 || (applied.flags & SER_RS485_ENABLED) == 0 ||
        applied.delay_rts_after_send != wanted.delay_rts_after_send) {
        deviceControl(TIOCSRS485, &current);
        return SerialBadParameter;
    }
    // Only the first success is saved. On a second call the current settings are already this
    // class's own, and saving them would lose the state the device was found in.
    if (!saved->haveRs485) {
        saved->rs485 = current;
        saved->haveRs485 = true;
    }
    return SerialOk;
}

SerialStatus SerialPort::changeRts(unsigned long request)
{
    if (!isOpen())
        return SerialNotOpen;
    // Under RTS/CTS the driver moves the line itself, and a change from here would disturb its
    // flow control.
    if (hardwareHandshake != 0)
        return SerialHandshakeActive;
    // The request sets or clears only the lines named in this mask, so DTR keeps its state.
    int bits = TIOCM_RTS;
    return deviceControl(request, &bits) == 0 ? SerialOk : SerialSystemError;
}

SerialStatus SerialPort::setRts()
{
    return changeRts(TIOCMBIS);
}

SerialStatus SerialPort::clearRts()
{
    return changeRts(TIOCMBIC);
}
