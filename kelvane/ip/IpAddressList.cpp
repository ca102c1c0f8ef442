// SPDX-License-Identifier: MIT
#include <kelvane/ip/IpAddressList.h>

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace {

// The longest host text taken out of brackets; a name cannot be longer.
constexpr size_t MaxHostText = 256;

} // namespace

// Turns host text into a fixed-size list of socket addresses. resolve empties the list and strips
// surrounding brackets, then lookUp either parses IPv4 text directly or asks the resolver, storing
// results through add. Since the count is reset first, a failed lookup leaves the list empty.
bool IpAddressList::resolve(const char* host, uint16_t port, int socketType)
{
    count_ = 0;
    const size_t length = strnlen(host, MaxHostText);
    // For "[::1]" the length is 5, so 3 characters are copied and the terminator lands at index 3.
    // Text with no terminator within MaxHostText characters goes on unstripped, because its last
    // character is unknown.
    if (length >= 2 && length < MaxHostText && host[0] == '[' && host[length - 1] == ']') {
        char inner[MaxHostText];
        std::memcpy(inner, host + 1, length - 2);
        inner[length - 2] = '\0';
        return lookUp(inner, port, socketType);
    }
    return lookUp(host, port, socketType);
}

bool IpAddressList::lookUp(const char* host, uint16_t port, int socketType)
{
    sockaddr_in v4{};
    // inet_aton, unlike inet_addr, also takes 255.255.255.255 without a lookup.
    if (inet_aton(host, &v4.sin_addr) != 0) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        add(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    for (const addrinfo* entry = found; entry != nullptr && count_ < MaxAddresses; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
            add(entry->ai_addr, entry->ai_addrlen);
    }
    freeaddrinfo(found);
    // getaddrinfo was given no service, so the ports it returned are still unset and are filled in
    // here, on the copies.
    for (int i = 0; i < count_; ++i)
        setPort(&entries_[i].address, port);
    return count_ > 0;
}

void IpAddressList::setPort(sockaddr_storage* address, uint16_t port)
{
    if (address->ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(port);
}

bool IpAddressList::add(const sockaddr* address, socklen_t size)
{
    // The size check keeps the memcpy inside the entry's storage.
    if (count_ >= MaxAddresses || size > sizeof(sockaddr_storage))
        return false;
    std::memcpy(&entries_[count_].address, address, size);
    entries_[count_].size = size;
    ++count_;
    return true;
}
