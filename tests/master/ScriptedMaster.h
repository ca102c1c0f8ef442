// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "support/HexBytes.h"
#include <kelvane/master/MbusMasterFunctions.h>

// A master whose transport is a script: every exchange is recorded
// (slave, function code, request bytes, expected reply length) and answered
// with the scripted result and reply data, honouring the transact contract
// (IllegalState while closed, counters, actualLen, at most replyLen bytes).
class ScriptedMaster : public MbusMasterFunctions {
public:
    struct Call {
        int slave;
        int functionCode;
        std::string request; // hex
        int replyLen;
    };

    std::vector<Call> calls;
    MbusResult result = Success;
    std::vector<uint8_t> reply;
    // Replies for the next calls, one each, in order; once used up, `reply` answers again.
    std::deque<std::vector<uint8_t>> queued;
    // false: a successful exchange that delivers nothing, like an unanswered serial broadcast.
    bool answers = true;
    bool open = true;
    int maxSlave = 255;

    void script(const std::string& replyHex, MbusResult scriptedResult = Success)
    {
        reply = hexBytes(replyHex);
        result = scriptedResult;
    }

    // One reply per call from now on, for operations that send more than one request.
    void scriptSequence(const std::vector<std::string>& repliesHex)
    {
        for (const std::string& replyHex : repliesHex)
            queued.push_back(hexBytes(replyHex));
        result = Success;
    }

    const Call& lastCall() const { return calls.back(); }
    // The raw option byte, also beyond maxSlaveAddress().
    uint8_t rawOption(int slave) const { return slaveOptionTable[slave]; }
    void useOptionTable(uint8_t* table) { slaveOptionTable = table; }

    int maxSlaveAddress() const override { return maxSlave; }
    bool isOpen() const override { return open; }
    void closeLink() override { open = false; }

    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override
    {
        ++requestCount;
        if (actualLen != nullptr)
            *actualLen = 0;
        calls.push_back({slave, functionCode, toHex(requestData, static_cast<size_t>(requestLen)), replyLen});
        if (result != Success)
            return result;
        if (!queued.empty()) {
            reply = queued.front();
            queued.pop_front();
        }
        if (answers) {
            const size_t delivered = std::min(reply.size(), static_cast<size_t>(replyLen));
            if (delivered > 0)
                std::memcpy(replyData, reply.data(), delivered);
            if (actualLen != nullptr)
                *actualLen = static_cast<int>(delivered);
        }
        ++successCount;
        return Success;
    }
};

// Hex of n repetitions of one byte, for long requests and replies.
inline std::string repeatedHex(const std::string& byteHex, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i > 0 ? " " : "") + byteHex;
    return out;
}
