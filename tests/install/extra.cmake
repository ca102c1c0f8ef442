# SPDX-License-Identifier: MIT
# Install-area checks that need the shared library rather than the archive.

if(TARGET install_tests)
  target_compile_definitions(install_tests PRIVATE
    KELVANE_SHARED_LIBRARY="$<TARGET_FILE:kelvane_master_shared>")
  add_dependencies(install_tests kelvane_master_shared)
endif()

# A program linked against the shared library alone: a symbol that the export
# map hides but the headers need fails its link or its run.
add_executable(install_shared_link_check ${CMAKE_CURRENT_SOURCE_DIR}/install/linkcheck/SharedLinkCheck.cpp)
target_link_libraries(install_shared_link_check PRIVATE kelvane_master_shared)
target_compile_options(install_shared_link_check PRIVATE -Wall -Wextra)
add_test(NAME install.SharedLinkCheck COMMAND install_shared_link_check)
set_tests_properties(install.SharedLinkCheck PROPERTIES LABELS install TIMEOUT 60)

# The same for the flat C interface, compiled as C.
if(TRUE)
  add_executable(install_flat_link_check ${CMAKE_CURRENT_SOURCE_DIR}/install/linkcheck/flat_link_check.c)
  target_link_libraries(install_flat_link_check PRIVATE kelvane_master_shared)
  set_target_properties(install_flat_link_check PROPERTIES LINKER_LANGUAGE C)
  target_compile_options(install_flat_link_check PRIVATE -Wall -Wextra -pedantic)
  add_test(NAME install.FlatLinkCheck COMMAND install_flat_link_check)
  set_tests_properties(install.FlatLinkCheck PROPERTIES LABELS install TIMEOUT 60)
endif()

# An application defining helpers with the names the library uses inside
# (resultText, computeCrc16, sleepMs, Deadline) must not change what the
# shared library does: internal names are neither exported nor interposable.
add_executable(install_own_helpers ${CMAKE_CURRENT_SOURCE_DIR}/install/interpose/own_helpers.cpp)
target_link_libraries(install_own_helpers PRIVATE kelvane_master_shared)
target_compile_options(install_own_helpers PRIVATE -Wall -Wextra)
add_test(NAME install.OwnHelpersDoNotReplaceTheLibrarys COMMAND install_own_helpers)
set_tests_properties(install.OwnHelpersDoNotReplaceTheLibrarys PROPERTIES LABELS install TIMEOUT 60)

# The exported symbols are exactly those listed in cmake/kelvane-master.symbols:
# an ABI change is a deliberate change of that list (scripts/update-symbols.sh).
# The list is that of the library as shipped, not of a sanitizer build.
if(NOT KELVANE_SANITIZE)
  add_test(NAME install.ExportedSymbolsAsListed
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/update-symbols.sh --check $<TARGET_FILE:kelvane_master_shared>)
  set_tests_properties(install.ExportedSymbolsAsListed PROPERTIES LABELS install TIMEOUT 60)
endif()
