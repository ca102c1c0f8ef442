// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness/OperationDriver.h"
#include <kelvane/util/MbusResult.h>

// Shared pieces of the codec targets, which call a codec directly with the
// input as the received frame.

// The input bytes in a buffer of exactly their size, so that AddressSanitizer
// reports a read one byte before or after them.
inline std::vector<uint8_t> exactCopy(const uint8_t* data, size_t size)
{
    return std::vector<uint8_t>(data, data + size);
}

// A codec's reply check may only give these: Success, a frame fault, an exception.
inline void requireReplyResult(MbusResult r, bool withChecksum)
{
    const bool known = r == Success || r == InvalidFrame || (withChecksum && r == ChecksumError) ||
        (r >= ExceptionResponse && r <= ExceptionResponse + 255);
    if (!known)
        fuzzViolation("codec gave a result outside its contract", r);
}

inline void require(bool condition, const char* what, int detail = 0)
{
    if (!condition)
        fuzzViolation(what, detail);
}
