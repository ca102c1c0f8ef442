# SPDX-License-Identifier: MIT
# The C header of result codes and parity values, compiled as the C dialects
# it promises and run.
foreach(standard 90 99)
  add_executable(util_result_codes_c${standard} ${CMAKE_CURRENT_SOURCE_DIR}/util/result_codes.c)
  target_include_directories(util_result_codes_c${standard} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(util_result_codes_c${standard} PROPERTIES C_STANDARD ${standard} C_STANDARD_REQUIRED ON
    C_EXTENSIONS OFF)
  target_compile_options(util_result_codes_c${standard} PRIVATE -Wall -Wextra -pedantic-errors -Werror)
  add_test(NAME util.ResultCodesInC${standard} COMMAND util_result_codes_c${standard})
  set_tests_properties(util.ResultCodesInC${standard} PROPERTIES LABELS util TIMEOUT 60)
endforeach()
