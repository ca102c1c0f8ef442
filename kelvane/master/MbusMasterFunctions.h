// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include <kelvane/master/MbusDeviceIdObject.h>
#include <kelvane/master/MbusTrace.h>
#include <kelvane/util/Deadline.h>
#include <kelvane/util/MbusExport.h>
#include <kelvane/util/MbusResult.h>

/// Per-slave option bits, one byte per slave address (see MbusMasterFunctions::slaveOptions()).
/// All are clear by default: references count from 1, 32-bit values low word first.
enum MbusSlaveOption : uint8_t {
    SlaveOptZeroBased = 0x01,       ///< References are PDU addresses as given (0..65535), not counted from 1.
    SlaveOptBigEndianFloats = 0x02, ///< Float: the register at the lower address holds the high word.
    SlaveOptBigEndianInts = 0x04,   ///< The same for 32-bit integers.
    SlaveOptEnron = 0x08            ///< Daniel/Enron: one 32-bit value per register.
};

/// Abstract base of every master: all Modbus function codes, the settings and
/// the per-slave options.
///
/// It builds and checks the data of every function code on top of one virtual
/// primitive, transact(); the transports below it frame, send, receive and
/// retry, and never interpret function data. Create one of the concrete
/// masters (the TCP, UDP, RTU-over-TCP, ASCII-over-TCP, RTU, ASCII or ELAM
/// master class) and open its link before calling an operation.
///
/// **Results.** No operation throws or prints; each returns an ::MbusResult,
/// to be tested with `== Success`. Arguments are checked before anything is
/// sent: a refused call gives ::IllegalArgument (or ::IllegalState on a closed
/// link) and sends nothing. A slave's exception response gives 160 + its
/// exception code.
///
/// **References count from 1.** Reference 1 is the Modbus data address 0, and
/// 65536 the last one (unlike libraries that take PDU addresses). With the
/// slave's zero-based option (setZeroBasedRefs()) references are the PDU
/// addresses 0..65535 themselves. A reference outside the range gives
/// ::IllegalArgument.
///
/// **Slave addresses** run from 0 to maxSlaveAddress(): 255 over IP, 247 on a
/// serial line, more for the ELAM master. Slave 0 is the broadcast: writes to
/// it accept any echo, and on a serial line no reply comes back.
///
/// **Blocking.** An operation blocks for at most the reply time-out
/// (setReplyTimeout(), default 1000 ms) per try, and tries at most retry count
/// + 1 times (setRetryCount(), default 0): time-out × (retries + 1) in all,
/// plus the request gap (setRequestGap(), default 0) before each request and
/// the time to send it (on a serial line its transmission time and any RS-485
/// RTS delay; a TCP master's reconnection between tries waits at most one more
/// reply time-out). readDeviceIdentification() can send several requests,
/// each with this bound. A serial master waits longer: after a failed
/// exchange, for the failed request's reply window to close and the line to
/// be quiet (up to one more reply time-out and 50 ms per try), and the rest of
/// a long reply gets its wire time on top of the time-out; its header
/// (MbusSerialClientBase::runExchange()) gives the full bound. Signals do not
/// shorten a wait.
///
/// **Threads.** A master object is not thread-safe: use one master per thread,
/// or guard it with a lock of your own. Different masters are independent. The
/// only process-wide state is the choice of clock, made by the first master
/// constructed (Deadline::selectClock()); create it before starting threads.
///
/// **Ownership.** A master owns its socket or serial port and closes it in
/// its destructor; it is not copyable. Buffers passed to an operation belong to
/// the caller and are used only during the call.
///
/// **After ::ConnectionClosed** (or any other I/O-class result, 64..127) the
/// link is no longer usable: call closeLink(), then open it again; the
/// settings and options are kept. Protocol-class results (128 and up, among
/// them ::ReplyTimeout, ::ChecksumError and the exception responses) leave the
/// link open, and the next call may go ahead.
class MBUS_EXPORT MbusMasterFunctions {
public:
    /// Largest PDU data part: one function code byte plus at most 252 data bytes.
    static constexpr int PduDataSize = 252;
    /// Number of standard slave addresses, 0..255: the size of the base's own
    /// option table and the range the all-slaves option forms cover.
    static constexpr int StandardSlaveCount = 256;
    /// The quiet time that ends the resynchronisation after a failed exchange
    /// where replies carry no transaction identifier (serial lines, RTU and
    /// ASCII over TCP): longer than the bursts of common USB adapters (16 ms
    /// latency timer).
    static constexpr int ResyncQuietMs = 50;
    /// Largest register block any readRegisterBlock override reads in one
    /// transaction (the extended-address read). The 32-bit reads stage their
    /// words in a buffer of this size, so they can go as far as the override allows.
    static constexpr int MaxRegisterBlockWords = 2500;

    /// A closed master with the default settings (time-out 1000 ms, gap 0,
    /// no retries, all options clear). The first master constructed in the
    /// process chooses the clock (Deadline::selectClock()).
    MbusMasterFunctions();
    /// Not copyable: a master owns its link.
    MbusMasterFunctions(const MbusMasterFunctions&) = delete;
    /// Not assignable: a master owns its link.
    MbusMasterFunctions& operator=(const MbusMasterFunctions&) = delete;

    /// Highest slave address the operations accept: 255 here, 247 for a
    /// serial master, more for the ELAM master.
    virtual int maxSlaveAddress() const;
    /// Subclasses close their link before this runs.
    virtual ~MbusMasterFunctions();
    /// True while the port or socket is open.
    virtual bool isOpen() const = 0;
    /// Closes the port or socket; harmless when already closed. Settings and
    /// per-slave options are kept for the next open. The way back after ::ConnectionClosed.
    virtual void closeLink() = 0;

    /// One Modbus transaction with the transport's retries; the primitive under
    /// every operation, also open to callers that build their own PDUs. Blocks
    /// for at most the reply time-out × (retry count + 1), plus the request gap.
    /// @param slave 0..maxSlaveAddress()
    /// @param functionCode the function code byte
    /// @param requestData the request PDU after the function code
    /// @param requestLen 0..252 bytes
    /// @param replyData receives the reply PDU after the function code
    /// @param replyLen the number of data bytes expected (the capacity of replyData)
    /// @param actualLen may be null; receives the number of bytes delivered
    /// @return Success, the transport's I/O or protocol result, or the slave's
    ///         exception response; on a closed link IllegalState, nothing sent,
    ///         nothing counted
    ///
    /// The engine passes pduBuffer as both requestData and replyData, so a transport
    /// takes the request into its own frame before it writes replyData.
    ///
    /// The retries: after beforeAttempts(), up to 1 + retry count exchanges
    /// (exchangeFrame()); a result the transport calls retryable
    /// (isRetryable()) is followed by its recovery (recoverFrom()) and, while
    /// retries are left, another exchange.
    virtual MbusResult transact(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen);
    /// One request and its reply, no retries: what transact() repeats. The
    /// arguments and results are those of transact(); each transport's class
    /// tells how it frames, sends and receives.
    virtual MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) = 0;

    /// FC3/FC4 block read of wordCount registers; quantity goes into the request's
    /// quantity field (it differs from wordCount for 32-bit reads in Enron mode).
    /// Every 16-bit and 32-bit register read goes through this slot. Clears the
    /// wordCount entries of values first; on any failure they stay 0.
    /// @param functionCode 3 (holding registers) or 4 (input registers)
    /// @param slave 0..maxSlaveAddress()
    /// @param startRef reference of the first register (from 1, or 0 zero-based)
    /// @param values receives wordCount registers; not null
    /// @param wordCount 1..125 here; an override may allow more, up to MaxRegisterBlockWords
    /// @param quantity the request's quantity field
    /// @return Success, IllegalArgument, InvalidReply (short reply or wrong byte
    ///         count), or the transport's result
    virtual MbusResult readRegisterBlock(
        int functionCode, int slave, int startRef, int16_t* values, int wordCount, int quantity);

    /// @name Settings
    /// The settings apply to the next open. Setters check the range first
    /// (IllegalArgument), then the state (IllegalState while the link is open),
    /// and change nothing when they refuse.
    ///@{

    /// Sets the reply time-out, the longest wait for each reply (and, over TCP,
    /// for the connection). Default 1000 ms.
    /// @param ms 1..100000 milliseconds
    /// @return Success, IllegalArgument, IllegalState
    MbusResult setReplyTimeout(int ms);
    /// Sets the request gap, the least time between the end of one transaction
    /// and the next request. Default 0 ms (none).
    /// @param ms 0..100000 milliseconds
    /// @return Success, IllegalArgument, IllegalState
    MbusResult setRequestGap(int ms);
    /// Sets how often a failed try is repeated; a call tries retries + 1 times.
    /// Default 0.
    /// @param retries 0..10
    /// @return Success, IllegalArgument, IllegalState
    MbusResult setRetryCount(int retries);
    /// The reply time-out in milliseconds (see setReplyTimeout()).
    int getReplyTimeout() const { return replyTimeoutMs; }
    /// The request gap in milliseconds (see setRequestGap()).
    int getRequestGap() const { return requestGapMs; }
    /// The retry count (see setRetryCount()).
    int getRetryCount() const { return retryCount; }
    /// Number of requests sent, every try counted, since construction or resetRequestCount().
    uint64_t getRequestCount() const { return requestCount; }
    /// Number of tries the transport completed (a reply taken, or a broadcast sent;
    /// its data is checked after) since construction or resetSuccessCount().
    uint64_t getSuccessCount() const { return successCount; }
    /// Sets the request counter to 0.
    void resetRequestCount() { requestCount = 0; }
    /// Sets the success counter to 0.
    void resetSuccessCount() { successCount = 0; }
    /// Frame trace: function (with context) is called for every frame sent and
    /// every chunk received; null turns the trace off, as it is by default. May
    /// be changed at any time between operations, open or closed.
    /// @param function the trace function (see ::MbusTraceFunction), or null
    /// @param context handed to function unchanged; the caller keeps it alive while installed
    void setTraceFunction(MbusTraceFunction function, void* context);
    ///@}

    /// @name Per-slave options
    /// Each option is a bit of the slave's option byte (::MbusSlaveOption),
    /// clear by default, and may be changed at any time, open or closed. The
    /// forms with an address change one slave and give IllegalArgument for an
    /// address outside 0..maxSlaveAddress(); the forms without one apply to
    /// addresses 0..255 (a serial master skips 248..255; the ELAM master leaves
    /// 256 and up untouched). Zero-based references: references are PDU
    /// addresses 0..65535. Big-endian floats (ints): the register at the lower
    /// address holds the high word of a float (of a 32-bit integer). Enron mode:
    /// one 32-bit value per register; setting (clearing) it also sets (clears)
    /// both word-order bits.
    ///@{

    /// Makes the slave's references PDU addresses. @return Success, IllegalArgument
    MbusResult setZeroBasedRefs(int slave);
    /// The slave's references count from 1 again. @return Success, IllegalArgument
    MbusResult clearZeroBasedRefs(int slave);
    /// The slave's floats come high word first. @return Success, IllegalArgument
    MbusResult setBigEndianFloats(int slave);
    /// The slave's floats come low word first. @return Success, IllegalArgument
    MbusResult clearBigEndianFloats(int slave);
    /// The slave's 32-bit integers come high word first. @return Success, IllegalArgument
    MbusResult setBigEndianInts(int slave);
    /// The slave's 32-bit integers come low word first. @return Success, IllegalArgument
    MbusResult clearBigEndianInts(int slave);
    /// Enron mode for the slave, with both word-order bits set. @return Success, IllegalArgument
    MbusResult setEnronMode(int slave);
    /// Enron mode off for the slave, with both word-order bits cleared. @return Success, IllegalArgument
    MbusResult clearEnronMode(int slave);
    /// setZeroBasedRefs(int) for addresses 0..255.
    void setZeroBasedRefs();
    /// clearZeroBasedRefs(int) for addresses 0..255.
    void clearZeroBasedRefs();
    /// setBigEndianFloats(int) for addresses 0..255.
    void setBigEndianFloats();
    /// clearBigEndianFloats(int) for addresses 0..255.
    void clearBigEndianFloats();
    /// setBigEndianInts(int) for addresses 0..255.
    void setBigEndianInts();
    /// clearBigEndianInts(int) for addresses 0..255.
    void clearBigEndianInts();
    /// setEnronMode(int) for addresses 0..255.
    void setEnronMode();
    /// clearEnronMode(int) for addresses 0..255.
    void clearEnronMode();
    /// The option byte of a slave (::MbusSlaveOption bits), or -1 for an address
    /// outside 0..maxSlaveAddress().
    int slaveOptions(int slave) const;
    ///@}

    /// @name Bit and register functions (FC1, 2, 3, 4, 5, 6, 15, 16)
    /// Reads clear the count entries of values before any check and leave them 0
    /// on every failure. Writes of a single value send value != 0 as ON (FC5) and
    /// the low 16 bits (FC6). References count from 1 unless the slave's zero-based
    /// option is set. A null array is refused with IllegalArgument. A reply that
    /// is short, has the wrong byte count or the wrong echo gives InvalidReply;
    /// writes to slave 0 (broadcast) accept any echo. Each returns Success,
    /// IllegalArgument (slave, reference or count out of range, null array),
    /// InvalidReply, or the transport's result, and blocks as the class describes.
    ///@{

    /// FC1 Read Coils: count coils from startRef into values, each 0 or 1; count 1..2000.
    MbusResult readCoils(int slave, int startRef, int* values, int count);
    /// FC2 Read Discrete Inputs: count inputs from startRef into values, each 0 or 1; count 1..2000.
    MbusResult readDiscreteInputs(int slave, int startRef, int* values, int count);
    /// FC3 Read Holding Registers: count registers from startRef into values; count 1..125.
    MbusResult readHoldingRegisters(int slave, int startRef, int16_t* values, int count);
    /// FC4 Read Input Registers: count registers from startRef into values; count 1..125.
    MbusResult readInputRegisters(int slave, int startRef, int16_t* values, int count);
    /// FC5 Write Single Coil: ON when value != 0, else OFF.
    MbusResult writeSingleCoil(int slave, int ref, int value);
    /// FC6 Write Single Register: the low 16 bits of value.
    MbusResult writeSingleRegister(int slave, int ref, int value);
    /// FC15 Write Multiple Coils: count coils from startRef, each ON when != 0; count 1..1968.
    MbusResult writeMultipleCoils(int slave, int startRef, const int* values, int count);
    /// FC16 Write Multiple Registers: count registers from startRef; count 1..123.
    MbusResult writeMultipleRegisters(int slave, int startRef, const int16_t* values, int count);
    ///@}

    /// @name 32-bit functions
    /// 32-bit functions on register pairs (or single Enron registers). count is
    /// the number of 32-bit values: reads 1..62 (more where a readRegisterBlock
    /// override allows it), writes 1..61. Word order by the slave's option bits;
    /// mod-10k numbers are high * 10000 + low, high word first. The caller's input
    /// array is never modified. Reads clear the count entries of values first and
    /// leave them 0 on failure. Results as for the bit and register functions
    /// (FC3, FC4 or FC16 underneath).
    ///@{

    /// FC3 read of count 32-bit integers from startRef.
    MbusResult readHoldingInt32(int slave, int startRef, int32_t* values, int count);
    /// FC4 read of count 32-bit integers from startRef.
    MbusResult readInputInt32(int slave, int startRef, int32_t* values, int count);
    /// FC3 read of count IEEE 754 single-precision floats from startRef.
    MbusResult readHoldingFloat32(int slave, int startRef, float* values, int count);
    /// FC4 read of count IEEE 754 single-precision floats from startRef.
    MbusResult readInputFloat32(int slave, int startRef, float* values, int count);
    /// FC3 read of count mod-10k numbers (high * 10000 + low) from startRef.
    MbusResult readHoldingMod10k(int slave, int startRef, int32_t* values, int count);
    /// FC4 read of count mod-10k numbers (high * 10000 + low) from startRef.
    MbusResult readInputMod10k(int slave, int startRef, int32_t* values, int count);
    /// FC16 write of count 32-bit integers from startRef.
    MbusResult writeHoldingInt32(int slave, int startRef, const int32_t* values, int count);
    /// FC16 write of count IEEE 754 single-precision floats from startRef.
    MbusResult writeHoldingFloat32(int slave, int startRef, const float* values, int count);
    /// FC16 write of count mod-10k numbers, each as high = value / 10000 (the register
    /// at the lower address) and low = value % 10000, both signed registers as the reads
    /// take them back. Values within MinMod10kValue..MaxMod10kValue only: any other is
    /// refused with IllegalArgument and nothing is sent.
    MbusResult writeHoldingMod10k(int slave, int startRef, const int32_t* values, int count);
    /// Smallest value writeHoldingMod10k accepts: -32768 * 10000 - 9999.
    static constexpr int32_t MinMod10kValue = -327689999;
    /// Largest value writeHoldingMod10k accepts: 32767 * 10000 + 9999.
    static constexpr int32_t MaxMod10kValue = 327679999;
    ///@}

    /// @name Further function codes (FC7, FC8, FC22, FC23, any code)
    /// Each returns Success, IllegalArgument (slave, reference, length or count
    /// out of range, null pointer), InvalidReply, or the transport's result, and
    /// blocks as the class describes.
    ///@{

    /// FC7 Read Exception Status. status (not null) receives the slave's eight
    /// exception status bits; it is written only on success.
    MbusResult readExceptionStatus(int slave, uint8_t* status);
    /// FC8 sub-function 0, Return Query Data: sends len (1..250) bytes of
    /// queryData and leaves the echo in echoData (which may be the same buffer);
    /// a differing echo gives InvalidReply.
    MbusResult returnQueryData(int slave, const uint8_t* queryData, uint8_t* echoData, int len);
    /// FC8 sub-function 1, Restart Communications Option; clearEventLog != 0 asks
    /// the slave to clear its event log too. The reply is not examined.
    MbusResult restartCommunicationsOption(int slave, int clearEventLog);
    /// FC22 Mask Write Register: the register at ref becomes
    /// (current AND andMask) OR (orMask AND NOT andMask); the low 16 bits of each
    /// mask are sent. The reply must echo the request.
    MbusResult maskWriteRegister(int slave, int ref, int andMask, int orMask);
    /// FC23 Read/Write Multiple Registers: writes writeCount (1..121) registers
    /// from writeRef, then reads readCount (1..125) from readRef into readValues,
    /// which may be the array written from. Both arrays must not be null.
    MbusResult readWriteMultipleRegisters(int slave, int readRef, int16_t* readValues, int readCount, int writeRef,
        const int16_t* writeValues, int writeCount);
    /// Any function code 1..127 with the caller's data (requestLen 0..252).
    /// replyLen: on entry the capacity of replyData and the data bytes to expect
    /// (0..252); replyData is cleared to that length. After a transaction it holds
    /// the number of bytes delivered, 0 after a failed one; a refused call leaves
    /// it as it was. Data pointers may be null only with a length of 0. The reply
    /// is not examined beyond what the transport checks.
    MbusResult customFunction(int slave, int functionCode, const uint8_t* requestData, size_t requestLen,
        uint8_t* replyData, size_t* replyLen);
    ///@}

    /// @name Event counters, slave id, file records, FIFO, device identification
    /// Common shape: a null output pointer, or a count out of range, is refused with
    /// IllegalArgument and nothing is sent. Outputs are cleared (arrays up to the
    /// given capacity, counts and status words to 0) once the pointers have passed,
    /// and filled only on Success. A reply whose fields disagree with each other,
    /// with the frame's length or with what the function code allows gives
    /// InvalidReply. Each call blocks for at most one reply time-out per attempt of
    /// the transport (readDeviceIdentification: per request it sends).
    /// The replies of FC12, FC17, FC24 and FC43 vary in length: the MBAP transports
    /// (TCP, UDP) deliver them as they come; a transport that sizes its read by the
    /// expected length reads them only where it learns that length from the frame's
    /// first bytes.
    ///@{

    /// FC11 Get Comm Event Counter.
    /// @param slave 0..maxSlaveAddress(), as for every call here; a broadcast is not
    ///        answered on a serial line, so there it gives InvalidReply
    /// @param status receives the status word: 0, or 0xFFFF while the slave is busy
    /// @param eventCount receives the event counter, 0..65535
    /// @return Success, IllegalArgument, InvalidReply (reply not 4 bytes or another
    ///         status word), or the transport's result
    MbusResult getCommEventCounter(int slave, int* status, int* eventCount);

    /// FC12 Get Comm Event Log.
    /// @param slave 0..maxSlaveAddress()
    /// @param status receives the status word: 0, or 0xFFFF while the slave is busy
    /// @param eventCount receives the event counter, 0..65535
    /// @param messageCount receives the bus message count, 0..65535
    /// @param events receives the event bytes, most recent first; may be null only when maxEvents is 0
    /// @param maxEvents capacity of events, 0..; a slave sends at most 64 event bytes,
    ///        further ones are not stored
    /// @param eventLen receives the number of event bytes stored
    /// @return Success, IllegalArgument, InvalidReply (byte count that disagrees with
    ///         the frame, more than 64 events, another status word), or the transport's result
    MbusResult getCommEventLog(
        int slave, int* status, int* eventCount, int* messageCount, uint8_t* events, int maxEvents, int* eventLen);

    /// FC17 Report Slave ID: the bytes after the byte count (slave id, run indicator
    /// 0x00 or 0xFF, device-specific data; their split is the device's).
    /// @param slave 0..maxSlaveAddress()
    /// @param data receives the bytes; may be null only when maxLen is 0
    /// @param maxLen capacity of data, 0..; a reply carries at most 251 bytes, further ones are not stored
    /// @param len receives the number of bytes stored
    /// @return Success, IllegalArgument, InvalidReply (byte count that disagrees with
    ///         the frame, fewer than 2 bytes), or the transport's result
    MbusResult reportSlaveId(int slave, uint8_t* data, int maxLen, int* len);

    /// FC20 Read File Record, one sub-request of reference type 6.
    /// @param slave 0..maxSlaveAddress()
    /// @param fileNumber 1..65535
    /// @param recordNumber first record, 0..9999; recordNumber + count must not exceed 10000
    /// @param values receives count registers
    /// @param count 1..121 registers
    /// @return Success, IllegalArgument, InvalidReply (any length field, or the
    ///         reference type, other than the request asks for), or the transport's result
    MbusResult readFileRecord(int slave, int fileNumber, int recordNumber, int16_t* values, int count);

    /// FC21 Write File Record, one sub-request of reference type 6. The reply must
    /// echo the request byte for byte; a broadcast (slave 0) accepts any.
    /// @param slave 0..maxSlaveAddress()
    /// @param fileNumber 1..65535
    /// @param recordNumber first record, 0..9999; recordNumber + count must not exceed 10000
    /// @param values count registers to write
    /// @param count 1..122 registers
    /// @return Success, IllegalArgument, InvalidReply (echo differs), or the transport's result
    MbusResult writeFileRecord(int slave, int fileNumber, int recordNumber, const int16_t* values, int count);

    /// FC24 Read FIFO Queue.
    /// @param slave 0..maxSlaveAddress()
    /// @param fifoAddress reference of the FIFO pointer register, converted like every
    ///        other reference (counts from 1 unless the slave's zero-based option is set)
    /// @param values receives the queued registers; may be null only when maxCount is 0
    /// @param maxCount capacity of values, 0..; a queue holds at most 31 values,
    ///        further ones are not stored
    /// @param count receives the number of values stored
    /// @return Success, IllegalArgument, InvalidReply (byte count and FIFO count that
    ///         disagree with each other or the frame, more than 31 values), or the transport's result
    MbusResult readFifoQueue(int slave, int fifoAddress, int16_t* values, int maxCount, int* count);

    /// FC43/14 Read Device Identification.
    /// Codes 1 to 3 read a stream from objectId on: while the slave says "more
    /// follows", the call asks again from the next object id it names, until the
    /// slave is done or maxObjects objects are stored. A stream must move forward
    /// (object ids rising, the next object id above the last object received and
    /// above the one asked for) or the call ends with InvalidReply, so it sends at
    /// most 256 requests. Code 4 reads the one object objectId.
    /// @param slave 0..maxSlaveAddress()
    /// @param readDeviceIdCode 1 basic, 2 regular, 3 extended, 4 individual (MbusReadDeviceIdCode)
    /// @param objectId 0..255, the first object asked for
    /// @param objects receives the objects; each value is NUL-terminated after its length bytes
    /// @param maxObjects capacity of objects, 1..
    /// @param objectCount receives the number of objects stored
    /// @return Success, IllegalArgument, InvalidReply (wrong MEI type or read code,
    ///         an unknown conformity level or more-follows byte, an object that runs
    ///         past the frame, trailing bytes, a stream that does not move forward),
    ///         or the transport's result; on failure no object is kept
    MbusResult readDeviceIdentification(
        int slave, int readDeviceIdCode, int objectId, MbusDeviceIdObject* objects, int maxObjects, int* objectCount);
    ///@}

protected:
    /// Runs in transact() before the first attempt; anything but Success ends the
    /// transaction with that result. Success by default.
    virtual MbusResult beforeAttempts();
    /// Whether transact() gives an exchange that ended with result another
    /// attempt. No result is by default.
    virtual bool isRetryable(MbusResult result) const;
    /// Recovery after a retryable result (lastAttempt: no retry is left);
    /// anything but Success ends the transaction with that result. Success by default.
    virtual MbusResult recoverFrom(MbusResult result, bool lastAttempt);
    /// Waits out the rest of the request gap that the last request started and
    /// starts the next one; a transport calls it once per request, just
    /// before sending. Without a gap it reads no clock.
    void keepRequestGap()
    {
        if (requestGapMs > 0)
            waitRequestGap();
        else
            gapPassed = true;
    }

    /// Slave address within 0..maxSlaveAddress().
    bool isValidSlave(int slave) const;
    /// Reference -> PDU address by the slave's option byte; false when above 65535.
    /// The slave must already have passed isValidSlave.
    bool toPduAddress(int slave, int ref, int* address) const;
    /// True when the slave's option byte has bit (an ::MbusSlaveOption) set; the
    /// slave must already have passed isValidSlave.
    bool hasOption(int slave, uint8_t bit) const;
    /// Hands bytes to the trace function; without one it costs a pointer test.
    /// Transports call it for each frame written and each chunk read.
    void traceBytes(MbusTraceKind kind, const uint8_t* bytes, int length) const
    {
        if (traceFunction != nullptr)
            emitTrace(kind, bytes, length);
    }
    /// As traceBytes(), stamped with @p timeNs (the library's clock, as ::MbusTraceFunction
    /// gets it) instead of now: a frame read in pieces is traced once, at its first byte.
    void traceBytesAt(MbusTraceKind kind, const uint8_t* bytes, int length, int64_t timeNs) const
    {
        if (traceFunction != nullptr)
            traceFunction(traceContext, kind, bytes, length, timeNs);
    }

    /// Requests sent, every try counted; transports count them (getRequestCount()).
    uint64_t requestCount = 0;
    /// Tries completed at the transport; transports count them (getSuccessCount()).
    uint64_t successCount = 0;
    /// Retries after a failed try, 0..10 (setRetryCount()).
    int retryCount = 0;
    /// Reply time-out in milliseconds, 1..100000 (setReplyTimeout()).
    int replyTimeoutMs = 1000;
    /// Request gap in milliseconds, 0..100000 (setRequestGap()).
    int requestGapMs = 0;
    /// End of the current request gap; transports wait for it before the next request.
    Deadline gapDeadline;
    /// Request and reply data of the operation in progress (after the function code).
    uint8_t pduBuffer[PduDataSize];
    /// Option bytes of slaves 0..255, the table slaveOptionTable points at by default.
    uint8_t ownSlaveOptions[StandardSlaveCount];
    /// At least maxSlaveAddress() + 1 entries; a subclass with more addresses points it at its own table.
    uint8_t* slaveOptionTable;

private:
    MbusTraceFunction traceFunction = nullptr;
    void* traceContext = nullptr;
    // gapDeadline lies in the past: requests went out without a gap since it was last started.
    bool gapPassed = false;

    // These two are exported although private: keepRequestGap() and
    // traceBytes(), inline in a transport of the caller's own, call them.
    void waitRequestGap();
    void emitTrace(MbusTraceKind kind, const uint8_t* bytes, int length) const;
    MBUS_INTERNAL MbusResult changeOption(int slave, uint8_t bit, bool set);
    MBUS_INTERNAL MbusResult setConfigValue(int* field, int value, unsigned maxValue);
    MBUS_INTERNAL MbusResult readBitBlock(int functionCode, int slave, int startRef, int* values, int count);
    MBUS_INTERNAL MbusResult writeRegisterBlock(
        int slave, int startRef, const int16_t* values, int wordCount, int quantity);
    // transact on pduBuffer; *delivered receives the number of reply bytes delivered.
    MBUS_INTERNAL MbusResult transactPdu(int slave, int functionCode, int requestLen, int replyLen, int* delivered);
    // Result of a write whose echo did or did not match; slave 0 accepts any echo.
    MBUS_INTERNAL static MbusResult echoResult(int slave, bool matches);
    // Request quantity of a block of count 32-bit values: count in Enron mode, else 2 * count.
    MBUS_INTERNAL int pairQuantity(int slave, int count) const;
    // Word order of a pair: true when the slave's option bit puts the high half first.
    MBUS_INTERNAL bool highWordFirst(int slave, uint8_t orderBit) const;
    // FC3/FC4 read of count 32-bit values as 2 * count words through readRegisterBlock.
    MBUS_INTERNAL MbusResult readPairs(int functionCode, int slave, int startRef, int16_t* words, int count);
    MBUS_INTERNAL MbusResult readInt32Block(int functionCode, int slave, int startRef, int32_t* values, int count);
    MBUS_INTERNAL MbusResult readFloat32Block(int functionCode, int slave, int startRef, float* values, int count);
    MBUS_INTERNAL MbusResult readMod10kBlock(int functionCode, int slave, int startRef, int32_t* values, int count);
    // FC16 write of count 32-bit values already laid out as 2 * count words.
    MBUS_INTERNAL MbusResult writePairs(int slave, int startRef, const int16_t* words, int count);
    // Checks the arguments of an FC23 call and lays its request out in pduBuffer;
    // false when any is out of range.
    MBUS_INTERNAL bool buildReadWriteRequest(
        int slave, int readRef, int readCount, int writeRef, const int16_t* writeValues, int writeCount);
    // Checks the arguments of an FC20/FC21 sub-request and lays out its seven
    // bytes (reference type 6, file, record, length) at `at`; false when any is out of range.
    MBUS_INTERNAL bool putFileSubRequest(
        uint8_t* at, int slave, int fileNumber, int recordNumber, int count, int maxCount) const;
    // State of one readDeviceIdentification call across its requests.
    struct DeviceIdStream;
    // FC43/14 for one object id; the objects go on in the stream.
    MBUS_INTERNAL MbusResult readDeviceIdRound(int slave, int readDeviceIdCode, int objectId, DeviceIdStream& stream);
    // Takes the object list of a reply (count objects from reply[0]) into the stream; false when malformed.
    MBUS_INTERNAL static bool takeDeviceIdObjects(const uint8_t* reply, int length, int count, DeviceIdStream& stream);
};

/// The exported C function behind libraryVersion(), also declared by the flat
/// interface (MbusMasterFlat.h).
// NOLINTNEXTLINE(readability-redundant-declaration)
extern "C" MBUS_EXPORT const char* mbusMasterLibraryVersion() noexcept;

/// Version text of the library's interface and behaviour, "2.9.3.0" (the tool
/// prints it in its banner); not the package version. A static string, valid for
/// the whole run; thread-safe.
inline const char* libraryVersion()
{
    return mbusMasterLibraryVersion();
}
