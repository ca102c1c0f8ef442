// SPDX-License-Identifier: MIT
// The master side of bench/tls_bench.sh, on kelvane's library.
//
//   tlsbench polls PORT SECONDS [CA CERT KEY]   FC3 polls of 10 registers per second
//   tlsbench count PORT N [CA CERT KEY]         N polls, for counting system calls
//   tlsbench reconnect PORT N CA CERT KEY       median ms of closeLink + openHost + one poll,
//                                               resuming the session and with a full handshake
//
// The reconnects of both kinds alternate against one slave, so they meet the
// same slave doing the same work (it issues tickets after either handshake)
// and the same load on the machine. A full handshake is had by changing the
// server name to check, which drops the kept session; both names are on the
// slave's certificate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusTlsMasterProtocol.h>

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<MbusTcpMasterProtocol> makeMaster(int argc, char** argv, int filesAt)
{
    if (argc <= filesAt) {
        auto plain = std::make_unique<MbusTcpMasterProtocol>();
        plain->setIpPort(static_cast<uint16_t>(std::atoi(argv[2])));
        return plain;
    }
    auto tls = std::make_unique<MbusTlsMasterProtocol>();
    tls->setTlsFiles(argv[filesAt], argv[filesAt + 1], argv[filesAt + 2]);
    tls->setIpPort(static_cast<uint16_t>(std::atoi(argv[2])));
    return tls;
}

MbusResult openMaster(MbusTcpMasterProtocol& master)
{
    auto* tls = dynamic_cast<MbusTlsMasterProtocol*>(&master);
    return tls != nullptr ? tls->openHost("127.0.0.1") : master.openHost("127.0.0.1");
}

bool poll(MbusTcpMasterProtocol& master)
{
    int16_t values[10];
    return master.readHoldingRegisters(1, 1, values, 10) == Success;
}

// Milliseconds of closeLink, openHost and one poll; negative on failure.
double timedReconnect(MbusTlsMasterProtocol& master, const char* serverName)
{
    const auto begin = Clock::now();
    master.closeLink();
    master.setTlsServerName(serverName);
    if (master.openHost("127.0.0.1") != Success || !poll(master))
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "RESUMED_MS FULL_MS", the medians of n reconnects of each kind.
int reconnects(MbusTlsMasterProtocol& master, int n)
{
    const char* names[] = {"127.0.0.1", "localhost"};
    std::vector<double> full;
    std::vector<double> resumed;
    for (int i = 0; i < n; ++i) {
        // A new name drops the session; the same name again resumes the one just made.
        const char* name = names[(i + 1) % 2];
        full.push_back(timedReconnect(master, name));
        resumed.push_back(timedReconnect(master, name));
        if (full.back() < 0 || resumed.back() < 0)
            return 1;
    }
    if (master.fullHandshakes() != n + 1 || master.resumedHandshakes() != n) {
        std::fprintf(stderr, "tlsbench: %d full and %d resumed handshakes, not %d and %d\n", master.fullHandshakes(),
            master.resumedHandshakes(), n + 1, n);
        return 1;
    }
    std::printf("%.3f %.3f\n", median(resumed), median(full));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tlsbench polls|count|reconnect PORT N [CA CERT KEY]\n");
        return 2;
    }
    const char* mode = argv[1];
    std::unique_ptr<MbusTcpMasterProtocol> master = makeMaster(argc, argv, 4);
    const MbusResult opened = openMaster(*master);
    if (opened != Success) {
        std::fprintf(stderr, "tlsbench: open: %s\n", resultText(opened));
        return 1;
    }
    if (std::strcmp(mode, "polls") == 0) {
        const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(std::atof(argv[3]) * 1000));
        long polls = 0;
        while (Clock::now() < end && poll(*master))
            ++polls;
        std::printf("%.0f\n", static_cast<double>(polls) / std::atof(argv[3]));
        return 0;
    }
    const int n = std::atoi(argv[3]);
    if (std::strcmp(mode, "count") == 0) {
        for (int i = 0; i < n; ++i) {
            if (!poll(*master))
                return 1;
        }
        return 0;
    }
    auto* tls = dynamic_cast<MbusTlsMasterProtocol*>(master.get());
    if (tls == nullptr || !poll(*master))
        return 1;
    return reconnects(*tls, n);
}
