// SPDX-License-Identifier: MIT
#ifndef KELVANE_MASTER_MBUS_FUNCTION_CODE_H
#define KELVANE_MASTER_MBUS_FUNCTION_CODE_H

/*
 * The public function codes of the Modbus application protocol, the bit a
 * slave sets in an exception reply, and the sub-codes the library sends.
 * Usable from C and C++.
 */

/** Function codes as they travel in the byte after the slave address. */
enum MbusFunctionCode {
    MbusFcReadCoils = 1,                   /**< FC1 */
    MbusFcReadDiscreteInputs = 2,          /**< FC2 */
    MbusFcReadHoldingRegisters = 3,        /**< FC3 */
    MbusFcReadInputRegisters = 4,          /**< FC4 */
    MbusFcWriteSingleCoil = 5,             /**< FC5 */
    MbusFcWriteSingleRegister = 6,         /**< FC6 */
    MbusFcReadExceptionStatus = 7,         /**< FC7, serial line only */
    MbusFcDiagnostics = 8,                 /**< FC8, serial line only; a sub-function follows */
    MbusFcGetCommEventCounter = 11,        /**< FC11, serial line only */
    MbusFcGetCommEventLog = 12,            /**< FC12, serial line only */
    MbusFcWriteMultipleCoils = 15,         /**< FC15 */
    MbusFcWriteMultipleRegisters = 16,     /**< FC16 */
    MbusFcReportSlaveId = 17,              /**< FC17, serial line only */
    MbusFcReadFileRecord = 20,             /**< FC20 */
    MbusFcWriteFileRecord = 21,            /**< FC21 */
    MbusFcMaskWriteRegister = 22,          /**< FC22 */
    MbusFcReadWriteMultipleRegisters = 23, /**< FC23 */
    MbusFcReadFifoQueue = 24,              /**< FC24 */
    MbusFcEncapsulatedInterface = 43,      /**< FC43; an MEI type follows */
    MbusFcExceptionBit = 0x80              /**< set on the function code of an exception reply */
};

/** Sub-function codes of FC8 (Diagnostics) that the library sends. */
enum MbusDiagnosticsSubFunction {
    MbusDiagReturnQueryData = 0,            /**< echo of the query data */
    MbusDiagRestartCommunicationsOption = 1 /**< restart the slave's serial port */
};

/** MEI types of FC43 that the library sends. */
enum MbusMeiType {
    MbusMeiReadDeviceIdentification = 14 /**< Read Device Identification (43/14) */
};

#endif
