// SPDX-License-Identifier: MIT
#include "FakeSynDropListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

FakeSynDropListener::FakeSynDropListener()
{
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listenFd, 0);
    socklen_t size = sizeof address;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size);
    listenPort = ntohs(address.sin_port);

    // A backlog of 0 still queues one connection; the first filler takes that
    // place, the second one's SYN is already dropped, which proves the queue full.
    for (int& fd : fillerFds) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    pollfd first{fillerFds[0], POLLOUT, 0};
    pollfd second{fillerFds[1], POLLOUT, 0};
    filled = poll(&first, 1, 2000) == 1 && poll(&second, 1, 100) == 0;
}

FakeSynDropListener::~FakeSynDropListener()
{
    for (int fd : fillerFds)
        close(fd);
    close(listenFd);
}
