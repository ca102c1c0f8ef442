// SPDX-License-Identifier: MIT
#ifndef KELVANE_MASTER_MBUS_TRACE_H
#define KELVANE_MASTER_MBUS_TRACE_H

/*
 * Frame trace: a caller-installed function that a master calls with the bytes
 * it puts on and takes off its link. Usable from C and C++.
 */

#include <stdint.h>

/* What a traced chunk of bytes is. */
enum MbusTraceKind {
    MbusTraceSent = 0,      /* a frame as written to the line or socket */
    MbusTraceReceived = 1,  /* bytes read as (part of) a reply */
    MbusTraceDiscarded = 2, /* bytes read and thrown away: stale input, skipped glitch bytes, a late reply */
    MbusTraceEcho = 3       /* the request read back from a line that echoes it */
};

/*
 * Called on the caller's thread from inside a master's operation, once for
 * each frame sent and once for each chunk received. kind is an MbusTraceKind;
 * bytes (length bytes) are valid only during the call; timeNs is the library's
 * clock (monotonic where the system has one) in nanoseconds. The function must
 * not call the master that called it.
 */
typedef void (*MbusTraceFunction)(void* context, int kind, const uint8_t* bytes, int length, int64_t timeNs);

#endif
