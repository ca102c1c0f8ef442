// SPDX-License-Identifier: MIT
#ifndef KELVANE_MBUS_MASTER_FLAT_H
#define KELVANE_MBUS_MASTER_FLAT_H

/*
 * Flat handle interface of the master library, usable from C and C++.
 *
 * A handle is created for one protocol type, passed first to every other
 * function and released with mbusMasterDestroy. Each function forwards to the
 * master operation of the same name and returns its result code (0 success;
 * codes and texts as mbusMasterResultText gives them).
 *
 * A null handle reaches no master: functions returning a result give 2
 * (illegal state), getters give 0, functions without a result do nothing, and
 * no output argument is written. Functions for one family of links (IP or
 * serial) given a handle of the other family return 1 (illegal argument), or 0
 * for mbusMasterGetIpPort. Pointer arguments that must carry data and are null
 * are refused with 1. No function throws or prints.
 *
 * Handles are not thread-safe: one handle serves one caller at a time.
 */

#include <stddef.h>
#include <stdint.h>

#include <kelvane/master/MbusTrace.h>

#ifdef __cplusplus
/* An unexpected exception ends the process rather than unwinding into C. */
#define MBUS_MASTER_FLAT_NOTHROW noexcept
extern "C" {
#else
#define MBUS_MASTER_FLAT_NOTHROW
#endif

/* Opaque pointer to a master object; null means no object. */
typedef struct MbusMasterObject* MbusMasterHandle;

/* ---- Creation and destruction ----
 * Each returns a new, closed master, or a null handle when it could not be
 * allocated. The caller owns it until mbusMasterDestroy. */
MbusMasterHandle mbusMasterCreateRtu(void) MBUS_MASTER_FLAT_NOTHROW;
MbusMasterHandle mbusMasterCreateAscii(void) MBUS_MASTER_FLAT_NOTHROW;
MbusMasterHandle mbusMasterCreateElam(void) MBUS_MASTER_FLAT_NOTHROW;
MbusMasterHandle mbusMasterCreateTcp(void) MBUS_MASTER_FLAT_NOTHROW;
MbusMasterHandle mbusMasterCreateRtuOverTcp(void) MBUS_MASTER_FLAT_NOTHROW;
MbusMasterHandle mbusMasterCreateAsciiOverTcp(void) MBUS_MASTER_FLAT_NOTHROW;
MbusMasterHandle mbusMasterCreateUdp(void) MBUS_MASTER_FLAT_NOTHROW;
/* Closes the link if open and frees the master; a null handle is ignored. */
void mbusMasterDestroy(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;

/* ---- Bit and register functions ----
 * Reads clear the count entries of values first. Register values are signed
 * 16-bit; coils are 0 or 1 when read, any non-zero int is ON when written. */
int mbusMasterReadCoils(
    MbusMasterHandle handle, int slave, int startRef, int* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReadDiscreteInputs(
    MbusMasterHandle handle, int slave, int startRef, int* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterWriteSingleCoil(MbusMasterHandle handle, int slave, int ref, int value) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterWriteMultipleCoils(
    MbusMasterHandle handle, int slave, int startRef, const int* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReadHoldingRegisters(
    MbusMasterHandle handle, int slave, int startRef, int16_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReadInputRegisters(
    MbusMasterHandle handle, int slave, int startRef, int16_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterWriteSingleRegister(MbusMasterHandle handle, int slave, int ref, int16_t value) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterWriteMultipleRegisters(
    MbusMasterHandle handle, int slave, int startRef, const int16_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterMaskWriteRegister(
    MbusMasterHandle handle, int slave, int ref, int16_t andMask, int16_t orMask) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReadWriteMultipleRegisters(MbusMasterHandle handle, int slave, int readRef, int16_t* readValues,
    int readCount, int writeRef, const int16_t* writeValues, int writeCount) MBUS_MASTER_FLAT_NOTHROW;

/* ---- 32-bit values; count is the number of 32-bit values ---- */
int mbusMasterReadHoldingInt32(
    MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReadInputInt32(
    MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterWriteHoldingInt32(
    MbusMasterHandle handle, int slave, int startRef, const int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReadHoldingFloat32(
    MbusMasterHandle handle, int slave, int startRef, float* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReadInputFloat32(
    MbusMasterHandle handle, int slave, int startRef, float* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterWriteHoldingFloat32(
    MbusMasterHandle handle, int slave, int startRef, const float* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReadHoldingMod10k(
    MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReadInputMod10k(
    MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterWriteHoldingMod10k(
    MbusMasterHandle handle, int slave, int startRef, const int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;

/* ---- Diagnostics and raw calls ---- */
int mbusMasterReadExceptionStatus(MbusMasterHandle handle, int slave, unsigned char* status) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterReturnQueryData(MbusMasterHandle handle, int slave, const unsigned char* queryData,
    unsigned char* echoData, int len) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterRestartCommunicationsOption(
    MbusMasterHandle handle, int slave, int clearEventLog) MBUS_MASTER_FLAT_NOTHROW;
/* *replyLen: on entry the capacity of replyData and the bytes to expect (0..252);
 * after a transaction the number delivered (0 after a failed one). A null or
 * negative *replyLen is refused with 1 and nothing is cleared; a null handle
 * leaves *replyLen as it was. */
int mbusMasterCustomFunction(MbusMasterHandle handle, int slave, int functionCode, const unsigned char* requestData,
    int requestLen, unsigned char* replyData, int* replyLen) MBUS_MASTER_FLAT_NOTHROW;

/* ---- Configuration; setters work only while the link is closed ---- */
int mbusMasterSetReplyTimeout(MbusMasterHandle handle, int ms) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterGetReplyTimeout(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterSetRequestGap(MbusMasterHandle handle, int ms) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterGetRequestGap(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterSetRetryCount(MbusMasterHandle handle, int retries) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterGetRetryCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/* Frame trace (see MbusTrace.h); a null function turns it off. */
int mbusMasterSetTraceFunction(
    MbusMasterHandle handle, MbusTraceFunction function, void* context) MBUS_MASTER_FLAT_NOTHROW;
uint64_t mbusMasterGetRequestCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
void mbusMasterResetRequestCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
uint64_t mbusMasterGetSuccessCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
void mbusMasterResetSuccessCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;

/* ---- Per-slave options; the ...All forms cover slave addresses 0 to 255 ---- */
void mbusMasterSetBigEndianIntsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
void mbusMasterClearBigEndianIntsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
void mbusMasterClearBigEndianFloatsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
void mbusMasterSetBigEndianFloatsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
void mbusMasterClearEnronModeAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
void mbusMasterSetEnronModeAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
void mbusMasterClearZeroBasedRefsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
void mbusMasterSetZeroBasedRefsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterSetBigEndianInts(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterClearBigEndianInts(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterClearBigEndianFloats(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterSetBigEndianFloats(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterClearEnronMode(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterSetEnronMode(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterClearZeroBasedRefs(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterSetZeroBasedRefs(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;

/* ---- Link ---- */
void mbusMasterCloseLink(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/* 1 while the port or socket is open, else 0. */
int mbusMasterIsOpen(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;

/* IP handles (TCP, RTU over TCP, ASCII over TCP, UDP) only. host is a dotted
 * IPv4 address, an IPv6 literal ("::1", "fe80::1%eth0") or a host name; the
 * port takes effect at the next open. */
int mbusMasterOpenHost(MbusMasterHandle handle, const char* host) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterSetIpPort(MbusMasterHandle handle, uint16_t port) MBUS_MASTER_FLAT_NOTHROW;
uint16_t mbusMasterGetIpPort(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/* TCP, RTU over TCP and ASCII over TCP handles only; answer must hold 256 bytes. */
int mbusMasterSendDeviceCommand(MbusMasterHandle handle, const char* command, char* answer) MBUS_MASTER_FLAT_NOTHROW;

/* Serial handles (RTU, ASCII, ELAM) only. parity: 0 none, 1 odd, 2 even. */
int mbusMasterOpenPort(MbusMasterHandle handle, const char* portName, int64_t baudRate, int dataBits, int stopBits,
    int parity) MBUS_MASTER_FLAT_NOTHROW;
int mbusMasterSetRs485Mode(MbusMasterHandle handle, int rtsDelay) MBUS_MASTER_FLAT_NOTHROW;

/* ---- Without a handle; both texts are constant and live for the whole run ---- */
const char* mbusMasterLibraryVersion(void) MBUS_MASTER_FLAT_NOTHROW;
const char* mbusMasterResultText(int code) MBUS_MASTER_FLAT_NOTHROW;

#ifdef __cplusplus
}
#endif

#endif
