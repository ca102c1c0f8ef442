// SPDX-License-Identifier: MIT
#include "ip/SocketFaultHooks.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// The value -1 means nothing is armed. The hook checks fd >= 0 first, so a call on an invalid
// descriptor cannot match it.
std::atomic<int> armedFd{-1};
std::atomic<int> armedError{0};
std::atomic<int> lookups{0};
// Guards fakeName and fakeLiterals together, so that a lookup on another thread cannot pair one
// call's name with another call's literals.
std::mutex nameLock;
std::string fakeName;
std::vector<std::string> fakeLiterals;

template <typename Function> Function nextDefinition(const char* name)
{
    // RTLD_NEXT looks past this binary's own definition; calling the function by name would lead
    // back into the hook.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

void failNextRecvfrom(int fd, int error)
{
    // The error goes in before the descriptor, because the hook reads it as soon as the descriptor
    // matches.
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
    // Matching and disarming are one atomic step, so only one of several concurrent calls fails.
    if (fd >= 0 && armedFd.compare_exchange_strong(expected, -1)) {
        errno = armedError.load();
        return -1;
    }
    return real(fd, buffer, length, flags, from, fromLength);
}

void resolveNameAs(const std::string& name, const std::vector<std::string>& literals)
{
    std::lock_guard<std::mutex> guard(nameLock);
    fakeName = name;
    fakeLiterals = literals;
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Getaddrinfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Getaddrinfo real = nextDefinition<Getaddrinfo>("getaddrinfo");
    ++lookups;
    std::vector<std::string> literals;
    {
        // The literals are copied so that the lock is released before the real resolver runs.
        std::lock_guard<std::mutex> guard(nameLock);
        if (node != nullptr && !fakeName.empty() && fakeName == node)
            literals = fakeLiterals;
    }
    if (literals.empty())
        return real(node, service, hints, result);
    // One list of the literals' answers, chained; freeaddrinfo frees entry by entry.
    addrinfo* first = nullptr;
    addrinfo** tail = &first;
    for (const std::string& literal : literals) {
        addrinfo* part = nullptr;
        // A literal that the hints rule out is skipped, such as an IPv6 one under AF_INET.
        if (real(literal.c_str(), service, hints, &part) != 0)
            continue;
        *tail = part;
        while (*tail != nullptr)
            tail = &(*tail)->ai_next;
    }
    *result = first;
    return first != nullptr ? 0 : EAI_NONAME;
}
