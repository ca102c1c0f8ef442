// SPDX-License-Identifier: MIT
#include "ip/SocketFaultHooks.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

std::atomic<int> armedFd{-1};
std::atomic<int> armedError{0};
std::atomic<int> lookups{0};

template <typename Function> Function nextDefinition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

void failNextRecvfrom(int fd, int error)
{
    armedError = error;
    armedFd = fd;
}

int resolverCalls()
{
    return lookups.load();
}

extern "C" ssize_t recvfrom(int fd, void* buffer, size_t length, int flags, sockaddr* from, socklen_t* fromLength)
{
    using Recvfrom = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);
    static const Recvfrom real = nextDefinition<Recvfrom>("recvfrom");
    int expected = fd;
    if (fd >= 0 && armedFd.compare_exchange_strong(expected, -1)) {
        errno = armedError.load();
        return -1;
    }
    return real(fd, buffer, length, flags, from, fromLength);
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Getaddrinfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Getaddrinfo real = nextDefinition<Getaddrinfo>("getaddrinfo");
    ++lookups;
    return real(node, service, hints, result);
}
