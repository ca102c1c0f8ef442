// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <sys/socket.h>

/// The addresses a host text stands for, with the port filled in, in the order
/// in which to try them. Fixed room: a resolver's longer answer is cut.
class IpAddressList {
public:
    /// Most addresses kept.
    static constexpr int MaxAddresses = 8;

    /// Dotted IPv4 text (also the short forms like "10.1") is taken as it is,
    /// without a lookup. Anything else, IPv6 literals with a scope ("fe80::1%eth0")
    /// included, goes through one resolver call for IPv4 and IPv6 addresses of
    /// socketType, kept in the resolver's order. An address in brackets
    /// ("[::1]", as in a URL) stands for what is inside them. False, and the
    /// list empty, when nothing was found. Can block for as long as the resolver takes.
    bool resolve(const char* host, uint16_t port, int socketType);
    /// Empties the list.
    void clear() { count_ = 0; }
    /// Appends an address as it is (port included); false when the list is full
    /// or the address too large.
    bool add(const sockaddr* address, socklen_t size);

    /// Addresses found by the last resolve.
    int size() const { return count_; }
    /// Address index (0 <= index < size()), port included.
    const sockaddr* address(int index) const { return reinterpret_cast<const sockaddr*>(&entries_[index].address); }
    /// Size of address(index) in bytes.
    socklen_t addressSize(int index) const { return entries_[index].size; }
    /// AF_INET or AF_INET6.
    int family(int index) const { return entries_[index].address.ss_family; }

private:
    struct Entry {
        sockaddr_storage address;
        socklen_t size;
    };

    static void setPort(sockaddr_storage* address, uint16_t port);
    bool lookUp(const char* host, uint16_t port, int socketType);

    Entry entries_[MaxAddresses] = {};
    int count_ = 0;
};
