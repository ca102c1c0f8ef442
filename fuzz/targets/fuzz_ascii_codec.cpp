// SPDX-License-Identifier: MIT
// AsciiFrameCodec called directly, in process. Input: slave, function code,
// expected reply length, then the received characters. They are decoded as
// they came and held against a decoding of our own; the rest of the input is
// also built into a request and must decode to the same bytes.
#include <algorithm>

#include "harness/CodecChecks.h"
#include "harness/FuzzInput.h"
#include <kelvane/codec/AsciiFrameCodec.h>
#include <kelvane/util/HexCoding.h>

namespace {

constexpr size_t PrefixSize = 3;

void checkReceived(const uint8_t* data, size_t size, int slave, int function, int replyLen)
{
    std::vector<uint8_t> frame = exactCopy(data, size);
    const int chars = static_cast<int>(size);
    if (chars >= AsciiFrameCodec::MinReplyChars)
        require(AsciiFrameCodec::replyChars(frame.data(), replyLen) >= AsciiFrameCodec::MinReplyChars,
            "reply length below the shortest reply");
    const MbusResult r = AsciiFrameCodec::decodeReply(frame.data(), chars, slave, function);
    requireReplyResult(r, true);
    if (r == InvalidFrame || r == ChecksumError)
        return;
    require(chars >= AsciiFrameCodec::MinReplyChars && data[0] == ':', "short or unmarked frame accepted", chars);
    // Every pair up to the LRC decodes to what the codec left in the frame, and all sum to 0.
    const int byteCount = (chars - 3) / 2 - 1;
    uint8_t sum = 0;
    for (int i = 0; i <= byteCount; ++i) {
        const size_t at = 1 + 2 * static_cast<size_t>(i);
        const int value = hexPairValue(static_cast<char>(data[at]), static_cast<char>(data[at + 1]));
        require(value >= 0, "frame with a bad digit accepted", i);
        if (i < byteCount)
            require(frame[static_cast<size_t>(i)] == value, "decoded byte differs from its digits", i);
        sum = static_cast<uint8_t>(sum + value);
    }
    require(sum == 0, "bad LRC accepted", sum);
    require(frame[0] == static_cast<uint8_t>(slave), "other address accepted", frame[0]);
    require((frame[1] & 0x7F) == (function & 0xFF), "other function accepted", frame[1]);
    if (r == Success)
        require(frame[1] < 0x80, "exception reported as Success");
    else
        require(frame[1] >= 0x80 && r == ExceptionResponse + frame[2], "exception code differs from the frame", r);
}

void checkRoundTrip(const uint8_t* data, size_t size, int slave, int function)
{
    const int dataLen = static_cast<int>(size < 300 ? size : 300);
    std::vector<uint8_t> frame(2 * static_cast<size_t>(dataLen) + 9);
    const int chars = AsciiFrameCodec::encode(frame.data(), slave, function & 0x7F, data, dataLen);
    require(chars == static_cast<int>(frame.size()), "request length", chars);
    require(frame[0] == ':' && frame[frame.size() - 2] == '\r' && frame.back() == '\n', "request framing");
    const MbusResult r = AsciiFrameCodec::decodeReply(frame.data(), chars, slave, function & 0x7F);
    if (dataLen == 0) {
        require(r == InvalidFrame, "frame without data accepted", r);
        return;
    }
    require(r == Success, "own frame does not decode", r);
    require(
        std::equal(data, data + dataLen, frame.data() + AsciiFrameCodec::DataOffset), "own frame carries other data");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int slave = input.byte();
    const int function = input.byte();
    const int replyLen = input.byte();
    const size_t rest = size > PrefixSize ? size - PrefixSize : 0;
    checkReceived(data + size - rest, rest, slave, function, replyLen);
    checkRoundTrip(data + size - rest, rest, slave, function);
    return 0;
}
