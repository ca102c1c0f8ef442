// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "support/ProcessRunner.h"

// Runs the built tool with args, as a user would (errors: see RunningProcess).
ProcessResult runKelvane(const std::vector<std::string>& args, int timeoutMs = 20000,
    RunningProcess::ErrorStream errors = RunningProcess::ErrorStream::Capture);
// Starts the built tool with args and leaves it running.
std::vector<std::string> kelvaneCommand(const std::vector<std::string>& args);

// What the tool prints before its summary or usage, empty line included.
extern const std::string bannerText;
// What printUsage prints after the banner.
extern const std::string usageText;
// What the tool printed after banner and summary (the polling lines or the
// write confirmation); "<no summary>" when the output does not start with them.
std::string afterSummary(const std::string& out);
// The stderr line of a command-line rejection.
std::string usageError(const std::string& message);

// A loopback port that is bound but never served, and stays bound while the
// object lives, so no other test can take it meanwhile. SOCK_STREAM: the socket
// never listens, so connections are refused. SOCK_DGRAM: datagrams are taken in
// and never answered.
class IdlePort {
public:
    explicit IdlePort(int socketType);
    ~IdlePort();
    IdlePort(const IdlePort&) = delete;
    IdlePort& operator=(const IdlePort&) = delete;
    std::string port() const { return std::to_string(portNumber); }

private:
    int fd = -1;
    int portNumber = 0;
};
