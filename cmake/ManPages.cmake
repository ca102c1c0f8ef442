# SPDX-License-Identifier: MIT
# The library's manual pages: one man3 page per flat function and the overview
# libkelvane-master(7), written by man/make-man3.py from man/flat-functions.txt,
# the flat header (prototypes) and the result codes (kelvane/util/MbusResult.*),
# compressed as distributions ship them, into <build>/man/pages. Part of the
# default build: a flat function without a page, or a page without a function,
# fails it.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KELVANE_MAN3_DIR ${CMAKE_CURRENT_BINARY_DIR}/man/pages)
set(stamp ${CMAKE_CURRENT_BINARY_DIR}/man/pages.stamp)
add_custom_command(OUTPUT ${stamp}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/man/make-man3.py
          ${PROJECT_SOURCE_DIR} ${KELVANE_MAN3_DIR} ${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
  DEPENDS ${PROJECT_SOURCE_DIR}/man/make-man3.py
          ${PROJECT_SOURCE_DIR}/man/flat-functions.txt
          ${PROJECT_SOURCE_DIR}/kelvane/flat/MbusMasterFlat.h
          ${PROJECT_SOURCE_DIR}/kelvane/util/MbusResult.h
          ${PROJECT_SOURCE_DIR}/kelvane/util/MbusResult.cpp
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  COMMENT "Writing the man3 pages and libkelvane-master(7)"
  VERBATIM)
add_custom_target(kelvane_man3 ALL DEPENDS ${stamp})
