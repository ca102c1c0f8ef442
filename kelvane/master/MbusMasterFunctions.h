// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include <kelvane/master/MbusDeviceIdObject.h>
#include <kelvane/master/MbusTrace.h>
#include <kelvane/util/Deadline.h>
#include <kelvane/util/MbusResult.h>

// Per-slave option bits, one byte per slave address.
enum MbusSlaveOption : uint8_t {
    SlaveOptZeroBased = 0x01,       // references are PDU addresses as given
    SlaveOptBigEndianFloats = 0x02, // float: register at the lower address holds the high word
    SlaveOptBigEndianInts = 0x04,   // the same for 32-bit integers
    SlaveOptEnron = 0x08            // Daniel/Enron: one 32-bit value per register
};

// Abstract base of every master. It builds and checks the data of every Modbus
// function code on top of one virtual primitive, transact(); the transports
// below it frame, send, receive and retry, and never interpret function data.
// No operation throws or prints; each returns an MbusResult.
class MbusMasterFunctions {
public:
    // Largest PDU data part: one function code byte plus at most 252 data bytes.
    static constexpr int PduDataSize = 252;
    static constexpr int StandardSlaveCount = 256;
    // Largest register block any readRegisterBlock override reads in one
    // transaction (the extended-address read). The 32-bit reads stage their
    // words in a buffer of this size, so they can go as far as the override allows.
    static constexpr int MaxRegisterBlockWords = 2500;

    MbusMasterFunctions();
    MbusMasterFunctions(const MbusMasterFunctions&) = delete;
    MbusMasterFunctions& operator=(const MbusMasterFunctions&) = delete;

    // Highest slave address the operations accept.
    virtual int maxSlaveAddress() const;
    // Subclasses close their link before this runs.
    virtual ~MbusMasterFunctions();
    virtual bool isOpen() const = 0;
    // Closes the port or socket; harmless when already closed.
    virtual void closeLink() = 0;

    // One Modbus transaction with the transport's retries.
    // requestData/requestLen: the request PDU after the function code (0..252 bytes).
    // replyData/replyLen: receives the reply PDU after the function code; replyLen is
    // the number of data bytes expected. actualLen (may be null) receives the number
    // delivered. On a closed link: IllegalState, nothing sent, nothing counted.
    // The engine passes pduBuffer as both requestData and replyData, so a transport
    // takes the request into its own frame before it writes replyData.
    virtual MbusResult transact(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) = 0;

    // FC3/FC4 block read of wordCount registers; quantity goes into the request's
    // quantity field (it differs from wordCount for 32-bit reads in Enron mode).
    // Every 16-bit and 32-bit register read goes through this slot. Clears the
    // wordCount entries of values first; on any failure they stay 0.
    virtual MbusResult readRegisterBlock(
        int functionCode, int slave, int startRef, int16_t* values, int wordCount, int quantity);

    // Configuration. Range first (IllegalArgument), then state (IllegalState while open).
    MbusResult setReplyTimeout(int ms);
    MbusResult setRequestGap(int ms);
    MbusResult setRetryCount(int retries);
    int getReplyTimeout() const { return replyTimeoutMs; }
    int getRequestGap() const { return requestGapMs; }
    int getRetryCount() const { return retryCount; }
    uint64_t getRequestCount() const { return requestCount; }
    uint64_t getSuccessCount() const { return successCount; }
    void resetRequestCount() { requestCount = 0; }
    void resetSuccessCount() { successCount = 0; }
    // Frame trace: function (with context) is called for every frame sent and
    // every chunk received; null turns the trace off, as it is by default. May
    // be changed at any time between operations.
    void setTraceFunction(MbusTraceFunction function, void* context);

    // Per-slave options; the form without an address applies to addresses 0..255.
    MbusResult setZeroBasedRefs(int slave);
    MbusResult clearZeroBasedRefs(int slave);
    MbusResult setBigEndianFloats(int slave);
    MbusResult clearBigEndianFloats(int slave);
    MbusResult setBigEndianInts(int slave);
    MbusResult clearBigEndianInts(int slave);
    // Enron mode also sets (clears) both word-order bits.
    MbusResult setEnronMode(int slave);
    MbusResult clearEnronMode(int slave);
    void setZeroBasedRefs();
    void clearZeroBasedRefs();
    void setBigEndianFloats();
    void clearBigEndianFloats();
    void setBigEndianInts();
    void clearBigEndianInts();
    void setEnronMode();
    void clearEnronMode();
    // The option byte of a slave, or -1 for an address outside 0..maxSlaveAddress().
    int slaveOptions(int slave) const;

    // Bit and register functions (FC1, 2, 3, 4, 5, 6, 15, 16).
    // Reads clear the count entries of values before any check and leave them 0
    // on every failure. Writes of a single value send value != 0 as ON (FC5) and
    // the low 16 bits (FC6). References count from 1 unless the slave's zero-based
    // option is set. A null array is refused with IllegalArgument. A reply that
    // is short, has the wrong byte count or the wrong echo gives InvalidReply;
    // writes to slave 0 (broadcast) accept any echo.
    MbusResult readCoils(int slave, int startRef, int* values, int count);
    MbusResult readDiscreteInputs(int slave, int startRef, int* values, int count);
    MbusResult readHoldingRegisters(int slave, int startRef, int16_t* values, int count);
    MbusResult readInputRegisters(int slave, int startRef, int16_t* values, int count);
    MbusResult writeSingleCoil(int slave, int ref, int value);
    MbusResult writeSingleRegister(int slave, int ref, int value);
    MbusResult writeMultipleCoils(int slave, int startRef, const int* values, int count);
    MbusResult writeMultipleRegisters(int slave, int startRef, const int16_t* values, int count);

    // 32-bit functions on register pairs (or single Enron registers). count is
    // the number of 32-bit values: reads 1..62 (more where a readRegisterBlock
    // override allows it), writes 1..61. Word order by the slave's option bits;
    // mod-10k numbers are high * 10000 + low, high word first. The caller's input
    // array is never modified.
    MbusResult readHoldingInt32(int slave, int startRef, int32_t* values, int count);
    MbusResult readInputInt32(int slave, int startRef, int32_t* values, int count);
    MbusResult readHoldingFloat32(int slave, int startRef, float* values, int count);
    MbusResult readInputFloat32(int slave, int startRef, float* values, int count);
    MbusResult readHoldingMod10k(int slave, int startRef, int32_t* values, int count);
    MbusResult readInputMod10k(int slave, int startRef, int32_t* values, int count);
    MbusResult writeHoldingInt32(int slave, int startRef, const int32_t* values, int count);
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

    // Further function codes (FC7, FC8, FC22, FC23, any code).
    // status is written only on success. returnQueryData sends len (1..250)
    // bytes with sub-function 0 and leaves the echo in echoData; a differing echo
    // gives InvalidReply. restartCommunicationsOption does not examine the reply.
    // maskWriteRegister and readWriteMultipleRegisters send the low 16 bits of
    // masks and values; counts of FC23 are 1..125 read and 1..121 written.
    MbusResult readExceptionStatus(int slave, uint8_t* status);
    MbusResult returnQueryData(int slave, const uint8_t* queryData, uint8_t* echoData, int len);
    MbusResult restartCommunicationsOption(int slave, int clearEventLog);
    MbusResult maskWriteRegister(int slave, int ref, int andMask, int orMask);
    MbusResult readWriteMultipleRegisters(int slave, int readRef, int16_t* readValues, int readCount, int writeRef,
        const int16_t* writeValues, int writeCount);
    // Any function code 1..127 with the caller's data (requestLen 0..252).
    // replyLen: on entry the capacity of replyData and the data bytes to expect
    // (0..252); replyData is cleared to that length. After a transaction it holds
    // the number of bytes delivered, 0 after a failed one; a refused call leaves
    // it as it was. Data pointers may be null only with a length of 0.
    MbusResult customFunction(int slave, int functionCode, const uint8_t* requestData, size_t requestLen,
        uint8_t* replyData, size_t* replyLen);

    // ---- Event counters, slave id, file records, FIFO, device identification ----
    // Common shape: a null output pointer, or a count out of range, is refused with
    // IllegalArgument and nothing is sent. Outputs are cleared (arrays up to the
    // given capacity, counts and status words to 0) once the pointers have passed,
    // and filled only on Success. A reply whose fields disagree with each other,
    // with the frame's length or with what the function code allows gives
    // InvalidReply. Each call blocks for at most one reply time-out per attempt of
    // the transport (readDeviceIdentification: per request it sends).
    // The replies of FC12, FC17, FC24 and FC43 vary in length: the MBAP transports
    // (TCP, UDP) deliver them as they come; a transport that sizes its read by the
    // expected length reads them only where it learns that length from the frame
    // (ReplyLength tells it from the first bytes).

    /// FC11 Get Comm Event Counter.
    /// @param slave 0..maxSlaveAddress(), as for every call here; a broadcast is not
    ///        answered on a serial line, so there it gives InvalidReply
    /// @param status receives the status word: 0, or 0xFFFF while the slave is busy
    /// @param eventCount receives the event counter, 0..65535
    /// @return Success, IllegalArgument, InvalidReply (reply not 4 bytes or another
    ///         status word), or the transport's result
    MbusResult getCommEventCounter(int slave, int* status, int* eventCount);

    /// FC12 Get Comm Event Log.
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
    /// @param data receives the bytes; may be null only when maxLen is 0
    /// @param maxLen capacity of data, 0..; a reply carries at most 251 bytes, further ones are not stored
    /// @param len receives the number of bytes stored
    /// @return Success, IllegalArgument, InvalidReply (byte count that disagrees with
    ///         the frame, fewer than 2 bytes), or the transport's result
    MbusResult reportSlaveId(int slave, uint8_t* data, int maxLen, int* len);

    /// FC20 Read File Record, one sub-request of reference type 6.
    /// @param fileNumber 1..65535
    /// @param recordNumber first record, 0..9999; recordNumber + count must not exceed 10000
    /// @param values receives count registers
    /// @param count 1..121 registers
    /// @return Success, IllegalArgument, InvalidReply (any length field, or the
    ///         reference type, other than the request asks for), or the transport's result
    MbusResult readFileRecord(int slave, int fileNumber, int recordNumber, int16_t* values, int count);

    /// FC21 Write File Record, one sub-request of reference type 6. The reply must
    /// echo the request byte for byte; a broadcast (slave 0) accepts any.
    /// @param fileNumber 1..65535
    /// @param recordNumber first record, 0..9999; recordNumber + count must not exceed 10000
    /// @param values count registers to write
    /// @param count 1..122 registers
    /// @return Success, IllegalArgument, InvalidReply (echo differs), or the transport's result
    MbusResult writeFileRecord(int slave, int fileNumber, int recordNumber, const int16_t* values, int count);

    /// FC24 Read FIFO Queue.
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

protected:
    // Slave address within 0..maxSlaveAddress().
    bool isValidSlave(int slave) const;
    // Reference -> PDU address by the slave's option byte; false when above 65535.
    // The slave must already have passed isValidSlave.
    bool toPduAddress(int slave, int ref, int* address) const;
    bool hasOption(int slave, uint8_t bit) const;
    // Hands bytes to the trace function; without one it costs a pointer test.
    void traceBytes(MbusTraceKind kind, const uint8_t* bytes, int length) const
    {
        if (traceFunction != nullptr)
            emitTrace(kind, bytes, length);
    }

    uint64_t requestCount = 0;
    uint64_t successCount = 0;
    int retryCount = 0;
    int replyTimeoutMs = 1000;
    int requestGapMs = 0;
    Deadline gapDeadline;
    uint8_t pduBuffer[PduDataSize];
    uint8_t ownSlaveOptions[StandardSlaveCount];
    // At least maxSlaveAddress() + 1 entries; a subclass with more addresses points it at its own table.
    uint8_t* slaveOptionTable;

private:
    MbusTraceFunction traceFunction = nullptr;
    void* traceContext = nullptr;

    void emitTrace(MbusTraceKind kind, const uint8_t* bytes, int length) const;
    MbusResult changeOption(int slave, uint8_t bit, bool set);
    MbusResult setConfigValue(int* field, int value, unsigned maxValue);
    MbusResult readBitBlock(int functionCode, int slave, int startRef, int* values, int count);
    MbusResult writeRegisterBlock(int slave, int startRef, const int16_t* values, int wordCount, int quantity);
    // transact on pduBuffer; *delivered receives the number of reply bytes delivered.
    MbusResult transactPdu(int slave, int functionCode, int requestLen, int replyLen, int* delivered);
    // Result of a write whose echo did or did not match; slave 0 accepts any echo.
    static MbusResult echoResult(int slave, bool matches);
    // Request quantity of a block of count 32-bit values: count in Enron mode, else 2 * count.
    int pairQuantity(int slave, int count) const;
    // Word order of a pair: true when the slave's option bit puts the high half first.
    bool highWordFirst(int slave, uint8_t orderBit) const;
    // FC3/FC4 read of count 32-bit values as 2 * count words through readRegisterBlock.
    MbusResult readPairs(int functionCode, int slave, int startRef, int16_t* words, int count);
    MbusResult readInt32Block(int functionCode, int slave, int startRef, int32_t* values, int count);
    MbusResult readFloat32Block(int functionCode, int slave, int startRef, float* values, int count);
    MbusResult readMod10kBlock(int functionCode, int slave, int startRef, int32_t* values, int count);
    // FC16 write of count 32-bit values already laid out as 2 * count words.
    MbusResult writePairs(int slave, int startRef, const int16_t* words, int count);
    // Checks the arguments of an FC23 call and lays its request out in pduBuffer;
    // false when any is out of range.
    bool buildReadWriteRequest(
        int slave, int readRef, int readCount, int writeRef, const int16_t* writeValues, int writeCount);
    // Checks the arguments of an FC20/FC21 sub-request and lays out its seven
    // bytes (reference type 6, file, record, length) at `at`; false when any is out of range.
    bool putFileSubRequest(uint8_t* at, int slave, int fileNumber, int recordNumber, int count, int maxCount) const;
    // State of one readDeviceIdentification call across its requests.
    struct DeviceIdStream;
    // FC43/14 for one object id; the objects go on in the stream.
    MbusResult readDeviceIdRound(int slave, int readDeviceIdCode, int objectId, DeviceIdStream& stream);
    // Takes the object list of a reply (count objects from reply[0]) into the stream; false when malformed.
    static bool takeDeviceIdObjects(const uint8_t* reply, int length, int count, DeviceIdStream& stream);
};

// Version text of the library.
const char* libraryVersion();
