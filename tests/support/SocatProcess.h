// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A child process for the socat-based helpers (socat itself, a peer slave on
// one of its ptys). Its standard output or standard error is piped back so
// that the starter can wait for a line; it is stopped by its own pid, never by
// name. Not copyable; the destructor stops it.
class SocatProcess {
public:
    enum class Capture { StandardOutput, StandardError };

    SocatProcess() = default;
    ~SocatProcess();
    SocatProcess(const SocatProcess&) = delete;
    SocatProcess& operator=(const SocatProcess&) = delete;

    // Starts argv[0] (looked up in PATH) with the given stream piped back and
    // the other one sent to /dev/null. False when it cannot be started.
    bool start(const std::vector<std::string>& argv, Capture capture);
    // Reads the captured stream up to the next newline, at most timeoutMs.
    // False on time-out or end of stream.
    bool readLine(std::string* line, int timeoutMs);
    // SIGTERM, then SIGKILL if it has not gone after a second; reaps it.
    void stop();
    pid_t pid() const { return childPid; }

private:
    pid_t childPid = -1;
    int outputFd = -1;
    std::string pending;
};
