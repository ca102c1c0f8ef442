# SPDX-License-Identifier: MIT
# Debian package of tool, library, headers and man page: `cpack -G DEB` in the
# build directory.

set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "kelvane developers")
set(CPACK_PACKAGE_CONTACT "kelvane developers <maintainers@kelvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line Modbus master and Modbus master library")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the binaries really use (libc6, libstdc++6, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Ships a shlibs file for libkelvane-master.so.1 and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The extended description; cpack puts the summary above it and indents it.
set(CPACK_PACKAGE_DESCRIPTION
"kelvane reads coils, discrete inputs and registers from a Modbus slave, once
or at a fixed poll rate, or writes values given on the command line. It speaks
Modbus RTU and ASCII over serial lines (optionally RS-485), MODBUS/TCP, MODBUS
over UDP and RTU frames over TCP.

The package also contains the master library the tool is built on
(libkelvane-master, shared and static), its C++ and C headers, a CMake package
(find_package(kelvane)) and a pkg-config file (kelvane.pc).")

include(CPack)
