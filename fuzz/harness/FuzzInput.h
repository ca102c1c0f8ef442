// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One fuzz input, read front to back. Every target starts with the same
// header (which operation to run and with what), then a list of reply chunks
// that the scripted peer sends, one chunk per request it sees:
//
//   header  op, slave low, slave high nibble | option bits, flags,
//           start reference (2), count (2), function code, value (2)
//   chunk   flags, length (2, big-endian), bytes
//
// Reads past the end give zeros, so any byte string is a valid input.
// fuzz/make_corpus.py writes seeds in this layout.
struct ReplyChunk {
    enum Flag : uint8_t {
        CloseAfter = 0x01, // TCP: close the connection after sending; UDP: send from a stranger
        SplitSend = 0x02,  // send in two writes
        FixUp = 0x04,      // mend the transaction id / checksum so the frame gets past it
        FixLength = 0x08,  // MBAP: set the length field to what follows it
        Exception = 0x10,  // engine target: set bit 7 of the function code
        OwnFunction = 0x20 // engine target: answer with the request's function code
    };
    uint8_t flags = 0;
    std::vector<uint8_t> bytes;
};

// One request as the master sent it and the reply the script gave it (empty
// when the script had run out), both as MBAP frames for the engine targets.
struct Exchange {
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;
    uint8_t flags = 0;
};

struct OperationHeader {
    static constexpr size_t Size = 11;

    uint8_t op = 0;
    int slave = 0;
    uint8_t slaveOptions = 0; // SlaveOpt* bits
    uint8_t flags = 0;        // bits 0-1 retry count, bit 2 raw count, bit 3 no actualLen canary
    int startRef = 0;
    int count = 0;
    int functionCode = 0;
    int value = 0;

    int retries() const { return flags & 0x03; }
    bool rawCount() const { return (flags & 0x04) != 0; }
};

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    {
    }

    bool atEnd() const { return pos_ >= size_; }
    uint8_t byte();
    uint16_t word();
    OperationHeader header();
    // The remaining input as chunks; a length past the end takes what is left.
    std::vector<ReplyChunk> chunks();

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
