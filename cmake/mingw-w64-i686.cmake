# Toolchain for the shipped 32-bit Windows programs: Debian's mingw-w64 compiler for i686.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TAVRO_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
