// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// A loopback port that never completes a TCP handshake: it listens with a
// backlog of 0 and fills its accept queue with a connection of its own, so the
// kernel drops every further SYN and a connect there hangs until the client's
// time-out. The stand-in for a host behind a firewall that drops packets.
class FakeSynDropListener {
public:
    FakeSynDropListener();
    ~FakeSynDropListener();
    FakeSynDropListener(const FakeSynDropListener&) = delete;
    FakeSynDropListener& operator=(const FakeSynDropListener&) = delete;

    uint16_t port() const { return listenPort; }
    // The accept queue was filled as planned.
    bool ok() const { return filled; }

private:
    int listenFd = -1;
    int fillerFds[2] = {-1, -1};
    uint16_t listenPort = 0;
    bool filled = false;
};
