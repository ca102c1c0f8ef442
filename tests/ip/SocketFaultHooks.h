// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// Test-only stand-ins for two C library calls, linked into the IP test binary
// ahead of the C library. Unarmed they pass every call straight on.

// The next recvfrom() on fd fails with the given errno, once; the datagram
// that made the socket readable stays queued.
void failNextRecvfrom(int fd, int error);
// getaddrinfo() calls made by this process so far.
int resolverCalls();
// Until the next call, name resolves to the addresses of the literals, in that
// order, as one resolver answer (a name with several addresses); "" disarms.
void resolveNameAs(const std::string& name, const std::vector<std::string>& literals);
