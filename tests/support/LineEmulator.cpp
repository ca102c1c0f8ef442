// SPDX-License-Identifier: MIT
#include "support/LineEmulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Relays bytes between two pseudo-terminals at the pace of a serial line. The worker thread reads
// what either side wrote, gives each byte a due time in the queue for the other side, and
// deliver() writes the bytes whose time has come. Most faults are applied while the slave's bytes
// are queued; bursts only shift the moment of delivery. The queues and timing fields belong to the
// worker alone, while the log is shared under logMutex and the reply count and stop flag are
// atomic.
struct SpeedEntry {
    speed_t speed;
    int64_t rate;
};

constexpr SpeedEntry Speeds[] = {{B300, 300}, {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400}, {B4800, 4800},
    {B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
    {B460800, 460800}, {B500000, 500000}, {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
    {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000}};

int64_t rateOf(speed_t speed)
{
    for (const SpeedEntry& entry : Speeds) {
        if (entry.speed == speed)
            return entry.rate;
    }
    // A speed outside the table, such as B0, is paced as 9600, which also keeps characterTimeUs()
    // from dividing by zero.
    return 9600;
}

int dataBitsOf(tcflag_t flags)
{
    switch (flags & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

// A slave's reply is what it writes after at least this long without a byte.
constexpr int64_t ReplyGapUs = 1000;

} // namespace

LineEmulator::LineEmulator()
    : LineEmulator(Faults{})
{
}

LineEmulator::LineEmulator(const Faults& chosen)
    : faults(chosen)
{
    startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // Started only after startNs is set, because run() reads the clock through nowUs(). If a
    // terminal failed to open there is no thread, hence the joinable() test in the destructor.
    if (ok())
        worker = std::thread([this] { run(); });
}

LineEmulator::~LineEmulator()
{
    stopping = true;
    if (worker.joinable())
        worker.join();
}

int64_t LineEmulator::nowUs() const
{
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return (ns - startNs) / 1000;
}

std::vector<LineEmulator::LoggedByte> LineEmulator::log() const
{
    std::lock_guard<std::mutex> lock(logMutex);
    return delivered;
}

int64_t LineEmulator::characterTimeUs() const
{
    termios settings{};
    // When the settings can't be read, the time of 10 bits at 9600 baud is used.
    if (tcgetattr(masterSide.subordinateFd(), &settings) != 0)
        return 1042;
    // Start bit, data bits, optional parity bit and stop bits: 8 data bits with parity and one
    // stop bit make 11.
    const int bits = 1 + dataBitsOf(settings.c_cflag) + ((settings.c_cflag & PARENB) != 0 ? 1 : 0) +
        ((settings.c_cflag & CSTOPB) != 0 ? 2 : 1);
    const int64_t rate = rateOf(cfgetospeed(&settings));
    // Rounded up so that no byte is early: 11 bits at 19200 baud take 572.9 us and count as 573.
    return (bits * 1000000 + rate - 1) / rate;
}

int64_t LineEmulator::releaseTime(int64_t dueUs) const
{
    if (faults.burstMs <= 0)
        return dueUs;
    const int64_t burstUs = static_cast<int64_t>(faults.burstMs) * 1000;
    // Rounds up to the next multiple of the burst period: with burstMs 16, a byte due at 20000 us
    // is released at 32000, and one due at exactly 32000 stays there.
    return (dueUs + burstUs - 1) / burstUs * burstUs;
}

void LineEmulator::takeFromMaster(int64_t now)
{
    uint8_t chunk[512];
    const ssize_t count = read(masterSide.lineFd(), chunk, sizeof chunk);
    if (count <= 0)
        return;
    const int64_t characterUs = characterTimeUs();
    for (ssize_t i = 0; i < count; ++i) {
        // After a quiet spell the byte starts now, in a backlog it starts behind the one before.
        // Two bytes read at 5000 us with a character time of 1042 are due at 6042 and 7084.
        lastToSlaveUs = std::max(lastToSlaveUs, now) + characterUs;
        toSlave.push_back({lastToSlaveUs, chunk[i], false});
        if (faults.echo) {
            // The adapter hears the byte as it goes out; the bus is busy with it.
            const Pending echoed{lastToSlaveUs, chunk[i], true};
            // toMaster may already hold reply bytes due later, and deliver() looks only at the
            // front, so the echo goes in by due time, behind entries due at the same moment.
            const auto at = std::upper_bound(toMaster.begin(), toMaster.end(), echoed,
                [](const Pending& a, const Pending& b) { return a.dueUs < b.dueUs; });
            toMaster.insert(at, echoed);
            // Keeps later reply bytes from being scheduled before the echo is over.
            lastToMasterUs = std::max(lastToMasterUs, lastToSlaveUs);
        }
    }
}

void LineEmulator::takeFromSlave(int64_t now)
{
    uint8_t chunk[512];
    const ssize_t count = read(slaveSide.lineFd(), chunk, sizeof chunk);
    if (count <= 0)
        return;
    const int64_t characterUs = characterTimeUs();
    // Decided once per read, not per byte. The starting value of lastSlaveByteUs lies a second in
    // the past, so the first read counts as a new reply.
    const bool newReply = now - lastSlaveByteUs > ReplyGapUs;
    lastSlaveByteUs = now;
    if (newReply) {
        replyByteIndex = 0;
        ++replies;
    }
    // The count already includes this reply: with faultyReplies 1 the first is faulty and the
    // second is not.
    const bool faulty = faults.faultyReplies < 0 || replies.load() <= faults.faultyReplies;
    auto send = [&](uint8_t byte) {
        lastToMasterUs = std::max(lastToMasterUs, now) + characterUs;
        toMaster.push_back({lastToMasterUs, byte, false});
    };
    if (newReply && faulty) {
        // Nothing sleeps here; moving the line's last busy moment makes all that follows late.
        // With lateMs 50 at 5000 us and a character time of 1042, the first byte is due at 56042.
        lastToMasterUs = std::max(lastToMasterUs, now + static_cast<int64_t>(faults.lateMs) * 1000);
        for (uint8_t byte : faults.injected)
            send(byte);
    }
    // The index runs on over several reads of one reply and leaves out injected bytes, so
    // pauseAfter and corruptIndex count the slave's own bytes. A pauseAfter of 3 delays the fourth
    // byte, and -1 matches none.
    for (ssize_t i = 0; i < count; ++i, ++replyByteIndex) {
        uint8_t byte = chunk[i];
        if (faulty && replyByteIndex == faults.pauseAfter)
            lastToMasterUs = std::max(lastToMasterUs, now) + static_cast<int64_t>(faults.pauseMs) * 1000;
        if (faulty && replyByteIndex == faults.corruptIndex)
            byte = static_cast<uint8_t>(byte ^ faults.corruptMask);
        send(byte);
    }
}

void LineEmulator::deliver(std::deque<Pending>& queue, int fd, bool fromMaster, int64_t now)
{
    uint8_t chunk[1024];
    size_t count = 0;
    std::vector<LoggedByte> logged;
    // Only the slave's bytes come through the master's USB adapter in bursts.
    while (!queue.empty() && count < sizeof chunk &&
        (fromMaster ? queue.front().dueUs : releaseTime(queue.front().dueUs)) <= now) {
        chunk[count++] = queue.front().byte;
        logged.push_back({now, fromMaster, queue.front().echoed, queue.front().byte});
        queue.pop_front();
    }
    if (count == 0)
        return;
    size_t done = 0;
    while (done < count) {
        // A write may take only part of the chunk. EAGAIN and EINTR are retried at once; another
        // error ends the attempt.
        const ssize_t n = write(fd, chunk + done, count - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    std::lock_guard<std::mutex> lock(logMutex);
    delivered.insert(delivered.end(), logged.begin(), logged.end());
}

void LineEmulator::run()
{
    while (!stopping) {
        const int64_t now = nowUs();
        // Wake for the next byte due, and at least every 20 ms to see stopping.
        int64_t wakeUs = now + 20000;
        if (!toSlave.empty())
            wakeUs = std::min(wakeUs, toSlave.front().dueUs);
        if (!toMaster.empty())
            wakeUs = std::min(wakeUs, releaseTime(toMaster.front().dueUs));
        const int64_t waitUs = std::max<int64_t>(0, wakeUs - now);
        // ppoll() takes nanoseconds where poll() would round to milliseconds, too coarse when a
        // 10-bit character at 115200 baud lasts 87 us.
        timespec wait{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
        pollfd fds[2] = {{masterSide.lineFd(), POLLIN, 0}, {slaveSide.lineFd(), POLLIN, 0}};
        ppoll(fds, 2, &wait, nullptr);
        // Read again because the wait may have lasted up to 20 ms, and due times must count from
        // when the bytes were found.
        const int64_t after = nowUs();
        if ((fds[0].revents & POLLIN) != 0)
            takeFromMaster(after);
        if ((fds[1].revents & POLLIN) != 0)
            takeFromSlave(after);
        deliver(toSlave, slaveSide.lineFd(), true, after);
        deliver(toMaster, masterSide.lineFd(), false, after);
    }
}
