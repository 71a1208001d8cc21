# Toolchain for the shipped 32-bit Windows programs: Debian's mingw-w64 compiler for i686.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TAVRO_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# Lengths are computed in double precision, as on every other platform: SSE2, not the x87's
# extended precision.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
