#include "app/PeerSlave.h"

#include "support/PeerSlaveProcess.h"

bool PeerSlave::startOnFreePort(const std::string& kind)
{
    // Another process may take the port between the probe and the bind: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        peerPort = PeerSlaveProcess::freeLoopbackPort();
        const std::vector<std::string> args{KELVANE_PYTHON, PeerSlaveProcess::scriptPath(), kind,
                                            std::to_string(peerPort)};
        process = std::make_unique<RunningProcess>(args, RunningProcess::ErrorStream::Discard);
        if (process->waitForOutput("READY\n", 20000))
            return true;
    }
    process.reset();
    return false;
}
