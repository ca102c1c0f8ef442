# SPDX-License-Identifier: MIT
# Compresses Doxygen's man3 pages as distributions ship them:
#   cmake -DMAN_DIR=<doxygen man3 folder> -DOUT_DIR=<folder> -P ManPages.cmake
# The page of the flat header and one page per function, each of which points
# at the header's page with ".so".
file(GLOB pages ${MAN_DIR}/*.3)
if(NOT pages)
  message(FATAL_ERROR "Doxygen wrote no man3 pages into ${MAN_DIR}")
endif()
file(MAKE_DIRECTORY ${OUT_DIR})
foreach(page IN LISTS pages)
  get_filename_component(name ${page} NAME)
  execute_process(COMMAND gzip -9nc ${page}
    OUTPUT_FILE ${OUT_DIR}/${name}.gz
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
