# SPDX-License-Identifier: MIT
# The library's public headers, named one by one: exactly these are installed,
# documented by Doxygen and compiled on their own by the install check. A new
# public header is added here by hand; everything else under kelvane/ (frame
# codecs, PDU field helpers, socket waits) stays private.
set(KELVANE_PUBLIC_HEADERS
  kelvane/util/MbusResult.h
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
  kelvane/serial/MbusSerialClientBase.h
  kelvane/serial/MbusRtuMasterProtocol.h
  kelvane/serial/MbusAsciiMasterProtocol.h
  kelvane/serial/MbusElamMasterProtocol.h
  kelvane/serial/SerialLine.h
  kelvane/serial/SerialPort.h
  kelvane/flat/MbusMasterFlat.h)

# Internal headers that public ones still include (the serial masters hold
# their framing by value). They are installed so that the public headers
# compile, but are neither documented nor meant to be used; the export map
# keeps their classes visible for the same reason. Once no public header
# includes them, this list goes empty.
set(KELVANE_PRIVATE_INSTALLED_HEADERS
  kelvane/serial/SerialFraming.h
  kelvane/serial/RtuSerialFraming.h
  kelvane/serial/AsciiSerialFraming.h)
