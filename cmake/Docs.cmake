# SPDX-License-Identifier: MIT
# API reference: `cmake --build build --target docs` runs Doxygen over the
# public headers (PublicHeaders.cmake) into <build>/docs/html. Any Doxygen
# warning, an undocumented public member above all, fails the target (each is
# printed as file:line: text). The pages are plain HTML: the header
# (docs/header.html) loads no script, and the scripts Doxygen copies anyway
# (its bundled jQuery among them) are removed, so none is installed.
# Not part of the default build; the install rules pick up what it made. The
# man pages are cmake/ManPages.cmake's.

include(${PROJECT_SOURCE_DIR}/cmake/PublicHeaders.cmake)
find_program(KELVANE_DOXYGEN doxygen)
set(KELVANE_DOCS_DIR ${CMAKE_CURRENT_BINARY_DIR}/docs)

if(KELVANE_DOXYGEN)
  set(public_paths "")
  foreach(header IN LISTS KELVANE_PUBLIC_HEADERS)
    list(APPEND public_paths ${PROJECT_SOURCE_DIR}/${header})
  endforeach()
  list(JOIN public_paths " " KELVANE_DOCS_INPUT)
  set(KELVANE_DOCS_INPUT "${KELVANE_DOCS_INPUT} ${PROJECT_SOURCE_DIR}/docs/headers.dox ${PROJECT_SOURCE_DIR}/docs/flat.dox ${PROJECT_SOURCE_DIR}/docs/mainpage.md")
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${KELVANE_DOCS_DIR}/Doxyfile @ONLY)

  set(stamp ${KELVANE_DOCS_DIR}/docs.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KELVANE_DOCS_DIR}/html
    COMMAND ${KELVANE_DOXYGEN} ${KELVANE_DOCS_DIR}/Doxyfile
    COMMAND sh -c "rm -f \"$0\"/*.js && ! grep -l '<script' \"$0\"/*.html" ${KELVANE_DOCS_DIR}/html
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${public_paths} ${PROJECT_SOURCE_DIR}/docs/mainpage.md ${PROJECT_SOURCE_DIR}/docs/headers.dox
            ${PROJECT_SOURCE_DIR}/docs/flat.dox ${PROJECT_SOURCE_DIR}/docs/Doxyfile.in
            ${PROJECT_SOURCE_DIR}/docs/header.html
    COMMENT "Doxygen: API reference (warnings are errors)"
    VERBATIM)
  add_custom_target(docs DEPENDS ${stamp})
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "doxygen not found: install it (scripts/setup.sh) and configure again"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
