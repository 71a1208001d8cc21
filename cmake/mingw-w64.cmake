# Shared part of the mingw-w64 toolchain files; TAVRO_MINGW_PREFIX names the target.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER ${TAVRO_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${TAVRO_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER ${TAVRO_MINGW_PREFIX}-windres REQUIRED)

# Look for headers and libraries only in the cross environment, programs only on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
