# SPDX-License-Identifier: MIT
# API reference: `cmake --build build --target docs` runs Doxygen over the
# public headers (PublicHeaders.cmake) into <build>/docs/html, and over the
# flat C header into man3 pages. Any Doxygen warning, an undocumented public
# member above all, fails the target (each is printed as file:line: text).
# Not part of the default build; the development package installs what it made.

include(${PROJECT_SOURCE_DIR}/cmake/PublicHeaders.cmake)
find_program(KELVANE_DOXYGEN doxygen)
set(KELVANE_DOCS_DIR ${CMAKE_CURRENT_BINARY_DIR}/docs)

if(KELVANE_DOXYGEN)
  set(public_paths "")
  foreach(header IN LISTS KELVANE_PUBLIC_HEADERS)
    list(APPEND public_paths ${PROJECT_SOURCE_DIR}/${header})
  endforeach()

  # HTML over every public header, with the main page.
  list(JOIN public_paths " " KELVANE_DOCS_INPUT)
  set(KELVANE_DOCS_INPUT "${KELVANE_DOCS_INPUT} ${PROJECT_SOURCE_DIR}/docs/headers.dox ${PROJECT_SOURCE_DIR}/docs/flat.dox ${PROJECT_SOURCE_DIR}/docs/mainpage.md")
  set(KELVANE_DOCS_HTML YES)
  set(KELVANE_DOCS_MAN NO)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${KELVANE_DOCS_DIR}/Doxyfile.html @ONLY)

  # man3 over the flat C interface alone: one page for the header, and a
  # link page for each function.
  set(KELVANE_DOCS_INPUT "${PROJECT_SOURCE_DIR}/kelvane/flat/MbusMasterFlat.h ${PROJECT_SOURCE_DIR}/docs/flat.dox")
  set(KELVANE_DOCS_HTML NO)
  set(KELVANE_DOCS_MAN YES)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${KELVANE_DOCS_DIR}/Doxyfile.man @ONLY)

  set(stamp ${KELVANE_DOCS_DIR}/docs.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KELVANE_DOCS_DIR}/html ${KELVANE_DOCS_DIR}/man ${KELVANE_DOCS_DIR}/man3
    COMMAND ${KELVANE_DOXYGEN} ${KELVANE_DOCS_DIR}/Doxyfile.html
    COMMAND ${KELVANE_DOXYGEN} ${KELVANE_DOCS_DIR}/Doxyfile.man
    COMMAND ${CMAKE_COMMAND} -DMAN_DIR=${KELVANE_DOCS_DIR}/man/man3 -DOUT_DIR=${KELVANE_DOCS_DIR}/man3
            -P ${PROJECT_SOURCE_DIR}/cmake/ManPages.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${public_paths} ${PROJECT_SOURCE_DIR}/docs/mainpage.md ${PROJECT_SOURCE_DIR}/docs/headers.dox ${PROJECT_SOURCE_DIR}/docs/flat.dox ${PROJECT_SOURCE_DIR}/docs/Doxyfile.in
    COMMENT "Doxygen: API reference and man3 pages (warnings are errors)"
    VERBATIM)
  add_custom_target(docs DEPENDS ${stamp})
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "doxygen not found: install it (scripts/setup.sh) and configure again"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
