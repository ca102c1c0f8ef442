# SPDX-License-Identifier: MIT
# A C program on the flat interface: it proves the header compiles as C and
# that a C caller can drive the library; flat_tests runs it against a peer slave.
add_executable(flat_interface_client ${CMAKE_CURRENT_SOURCE_DIR}/flat/flat_interface_client.c)
target_link_libraries(flat_interface_client PRIVATE kelvane_master)
target_compile_options(flat_interface_client PRIVATE -Wall -Wextra -Wpedantic -Wconversion)
# The library is C++: link with the C++ driver so its runtime comes along.
set_target_properties(flat_interface_client PROPERTIES LINKER_LANGUAGE CXX)

if(TARGET flat_tests)
  add_dependencies(flat_tests flat_interface_client)
  target_compile_definitions(flat_tests PRIVATE
    FLAT_INTERFACE_CLIENT="$<TARGET_FILE:flat_interface_client>")
endif()

# The same over MODBUS/TCP Security.
add_executable(tls_flat_client ${CMAKE_CURRENT_SOURCE_DIR}/flat/tls_flat_client.c)
target_link_libraries(tls_flat_client PRIVATE kelvane_master)
target_compile_options(tls_flat_client PRIVATE -Wall -Wextra -Wpedantic -Wconversion)
set_target_properties(tls_flat_client PROPERTIES LINKER_LANGUAGE CXX)
if(TARGET flat_tests)
  add_dependencies(flat_tests tls_flat_client)
  target_compile_definitions(flat_tests PRIVATE TLS_FLAT_CLIENT="$<TARGET_FILE:tls_flat_client>")
endif()
