// SPDX-License-Identifier: MIT
// An application with helpers of its own that carry names the library uses
// inside (resultText, computeCrc16, sleepMs, Deadline), linked against the
// shared library. The library must go on using its own: its texts, the right
// CRC on the wire, its reply time-out, and none of these functions called.

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <kelvane/flat/MbusMasterFlat.h>

namespace {

int applicationCalls = 0;
int failures = 0;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

// The application's helpers: same names and signatures, other meanings.
const char* resultText(int)
{
    ++applicationCalls;
    return "the application's text";
}

uint16_t computeCrc16(const uint8_t*, size_t)
{
    ++applicationCalls;
    return 0;
}

void sleepMs(uint64_t)
{
    ++applicationCalls;
}

// Every deadline of this Deadline has passed already.
class Deadline {
public:
    static void selectClock();
    static timespec now();
    void start(uint64_t ms);
    bool isExpired() const;
    void remainingTimeval(timeval* out) const;
    uint32_t remainingMs() const;
    void waitUntil() const;
};

void Deadline::selectClock()
{
    ++applicationCalls;
}

timespec Deadline::now()
{
    ++applicationCalls;
    return timespec{};
}

void Deadline::start(uint64_t)
{
    ++applicationCalls;
}

bool Deadline::isExpired() const
{
    ++applicationCalls;
    return true;
}

void Deadline::remainingTimeval(timeval* out) const
{
    ++applicationCalls;
    *out = timeval{};
}

uint32_t Deadline::remainingMs() const
{
    ++applicationCalls;
    return 0;
}

void Deadline::waitUntil() const
{
    ++applicationCalls;
}

int main()
{
    check(std::strcmp(mbusMasterResultText(MBUS_ILLEGAL_ARGUMENT), "Illegal argument error") == 0, "result text");

    // A pseudo-terminal as the serial line; nobody answers on it.
    const int line = posix_openpt(O_RDWR | O_NOCTTY);
    if (line < 0 || grantpt(line) != 0 || unlockpt(line) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    MbusMasterHandle master = mbusMasterCreateRtu();
    check(mbusMasterSetReplyTimeout(master, 300) == MBUS_SUCCESS, "reply time-out");
    // RS-485 mode sleeps for the RTS delay after each request.
    check(mbusMasterSetRs485Mode(master, 1) == MBUS_SUCCESS, "RS-485 mode");
    check(mbusMasterOpenPort(master, ptsname(line), 19200, 8, 1, MBUS_PARITY_NONE) == MBUS_SUCCESS, "open");

    int16_t value = 0;
    const double start = monotonicSeconds();
    check(mbusMasterReadHoldingRegisters(master, 1, 1, &value, 1) == MBUS_REPLY_TIMEOUT, "reply time-out result");
    check(monotonicSeconds() - start >= 0.25, "the library's reply time-out");

    const uint8_t expected[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    uint8_t request[sizeof expected + 1] = {};
    size_t received = 0;
    pollfd ready{line, POLLIN, 0};
    while (received < sizeof request && poll(&ready, 1, 100) == 1) {
        const ssize_t n = read(line, request + received, sizeof request - received);
        if (n <= 0)
            break;
        received += static_cast<size_t>(n);
    }
    check(received == sizeof expected && std::memcmp(request, expected, sizeof expected) == 0,
        "the request carries the library's CRC");

    mbusMasterDestroy(master);
    close(line);
    check(applicationCalls == 0, "the library called none of the application's functions");
    if (failures == 0)
        std::printf("the library kept its own helpers\n");
    return failures == 0 ? 0 : 1;
}
