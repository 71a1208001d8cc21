# Fails when a back-end header reaches a CUPS header: the back ends know nothing of CUPS raster
# or PPD files (backend.h), only the filter frame does. Each header is followed through its
# quoted includes, looked up in DIRS, to every header it pulls in.
#
#   cmake -DHEADERS=<file;...> -DDIRS=<dir;...> -P check_backend_headers.cmake
#
# HEADERS are paths or names found in DIRS; a header of the list that is not found fails too,
# so that a new back end outside DIRS is not passed over unchecked.
cmake_minimum_required(VERSION 3.20)

function(find_header name from result)
  set(found "")
  if(IS_ABSOLUTE "${name}" AND EXISTS "${name}")
    set(found "${name}")
  else()
    foreach(dir ${from} ${DIRS})
      if(EXISTS "${dir}/${name}")
        set(found "${dir}/${name}")
        break()
      endif()
    endforeach()
  endif()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

set(failures "")
set(seen "")
set(pending "")
foreach(header ${HEADERS})
  find_header("${header}" "" path)
  if(NOT path)
    string(APPEND failures "${header}: not found in the directories searched\n")
  else()
    list(APPEND pending "${path}")
    get_filename_component(name "${path}" NAME)
    set("chain_${path}" "${name}")
  endif()
endforeach()

# Breadth first over the includes; the work is bounded by the number of headers in DIRS.
while(pending)
  list(POP_FRONT pending path)
  if(path IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${path}")
  get_filename_component(dir "${path}" DIRECTORY)
  file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    if(line MATCHES "<(cups/[^>]*)>")
      string(APPEND failures "${chain_${path}} includes <${CMAKE_MATCH_1}>\n")
    elseif(line MATCHES "\"([^\"]+)\"")
      find_header("${CMAKE_MATCH_1}" "${dir}" next)
      if(next AND NOT next IN_LIST seen)
        list(APPEND pending "${next}")
        if(NOT DEFINED "chain_${next}")
          get_filename_component(name "${next}" NAME)
          set("chain_${next}" "${chain_${path}} -> ${name}")
        endif()
      endif()
    endif()
  endforeach()
endwhile()

if(failures)
  message(FATAL_ERROR "A back-end header reaches a CUPS header:\n${failures}")
endif()
message(STATUS "No back-end header reaches a CUPS header")
