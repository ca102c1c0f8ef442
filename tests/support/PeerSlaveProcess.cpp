// SPDX-License-Identifier: MIT
#include "PeerSlaveProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Binds a socket of the type to port (0: any) on loopback; the port bound, or 0.
uint16_t bindLoopback(int type, uint16_t port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    uint16_t bound = 0;
    // For port 0 the kernel picks the number, and getsockname() writes it into address.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        bound = ntohs(address.sin_port);
    // The port is only probed, not held: another process may take it before the script binds it.
    close(fd);
    return bound;
}

// Turns the forked child into the script, with stdoutFd as its standard output. An exec keeps the
// signal mask and ignored signals, so the mask is emptied and SIGPIPE set to its default
// beforehand.
[[noreturn]] void execScript(const std::vector<std::string>& args, int stdoutFd)
{
    // The copy made by dup2() lacks the close-on-exec flag of the pipe, so it survives the exec.
    dup2(stdoutFd, STDOUT_FILENO);
    // Only standard streams go to the peer: a test's sockets must not outlive their close.
    close_range(3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv() fails. _exit() skips the exit handlers and stdio buffers copied from
    // the test process; the parent sees the output end without READY.
    _exit(127);
}

} // namespace

PeerSlaveProcess::~PeerSlaveProcess()
{
    stop();
}

std::string PeerSlaveProcess::scriptPath()
{
    return std::string(KELVANE_SOURCE_DIR) + "/tests/support/pymodbus_slave.py";
}

uint16_t PeerSlaveProcess::freeLoopbackPort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The number must be free for both TCP and UDP, so that either kind of slave can use it.
        // After 20 failed tries the result is 0.
        const uint16_t port = bindLoopback(SOCK_STREAM, 0);
        if (port != 0 && bindLoopback(SOCK_DGRAM, port) == port)
            return port;
    }
    return 0;
}

bool PeerSlaveProcess::start(
    const std::string& kind, const std::string& target, const std::vector<std::string>& extraArgs, int timeoutMs)
{
    // Ends a peer still running, so that one object never has two children.
    stop();
    std::vector<std::string> args = {KELVANE_PYTHON, scriptPath(), kind, target};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0)
        execScript(args, pipeFds[1]);
    // While the parent held this end open, its read() would never see the end of output if the
    // script died.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return false;
    }
    childPid = pid;
    // A target that doesn't begin with a number, such as a device path, gives port 0.
    peerPort = static_cast<uint16_t>(std::strtoul(target.c_str(), nullptr, 10));
    // The pipe stays open while the child runs: a write to a closed pipe would kill the script.
    outputFd = pipeFds[0];
    const bool ready = waitForReady(outputFd, timeoutMs);
    if (!ready)
        stop();
    return ready;
}

bool PeerSlaveProcess::startOnFreePort(const std::string& kind, const std::vector<std::string>& extraArgs)
{
    // Each attempt probes for a new port, since the last one may have been taken between the probe
    // and the script's bind.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint16_t port = freeLoopbackPort();
        if (port != 0 && start(kind, std::to_string(port), extraArgs))
            return true;
    }
    return false;
}

bool PeerSlaveProcess::waitForReady(int fd, int timeoutMs)
{
    // A fixed end time keeps interrupted polls and partial output from stretching the wait beyond
    // timeoutMs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string seen;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        const int rc = poll(&entry, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // End of output before READY: the script failed (port taken, missing module).
        if (n <= 0)
            return false;
        // Output is gathered because READY may arrive split, as "REA" and then "DY".
        seen.append(chunk, static_cast<size_t>(n));
        if (seen.find("READY") != std::string::npos)
            return true;
    }
}

void PeerSlaveProcess::stop()
{
    // Makes repeated calls harmless: start() and the destructor both call stop() without knowing
    // whether a child runs.
    if (childPid <= 0)
        return;
    close(outputFd);
    outputFd = -1;
    // The script gets two seconds to end by itself, checked every 5 ms, before SIGKILL. Either way
    // waitpid() collects the child, so no zombie is left.
    kill(childPid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const pid_t reaped = waitpid(childPid, nullptr, WNOHANG);
        // An error other than EINTR means there is no such child to wait for, so waiting on would
        // be pointless.
        if (reaped == childPid || (reaped < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= end) {
            kill(childPid, SIGKILL);
            while (waitpid(childPid, nullptr, 0) < 0 && errno == EINTR) { }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    childPid = -1;
}
