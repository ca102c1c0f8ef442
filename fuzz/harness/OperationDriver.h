// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "harness/FuzzInput.h"
#include <kelvane/master/MbusMasterFunctions.h>

class MbusTcpMasterProtocol;

// Runs one public operation of the master, chosen and parameterised by the
// input header, and checks what must hold whatever the peer sent:
//   - the result is one of the library's codes;
//   - a failed read leaves the caller's array cleared, a failed custom call
//     reports 0 bytes, and nothing is written past the caller's arrays (they
//     are allocated at their exact size, so AddressSanitizer sees any overrun);
//   - Success comes from exactly one successful exchange, and a transport
//     failure counts no success;
//   - the call returns within a generous bound (no hang).
// Any violation aborts with a message, which libFuzzer reports as a crash.
class OperationDriver {
public:
    enum Op {
        ReadCoils,
        ReadDiscreteInputs,
        ReadHoldingRegisters,
        ReadInputRegisters,
        WriteSingleCoil,
        WriteSingleRegister,
        WriteMultipleCoils,
        WriteMultipleRegisters,
        ReadHoldingInt32,
        ReadInputInt32,
        ReadHoldingMod10k,
        ReadInputMod10k,
        ReadHoldingFloat32,
        ReadInputFloat32,
        WriteHoldingInt32,
        WriteHoldingMod10k,
        WriteHoldingFloat32,
        ReadExceptionStatus,
        ReturnQueryData,
        RestartCommunicationsOption,
        MaskWriteRegister,
        ReadWriteMultipleRegisters,
        CustomFunction,
        SendDeviceCommand, // MODBUS/TCP family only; a custom call elsewhere
        // Further function codes, numbered after the ones above so that seeds keep their meaning.
        GetCommEventCounter,
        GetCommEventLog,
        ReportSlaveId,
        ReadFileRecord,
        WriteFileRecord,
        ReadFifoQueue,
        ReadDeviceIdentification,
        OpCount
    };

    // What one call was given and gave back, for a target's own checks.
    struct Record {
        Op op = ReadCoils;
        int slave = 0;
        int startRef = 0;
        int count = 0;
        int writeRef = 0;   // FC23
        int writeCount = 0; // FC23
        int functionCode = 0;
        int value = 0;
        MbusResult result = Success;
        std::vector<uint8_t> request; // request data of a custom call / FC8 query / FC23 write words
        std::vector<int32_t> ints;    // bits, 32-bit ints and mod-10k numbers
        std::vector<int16_t> words;   // 16-bit registers
        std::vector<float> floats;
        std::vector<uint8_t> bytes; // FC7 status, FC8 echo, custom reply, device answer
        size_t replyLen = 0;        // custom call: bytes delivered
        // Further function codes: ints holds status, event count, message count and
        // the stored length or count; bytes the events or slave id; words the records
        // or FIFO values; objects the identification objects.
        std::vector<MbusDeviceIdObject> objects;
    };

    // maxBlockWords: the largest register block the master reads at once
    // (125, or 2500 for the extended-address master).
    OperationDriver(MbusMasterFunctions& master, MbusTcpMasterProtocol* tcpFamily, int maxBlockWords);

    Record run(const OperationHeader& header);

private:
    int countFor(const OperationHeader& header, int limit) const;
    void applyOptions(const OperationHeader& header);
    MbusResult call(Record& r, const OperationHeader& header);
    void check(const Record& r, uint64_t requestsBefore, uint64_t successesBefore, double seconds, int retries) const;
    // The further function codes (GetCommEventCounter and after).
    MbusResult callFurther(Record& r, const OperationHeader& header);
    void checkFurther(const Record& r, uint64_t requests, uint64_t successes, double seconds, int retries) const;

    MbusMasterFunctions& master_;
    MbusTcpMasterProtocol* tcp_;
    int maxBlockWords_;
};

// Aborts with a message: the harness's way of reporting a broken promise.
[[noreturn]] void fuzzViolation(const char* what, int detail);
