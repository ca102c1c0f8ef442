#pragma once

#include <cstddef>
#include <cstdint>

#include "master/MbusResult.h"
#include "util/Deadline.h"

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
    // Every 16-bit and 32-bit register read goes through this slot.
    virtual MbusResult readRegisterBlock(int functionCode, int slave, int startRef, int16_t* values,
                                         int wordCount, int quantity);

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
    MbusResult readCoils(int slave, int startRef, int* values, int count);
    MbusResult readDiscreteInputs(int slave, int startRef, int* values, int count);
    MbusResult readHoldingRegisters(int slave, int startRef, int16_t* values, int count);
    MbusResult readInputRegisters(int slave, int startRef, int16_t* values, int count);
    MbusResult writeSingleCoil(int slave, int ref, int value);
    MbusResult writeSingleRegister(int slave, int ref, int value);
    MbusResult writeMultipleCoils(int slave, int startRef, const int* values, int count);
    MbusResult writeMultipleRegisters(int slave, int startRef, const int16_t* values, int count);

    // 32-bit functions on register pairs (or single Enron registers).
    MbusResult readHoldingInt32(int slave, int startRef, int32_t* values, int count);
    MbusResult readInputInt32(int slave, int startRef, int32_t* values, int count);
    MbusResult readHoldingFloat32(int slave, int startRef, float* values, int count);
    MbusResult readInputFloat32(int slave, int startRef, float* values, int count);
    MbusResult readHoldingMod10k(int slave, int startRef, int32_t* values, int count);
    MbusResult readInputMod10k(int slave, int startRef, int32_t* values, int count);
    MbusResult writeHoldingInt32(int slave, int startRef, const int32_t* values, int count);
    MbusResult writeHoldingFloat32(int slave, int startRef, const float* values, int count);
    MbusResult writeHoldingMod10k(int slave, int startRef, const int32_t* values, int count);

    // Further function codes (FC7, FC8, FC22, FC23, any code).
    MbusResult readExceptionStatus(int slave, uint8_t* status);
    MbusResult returnQueryData(int slave, const uint8_t* queryData, uint8_t* echoData, int len);
    MbusResult restartCommunicationsOption(int slave, int clearEventLog);
    MbusResult maskWriteRegister(int slave, int ref, int andMask, int orMask);
    MbusResult readWriteMultipleRegisters(int slave, int readRef, int16_t* readValues, int readCount,
                                          int writeRef, const int16_t* writeValues, int writeCount);
    // replyLen: on entry the capacity of replyData and the data bytes to expect
    // (0..252); on return the number delivered, 0 after any failure.
    MbusResult customFunction(int slave, int functionCode, const uint8_t* requestData, size_t requestLen,
                              uint8_t* replyData, size_t* replyLen);

protected:
    // Slave address within 0..maxSlaveAddress().
    bool isValidSlave(int slave) const;
    // Reference -> PDU address by the slave's option byte; false when above 65535.
    // The slave must already have passed isValidSlave.
    bool toPduAddress(int slave, int ref, int* address) const;
    bool hasOption(int slave, uint8_t bit) const;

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
    MbusResult changeOption(int slave, uint8_t bit, bool set);
    MbusResult setConfigValue(int* field, int value, unsigned maxValue);
    MbusResult readBitBlock(int functionCode, int slave, int startRef, int* values, int count);
    MbusResult writeRegisterBlock(int slave, int startRef, const int16_t* values, int wordCount, int quantity);
};

// Version text of the library.
const char* libraryVersion();
