# SPDX-License-Identifier: MIT
# Install rules: tool, man pages, both forms of the library, its public headers,
# a CMake package (kelvane::master), a pkg-config file (kelvane.pc) and the API
# reference. debian/*.install split the result into the Debian packages.

include(CMakePackageConfigHelpers)

# Headers: the explicit list in PublicHeaders.cmake, each under its layer folder.
include(${PROJECT_SOURCE_DIR}/cmake/PublicHeaders.cmake)
foreach(header IN LISTS KELVANE_PUBLIC_HEADERS)
  get_filename_component(subdir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${subdir}
    COMPONENT development)
endforeach()

install(TARGETS kelvane
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

install(TARGETS kelvane_master_shared kelvane_master
  EXPORT kelvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# Man page, compressed as distributions ship them; man reads either form.
set(KELVANE_MAN_SOURCE ${PROJECT_SOURCE_DIR}/man/kelvane.1)
find_program(KELVANE_GZIP gzip)
if(KELVANE_GZIP)
  set(KELVANE_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/kelvane.1.gz)
  add_custom_command(OUTPUT ${KELVANE_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" -9nc < \"$1\" > \"$2\""
            ${KELVANE_GZIP} ${KELVANE_MAN_SOURCE} ${KELVANE_MAN_PAGE}
    DEPENDS ${KELVANE_MAN_SOURCE}
    COMMENT "Compressing man page kelvane.1"
    VERBATIM)
  add_custom_target(kelvane_man ALL DEPENDS ${KELVANE_MAN_PAGE})
else()
  set(KELVANE_MAN_PAGE ${KELVANE_MAN_SOURCE})
endif()
install(FILES ${KELVANE_MAN_PAGE}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

# man3 pages of the flat functions and the overview libkelvane-master(7)
# (ManPages.cmake, default build).
install(DIRECTORY ${KELVANE_MAN3_DIR}/
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
  COMPONENT development
  FILES_MATCHING PATTERN "*.3.gz")
install(DIRECTORY ${KELVANE_MAN3_DIR}/
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man7
  COMPONENT development
  FILES_MATCHING PATTERN "*.7.gz")

# API reference, where the docs target has made it (cmake --build <build> --target docs).
install(DIRECTORY ${KELVANE_DOCS_DIR}/html/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/html
  COMPONENT documentation OPTIONAL)

# CMake package.
set(KELVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kelvane)
install(EXPORT kelvaneTargets
  NAMESPACE kelvane::
  DESTINATION ${KELVANE_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/kelvaneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/kelvaneConfig.cmake
  INSTALL_DESTINATION ${KELVANE_CMAKE_DIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/kelvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/kelvaneConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/kelvaneConfigVersion.cmake
  DESTINATION ${KELVANE_CMAKE_DIR}
  COMPONENT development)

# pkg-config file. Written at install time, so that it names the prefix the
# files really go to (cmake --install --prefix may differ from the configured one).
install(CODE "
  set(KELVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(KELVANE_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KELVANE_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(KELVANE_PC_VERSION \"${PROJECT_VERSION}\")
  set(KELVANE_PC_LIBS_PRIVATE \"${KELVANE_PC_LIBS_PRIVATE}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/kelvane.pc.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/kelvane.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/kelvane.pc\")
" COMPONENT development)
