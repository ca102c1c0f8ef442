// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// An independent Modbus slave for interoperability tests: pymodbus_slave.py
// (see its header for the datastore) run by the system Python in a child
// process. start() returns once the script has printed READY; stop() and the
// destructor end the child by its pid and reap it.
//
//     PeerSlaveProcess peer;
//     ASSERT_TRUE(peer.startOnFreePort("tcp"));
//     master.setIpPort(peer.port()); master.openHost("127.0.0.1");
//
// kind is one of tcp, udp, rtu-over-tcp, ascii-over-tcp (target: a port) or
// rtu, ascii (target: a serial device path). extraArgs are passed on, e.g.
// {"--unit", "17"} or {"--baud", "9600"}. The child's standard error stays the
// test's, so a failing script shows its traceback.
class PeerSlaveProcess {
public:
    PeerSlaveProcess() = default;
    ~PeerSlaveProcess();
    PeerSlaveProcess(const PeerSlaveProcess&) = delete;
    PeerSlaveProcess& operator=(const PeerSlaveProcess&) = delete;

    // Runs the script for kind and target; true once it printed READY within
    // timeoutMs. On false the child has been stopped again.
    bool start(const std::string& kind, const std::string& target, const std::vector<std::string>& extraArgs = {},
        int timeoutMs = 20000);
    // For the IP kinds: picks a free loopback port (trying another one should
    // the script fail to bind it) and starts there.
    bool startOnFreePort(const std::string& kind, const std::vector<std::string>& extraArgs = {});
    // SIGTERM, then SIGKILL after 2 s; reaps the child. Harmless when not running.
    void stop();

    bool running() const { return childPid > 0; }
    pid_t pid() const { return childPid; }
    // The port given to startOnFreePort, or the target of start() read as a number.
    uint16_t port() const { return peerPort; }

    // A loopback port that is free for both TCP and UDP at the moment of the call.
    static uint16_t freeLoopbackPort();
    // Path of pymodbus_slave.py in the source tree.
    static std::string scriptPath();

private:
    bool waitForReady(int fd, int timeoutMs);

    pid_t childPid = -1;
    int outputFd = -1;
    uint16_t peerPort = 0;
};
