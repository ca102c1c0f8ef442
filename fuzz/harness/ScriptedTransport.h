// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness/FuzzInput.h"
#include "harness/ReplyMending.h"
#include "support/MemoryLink.h"
#include <kelvane/ip/MbusTcpMasterProtocol.h>

// The peer behind an in-memory link: it answers the n-th request sent with
// chunk n of one fuzz input, mended as the socket targets' peer mends it
// (mendReply), in two pieces for SplitSend, with the end of the stream after
// it for CloseAfter. A script that has run out answers nothing: a time-out.
class MemoryPeer {
public:
    explicit MemoryPeer(ReplyFraming framing)
        : framing_(framing)
    {
    }

    // Serves one input's chunks over link.
    void begin(MemoryLink& link, std::vector<ReplyChunk> chunks);
    // Every request of the last input and the reply it got.
    const std::vector<Exchange>& sent() const { return sent_; }

private:
    MemoryLink::Answer answer(const std::vector<uint8_t>& request);

    ReplyFraming framing_;
    std::vector<ReplyChunk> chunks_;
    size_t nextChunk_ = 0;
    std::vector<Exchange> sent_;
};

// The MODBUS/TCP master over an in-memory link whose peer wraps every chunk as
// the PDU of a correct MBAP reply (transaction and unit copied from the
// request; the Exception and OwnFunction flags applied), exactly as the socket
// engine target's peer wraps it: the real exchange, its checks, retries and
// recovery, with no sockets and no threads, so one input always takes the same path.
class ScriptedTransport : public MbusTcpMasterProtocol {
public:
    ScriptedTransport();

    // Opens the link and serves one input's chunks, one per attempt.
    void begin(std::vector<ReplyChunk> chunks);
    // Every attempt of the last input: the request frame and the reply frame.
    const std::vector<Exchange>& sent() const { return peer_.sent(); }

private:
    MemoryPeer peer_{ReplyFraming::MbapWrap};
};
