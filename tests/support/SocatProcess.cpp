// SPDX-License-Identifier: MIT
#include "support/SocatProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

SocatProcess::~SocatProcess()
{
    stop();
}

// True means that fork succeeded. If exec fails, the child exits with 127 and readLine then
// reports end of stream.
bool SocatProcess::start(const std::vector<std::string>& argv, Capture capture)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // Everything the child needs is prepared before fork: it may only exec.
    std::vector<char*> args;
    // These pointers borrow the strings of argv, which the child sees in its own copy of the
    // memory.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int captured = capture == Capture::StandardOutput ? STDOUT_FILENO : STDERR_FILENO;
    const int discarded = capture == Capture::StandardOutput ? STDERR_FILENO : STDOUT_FILENO;

    const pid_t child = fork();
    if (child == 0) {
        // dup2 clears close-on-exec on the copy, so the captured stream survives exec while the
        // original pipe ends close.
        dup2(pipeFds[1], captured);
        dup2(nullFd, discarded);
        execvp(args[0], args.data());
        _exit(127);
    }
    // With this end left open here, readLine would not see end of stream when the child exits.
    close(pipeFds[1]);
    if (nullFd >= 0)
        close(nullFd);
    if (child < 0) {
        close(pipeFds[0]);
        return false;
    }
    childPid = child;
    outputFd = pipeFds[0];
    return true;
}

// Serves lines from pending and reads more when it holds no newline. After "a\nREA" arrives it
// returns "a" and keeps "REA" for the next call. A buffered line is returned even with timeoutMs
// 0, as the buffer is searched before the clock is checked.
bool SocatProcess::readLine(std::string* line, int timeoutMs)
{
    const long long end = nowMs() + timeoutMs;
    for (;;) {
        const size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            *line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return true;
        }
        const long long left = end - nowMs();
        if (left <= 0 || outputFd < 0)
            return false;
        pollfd entry{outputFd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[256];
        const ssize_t n = read(outputFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // An unfinished last line is not returned; it stays in pending.
        if (n <= 0)
            return false;
        pending.append(chunk, static_cast<size_t>(n));
    }
}

void SocatProcess::stop()
{
    if (childPid > 0) {
        kill(childPid, SIGTERM);
        int status = 0;
        const long long end = nowMs() + 1000;
        // 0 means the child still runs; its pid or an error ends the loop.
        while (waitpid(childPid, &status, WNOHANG) == 0) {
            if (nowMs() > end) {
                kill(childPid, SIGKILL);
                waitpid(childPid, &status, 0);
                break;
            }
            usleep(5000);
        }
        // Makes a repeated call, such as the destructor's after an explicit stop(), skip the
        // signals.
        childPid = -1;
    }
    if (outputFd >= 0) {
        close(outputFd);
        outputFd = -1;
    }
}
