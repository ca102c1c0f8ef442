// SPDX-License-Identifier: MIT
#ifndef KELVANE_MBUS_MASTER_FLAT_H
#define KELVANE_MBUS_MASTER_FLAT_H

/**
 * @file
 * @details Flat handle interface of the master library, usable from C and C++.
 *
 * A handle is created for one protocol type, passed first to every other
 * function and released with mbusMasterDestroy. Each function forwards to the
 * master operation of the same name and returns its result code (0 success;
 * codes and texts as mbusMasterResultText gives them, named MBUS_... in
 * <kelvane/util/MbusResultCodes.h>, which this header includes).
 *
 * A null handle reaches no master: functions returning a result give 2
 * (illegal state), getters give 0, functions without a result do nothing, and
 * no output argument is written. Functions for one family of links (IP or
 * serial) given a handle of the other family return 1 (illegal argument), or 0
 * for mbusMasterGetIpPort. Pointer arguments that must carry data and are null
 * are refused with 1. No function throws or prints.
 *
 * Handles are not thread-safe: one handle serves one caller at a time (one
 * handle per thread, or a lock of your own); different handles are independent.
 * The only process-wide state is the choice of clock, made on its first use,
 * safely from any thread.
 *
 * References count from 1 (reference 1 is the Modbus data address 0), unlike
 * libraries that take PDU addresses; the zero-based option of a slave
 * (mbusMasterSetZeroBasedRefs()) makes them the PDU addresses 0..65535.
 *
 * A call on an open handle blocks for at most the reply time-out
 * (mbusMasterSetReplyTimeout(), default 1000 ms) per try, and tries at most
 * retry count + 1 times (mbusMasterSetRetryCount(), default 0): time-out ×
 * (retries + 1), plus the request gap before each request and the time to send it.
 * A serial handle waits longer after a failed try (up to one more time-out and
 * 50 ms, until the failed request's reply window has closed and the line is
 * quiet) and gives a long reply its wire time on top of the time-out.
 *
 * After 69 (connection closed), or any other I/O-class result (64..127), the
 * link is no longer usable: call mbusMasterCloseLink(), then open it again
 * (mbusMasterOpenHost() or mbusMasterOpenPort()); settings and options are kept.
 * Protocol-class results (128 and up, among them 132 reply time-out and the
 * exception responses 160 + n) leave the link open.
 */

#include <stddef.h>
#include <stdint.h>

#include <kelvane/master/MbusDeviceIdObject.h>
#include <kelvane/master/MbusTrace.h>
#include <kelvane/util/MbusResultCodes.h>

/**
 * @def MBUS_MASTER_FLAT_NOTHROW
 * Marks every flat function: noexcept in C++, empty in C. An unexpected
 * exception ends the process rather than unwinding into C.
 */
#ifdef __cplusplus
#define MBUS_MASTER_FLAT_NOTHROW noexcept
extern "C" {
#else
#define MBUS_MASTER_FLAT_NOTHROW
#endif

/* Every function this header declares is exported from the shared library
   (see MbusExport.h); the region ends at the end of the header. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/**
 * Opaque pointer to a master object; null means no object. Created by one of
 * the mbusMasterCreate... functions, owned by the caller until mbusMasterDestroy().
 * A null handle reaches no master: functions returning a result give 2, getters
 * give 0, functions without a result do nothing, and no output argument is written.
 */
typedef struct MbusMasterObject* MbusMasterHandle;

/**
 * @name Creation and destruction
 * Each returns a new, closed master with the default settings, or a null handle
 * when it could not be allocated. The caller owns it until mbusMasterDestroy().
 * @{
 */
/** A master for Modbus RTU on a serial line (open with mbusMasterOpenPort()). */
MbusMasterHandle mbusMasterCreateRtu(void) MBUS_MASTER_FLAT_NOTHROW;
/** A master for Modbus ASCII on a serial line (open with mbusMasterOpenPort()). */
MbusMasterHandle mbusMasterCreateAscii(void) MBUS_MASTER_FLAT_NOTHROW;
/** A master for Modbus RTU with ELAM extended slave addresses up to 2295, on a serial line. */
MbusMasterHandle mbusMasterCreateElam(void) MBUS_MASTER_FLAT_NOTHROW;
/** A master for MODBUS/TCP, default port 502 (open with mbusMasterOpenHost()). */
MbusMasterHandle mbusMasterCreateTcp(void) MBUS_MASTER_FLAT_NOTHROW;
/** A master for RTU frames over a TCP connection, default port 1100. */
MbusMasterHandle mbusMasterCreateRtuOverTcp(void) MBUS_MASTER_FLAT_NOTHROW;
/** A master for ASCII frames over a TCP connection, default port 23. */
MbusMasterHandle mbusMasterCreateAsciiOverTcp(void) MBUS_MASTER_FLAT_NOTHROW;
/** A master for MODBUS over UDP, default port 502. */
MbusMasterHandle mbusMasterCreateUdp(void) MBUS_MASTER_FLAT_NOTHROW;
/**
 * A master for MODBUS/TCP Security (MODBUS/TCP in TLS), default port 802; an IP
 * handle. Set its files with mbusMasterSetTlsFiles() before opening. In a build
 * without TLS support it is made all the same and opening it gives 1.
 */
MbusMasterHandle mbusMasterCreateTls(void) MBUS_MASTER_FLAT_NOTHROW;
/** Closes the link if open and frees the master; a null handle is ignored. The handle is invalid afterwards. */
void mbusMasterDestroy(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** @} */

/**
 * @name Bit and register functions
 * Each calls the MbusMasterFunctions member of the same name (ranges, result
 * codes and blocking as there). Reads clear the count entries of values first.
 * Register values are signed 16-bit; coils are 0 or 1 when read, any non-zero
 * int is ON when written. Results: 0, 1 (argument out of range, null array),
 * 2 (null handle or closed link), 131 (invalid reply) or the link's result.
 * @{
 */
/** FC1, count 1..2000; see MbusMasterFunctions::readCoils(). */
int mbusMasterReadCoils(
    MbusMasterHandle handle, int slave, int startRef, int* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC2, count 1..2000; see MbusMasterFunctions::readDiscreteInputs(). */
int mbusMasterReadDiscreteInputs(
    MbusMasterHandle handle, int slave, int startRef, int* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC5; see MbusMasterFunctions::writeSingleCoil(). */
int mbusMasterWriteSingleCoil(MbusMasterHandle handle, int slave, int ref, int value) MBUS_MASTER_FLAT_NOTHROW;
/** FC15, count 1..1968; see MbusMasterFunctions::writeMultipleCoils(). */
int mbusMasterWriteMultipleCoils(
    MbusMasterHandle handle, int slave, int startRef, const int* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC3, count 1..125; see MbusMasterFunctions::readHoldingRegisters(). */
int mbusMasterReadHoldingRegisters(
    MbusMasterHandle handle, int slave, int startRef, int16_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC4, count 1..125; see MbusMasterFunctions::readInputRegisters(). */
int mbusMasterReadInputRegisters(
    MbusMasterHandle handle, int slave, int startRef, int16_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC6; see MbusMasterFunctions::writeSingleRegister(). */
int mbusMasterWriteSingleRegister(MbusMasterHandle handle, int slave, int ref, int16_t value) MBUS_MASTER_FLAT_NOTHROW;
/** FC16, count 1..123; see MbusMasterFunctions::writeMultipleRegisters(). */
int mbusMasterWriteMultipleRegisters(
    MbusMasterHandle handle, int slave, int startRef, const int16_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC22; see MbusMasterFunctions::maskWriteRegister(). */
int mbusMasterMaskWriteRegister(
    MbusMasterHandle handle, int slave, int ref, int16_t andMask, int16_t orMask) MBUS_MASTER_FLAT_NOTHROW;
/** FC23, readCount 1..125, writeCount 1..121; see MbusMasterFunctions::readWriteMultipleRegisters(). */
int mbusMasterReadWriteMultipleRegisters(MbusMasterHandle handle, int slave, int readRef, int16_t* readValues,
    int readCount, int writeRef, const int16_t* writeValues, int writeCount) MBUS_MASTER_FLAT_NOTHROW;
/** @} */

/**
 * @name 32-bit values
 * count is the number of 32-bit values: reads 1..62, writes 1..61. Word order
 * by the slave's options; each calls the MbusMasterFunctions member of the same
 * name (results as for the bit and register functions).
 * @{
 */
/** FC3; see MbusMasterFunctions::readHoldingInt32(). */
int mbusMasterReadHoldingInt32(
    MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC4; see MbusMasterFunctions::readInputInt32(). */
int mbusMasterReadInputInt32(
    MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC16; see MbusMasterFunctions::writeHoldingInt32(). */
int mbusMasterWriteHoldingInt32(
    MbusMasterHandle handle, int slave, int startRef, const int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC3; see MbusMasterFunctions::readHoldingFloat32(). */
int mbusMasterReadHoldingFloat32(
    MbusMasterHandle handle, int slave, int startRef, float* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC4; see MbusMasterFunctions::readInputFloat32(). */
int mbusMasterReadInputFloat32(
    MbusMasterHandle handle, int slave, int startRef, float* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC16; see MbusMasterFunctions::writeHoldingFloat32(). */
int mbusMasterWriteHoldingFloat32(
    MbusMasterHandle handle, int slave, int startRef, const float* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC3, high * 10000 + low; see MbusMasterFunctions::readHoldingMod10k(). */
int mbusMasterReadHoldingMod10k(
    MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC4, high * 10000 + low; see MbusMasterFunctions::readInputMod10k(). */
int mbusMasterReadInputMod10k(
    MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** FC16, values -327689999..327679999 only; see MbusMasterFunctions::writeHoldingMod10k(). */
int mbusMasterWriteHoldingMod10k(
    MbusMasterHandle handle, int slave, int startRef, const int32_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/** @} */

/**
 * @name Diagnostics and raw calls
 * Each calls the MbusMasterFunctions member of the same name (results as for
 * the bit and register functions).
 * @{
 */
/** FC7; *status is written only on success; see MbusMasterFunctions::readExceptionStatus(). */
int mbusMasterReadExceptionStatus(MbusMasterHandle handle, int slave, unsigned char* status) MBUS_MASTER_FLAT_NOTHROW;
/** FC8/0, len 1..250; see MbusMasterFunctions::returnQueryData(). */
int mbusMasterReturnQueryData(MbusMasterHandle handle, int slave, const unsigned char* queryData,
    unsigned char* echoData, int len) MBUS_MASTER_FLAT_NOTHROW;
/** FC8/1; see MbusMasterFunctions::restartCommunicationsOption(). */
int mbusMasterRestartCommunicationsOption(
    MbusMasterHandle handle, int slave, int clearEventLog) MBUS_MASTER_FLAT_NOTHROW;
/**
 * Any function code 1..127, requestLen 0..252; see MbusMasterFunctions::customFunction().
 * *replyLen: on entry the capacity of replyData and the bytes to expect (0..252);
 * after a transaction the number delivered (0 after a failed one). A null or
 * negative *replyLen is refused with 1 and nothing is cleared; a null handle
 * leaves *replyLen as it was.
 */
int mbusMasterCustomFunction(MbusMasterHandle handle, int slave, int functionCode, const unsigned char* requestData,
    int requestLen, unsigned char* replyData, int* replyLen) MBUS_MASTER_FLAT_NOTHROW;
/** @} */

/**
 * @name Event counters, slave id, file records, FIFO, device identification
 * Outputs are cleared once the pointers have passed and filled only on success;
 * arguments as for the MbusMasterFunctions member of the same name. A null
 * handle gives 2. Each blocks for at most one reply time-out per try.
 * @{
 */

/**
 * FC11 Get Comm Event Counter. *status receives 0, or 0xFFFF while the slave is
 * busy; *eventCount the event counter (0..65535).
 * @return 0, 1 (null pointer, slave out of range), 131 (invalid reply) or the link's result
 */
int mbusMasterGetCommEventCounter(
    MbusMasterHandle handle, int slave, int* status, int* eventCount) MBUS_MASTER_FLAT_NOTHROW;
/**
 * FC12 Get Comm Event Log. events (capacity maxEvents; null only with 0) receives
 * the event bytes, at most 64, most recent first; *eventLen the number stored.
 * @return 0, 1, 131 (byte count that disagrees with the frame, over 64 events) or the link's result
 */
int mbusMasterGetCommEventLog(MbusMasterHandle handle, int slave, int* status, int* eventCount, int* messageCount,
    uint8_t* events, int maxEvents, int* eventLen) MBUS_MASTER_FLAT_NOTHROW;
/**
 * FC17 Report Slave ID. data (capacity maxLen; null only with 0) receives the
 * bytes after the byte count, at most 251; *len the number stored.
 * @return 0, 1, 131 (byte count that disagrees with the frame, under 2 bytes) or the link's result
 */
int mbusMasterReportSlaveId(
    MbusMasterHandle handle, int slave, uint8_t* data, int maxLen, int* len) MBUS_MASTER_FLAT_NOTHROW;
/**
 * FC20 Read File Record, one sub-request of reference type 6: count (1..121)
 * registers of file fileNumber (1..65535) from record recordNumber (0..9999,
 * recordNumber + count at most 10000).
 * @return 0, 1, 131 (a length field or the reference type differs) or the link's result
 */
int mbusMasterReadFileRecord(MbusMasterHandle handle, int slave, int fileNumber, int recordNumber, int16_t* values,
    int count) MBUS_MASTER_FLAT_NOTHROW;
/**
 * FC21 Write File Record, one sub-request of reference type 6: count (1..122)
 * registers, limits as for mbusMasterReadFileRecord. The reply must echo the request.
 * @return 0, 1, 131 (echo differs) or the link's result
 */
int mbusMasterWriteFileRecord(MbusMasterHandle handle, int slave, int fileNumber, int recordNumber,
    const int16_t* values, int count) MBUS_MASTER_FLAT_NOTHROW;
/**
 * FC24 Read FIFO Queue at the register reference fifoAddress (counts from 1 unless
 * the slave's zero-based option is set). values (capacity maxCount; null only
 * with 0) receives at most 31 values; *count the number stored.
 * @return 0, 1, 131 (counts that disagree with each other or the frame, over 31 values) or the link's result
 */
int mbusMasterReadFifoQueue(MbusMasterHandle handle, int slave, int fifoAddress, int16_t* values, int maxCount,
    int* count) MBUS_MASTER_FLAT_NOTHROW;
/**
 * FC43/14 Read Device Identification. readDeviceIdCode 1..3 reads the stream from
 * objectId (0..255) on, following "more follows" until the slave is done or
 * maxObjects (1..) objects are stored; 4 reads the one object objectId. Blocks for
 * at most one reply time-out per request, and a stream sends at most 256 requests.
 * @return 0, 1, 131 (a malformed reply, or a stream that does not move forward;
 *         then *objectCount is 0) or the link's result
 */
int mbusMasterReadDeviceIdentification(MbusMasterHandle handle, int slave, int readDeviceIdCode, int objectId,
    MbusDeviceIdObject* objects, int maxObjects, int* objectCount) MBUS_MASTER_FLAT_NOTHROW;
/** @} */

/**
 * @name Configuration
 * Setters work only while the link is closed: each checks the range first
 * (1), then the state (2 while open); see the MbusMasterFunctions member of
 * the same name. Getters give 0 for a null handle.
 * @{
 */
/** Reply time-out, 1..100000 ms (default 1000). @return 0, 1, 2 */
int mbusMasterSetReplyTimeout(MbusMasterHandle handle, int ms) MBUS_MASTER_FLAT_NOTHROW;
/** The reply time-out in ms. */
int mbusMasterGetReplyTimeout(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Request gap, 0..100000 ms (default 0). @return 0, 1, 2 */
int mbusMasterSetRequestGap(MbusMasterHandle handle, int ms) MBUS_MASTER_FLAT_NOTHROW;
/** The request gap in ms. */
int mbusMasterGetRequestGap(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Retries after a failed try, 0..10 (default 0). @return 0, 1, 2 */
int mbusMasterSetRetryCount(MbusMasterHandle handle, int retries) MBUS_MASTER_FLAT_NOTHROW;
/** The retry count. */
int mbusMasterGetRetryCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/**
 * Frame trace (see MbusTraceFunction in MbusTrace.h); a null function turns it off. Allowed
 * at any time between calls, open or closed; context is passed on unchanged.
 * @return 0, or 2 for a null handle
 */
int mbusMasterSetTraceFunction(
    MbusMasterHandle handle, MbusTraceFunction function, void* context) MBUS_MASTER_FLAT_NOTHROW;
/** Requests sent, every try counted. */
uint64_t mbusMasterGetRequestCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Sets the request counter to 0. */
void mbusMasterResetRequestCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Tries the transport completed; see MbusMasterFunctions::getSuccessCount(). */
uint64_t mbusMasterGetSuccessCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Sets the success counter to 0. */
void mbusMasterResetSuccessCount(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** @} */

/**
 * @name Per-slave options
 * The ...All forms cover slave addresses 0 to 255 and do nothing for a null
 * handle; the others change one slave and return 0, 1 (address out of range)
 * or 2 (null handle). Options may be changed at any time, open or closed; see
 * MbusMasterFunctions::setZeroBasedRefs() and its neighbours.
 * @{
 */
/** Sets the big-endian ints option (32-bit integers high word first) for slaves 0..255. */
void mbusMasterSetBigEndianIntsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Clears the big-endian ints option (32-bit integers high word first) for slaves 0..255. */
void mbusMasterClearBigEndianIntsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Clears the big-endian floats option (floats high word first) for slaves 0..255. */
void mbusMasterClearBigEndianFloatsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Sets the big-endian floats option (floats high word first) for slaves 0..255. */
void mbusMasterSetBigEndianFloatsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Clears the Enron option (one 32-bit value per register), with both word-order options, for slaves 0..255. */
void mbusMasterClearEnronModeAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Sets the Enron option (one 32-bit value per register), with both word-order options, for slaves 0..255. */
void mbusMasterSetEnronModeAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Clears the zero-based option (references are PDU addresses) for slaves 0..255. */
void mbusMasterClearZeroBasedRefsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Sets the zero-based option (references are PDU addresses) for slaves 0..255. */
void mbusMasterSetZeroBasedRefsAll(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** Sets the big-endian ints option (32-bit integers high word first) for one slave. */
int mbusMasterSetBigEndianInts(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
/** Clears the big-endian ints option (32-bit integers high word first) for one slave. */
int mbusMasterClearBigEndianInts(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
/** Clears the big-endian floats option (floats high word first) for one slave. */
int mbusMasterClearBigEndianFloats(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
/** Sets the big-endian floats option (floats high word first) for one slave. */
int mbusMasterSetBigEndianFloats(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
/** Clears the Enron option (one 32-bit value per register), with both word-order options, for one slave. */
int mbusMasterClearEnronMode(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
/** Sets the Enron option (one 32-bit value per register), with both word-order options, for one slave. */
int mbusMasterSetEnronMode(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
/** Clears the zero-based option (references are PDU addresses) for one slave. */
int mbusMasterClearZeroBasedRefs(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
/** Sets the zero-based option (references are PDU addresses) for one slave. */
int mbusMasterSetZeroBasedRefs(MbusMasterHandle handle, int slave) MBUS_MASTER_FLAT_NOTHROW;
/** @} */

/**
 * @name Link
 * @{
 */
/**
 * Closes the port or socket; harmless when already closed or for a null handle.
 * Settings and options are kept: the way back after 69 (connection closed) is
 * this, then mbusMasterOpenHost() or mbusMasterOpenPort() again.
 */
void mbusMasterCloseLink(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/** 1 while the port or socket is open, else 0 (also for a null handle). */
int mbusMasterIsOpen(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;

/**
 * Opens the link to host: a dotted IPv4 address, an IPv6 literal ("::1",
 * "fe80::1%eth0", also "[::1]") or a host name, whose addresses are tried as
 * MbusIpClientBase::connectLink() describes. IP handles (TCP, RTU over TCP, ASCII over TCP, UDP) only; a serial
 * handle or a null host gives 1. A TCP connection waits at most the reply
 * time-out for all addresses together, after the name has been resolved. See
 * MbusIpClientBase::openHost().
 * A TLS handle loads OpenSSL 3 first (80 when it cannot), checks its own files
 * (79) and the slave's certificate (78), and fails the handshake with 77.
 * @return 0, 1, 2 (null handle, or already open), 68 (name not resolvable, no
 *         connection) or another I/O-class result
 */
int mbusMasterOpenHost(MbusMasterHandle handle, const char* host) MBUS_MASTER_FLAT_NOTHROW;
/**
 * Port of the slave (host order) for the next mbusMasterOpenHost(); IP handles
 * only. Defaults: 502 (TCP, UDP), 1100 (RTU over TCP), 23 (ASCII over TCP), 802 (TLS).
 * @return 0, 1 (serial handle), 2 (null handle, or the link is open)
 */
int mbusMasterSetIpPort(MbusMasterHandle handle, uint16_t port) MBUS_MASTER_FLAT_NOTHROW;
/** The port set for the next open; 0 for a serial or null handle. */
uint16_t mbusMasterGetIpPort(MbusMasterHandle handle) MBUS_MASTER_FLAT_NOTHROW;
/**
 * PEM files of a TLS handle, read at the next mbusMasterOpenHost(): caFile the
 * trust anchors for the slave's certificate (null: the system's store),
 * certFile and keyFile the master's own certificate and key (null: none; a null
 * keyFile with a certFile: the key is in the certificate file). See
 * MbusTlsMasterProtocol::setTlsFiles().
 * @return 0, 1 (not a TLS handle), 2 (null handle, or the link is open)
 */
int mbusMasterSetTlsFiles(
    MbusMasterHandle handle, const char* caFile, const char* certFile, const char* keyFile) MBUS_MASTER_FLAT_NOTHROW;
/**
 * The DNS name or IP address the slave's certificate must carry, for a TLS
 * handle (null, the default: the host given to mbusMasterOpenHost()).
 * @return 0, 1 (not a TLS handle), 2 (null handle, or the link is open)
 */
int mbusMasterSetTlsServerName(MbusMasterHandle handle, const char* name) MBUS_MASTER_FLAT_NOTHROW;
/**
 * Sends a text command to unit 1 through holding registers at address 9999 and
 * takes its answer, NUL-terminated. TCP, RTU over TCP and ASCII over TCP handles
 * only; answer must hold 256 bytes. Two exchanges without retries, each waiting
 * at most the reply time-out.
 * @return 0, 1 (other handle, null, empty or over-long command, null answer), 2 (null
 *         handle, closed link) or the link's result
 */
int mbusMasterSendDeviceCommand(MbusMasterHandle handle, const char* command, char* answer) MBUS_MASTER_FLAT_NOTHROW;

/**
 * Opens the serial device portName (e.g. "/dev/ttyS0") with the line settings.
 * Serial handles (RTU, ASCII, ELAM) only; an IP handle or a null portName gives
 * 1. See MbusSerialClientBase::openPort().
 * @param handle the master
 * @param portName path of the device
 * @param baudRate bits per second, a rate the system supports
 * @param dataBits 7 or 8
 * @param stopBits 1 or 2
 * @param parity MBUS_PARITY_NONE (0), MBUS_PARITY_ODD (1) or MBUS_PARITY_EVEN (2)
 * @return 0, 1 (also for settings the port refuses; it is then open at 9600 8N1),
 *         2 (null handle, or already open), 74 (no permission), 66 (other open failure)
 */
int mbusMasterOpenPort(MbusMasterHandle handle, const char* portName, int64_t baudRate, int dataBits, int stopBits,
    int parity) MBUS_MASTER_FLAT_NOTHROW;
/**
 * RS-485 mode for the next open: 0 off, 1..100000 on, with RTS held that many
 * ms after the transmitter ran empty. Serial handles only.
 * @return 0, 1 (out of range, or an IP handle), 2 (null handle, or the link is open)
 */
int mbusMasterSetRs485Mode(MbusMasterHandle handle, int rtsDelay) MBUS_MASTER_FLAT_NOTHROW;
/** Serial handles only: on != 0 lets the driver switch RTS in RS-485 mode
 * (TIOCSRS485) instead of the library; off by default. Takes effect at the next
 * open; a driver that refuses it makes mbusMasterOpenPort give IllegalArgument.
 * IllegalState while open; IllegalArgument for a handle that is not serial. */
int mbusMasterSetRs485KernelControl(MbusMasterHandle handle, int on) MBUS_MASTER_FLAT_NOTHROW;
/** Serial handles only: on != 0 reads the request back after sending it (for
 * adapters that echo it) and checks it byte for byte before the reply; a
 * missing or different echo gives EchoError (136). Off by default.
 * IllegalArgument for a handle that is not serial. Never blocks. */
int mbusMasterSetEchoCheck(MbusMasterHandle handle, int on) MBUS_MASTER_FLAT_NOTHROW;
/** @} */

/**
 * @name Without a handle
 * Both texts are constant and live for the whole run; both calls are thread-safe.
 * @{
 */
/** Version of the library's interface and behaviour, "2.9.3.0"; see libraryVersion(). */
const char* mbusMasterLibraryVersion(void) MBUS_MASTER_FLAT_NOTHROW;
/** Fixed English text of a result code; "Unknown error" for a code the library does not know. See resultText(). */
const char* mbusMasterResultText(int code) MBUS_MASTER_FLAT_NOTHROW;
/** @} */

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif
