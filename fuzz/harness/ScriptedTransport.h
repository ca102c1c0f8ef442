// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness/FuzzInput.h"
#include <kelvane/codec/MbapCodec.h>
#include <kelvane/master/MbusMasterFunctions.h>

// A master whose transport is the fuzz input itself: no sockets, no threads,
// no clock, so one input always takes the same path. Every attempt of
// transact() frames the request as MODBUS/TCP does and answers it with the
// next chunk, wrapped as the PDU of a correct MBAP reply (transaction and
// unit copied from the request; the Exception and OwnFunction flags applied),
// exactly as the socket engine target's peer wraps it. The reply then meets
// the checks of the MODBUS/TCP master: the shortest reply, the frame size, the
// codec's function, unit and exception checks, and a retry on InvalidFrame,
// InvalidReply and ReplyTimeout. A script that has run out is a time-out.
class ScriptedTransport : public MbusMasterFunctions {
public:
    // Opens the link and serves one input's chunks, one per attempt.
    void begin(std::vector<ReplyChunk> chunks);
    // Every attempt of the last input: the request frame and the reply frame.
    const std::vector<Exchange>& sent() const { return sent_; }

    bool isOpen() const override { return open_; }
    void closeLink() override { open_ = false; }
    MbusResult transact(int slave, int functionCode, const uint8_t* requestData, int requestLen, uint8_t* replyData,
        int replyLen, int* actualLen) override;

private:
    // The MODBUS/TCP master's frame buffer: a reply longer than this is refused.
    static constexpr int FrameSize = 260;

    MbusResult exchange(int slave, int functionCode, const uint8_t* requestData, int requestLen, uint8_t* replyData,
        int replyLen, int* actualLen);
    std::vector<uint8_t> wrap(const ReplyChunk& chunk, const std::vector<uint8_t>& request) const;

    bool open_ = false;
    uint16_t transactionId_ = 0;
    std::vector<ReplyChunk> chunks_;
    size_t nextChunk_ = 0;
    std::vector<Exchange> sent_;
    uint8_t frame_[FrameSize];
};
