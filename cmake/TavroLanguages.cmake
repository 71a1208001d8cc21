# Reads the table of printer languages (filters/languages.txt) and the models of the driver
# source (packaging/tavro.drv) into
#   TAVRO_LANGUAGES                      the language names, in table order
#   TAVRO_LANGUAGE_<name>_PROGRAM        its filter program
#   TAVRO_LANGUAGE_<name>_PPDS           the PPD files of the models that name its program as
#                                        their filter, in the driver source's order (a list)
#   TAVRO_LANGUAGE_<name>_DECODER        its decoder
#   TAVRO_LANGUAGE_<name>_HEADER         its back end's header
#   TAVRO_LANGUAGE_<name>_BACKEND        its back end's class
#   TAVRO_LANGUAGE_<name>_LIBRARY        the library that holds the back end
# and writes the same table as a C++ header, tavro_languages.h, for the target tavro_languages.
set(TAVRO_LANGUAGE_TABLE ${CMAKE_SOURCE_DIR}/filters/languages.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVRO_LANGUAGE_TABLE})
file(STRINGS ${TAVRO_LANGUAGE_TABLE} tavro_language_lines REGEX "^[^#]")
set(TAVRO_LANGUAGES)
set(tavro_language_entries)
set(tavro_all_ppds)
foreach(line ${tavro_language_lines})
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 6)
    message(FATAL_ERROR "filters/languages.txt: a line needs 6 fields: ${line}")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 program)
  list(GET fields 2 decoder)
  list(GET fields 3 TAVRO_LANGUAGE_${name}_HEADER)
  list(GET fields 4 TAVRO_LANGUAGE_${name}_BACKEND)
  list(GET fields 5 TAVRO_LANGUAGE_${name}_LIBRARY)
  list(APPEND TAVRO_LANGUAGES ${name})
  set(TAVRO_LANGUAGE_${name}_PROGRAM ${program})
  set(TAVRO_LANGUAGE_${name}_PPDS)
  set(TAVRO_LANGUAGE_${name}_DECODER ${decoder})
  set(tavro_language_of_${program} ${name})
endforeach()

# The models of the driver source, each with the language whose program is its filter.
include(${CMAKE_CURRENT_LIST_DIR}/TavroDriverModels.cmake)
set(TAVRO_DRIVER_SOURCE ${CMAKE_SOURCE_DIR}/packaging/tavro.drv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVRO_DRIVER_SOURCE})
tavro_read_driver_models(${TAVRO_DRIVER_SOURCE} tavro_driver_models)
foreach(model ${tavro_driver_models})
  string(REPLACE "|" ";" model "${model}")
  list(GET model 0 ppd)
  list(GET model 1 program)
  set(name "${tavro_language_of_${program}}")
  if(NOT name)
    message(FATAL_ERROR "packaging/tavro.drv: the model ${ppd} names the filter "
                        "\"${program}\", which filters/languages.txt does not list")
  endif()
  list(APPEND TAVRO_LANGUAGE_${name}_PPDS ${ppd})
  list(APPEND tavro_all_ppds ${ppd})
endforeach()

set(tavro_all_programs)
foreach(name ${TAVRO_LANGUAGES})
  set(program ${TAVRO_LANGUAGE_${name}_PROGRAM})
  if(NOT TAVRO_LANGUAGE_${name}_PPDS)
    message(FATAL_ERROR "packaging/tavro.drv has no model with the filter ${program} "
                        "(language ${name} of filters/languages.txt)")
  endif()
  list(APPEND tavro_all_programs ${program})
  list(JOIN TAVRO_LANGUAGE_${name}_PPDS "," ppds)
  string(APPEND tavro_language_entries
    "    {\"${name}\", \"${program}\", \"${ppds}\", \"${TAVRO_LANGUAGE_${name}_DECODER}\"},\n")
endforeach()

set(TAVRO_LANGUAGES_HEADER_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${TAVRO_LANGUAGES_HEADER_DIR}/tavro_languages.h CONTENT
"// The printer languages, as filters/languages.txt lists them (written by the build).
#pragma once

namespace tavro {

struct LanguageEntry {
  const char* name;     // as tavro-preview --language takes it
  const char* program;  // the filter program
  const char* ppds;     // the PPD files of its models (packaging/tavro.drv), comma-separated
  const char* decoder;  // filters/decode/<decoder>_decode.h
};

inline constexpr LanguageEntry kLanguages[] = {
${tavro_language_entries}};

}  // namespace tavro
" @ONLY)
add_library(tavro_languages INTERFACE)
target_include_directories(tavro_languages INTERFACE ${TAVRO_LANGUAGES_HEADER_DIR})

# The filter programs, one per language: the frame's main with the language's back end.
function(tavro_add_filter_programs)
  foreach(name ${TAVRO_LANGUAGES})
    set(program ${TAVRO_LANGUAGE_${name}_PROGRAM})
    add_executable(${program} ${CMAKE_SOURCE_DIR}/filters/framework/filter_main.cc)
    target_compile_definitions(${program} PRIVATE
      TAVRO_BACKEND_HEADER="${TAVRO_LANGUAGE_${name}_HEADER}"
      TAVRO_BACKEND=${TAVRO_LANGUAGE_${name}_BACKEND})
    target_link_libraries(${program} PRIVATE ${TAVRO_LANGUAGE_${name}_LIBRARY})
  endforeach()
endfunction()

# Stops the configuration when FILE (from the top of the source tree) leaves out one of the
# words: a list kept by hand that must name every program or PPD of the table.
function(tavro_check_lists_all file)
  set(path ${CMAKE_SOURCE_DIR}/${file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} text)
  foreach(word ${ARGN})
    string(FIND "${text}" "${word}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${file} does not name ${word}, which filters/languages.txt lists")
    endif()
  endforeach()
endfunction()

tavro_check_lists_all(packaging/man/rastertotavro.8 ${tavro_all_programs})
tavro_check_lists_all(filters/testing/same-as-host.sh ${tavro_all_programs})
tavro_check_lists_all(docs/install.md ${tavro_all_ppds})
