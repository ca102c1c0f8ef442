// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/util/MbusResult.h>

class IpAddressList;

/// The byte link under an IP master, the mirror of SerialLine: connect, close,
/// send, and receive within a time-out. MbusIpClientBase owns one and drives
/// its framing and this link downward; a TCP, a UDP and a TLS link implement
/// it, and tests put an in-memory link in its place. Every call reports in the
/// engine's result codes, so the exchange never looks at errno. Nothing on the
/// send and receive path allocates.
class IpLink {
public:
    /// Where a link reports bytes it read and threw away on its own (a datagram
    /// from another sender): the owner's frame trace.
    using DiscardSink = void (*)(void* context, const uint8_t* bytes, int count);

    /// Closes nothing itself: the owner closes the link first.
    virtual ~IpLink() = default;

    /// Opens the link to one of addresses (the link decides the order and
    /// staggering of attempts), all within timeoutMs, a handshake included.
    /// Success; OpenError when no socket could be made; ConnectError when
    /// nobody accepted in time, or addresses is empty; a link may add codes of
    /// its own. On any failure the link is left closed.
    virtual MbusResult connect(const IpAddressList& addresses, int timeoutMs) = 0;
    /// The index in the address list of the peer connect reached.
    virtual int peerIndex() const = 0;
    /// With lingerMs > 0, first ends the sending side and waits up to lingerMs
    /// for the peer to close; harmless when closed.
    virtual void close(int lingerMs) = 0;
    /// A connection (or a datagram socket) is open.
    virtual bool isOpen() const = 0;

    /// The time-out of each later send and receive, in milliseconds. Called
    /// after each connect and when it changes, not per exchange, so a link can
    /// hand it to the kernel once.
    virtual void setTimeout(int timeoutMs) = 0;
    /// Sends count bytes, one frame or one datagram, within the time-out.
    /// Success; SendTimeout; ConnectionClosed when the peer is gone; IoError.
    virtual MbusResult send(const uint8_t* bytes, int count) = 0;
    /// Starts a reply: receives at least minCount and at most maxCount bytes (a
    /// datagram link: one datagram of the peer, at most maxCount bytes of it)
    /// within the time-out counted from the call, however the bytes trickle in
    /// and whatever signals arrive. Success; ReplyTimeout; ConnectionClosed at
    /// the end of the stream; IoError or ConnectError. *received is the count
    /// taken, also on failure (bytes that came before a time-out).
    virtual MbusResult receive(uint8_t* buffer, int minCount, int maxCount, int* received) = 0;
    /// Goes on with the reply the last receive started, as receive does but
    /// within what is left of that receive's time-out.
    virtual MbusResult receiveMore(uint8_t* buffer, int minCount, int maxCount, int* received) = 0;
    /// Takes up to maxCount bytes already waiting, without waiting: Success
    /// with *received, 0 when nothing waits; ConnectionClosed; IoError.
    virtual MbusResult receiveNow(uint8_t* buffer, int maxCount, int* received) = 0;
    /// Waits up to waitMs for bytes (or the end of the stream) that receiveNow
    /// can take: Success, ReplyTimeout, or IoError.
    virtual MbusResult waitReadable(int waitMs) = 0;

    /// Sets where discarded bytes are reported; none by default.
    void setDiscardSink(DiscardSink sink, void* context)
    {
        discardSink_ = sink;
        discardContext_ = context;
    }

protected:
    /// Reports bytes the link threw away to the sink, if there is one.
    void reportDiscarded(const uint8_t* bytes, int count) const
    {
        if (discardSink_ != nullptr)
            discardSink_(discardContext_, bytes, count);
    }

private:
    DiscardSink discardSink_ = nullptr;
    void* discardContext_ = nullptr;
};
