# Runs clang-tidy's naming check (.clang-tidy, filters/.clang-tidy) over the sources the build
# compiles, as its compile commands list them: the printer application's and the filters', tests
# left out (GoogleTest's macros make names of their own).
# Usage: cmake -DCLANG_TIDY=PATH -DBUILD_DIR=DIR -DSOURCE_DIR=DIR -P check_naming.cmake
file(READ ${BUILD_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
set(files)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
  if(relative MATCHES "^(printer-app|filters)/" AND NOT relative MATCHES "(_test\\.cc|/tests/)")
    list(APPEND files ${relative})
  endif()
endforeach()
list(REMOVE_DUPLICATES files)
list(LENGTH files checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "no source of the printer application or the filters in the compile commands")
endif()
# A few sources to each clang-tidy, as many at once as the machine has cores.
list(JOIN files "\n" list)
file(WRITE ${BUILD_DIR}/naming-sources.txt "${list}\n")
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND xargs -P ${cores} -n 4 ${CLANG_TIDY} -p ${BUILD_DIR} --quiet
  INPUT_FILE ${BUILD_DIR}/naming-sources.txt WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang-tidy found names against the rules in the ${checked} sources")
endif()
message(STATUS "${checked} sources keep the naming rules")
