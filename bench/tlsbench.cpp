// SPDX-License-Identifier: MIT
// The master side of bench/tls_bench.sh, on kelvane's library.
//
//   tlsbench polls PORT SECONDS [CA CERT KEY]   FC3 polls of 10 registers per second
//   tlsbench count PORT N [CA CERT KEY]         N polls, for counting system calls
//   tlsbench reconnect PORT N CA CERT KEY       mean ms of closeLink + openHost + one poll
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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
    poll(*master);
    const auto begin = Clock::now();
    for (int i = 0; i < n; ++i) {
        master->closeLink();
        if (openMaster(*master) != Success || !poll(*master))
            return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count() / n;
    auto* tls = dynamic_cast<MbusTlsMasterProtocol*>(master.get());
    std::printf("%.3f %d %d\n", ms, tls->fullHandshakes(), tls->resumedHandshakes());
    return 0;
}
