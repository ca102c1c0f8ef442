# SPDX-License-Identifier: MIT
# A libmodbus RTU slave for the line emulator tests of the serial area and the tool.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KELVANE_LIBMODBUS QUIET IMPORTED_TARGET libmodbus)
endif()
if(KELVANE_LIBMODBUS_FOUND)
  add_executable(lm_rtu_slave ${CMAKE_CURRENT_SOURCE_DIR}/serial/lm_rtu_slave.c)
  target_link_libraries(lm_rtu_slave PRIVATE PkgConfig::KELVANE_LIBMODBUS)
  target_compile_options(lm_rtu_slave PRIVATE -Wall -Wextra)
  foreach(area serial app)
    if(TARGET ${area}_tests)
      add_dependencies(${area}_tests lm_rtu_slave)
      target_compile_definitions(${area}_tests PRIVATE LM_RTU_SLAVE="$<TARGET_FILE:lm_rtu_slave>")
    endif()
  endforeach()
endif()

# An application using termios2 includes the serial master's header: a build
# of it is the test that the public headers bring in no terminal headers.
add_executable(termios2_consumer ${CMAKE_CURRENT_SOURCE_DIR}/serial/consumer/Termios2Consumer.cpp)
target_link_libraries(termios2_consumer PRIVATE kelvane_master)
target_include_directories(termios2_consumer PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(termios2_consumer PRIVATE -Wall -Wextra)
if(TARGET serial_tests)
  add_dependencies(serial_tests termios2_consumer)
endif()
add_test(NAME serial.Termios2Consumer COMMAND termios2_consumer)
set_tests_properties(serial.Termios2Consumer PROPERTIES LABELS serial TIMEOUT 60)
