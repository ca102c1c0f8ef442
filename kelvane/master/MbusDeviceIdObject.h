// SPDX-License-Identifier: MIT
#ifndef KELVANE_MASTER_MBUS_DEVICE_ID_OBJECT_H
#define KELVANE_MASTER_MBUS_DEVICE_ID_OBJECT_H

/*
 * One object of a slave's device identification (function code 43/14), as
 * readDeviceIdentification and mbusMasterReadDeviceIdentification deliver it.
 * Usable from C and C++.
 */

/** Read device id codes of function code 43/14. */
enum MbusReadDeviceIdCode {
    MbusDeviceIdBasic = 1,     /**< stream of the basic objects 0x00..0x02 */
    MbusDeviceIdRegular = 2,   /**< stream of the regular objects 0x00..0x7F */
    MbusDeviceIdExtended = 3,  /**< stream of all objects 0x00..0xFF */
    MbusDeviceIdIndividual = 4 /**< one object, by its id */
};

/** One identification object: its id, its length and its bytes. */
typedef struct MbusDeviceIdObject {
    /** Object id, 0..255 (0 vendor name, 1 product code, 2 revision, 3 vendor URL,
        4 product name, 5 model name, 6 user application name, 0x80.. private). */
    int id;
    /** Number of bytes in value, 0..255 (a reply bounds it to 244). */
    int length;
    /** The object's bytes as sent (not necessarily text), then a terminating NUL. */
    char value[256];
} MbusDeviceIdObject;

#endif
