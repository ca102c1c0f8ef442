// SPDX-License-Identifier: MIT
#include "support/ProcessRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and stops at 0, since poll takes a negative wait as no limit.
// With 0.9 ms left it gives 0, which the callers treat as expired.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Runs in the forked child: only async-signal-safe calls until exec.
// errWrite -1 sends standard error to /dev/null.
[[noreturn]] void execChild(char* const* argv, int outWrite, int errWrite)
{
    // Exec keeps the signal mask and ignored signals, so the test's own settings would otherwise
    // carry over into the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
    const int nullFd = open("/dev/null", O_RDWR);
    if (nullFd >= 0)
        dup2(nullFd, 0);
    // The pipe ends are close-on-exec but the copies dup2 makes are not, so the program keeps its
    // streams while the originals close.
    dup2(outWrite, 1);
    dup2(errWrite >= 0 ? errWrite : nullFd, 2);
    execv(argv[0], argv);
    // Reached when execv failed. _exit skips the exit handlers and stdio buffers inherited from
    // the test process.
    _exit(127);
}

// Resumes behind each match, so matches do not overlap: "aa" is found once in "aaa" and twice in
// "aaaa".
int countOccurrences(const std::string& haystack, const std::string& text)
{
    int found = 0;
    for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size()))
        ++found;
    return found;
}

} // namespace

// Returns once fork has succeeded; a program that cannot be executed shows up later as exit status
// 127.
RunningProcess::RunningProcess(const std::vector<std::string>& args, ErrorStream errors)
{
    // The pointers borrow the strings of args. The array is built before fork because the child
    // must not allocate memory.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("pipe2 failed");
    }
    int errWrite = errPipe[1];
    if (errors == ErrorStream::MergeIntoOutput)
        errWrite = outPipe[1];
    else if (errors == ErrorStream::Discard)
        errWrite = -1;
    childPid = fork();
    if (childPid == 0)
        execChild(argv.data(), outPipe[1], errWrite);
    // While the parent held these write ends, the pipes could not reach end of file. Without
    // Capture the program has no error pipe, so result.err stays empty.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
    if (childPid < 0) {
        // The destructor does not run when the constructor throws, so the read ends are closed
        // here.
        closePipes();
        throw std::runtime_error("fork failed");
    }
}

RunningProcess::~RunningProcess()
{
    if (childPid > 0 && !reaped) {
        kill(childPid, SIGKILL);
        reap(true);
    }
    closePipes();
}

void RunningProcess::closePipes()
{
    if (outFd >= 0)
        close(outFd);
    if (errFd >= 0)
        close(errFd);
    outFd = errFd = -1;
}

void RunningProcess::readPipe(int* fd, std::string* sink)
{
    char buffer[4096];
    const ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n > 0) {
        sink->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        // End of file or a real error retires the descriptor, and -1 makes pumpPipes leave it out.
        // An interrupted read keeps it for the next round.
        close(*fd);
        *fd = -1;
    }
}

bool RunningProcess::pumpPipes(int waitMs)
{
    pollfd fds[2];
    nfds_t used = 0;
    if (outFd >= 0)
        fds[used++] = {outFd, POLLIN, 0};
    if (errFd >= 0)
        fds[used++] = {errFd, POLLIN, 0};
    if (used == 0)
        return false;
    // A time-out or an interrupted poll is a round without data; the caller's deadline decides
    // whether to go on.
    if (poll(fds, used, waitMs) <= 0)
        return true;
    for (nfds_t i = 0; i < used; ++i) {
        // A bare hang-up leads to a read as well, since the read is what reports end of file.
        if (fds[i].revents == 0)
            continue;
        if (fds[i].fd == outFd)
            readPipe(&outFd, &result.out);
        else
            readPipe(&errFd, &result.err);
    }
    return true;
}

// Counts over everything read so far, not just new output: to wait for a second "ready", pass
// occurrences 2.
bool RunningProcess::waitForOutput(const std::string& text, int timeoutMs, int occurrences)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (countOccurrences(result.out, text) < occurrences) {
        const int left = msLeft(deadline);
        if (left == 0 || !pumpPipes(left))
            return countOccurrences(result.out, text) >= occurrences;
    }
    return true;
}

void RunningProcess::sendSignal(int signal)
{
    // Once the child is reaped, the kernel may give its pid to another process.
    if (childPid > 0 && !reaped)
        kill(childPid, signal);
}

bool RunningProcess::reap(bool block)
{
    int status = 0;
    pid_t done;
    do {
        done = waitpid(childPid, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // waitpid gives 0 while the child still runs and -1 on failure; both leave reaped false.
    if (done != childPid)
        return false;
    reaped = true;
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.termSignal = WTERMSIG(status);
    return true;
}

// Alternates pipe rounds of at most 20 ms with a non-blocking reap, so a child that prints a lot
// does not stall on a full pipe. A second call finds the child reaped and the pipes closed, and
// returns the same result.
ProcessResult RunningProcess::finish(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped) {
        const int left = msLeft(deadline);
        if (left == 0) {
            result.timedOut = true;
            kill(childPid, SIGKILL);
            reap(true);
            break;
        }
        // A child may close its pipes and still run, so poll the exit too.
        if (!pumpPipes(left < 20 ? left : 20))
            usleep(5000);
        reap(false);
    }
    // Whatever the child wrote before it ended is still in the pipes; they
    // reach end of file at once unless something else holds them open.
    const auto drainDeadline = Clock::now() + std::chrono::milliseconds(1000);
    while (msLeft(drainDeadline) > 0 && pumpPipes(msLeft(drainDeadline))) { }
    closePipes();
    return result;
}

ProcessResult runProcess(const std::vector<std::string>& args, int timeoutMs, RunningProcess::ErrorStream errors)
{
    RunningProcess process(args, errors);
    return process.finish(timeoutMs);
}
