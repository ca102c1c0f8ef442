// SPDX-License-Identifier: MIT
// kelvane's library as a client of the bench slave: a loop of
// readHoldingRegisters (10 registers from slave 1, reference 1).
//
//   kvclient tcp|rtu PORT [-n COUNT | -d SECONDS] [-w WARMUP]
//
// tcp: MbusTcpMasterProtocol; rtu: MbusRtuOverTcpMasterProtocol.
// Every heap allocation of the process (operator new and the malloc family)
// is counted; the total is printed as "allocs N" after the rate line, so that
// two run lengths give the allocations per transaction by difference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "benchloop.h"
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {

unsigned long allocationCount = 0;

} // namespace

// The malloc family is interposed here, in the executable, so the library's
// own calls are counted whatever language they come from.
extern "C" void* malloc(size_t size)
{
    ++allocationCount;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    ++allocationCount;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    ++allocationCount;
    return __libc_realloc(p, size);
}

extern "C" void free(void* p)
{
    __libc_free(p);
}

// operator new reaches malloc() above, so it is counted once there.

namespace {

struct Client {
    MbusTcpMasterProtocol* master;
    int16_t values[10];
};

int transaction(void* arg)
{
    Client* c = static_cast<Client*>(arg);
    return c->master->readHoldingRegisters(1, 1, c->values, 10) == Success ? 0 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    bench_opts o;
    if (argc < 3 || bench_parse(argc, argv, 3, &o) != 0) {
        std::fprintf(stderr, "usage: kvclient tcp|rtu PORT [-n COUNT | -d SECONDS] [-w WARMUP]\n");
        return 2;
    }
    MbusTcpMasterProtocol* master;
    if (std::strcmp(argv[1], "tcp") == 0) {
        master = new MbusTcpMasterProtocol();
    } else if (std::strcmp(argv[1], "rtu") == 0) {
        master = new MbusRtuOverTcpMasterProtocol();
    } else {
        std::fprintf(stderr, "kvclient: unknown mode %s\n", argv[1]);
        return 2;
    }
    master->setIpPort(static_cast<uint16_t>(std::atoi(argv[2])));
    const MbusResult opened = master->openHost("127.0.0.1");
    if (opened != Success) {
        std::fprintf(stderr, "kvclient: open failed (%d)\n", static_cast<int>(opened));
        delete master;
        return 1;
    }
    Client c{master, {}};
    const int rc = bench_run(transaction, &c, &o);
    std::printf("allocs %lu\n", allocationCount);
    delete master;
    return rc;
}
