// SPDX-License-Identifier: MIT
// MbapCodec called directly, in process. Input: slave, function code, then
// the received frame. The frame is checked as it came (with its length and,
// when long enough, without); the rest of the input is also built into a
// request, once from another buffer and once in place, and read back.
#include <algorithm>

#include "harness/CodecChecks.h"
#include "harness/FuzzInput.h"
#include <kelvane/codec/MbapCodec.h>

namespace {

// Bytes read ahead of the frame: slave and function code, one each. It must match the reads at the
// start of the entry point, which finds the frame by counting back from the end of the input.
constexpr size_t PrefixSize = 2;

// Holds both overloads of checkReply against one frame, then re-derives from the raw bytes
// whatever an accepted frame must satisfy. function may be 0x80 or above; the codec masks only the
// frame's side of the comparison to 7 bits, so such a value matches no frame and ends as
// InvalidFrame.
void checkReceived(const uint8_t* data, size_t size, int slave, int function)
{
    const std::vector<uint8_t> frame = exactCopy(data, size);
    const int frameLen = static_cast<int>(size);
    const MbusResult r = MbapCodec::checkReply(frame.data(), frameLen, slave, function);
    requireReplyResult(r, false);
    // The overload without a length reads up to the ninth byte, so it may only be called once the
    // frame is known to be that long.
    if (frameLen >= MbapCodec::MinReplySize)
        require(r == MbapCodec::checkReply(frame.data(), slave, function), "the two checks differ", r);
    if (r == InvalidFrame)
        return;
    require(frameLen >= MbapCodec::MinReplySize, "short frame accepted", frameLen);
    const uint8_t unit = MbapCodec::unitId(frame.data());
    // Unit 0 passes whatever slave was asked for; any other unit has to be the slave's low byte.
    require(unit == 0 || unit == static_cast<uint8_t>(slave), "other unit accepted", unit);
    const uint8_t replyFunction = MbapCodec::functionCode(frame.data());
    require((replyFunction & 0x7F) == (function & 0xFF), "other function accepted", replyFunction);
    if (r == Success)
        require(!MbapCodec::isException(frame.data()), "exception reported as Success");
    else
        require(MbapCodec::isException(frame.data()) && r == ExceptionResponse + frame[MbapCodec::DataOffset],
            "exception code differs from the frame", r);
}

void checkRoundTrip(const uint8_t* data, size_t size, int slave, int function)
{
    const int dataLen = static_cast<int>(size < 300 ? size : 300);
    // Below 256 bytes the product puts the size in both bytes, e.g. 3 gives 0x0303; larger sizes
    // wrap to 16 bits.
    const uint16_t transactionId = static_cast<uint16_t>(size * 257);
    std::vector<uint8_t> frame(static_cast<size_t>(dataLen) + MbapCodec::DataOffset);
    std::vector<uint8_t> inPlace(frame.size());
    // The second buffer already holds the data where encode() wants it, so that call copies the
    // data onto itself and only the eight bytes before it are new.
    std::copy(data, data + dataLen, inPlace.begin() + MbapCodec::DataOffset);
    // Bit 7 is cleared because checkReply() would read it as the exception mark when the request
    // is checked as a reply below.
    const int frameLen = MbapCodec::encode(frame.data(), transactionId, slave, function & 0x7F, data, dataLen);
    const int inPlaceLen = MbapCodec::encode(
        inPlace.data(), transactionId, slave, function & 0x7F, inPlace.data() + MbapCodec::DataOffset, dataLen);
    if (dataLen > MbapCodec::MaxDataSize) {
        require(frameLen == 0 && inPlaceLen == 0, "bad request arguments not refused", frameLen);
        return;
    }
    require(frameLen == inPlaceLen && frame == inPlace, "request built in place differs");
    require(frameLen == static_cast<int>(frame.size()), "request length", frameLen);
    // The length field counts unit and function besides the data: 3 data bytes give 5 in the field
    // and a frame of 11 bytes.
    require(MbapCodec::transactionId(frame.data()) == transactionId && MbapCodec::protocolId(frame.data()) == 0 &&
            MbapCodec::lengthField(frame.data()) == dataLen + 2 &&
            MbapCodec::unitId(frame.data()) == static_cast<uint8_t>(slave) &&
            MbapCodec::functionCode(frame.data()) == (function & 0x7F),
        "request header");
    require(std::equal(data, data + dataLen, frame.data() + MbapCodec::DataOffset), "request carries other data");
    const MbusResult r = MbapCodec::checkReply(frame.data(), frameLen, slave, function & 0x7F);
    // A request without data is 8 bytes, one short of MinReplySize, so it must be refused; one
    // data byte is enough to pass.
    require(r == (dataLen == 0 ? InvalidFrame : Success), "own frame does not check out", r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int slave = input.byte();
    const int function = input.byte();
    const size_t rest = size > PrefixSize ? size - PrefixSize : 0;
    // Both checks get the same tail of the input. With no more than PrefixSize bytes, rest is 0
    // and the pointer is the end of the input, which is then not read.
    checkReceived(data + size - rest, rest, slave, function);
    checkRoundTrip(data + size - rest, rest, slave, function);
    return 0;
}
