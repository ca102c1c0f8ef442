// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "harness/FuzzInput.h"

// How a scripted peer mends a chunk when it carries the FixUp/FixLength
// flags, or, for MbapWrap, wraps every chunk as a PDU in a correct MBAP header.
enum class ReplyFraming { Mbap, Rtu, Ascii, MbapWrap };

// The reply a scripted peer sends for chunk, answering request (the request
// frame as the master sent it).
std::vector<uint8_t> mendReply(ReplyFraming framing, const ReplyChunk& chunk, const std::vector<uint8_t>& request);
