# SPDX-License-Identifier: MIT
# Debian packages, one per install component, as Debian users expect them:
#   kelvane                the tool and its man page
#   libkelvane-master1     the shared library, in the multiarch directory
#   libkelvane-master-dev  headers, static library, the .so link, CMake package,
#                          pkg-config file, API reference and man3 pages
# Each carries its copyright file and changelog under /usr/share/doc/<package>.
#
# Build them from a build configured for /usr, so that the library lands in
# /usr/lib/<multiarch>, with the API reference built first:
#   cmake -S . -B build-deb -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF
#   cmake --build build-deb --target all docs && (cd build-deb && cpack -G DEB)

set(KELVANE_MAINTAINER "kelvane developers <maintainers@kelvane.invalid>")

set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "the kelvane authors")
set(CPACK_PACKAGE_CONTACT ${KELVANE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELVANE_MAINTAINER})
# Depends from the libraries the binaries really use (libc6, libstdc++6, ...),
# for the two packages with binaries; the development package depends on the
# library package by version, and looking at its hundreds of documentation
# files would only cost time.
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)

set(KELVANE_DEB_TOOL kelvane)
set(KELVANE_DEB_LIBRARY libkelvane-master${PROJECT_VERSION_MAJOR})
set(KELVANE_DEB_DEV libkelvane-master-dev)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${KELVANE_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
"command-line Modbus master
kelvane reads coils, discrete inputs and registers from a Modbus slave, once
or at a fixed poll rate, or writes values given on the command line. It speaks
Modbus RTU and ASCII over serial lines (optionally RS-485), MODBUS/TCP, MODBUS
over UDP and RTU frames over TCP.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${KELVANE_DEB_LIBRARY})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file for libkelvane-master.so.1, written here rather than by cpack,
# whose generator would examine every file of every package for it; and the
# ldconfig trigger. (cpack adds ldconfig calls to postinst and postrm as well:
# redundant, harmless.)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs
  "libkelvane-master ${PROJECT_VERSION_MAJOR} ${KELVANE_DEB_LIBRARY} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
  ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
"Modbus master library
A Modbus master for MODBUS/TCP, MODBUS over UDP, RTU and ASCII frames over
TCP, and Modbus RTU, ASCII and ELAM extended RTU on serial lines, with C++
classes and a flat C interface.
.
This package contains the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KELVANE_DEB_DEV})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${KELVANE_DEB_LIBRARY} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"Modbus master library - development files
A Modbus master for MODBUS/TCP, MODBUS over UDP, RTU and ASCII frames over
TCP, and Modbus RTU, ASCII and ELAM extended RTU on serial lines, with C++
classes and a flat C interface.
.
This package contains the headers, the static library, a CMake package
(find_package(kelvane)), a pkg-config file (kelvane.pc), the API reference in
HTML and man pages for the C functions.")

# Copyright and changelog of each package. The changelog is written here in
# Debian's format; CHANGELOG.md has the history. The date is the release's.
set(KELVANE_RELEASE_DATE "Tue, 15 Dec 2026 00:00:00 +0000")
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
file(WRITE ${changelog}
"kelvane (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}; see CHANGELOG.md in the source tree.

 -- ${KELVANE_MAINTAINER}  ${KELVANE_RELEASE_DATE}
")
find_program(KELVANE_GZIP gzip REQUIRED)
execute_process(COMMAND ${KELVANE_GZIP} -9nc ${changelog}
  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
function(kelvane_package_docs package component)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component})
endfunction()
kelvane_package_docs(${KELVANE_DEB_TOOL} tool)
kelvane_package_docs(${KELVANE_DEB_LIBRARY} library)
kelvane_package_docs(${KELVANE_DEB_DEV} development)

# Read by cpack itself. Each package's description above starts with its own
# summary line, so the project-wide summary must not be put in front of it;
# and a package built from a /usr/local build would put the library in /usr/lib.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/KelvaneCPackProject.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
"if(CPACK_GENERATOR STREQUAL \"DEB\")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  if(NOT \"${CMAKE_INSTALL_LIBDIR}\" MATCHES \"^lib/.+-linux-gnu\")
    message(FATAL_ERROR \"Debian packages need the multiarch library directory: configure with -DCMAKE_INSTALL_PREFIX=/usr\")
  endif()
endif()
")

include(CPack)
