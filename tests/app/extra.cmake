# SPDX-License-Identifier: MIT
# The value formatter is tested as a unit: its sources are built into app_tests.
target_sources(app_tests PRIVATE ${PROJECT_SOURCE_DIR}/app/ValueFormatter.cpp ${PROJECT_SOURCE_DIR}/app/RunConfig.cpp)
