# Toolchain for a 64-bit build of the Windows programs, which the Wine smoke tests run where
# 32-bit Wine cannot: Debian's mingw-w64 compiler for x86-64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TAVRO_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
