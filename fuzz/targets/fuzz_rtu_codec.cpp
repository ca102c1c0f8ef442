// SPDX-License-Identifier: MIT
// RtuFrameCodec called directly, in process. Input: address size (low two
// bits: 0 and 3 are refused), address field (2), function code, expected
// reply length, then the received frame. The frame is checked as it came;
// the rest of the input is also built into a request and must check out.
#include <algorithm>

#include "harness/CodecChecks.h"
#include "harness/FuzzInput.h"
#include <kelvane/codec/RtuFrameCodec.h>
#include <kelvane/util/Checksum.h>

namespace {

// Bytes ahead of the frame: address size 1, address field 2, function code 1, reply length 1.
// Changing the reads in the entry point means changing this too, or frame and prefix would overlap
// or leave a gap.
constexpr size_t PrefixSize = 5;

// Byte i of the address as it goes on the wire, high byte first, worked out apart from the codec.
// Field 0x1234 with size 2 gives 0x12 for i = 0 and 0x34 for i = 1; with size 1 only 0x34 is left.
// size must be at least 1 and i below it, or the shift count is wrong.
uint8_t addressByte(uint32_t field, int size, int i)
{
    return static_cast<uint8_t>(field >> (8 * (size - 1 - i)));
}

// Checks the codec's verdict, then confirms CRC, address and function code from the raw bytes if
// the frame was accepted. Refusals end early, since they promise nothing about the contents.
void checkReceived(const uint8_t* data, size_t size, uint32_t field, int addressSize, int function, int replyLen)
{
    std::vector<uint8_t> frame = exactCopy(data, size);
    const int frameLen = static_cast<int>(size);
    const MbusResult r = RtuFrameCodec::checkReply(frame.data(), frameLen, field, addressSize, function);
    // The codec looks at the address size before the length, so IllegalArgument is due even for an
    // empty frame.
    if (addressSize < 1 || addressSize > RtuFrameCodec::MaxAddressSize) {
        require(r == IllegalArgument, "bad address size not refused", addressSize);
        return;
    }
    requireReplyResult(r, true);
    // replySize() reads the function code behind the address, so the frame must be long enough
    // first. replyLen comes straight from the input, and 0 or 1 must still give the shortest
    // reply.
    if (frameLen >= RtuFrameCodec::minReplySize(addressSize))
        require(
            RtuFrameCodec::replySize(frame.data(), addressSize, replyLen) >= RtuFrameCodec::minReplySize(addressSize),
            "reply size below the shortest reply");
    if (r == InvalidFrame || r == ChecksumError)
        return;
    require(frameLen >= RtuFrameCodec::minReplySize(addressSize), "short frame accepted", frameLen);
    const size_t body = size - RtuFrameCodec::CrcSize;
    // The CRC covers everything before its own two bytes and arrives low byte first.
    require(computeCrc16(frame.data(), body) == (frame[body] | (frame[body + 1] << 8)), "bad CRC accepted");
    for (int i = 0; i < addressSize; ++i)
        require(frame[static_cast<size_t>(i)] == addressByte(field, addressSize, i), "other address accepted");
    const uint8_t replyFunction = frame[static_cast<size_t>(addressSize)];
    require((replyFunction & 0x7F) == (function & 0xFF), "other function accepted", replyFunction);
    if (r == Success)
        require(replyFunction < 0x80, "exception reported as Success");
    else
        require(replyFunction >= 0x80 && r == ExceptionResponse + frame[static_cast<size_t>(addressSize) + 1],
            "exception code differs from the frame", r);
}

void checkRoundTrip(const uint8_t* data, size_t size, uint32_t field, int addressSize, int function)
{
    const int dataLen = static_cast<int>(size < 300 ? size : 300);
    // Address, function code, data and two CRC bytes: address size 1 with 4 data bytes makes 8.
    // The size is worked out here independently, so that the length encode() returns can be held
    // against it.
    std::vector<uint8_t> frame(static_cast<size_t>(addressSize + 3 + dataLen));
    // As a request is checked as if it were a reply, bit 7 has to be clear or it would pass for an
    // exception.
    const int frameLen = RtuFrameCodec::encode(frame.data(), field, addressSize, function & 0x7F, data, dataLen);
    if (addressSize < 1 || addressSize > RtuFrameCodec::MaxAddressSize) {
        require(frameLen == 0, "bad request arguments not refused", frameLen);
        return;
    }
    require(frameLen == static_cast<int>(frame.size()), "request length", frameLen);
    frame.resize(static_cast<size_t>(frameLen));
    const MbusResult r = RtuFrameCodec::checkReply(frame.data(), frameLen, field, addressSize, function & 0x7F);
    // Address, function code and CRC alone are shorter than any reply, so the codec must refuse
    // its own frame here.
    if (dataLen == 0) {
        require(r == InvalidFrame, "frame without data accepted", r);
        return;
    }
    require(r == Success, "own frame does not check out", r);
    const uint8_t* decoded = frame.data() + RtuFrameCodec::dataOffset(addressSize);
    require(std::equal(data, data + dataLen, decoded), "own frame carries other data");
    // For a length of 1 or less replySize() gives the shortest reply instead of computing one, so
    // only longer data is compared.
    if (dataLen > 1)
        require(RtuFrameCodec::replySize(frame.data(), addressSize, dataLen) == frameLen, "reply size of own frame");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    // Two bits give 0 to 3, so the refused sizes turn up as often as the valid ones.
    const int addressSize = input.byte() & 0x03;
    const uint32_t field = input.word();
    const int function = input.byte();
    const int replyLen = input.byte();
    const size_t rest = size > PrefixSize ? size - PrefixSize : 0;
    checkReceived(data + size - rest, rest, field, addressSize, function, replyLen);
    checkRoundTrip(data + size - rest, rest, field, addressSize, function);
    return 0;
}
