# SPDX-License-Identifier: MIT
# The library's public headers, named one by one: exactly these are installed,
# documented by Doxygen and compiled on their own by the install check. A new
# public header is added here by hand; everything else under kelvane/ (frame
# codecs, PDU field helpers, socket waits) stays private.
set(KELVANE_PUBLIC_HEADERS
  kelvane/util/MbusExport.h
  kelvane/util/MbusResult.h
  kelvane/util/MbusResultCodes.h
  kelvane/util/Deadline.h
  kelvane/util/Checksum.h
  kelvane/util/HexCoding.h
  kelvane/master/MbusMasterFunctions.h
  kelvane/master/MbusTrace.h
  kelvane/master/MbusFunctionCode.h
  kelvane/master/MbusDeviceIdObject.h
  kelvane/ip/MbusIpClientBase.h
  kelvane/ip/MbusTcpMasterProtocol.h
  kelvane/ip/MbusUdpMasterProtocol.h
  kelvane/ip/MbusRtuOverTcpMasterProtocol.h
  kelvane/ip/MbusAsciiOverTcpMasterProtocol.h
  kelvane/ip/MbusTlsMasterProtocol.h
  kelvane/serial/MbusSerialClientBase.h
  kelvane/serial/MbusRtuMasterProtocol.h
  kelvane/serial/MbusAsciiMasterProtocol.h
  kelvane/serial/MbusElamMasterProtocol.h
  kelvane/serial/SerialLine.h
  kelvane/serial/SerialPort.h
  kelvane/flat/MbusMasterFlat.h)
