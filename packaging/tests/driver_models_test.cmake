# Reads the driver source fixtures in driver_models/ with TavroDriverModels.cmake, as the build
# reads packaging/tavro.drv, and fails unless each gives its expected models or its expected
# refusal. Usage: cmake -DREADER=TavroDriverModels.cmake -DFIXTURES=DIR -P driver_models_test.cmake
cmake_policy(VERSION 3.20)

set(failures 0)
# expect(FIXTURE STATUS TEXT): reading FIXTURE exits with STATUS (0 or non-zero: 1) and prints
# TEXT (the whole list of models), or, on a refusal, a message that contains TEXT.
function(expect fixture status text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DDRV=${FIXTURES}/${fixture} -P ${READER}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    if(NOT rc EQUAL 0 OR NOT err STREQUAL text)
      message(SEND_ERROR "${fixture}: status ${rc}, read\n${err}\nexpected\n${text}")
    endif()
  else()
    # CMake wraps its messages: compare with every run of blanks and line ends as one space.
    string(REGEX REPLACE "[ \t\n]+" " " said "${err}")
    string(FIND "${said}" "${text}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${fixture}: status ${rc}, said\n${err}\nexpected a refusal: ${text}")
    endif()
  endif()
endfunction()

expect(models.drv 0 "one-a.ppd|rastertoone\ntwo.ppd|rastertotwo\none-b.ppd|rastertoone\n")
expect(twice.drv 1 "two models are named a.ppd")
expect(no-filter.drv 1 "the model a.ppd names no Filter")
expect(open.drv 1 "a { is not closed")
expect(unreadable.drv 1 "cannot read the line: PCFileName \"a.ppd\" // the first")
