// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RunningProcess;

// A TLS slave in a child process, with the certificates of TlsCertificates:
// the tests' own responder (tls_responder.py, which tells its events on
// standard output) or pymodbus's TLS server (pymodbus_tls_slave.py, client
// certificates required). Stopped by its pid when destroyed.
//
//     TlsPeer peer;
//     ASSERT_TRUE(peer.startResponder({"--ca", TlsCertificates::path("ca.pem")}));
//     master.setIpPort(peer.port());
class TlsPeer {
public:
    TlsPeer();
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    // The responder with the slave certificate certName (.pem and .key) and
    // extraArgs (see tls_responder.py); true once it listens.
    bool startResponder(const std::vector<std::string>& extraArgs = {}, const std::string& certName = "slave",
        const std::string& host = "127.0.0.1");
    // pymodbus's TLS server with the slave certificate, trusting the CA for clients.
    bool startPymodbus();
    // Ends the child (SIGTERM, then SIGKILL) and reaps it.
    void stop();

    uint16_t port() const { return port_; }
    // The library was built with TLS support (KELVANE_TLS on); TLS tests skip otherwise.
    static bool builtIn();
    // Lines the responder printed that start with prefix, after reading its
    // output for up to waitMs or until there are minimum (at least 1) of them.
    int countLines(const std::string& prefix, int minimum = 0, int waitMs = 0);

private:
    std::unique_ptr<RunningProcess> process_;
    uint16_t port_ = 0;
};
