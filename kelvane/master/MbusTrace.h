// SPDX-License-Identifier: MIT
#ifndef KELVANE_MASTER_MBUS_TRACE_H
#define KELVANE_MASTER_MBUS_TRACE_H

/*
 * Frame trace: a caller-installed function that a master calls with the bytes
 * it puts on and takes off its link. Usable from C and C++.
 */

#include <stdint.h>

/** What a traced chunk of bytes is; the kind argument of an ::MbusTraceFunction. */
enum MbusTraceKind {
    MbusTraceSent = 0,      /**< a frame as written to the line or socket */
    MbusTraceReceived = 1,  /**< bytes read as (part of) a reply */
    MbusTraceDiscarded = 2, /**< bytes read and thrown away: stale input, skipped glitch bytes, a late reply */
    MbusTraceEcho = 3,      /**< the request read back from a line that echoes it */
    MbusTraceIncomplete = 4 /**< the start of a reply that a time-out or a line failure cut short */
};

/**
 * Frame-trace function, installed with MbusMasterFunctions::setTraceFunction()
 * or mbusMasterSetTraceFunction() (a null function turns the trace off).
 *
 * Called on the caller's thread from inside a master's operation, once for
 * each frame sent and once for each chunk received. The function must not
 * call the master that called it, and should return quickly: the operation
 * waits for it.
 *
 * @param context the pointer given when the function was installed, unchanged
 * @param kind an ::MbusTraceKind
 * @param bytes the traced bytes; valid only during the call
 * @param length number of bytes at bytes
 * @param timeNs the library's clock (monotonic where the system has one) in nanoseconds
 */
typedef void (*MbusTraceFunction)(void* context, int kind, const uint8_t* bytes, int length, int64_t timeNs);

#endif
