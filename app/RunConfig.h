// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Link protocol chosen by -m; Auto is replaced by Rtu or Tcp after parsing.
enum class LinkProtocol : int32_t { Auto = -1, Rtu = 0, Ascii = 1, Tcp = 2, Udp = 3, RtuOverTcp = 4 };

// What is read or written and how it is shown; the numbering is fixed (-t texts in RunConfig.cpp).
enum class DataType : int32_t {
    Coil = 0,
    DiscreteInput = 1,
    InputReg = 2,
    InputRegHex = 3,
    InputInt32 = 4,
    InputMod10k = 5,
    InputFloat32 = 6,
    HoldingReg = 7,
    HoldingRegHex = 8,
    HoldingInt32 = 9,
    HoldingMod10k = 10,
    HoldingFloat32 = 11
};

constexpr int DataTypeCount = 12;

// The whole configuration of one run, filled once from the command line. Only
// pollCount changes afterwards: the poll loop counts it down.
struct RunConfig {
    LinkProtocol protocol = LinkProtocol::Auto;
    const char* portName = nullptr; // points into argv
    int32_t slaveAddress = 1;
    int32_t startRef = 1;
    int32_t count = -1; // -1: not given
    bool singleWrite = false;
    DataType dataType = DataType::HoldingReg;
    int32_t pollCount = -1; // -1: poll until interrupted
    int32_t pollRateMs = 1000;
    int32_t timeoutMs = 1000;
    int32_t ipPort = 502;
    bool ipPortGiven = false; // -p gave a port (TLS defaults to 802 otherwise)
    int64_t baudRate = 19200;
    int32_t dataBits = 8;
    int32_t stopBits = 1;
    int32_t parity = 2;     // 0 none, 1 odd, 2 even
    int32_t rtsDelayMs = 0; // 0: RS-485 mode off
    bool zeroBasedRefs = false;
    bool bigEndianInts = false;
    bool bigEndianFloats = false;
    bool enronMode = false;
    int32_t writeCount = 0; // 0: the tool reads
};

extern RunConfig runConfig;

// Largest -c for the bit types and for every register type (32-bit ones count values).
constexpr int MaxBitCount = 2000;
constexpr int MaxRegisterCount = 125;

// Value buffers shared by the parser (write values), the poll loop and the write
// path; each is sized for the largest count its data types admit.
constexpr int IntValueCapacity = 2000;
constexpr int RegValueCapacity = 125;
constexpr int FloatValueCapacity = 125;

extern int32_t intValues[IntValueCapacity];
extern int16_t regValues[RegValueCapacity];
extern float floatValues[FloatValueCapacity];

// Bits are read from and written to intValues, one value per entry.
bool isBitType(DataType type);
// The 32-bit types: one value per register pair, references step by 2.
bool is32BitType(DataType type);
// Number of entries of the buffer that holds values of this type.
int bufferCapacity(DataType type);
// The data type whose -t text this is; false when it names none.
bool dataTypeFromText(const char* text, DataType* type);
