# Reads the models of a PPD compiler driver source (.drv).
#
# tavro_read_driver_models(FILE RESULT) sets RESULT to one "PPD|FILTER" entry per model, in the
# file's order: each block that names a PCFileName is a model, and its filter is the program of
# the last Filter named in that block or, failing that, in the blocks around it (as the PPD
# compiler inherits them). Only brace, Filter and PCFileName lines are read; each brace must
# stand on a line of its own. Stops with a message naming FILE on a line it cannot read,
# unbalanced braces, a model without a filter, or two models of the same PPD name.
#
# Run as a script (cmake -DDRV=FILE -P TavroDriverModels.cmake), it prints the entries, one a
# line.
cmake_policy(VERSION 3.20)

function(tavro_read_driver_models drv result)
  file(STRINGS ${drv} lines REGEX "^[ \t]*([{}][ \t]*$|Filter[ \t]|PCFileName[ \t])")
  set(depth 0)
  set(filter_0 "")
  set(ppd_0 "")
  set(models)
  set(ppds)
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "{")
      math(EXPR child "${depth} + 1")
      set(filter_${child} "${filter_${depth}}")
      set(ppd_${child} "")
      set(depth ${child})
    elseif(line STREQUAL "}")
      if(depth EQUAL 0)
        message(FATAL_ERROR "${drv}: a } closes no block")
      endif()
      set(ppd "${ppd_${depth}}")
      if(ppd)
        if(NOT filter_${depth})
          message(FATAL_ERROR "${drv}: the model ${ppd} names no Filter")
        endif()
        if(ppd IN_LIST ppds)
          message(FATAL_ERROR "${drv}: two models are named ${ppd}")
        endif()
        list(APPEND ppds ${ppd})
        list(APPEND models "${ppd}|${filter_${depth}}")
      endif()
      math(EXPR depth "${depth} - 1")
    elseif(line MATCHES "^Filter[ \t]+[^ \t]+[ \t]+[0-9]+[ \t]+([^ \t]+)$")
      set(filter_${depth} "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^PCFileName[ \t]+\"([^\"]+)\"$")
      set(ppd_${depth} "${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "${drv}: cannot read the line: ${line}")
    endif()
  endforeach()
  if(NOT depth EQUAL 0)
    message(FATAL_ERROR "${drv}: a { is not closed")
  endif()
  set(${result} ${models} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED DRV)
  tavro_read_driver_models(${DRV} models)
  foreach(model ${models})
    message(NOTICE "${model}")
  endforeach()
endif()
