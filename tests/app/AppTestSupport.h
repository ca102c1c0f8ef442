#pragma once

#include <string>
#include <vector>

#include "support/ProcessRunner.h"

// Runs the built tool with args, as a user would.
ProcessResult runKelvane(const std::vector<std::string>& args, int timeoutMs = 20000);
// Starts the built tool with args and leaves it running.
std::vector<std::string> kelvaneCommand(const std::vector<std::string>& args);

// What the tool prints before its summary or usage, empty line included.
extern const std::string bannerText;
// What printUsage prints after the banner.
extern const std::string usageText;
// The stderr line of a command-line rejection.
std::string usageError(const std::string& message);

// A loopback TCP port that refuses connections: a socket is bound to it but
// never listens, and it stays bound while the object lives, so no other test
// can take the port meanwhile.
class ClosedTcpPort {
public:
    ClosedTcpPort();
    ~ClosedTcpPort();
    ClosedTcpPort(const ClosedTcpPort&) = delete;
    ClosedTcpPort& operator=(const ClosedTcpPort&) = delete;
    std::string port() const { return std::to_string(portNumber); }

private:
    int fd = -1;
    int portNumber = 0;
};
