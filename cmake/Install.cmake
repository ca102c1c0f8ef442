# SPDX-License-Identifier: MIT
# Install rules: tool, man page, both forms of the library, its public headers,
# a CMake package (kelvane::master) and a pkg-config file (kelvane.pc).

include(CMakePackageConfigHelpers)

# Public headers: the master classes, the flat C interface, the utilities the
# library exports, and whatever those include. The frame codecs and other
# helpers that no public header reaches stay private.
function(kelvane_public_headers out)
  file(GLOB roots CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/kelvane/master/Mbus*.h
    ${PROJECT_SOURCE_DIR}/kelvane/ip/Mbus*.h
    ${PROJECT_SOURCE_DIR}/kelvane/serial/Mbus*.h
    ${PROJECT_SOURCE_DIR}/kelvane/flat/Mbus*.h)
  list(APPEND roots
    ${PROJECT_SOURCE_DIR}/kelvane/util/Deadline.h
    ${PROJECT_SOURCE_DIR}/kelvane/util/Checksum.h
    ${PROJECT_SOURCE_DIR}/kelvane/util/HexCoding.h)
  set(found "")
  set(pending ${roots})
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found OR NOT EXISTS ${header})
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<kelvane/")
    foreach(line IN LISTS lines)
      if(line MATCHES "<(kelvane/[^>]+)>")
        list(APPEND pending ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
      endif()
    endforeach()
  endwhile()
  # An edited #include changes the set: scan again on the next build.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${found})
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

kelvane_public_headers(KELVANE_PUBLIC_HEADERS)
foreach(header IN LISTS KELVANE_PUBLIC_HEADERS)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
  get_filename_component(subdir ${relative} DIRECTORY)
  install(FILES ${header}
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
# files really go to (cpack installs under /usr, not the configured prefix).
install(CODE "
  set(KELVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(KELVANE_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KELVANE_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(KELVANE_PC_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/kelvane.pc.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/kelvane.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/kelvane.pc\")
" COMPONENT development)
