// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/FuzzInput.h"
#include "harness/ReplyMending.h"

// The far end of a real link (a loopback TCP listener, a UDP socket, or the
// master side of a pseudo-terminal) played by a thread. Armed with the chunks
// of one fuzz input, it answers the n-th request it sees with chunk n, after
// the master has sent it: the masters throw away anything that is waiting
// before they send, so a reply written in advance would never be read.
class ScriptedPeer {
public:
    enum class Link { Tcp, Udp, Pty };
    // How the peer mends the chunks (mendReply).
    using Framing = ReplyFraming;

    ScriptedPeer(Link link, Framing framing);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return port_; }
    const std::string& ptyPath() const { return ptyPath_; }

    // Starts serving one input.
    void begin(std::vector<ReplyChunk> chunks);
    // Stops serving, closes the connection and empties the link's input.
    void end();

    // What the peer sent for the requests of the last input, after mending.
    using Sent = Exchange;
    const std::vector<Sent>& sent() const { return sent_; }

private:
    void run();
    void serve();
    void idle();
    void onRequestBytes(const uint8_t* bytes, size_t count, const void* from, unsigned fromLen);
    bool requestComplete() const;
    void sendReply(const std::vector<uint8_t>& reply, uint8_t flags, const void* to, unsigned toLen);
    void writeAllTo(int fd, const uint8_t* bytes, size_t count);
    void closeConnection();

    Link link_;
    Framing framing_;
    int listenFd_ = -1;   // TCP listener, UDP socket or pseudo-terminal master
    int connFd_ = -1;     // accepted TCP connection
    int strangerFd_ = -1; // UDP: a second socket that is not the slave
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    uint16_t port_ = 0;
    std::string ptyPath_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool serving_ = false;
    bool quit_ = false;
    std::vector<ReplyChunk> chunks_;
    size_t nextChunk_ = 0;
    std::vector<uint8_t> pending_; // request bytes not yet answered
    std::vector<Sent> sent_;
    std::thread thread_;
};
