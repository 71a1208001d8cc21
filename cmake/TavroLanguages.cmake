# Reads the table of printer languages (filters/languages.txt) into
#   TAVRO_LANGUAGES                      the language names, in table order
#   TAVRO_LANGUAGE_<name>_PROGRAM        its filter program
#   TAVRO_LANGUAGE_<name>_PPDS           its PPD files (a list)
#   TAVRO_LANGUAGE_<name>_DECODER        its decoder
# and writes the same table as a C++ header, tavro_languages.h, for the target tavro_languages.
set(TAVRO_LANGUAGE_TABLE ${CMAKE_SOURCE_DIR}/filters/languages.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVRO_LANGUAGE_TABLE})
file(STRINGS ${TAVRO_LANGUAGE_TABLE} tavro_language_lines REGEX "^[^#]")
set(TAVRO_LANGUAGES)
set(tavro_language_entries)
foreach(line ${tavro_language_lines})
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "filters/languages.txt: a line needs 4 fields: ${line}")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 program)
  list(GET fields 2 ppds)
  list(GET fields 3 decoder)
  list(APPEND TAVRO_LANGUAGES ${name})
  set(TAVRO_LANGUAGE_${name}_PROGRAM ${program})
  string(REPLACE "," ";" TAVRO_LANGUAGE_${name}_PPDS "${ppds}")
  set(TAVRO_LANGUAGE_${name}_DECODER ${decoder})
  string(APPEND tavro_language_entries
    "    {\"${name}\", \"${program}\", \"${ppds}\", \"${decoder}\"},\n")
endforeach()

set(TAVRO_LANGUAGES_HEADER_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${TAVRO_LANGUAGES_HEADER_DIR}/tavro_languages.h CONTENT
"// The printer languages, as filters/languages.txt lists them (written by the build).
#pragma once

namespace tavro {

struct LanguageEntry {
  const char* name;     // as tavro-preview --language takes it
  const char* program;  // the filter program
  const char* ppds;     // the PPD files of its models, comma-separated
  const char* decoder;  // filters/decode/<decoder>_decode.h
};

inline constexpr LanguageEntry kLanguages[] = {
${tavro_language_entries}};

}  // namespace tavro
" @ONLY)
add_library(tavro_languages INTERFACE)
target_include_directories(tavro_languages INTERFACE ${TAVRO_LANGUAGES_HEADER_DIR})
