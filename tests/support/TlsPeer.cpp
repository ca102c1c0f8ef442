// SPDX-License-Identifier: MIT
#include "TlsPeer.h"

#include <csignal>
#include <cstdlib>

#include <kelvane/ip/MbusTlsMasterProtocol.h>

#include "PeerSlaveProcess.h"
#include "ProcessRunner.h"
#include "TlsCertificates.h"

namespace {

// Runs one TLS server script at a time as a Python child process and reads what it prints. Each
// start stops the previous child, launches a script with certificate paths and waits for the
// output that marks it ready; if the wait fails, the child is stopped again. Line counts are taken
// from the output gathered so far, so they need a running child.
std::string supportScript(const std::string& name)
{
    return std::string(KELVANE_SOURCE_DIR) + "/tests/support/" + name;
}

// Counts only lines already ended by a newline: with prefix "AB", the text "AB 1\nAB" gives 1, as
// the second line may still be arriving.
int countPrefixed(const std::string& text, const std::string& prefix)
{
    int count = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        if (text.compare(at, prefix.size(), prefix) == 0)
            ++count;
        at = end + 1;
    }
    return count;
}

} // namespace

TlsPeer::TlsPeer() = default;

TlsPeer::~TlsPeer()
{
    stop();
}

bool TlsPeer::startResponder(
    const std::vector<std::string>& extraArgs, const std::string& certName, const std::string& host)
{
    stop();
    std::vector<std::string> args = {KELVANE_PYTHON, supportScript("tls_responder.py"), "0", "--host", host, "--cert",
        TlsCertificates::path(certName + ".pem"), "--key", TlsCertificates::path(certName + ".key")};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    process_ = std::make_unique<RunningProcess>(args);
    // Waiting for the newline rather than for READY ensures that all digits of the port have
    // arrived.
    if (!process_->waitForOutput("\n", 20000)) {
        stop();
        return false;
    }
    const std::string& out = process_->outputSoFar();
    if (out.compare(0, 6, "READY ") != 0) {
        stop();
        return false;
    }
    // The digits start after the six characters of "READY " and end at the newline. Text that is
    // no number gives 0, reported as failure.
    port_ = static_cast<uint16_t>(std::strtoul(out.c_str() + 6, nullptr, 10));
    return port_ != 0;
}

bool TlsPeer::startPymodbus()
{
    stop();
    // This script takes its port as an argument, so one is picked beforehand; the responder is
    // passed 0 and prints its port.
    port_ = PeerSlaveProcess::freeLoopbackPort();
    process_ = std::make_unique<RunningProcess>(std::vector<std::string>{KELVANE_PYTHON,
        supportScript("pymodbus_tls_slave.py"), std::to_string(port_), "--cert", TlsCertificates::path("slave.pem"),
        "--key", TlsCertificates::path("slave.key"), "--ca", TlsCertificates::path("ca.pem")});
    if (!process_->waitForOutput("READY", 20000)) {
        stop();
        return false;
    }
    return true;
}

void TlsPeer::stop()
{
    if (process_ == nullptr)
        return;
    process_->sendSignal(SIGTERM);
    process_->finish(2000);
    process_.reset();
}

int TlsPeer::countLines(const std::string& prefix, int minimum, int waitMs)
{
    if (process_ == nullptr)
        return 0;
    if (waitMs > 0)
        process_->waitForOutput("\n" + prefix, waitMs, minimum > 0 ? minimum : 1);
    return countPrefixed(process_->outputSoFar(), prefix);
}

bool TlsPeer::builtIn()
{
    // Built in, a missing CA file is refused before any connection; left out,
    // nothing is even read.
    MbusTlsMasterProtocol probe;
    probe.setTlsFiles(TlsCertificates::path("missing.pem").c_str(), nullptr, nullptr);
    return probe.openHost("127.0.0.1") != IllegalArgument;
}
