// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <kelvane/serial/MbusRtuMasterProtocol.h>

/// RTU master with ELAM extended addressing: slaves 248..2295 get a two-byte
/// address field (0xF800 + address - 248) and register-block reads of up to
/// 2500 registers with a 16-bit byte count. Addresses up to 247 use plain RTU
/// and the engine's own limits. Per-slave options cover all 2296 addresses.
class MBUS_EXPORT MbusElamMasterProtocol : public MbusRtuMasterProtocol {
public:
    /// Highest slave address.
    static constexpr int MaxSlave = 2295;
    /// Most registers one block read of an extended address takes.
    static constexpr int MaxBlockWords = 2500;
    /// Bytes of the largest extended reply data: a 2-byte byte count and 2 × 2500 register bytes.
    static constexpr int ElamPduSize = 5002;
    /// Bytes of the largest extended frame: 2 address bytes, the function code,
    /// ElamPduSize data bytes, 2 CRC bytes.
    static constexpr int ElamFrameSize = 5007;

    /// A closed master; the line silence is 5 ms (9600 baud) until openPort().
    MbusElamMasterProtocol();
    /// Closes the port, restoring the device's settings.
    ~MbusElamMasterProtocol() override;

    /// 2295 (MaxSlave).
    int maxSlaveAddress() const override;
    /// The block read under every 16-bit and 32-bit register read (FC3, FC4).
    /// Slaves up to 247: the engine's read. Slaves above: up to 2500 registers in
    /// one request, the reply's byte count 16 bits wide. Clears values (wordCount
    /// entries) first; on failure they stay 0. Blocks as one transact().
    /// @param functionCode 3 (holding registers) or 4 (input registers)
    /// @param slave 0..2295
    /// @param startRef first reference, converted as every reference (from 1
    ///        unless the slave's zero-based option is set)
    /// @param values receives wordCount registers; not null
    /// @param wordCount registers to deliver, 1..2500 above slave 247
    /// @param quantity the request's quantity field, 1..wordCount (less than
    ///        wordCount for 32-bit reads in Enron mode)
    /// @return Success; IllegalArgument (null values, slave above 2295, reference
    ///         out of range, count outside 1..2500, quantity outside
    ///         1..wordCount); InvalidReply when the byte count is not
    ///         2 × wordCount; or the transport's result (see exchangeFrame())
    MbusResult readRegisterBlock(
        int functionCode, int slave, int startRef, int16_t* values, int wordCount, int quantity) override;
    /// One exchange, as MbusRtuMasterProtocol::exchangeFrame(): plain RTU for
    /// slaves 0..247; above, the two-byte address field, with requests and
    /// replies up to 5002 data bytes.
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;

protected:
    /// Reply data of an extended block read: byte count and registers.
    uint8_t elamPdu[ElamPduSize];
    /// Per-slave option bytes (::MbusSlaveOption) for addresses 0..2295, all clear at construction.
    uint8_t elamSlaveOptions[MaxSlave + 1];

private:
    // Made at construction, with its frame buffer; held by pointer so that this header needs no framing header.
    std::unique_ptr<RtuFraming> elamFraming;
};
