/* SPDX-License-Identifier: MIT */
#ifndef KELVANE_MBUS_RESULT_CODES_H
#define KELVANE_MBUS_RESULT_CODES_H

/**
 * @file
 * @details Names for the result codes and the parity values, for C (C89 and
 * later) and C++ alike; the flat interface includes this header.
 *
 * Each code has the value of the C++ enumerator of the same name in
 * MbusResultCode (MBUS_REPLY_TIMEOUT is ReplyTimeout), where its meaning is
 * documented. The quoted text after each code is exactly what
 * mbusMasterResultText() returns for it. Keep one code per line: the name, the
 * value and the quoted text in a trailing comment. The manual pages are
 * generated from these lines, and a test holds them to the enumeration and to
 * the texts.
 *
 * 0 is success; 1..63 are calls refused before anything was sent; 64..127 the
 * I/O class (the link is no longer usable); 128 and up the protocol class, with
 * the exception responses at 160 + the Modbus exception code.
 */

/**
 * @name Result codes
 * @{
 */
#define MBUS_SUCCESS 0               /**< "Operation was successful" */
#define MBUS_ILLEGAL_ARGUMENT 1      /**< "Illegal argument error" */
#define MBUS_ILLEGAL_STATE 2         /**< "Illegal state error" */
#define MBUS_NO_DATA_TABLE 4         /**< "No data table configured" */
#define MBUS_ILLEGAL_SLAVE_ADDRESS 5 /**< "Slave address 0 is illegal in this context" */

#define MBUS_IO_ERROR_CLASS 64            /**< "I/O error class" */
#define MBUS_IO_ERROR 65                  /**< "I/O error" */
#define MBUS_OPEN_ERROR 66                /**< "Port or socket open error" */
#define MBUS_PORT_ALREADY_OPEN 67         /**< "Serial port already open" */
#define MBUS_CONNECT_ERROR 68             /**< "Network connection error" */
#define MBUS_CONNECTION_CLOSED 69         /**< "Network connection was closed by remote peer" */
#define MBUS_SOCKET_LIBRARY_ERROR 70      /**< "Socket library error" */
#define MBUS_PORT_ALREADY_BOUND 71        /**< "Network port alread bound" */
#define MBUS_LISTEN_FAILED 72             /**< "Listen failed" */
#define MBUS_FILE_DESCRIPTORS_EXCEEDED 73 /**< "File descriptors exceeded" */
#define MBUS_PORT_NO_ACCESS 74            /**< "No permission to access serial or network port" */
#define MBUS_PORT_NOT_AVAILABLE 75        /**< "Network port not available" */
#define MBUS_SERIAL_LINE_BUSY 76          /**< "Unknown error" */
/* The texts stay on one line each, where the tests read them. */
/* clang-format off */
#define MBUS_TLS_HANDSHAKE_ERROR 77 /**< "TLS handshake failed or refused: check that the slave speaks MODBUS/TCP Security on this port with TLS 1.2 or later and accepts the master's certificate" */
#define MBUS_TLS_CERTIFICATE_UNTRUSTED 78 /**< "Slave's TLS certificate not trusted: check the CA file, the certificate's dates and the name or address it carries" */
#define MBUS_TLS_CREDENTIALS_ERROR 79 /**< "Master's TLS certificate or key unusable: check that the certificate, key and CA files exist, are PEM, and that the key matches the certificate" */
#define MBUS_TLS_LIBRARY_UNAVAILABLE 80 /**< "TLS library unavailable: check that OpenSSL 3 (libssl.so.3) is installed" */
/* clang-format on */

#define MBUS_PROTOCOL_ERROR_CLASS 128 /**< "Fieldbus protocol error class" */
#define MBUS_CHECKSUM_ERROR 129       /**< "Checksum error" */
#define MBUS_INVALID_FRAME 130        /**< "Invalid frame error" */
#define MBUS_INVALID_REPLY 131        /**< "Invalid reply error" */
#define MBUS_REPLY_TIMEOUT 132        /**< "Reply time-out" */
#define MBUS_SEND_TIMEOUT 133         /**< "Send time-out" */
#define MBUS_INVALID_MBAP_ID 134      /**< "Invalid MPAB identifier" */
#define MBUS_SERIAL_LINE_ERROR 135    /**< "Serial line error" */
#define MBUS_ECHO_ERROR 136           /**< "Request echo missing or different" */

#define MBUS_EXCEPTION_RESPONSE 160                /**< "Modbus exception response" */
#define MBUS_ILLEGAL_FUNCTION_RESPONSE 161         /**< "Illegal Function exception response" */
#define MBUS_ILLEGAL_DATA_ADDRESS_RESPONSE 162     /**< "Illegal Data Address exception response" */
#define MBUS_ILLEGAL_DATA_VALUE_RESPONSE 163       /**< "Illegal Data Value exception response" */
#define MBUS_SLAVE_DEVICE_FAILURE_RESPONSE 164     /**< "Slave Device Failure exception response" */
#define MBUS_GATEWAY_PATH_UNAVAILABLE_RESPONSE 170 /**< "Gateway Path Unavailable exception response" */
#define MBUS_GATEWAY_TARGET_FAILED_RESPONSE 171    /**< "Gateway Target Device Failed exception response" */
/** @} */

/**
 * @name Parity
 * The parity argument of mbusMasterOpenPort() and MbusSerialClientBase::openPort().
 * @{
 */
#define MBUS_PARITY_NONE 0 /**< No parity bit. */
#define MBUS_PARITY_ODD 1  /**< Odd parity. */
#define MBUS_PARITY_EVEN 2 /**< Even parity. */
/** @} */

#endif
