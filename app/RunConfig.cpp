// SPDX-License-Identifier: MIT
#include "app/RunConfig.h"

#include <cstring>

// Defines the state shared by the whole run: the configuration that the command line fills, and
// the buffers that hold either write values or the latest poll. The helpers sort data types by
// width and buffer, and turn a -t text into its DataType by its position in a table.
RunConfig runConfig;

int32_t intValues[IntValueCapacity];
int16_t regValues[RegValueCapacity];
float floatValues[FloatValueCapacity];

namespace {

// Indexed by DataType.
const char* const dataTypeTexts[DataTypeCount] = {
    "0", "1", "3", "3:hex", "3:int", "3:mod", "3:float", "4", "4:hex", "4:int", "4:mod", "4:float"};

} // namespace

bool isBitType(DataType type)
{
    return type == DataType::Coil || type == DataType::DiscreteInput;
}

bool is32BitType(DataType type)
{
    switch (type) {
    case DataType::InputInt32:
    case DataType::InputMod10k:
    case DataType::InputFloat32:
    case DataType::HoldingInt32:
    case DataType::HoldingMod10k:
    case DataType::HoldingFloat32:
        return true;
    default:
        return false;
    }
}

int bufferCapacity(DataType type)
{
    switch (type) {
    case DataType::InputFloat32:
    case DataType::HoldingFloat32:
        return FloatValueCapacity;
    case DataType::InputReg:
    case DataType::InputRegHex:
    case DataType::HoldingReg:
    case DataType::HoldingRegHex:
        return RegValueCapacity;
    // Bits and the 32-bit integer types, module 10000 included, share intValues.
    default:
        return IntValueCapacity;
    }
}

// The match is exact: "4:hex" sits at index 8, which is HoldingRegHex. Without a match *type is
// left untouched.
bool dataTypeFromText(const char* text, DataType* type)
{
    for (int i = 0; i < DataTypeCount; ++i) {
        if (std::strcmp(text, dataTypeTexts[i]) == 0) {
            *type = static_cast<DataType>(i);
            return true;
        }
    }
    return false;
}
