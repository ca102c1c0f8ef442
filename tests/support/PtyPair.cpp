// SPDX-License-Identifier: MIT
#include "support/PtyPair.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Raw mode turns off echo, line buffering and newline translation, which would alter binary
// frames.
void makeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return;
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
}

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

PtyPair::PtyPair()
{
    int controller = -1;
    int subordinate = -1;
    char name[128] = {};
    // On failure both descriptors stay -1, which is what ok() tests.
    if (openpty(&controller, &subordinate, name, nullptr, nullptr) != 0)
        return;
    makeRaw(controller);
    makeRaw(subordinate);
    // discardInput relies on this to end once the queue is empty, and send to get EAGAIN on a full
    // line instead of blocking.
    fcntl(controller, F_SETFL, fcntl(controller, F_GETFL) | O_NONBLOCK);
    // Keeps programs the test executes from inheriting the pair and holding it open.
    fcntl(controller, F_SETFD, FD_CLOEXEC);
    fcntl(subordinate, F_SETFD, FD_CLOEXEC);
    controllerFd = controller;
    ownSubordinateFd = subordinate;
    subordinatePath = name;
}

PtyPair::~PtyPair()
{
    if (controllerFd >= 0)
        close(controllerFd);
    if (ownSubordinateFd >= 0)
        close(ownSubordinateFd);
}

bool PtyPair::send(const std::vector<uint8_t>& bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(controllerFd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            // A write may take just part of the bytes; the next round continues behind them.
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The line is full or the write was interrupted: wait up to 100 ms for room, then try
        // again.
        pollfd entry{controllerFd, POLLOUT, 0};
        poll(&entry, 1, 100);
    }
    return true;
}

std::vector<uint8_t> PtyPair::receive(size_t maxBytes, int timeoutMs, int quietMs) const
{
    std::vector<uint8_t> bytes;
    const long long end = nowMs() + timeoutMs;
    while (bytes.size() < maxBytes) {
        long long wait = end - nowMs();
        // The first byte may take the whole timeoutMs; after it each wait is cut to quietMs. With
        // 100 and 10, a lone byte at 30 ms ends the call at about 40 ms; one at 95 ms leaves 5 ms
        // to wait.
        if (!bytes.empty() && wait > quietMs)
            wait = quietMs;
        if (wait <= 0)
            break;
        pollfd entry{controllerFd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(wait));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        uint8_t chunk[512];
        // Never reads past maxBytes, so the surplus stays queued for the next call. For 600 bytes,
        // full reads take 512, then 88.
        const size_t want = maxBytes - bytes.size() < sizeof chunk ? maxBytes - bytes.size() : sizeof chunk;
        const ssize_t n = read(controllerFd, chunk, want);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void PtyPair::discardInput() const
{
    uint8_t chunk[512];
    while (read(controllerFd, chunk, sizeof chunk) > 0) { }
}
