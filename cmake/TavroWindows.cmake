# Building blocks shared by the Windows programs (windows/<program>/CMakeLists.txt).
#
# Each program folder is read twice: natively on Linux, where its platform-free core, its
# scripted fake platform and its GoogleTest tests are built; and in the mingw-w64 cross build
# (windows/cross), where the core, the Win32 layer and the resources become the .exe.
# TAVRO_WINDOWS_CROSS tells the two apart.

# Program folders under windows/, in build order; each joins when it has a CMakeLists.txt.
set(TAVRO_WINDOWS_PROGRAMS forms uninstaller)

# Compile options of the Windows programs, native and cross alike.
set(TAVRO_WINDOWS_WARNINGS -Wall -Wextra)
if(TAVRO_WERROR)
  list(APPEND TAVRO_WINDOWS_WARNINGS -Werror)
endif()

# tavro_windows_program(<Name>
#   CORE <sources>        platform-free logic: no Windows header, built in both builds
#   PLATFORM <sources>    the Win32 layer and the wWinMain/wmain entry point (cross only)
#   RESOURCES <sources>   resource script holding the manifest, icons, dialogs (cross only)
#   WIN32_LIBS <libs>     system import libraries of the .exe (winspool, advapi32, ...)
#   FAKE <sources>        the scripted platform for the Linux tests (native only)
#   TESTS <sources>       GoogleTest sources, linked with the core and the fake (native only)
#   CONSOLE)              a console program instead of a GUI one
#
# Natively it defines <Name>_core (static library, include dir = the program folder),
# <Name>_fake (static library) and <Name>_tests (test program). In the cross build it defines
# the executable <Name>.exe: 32-bit, statically linked, Unicode entry point.
function(tavro_windows_program name)
  cmake_parse_arguments(P "CONSOLE" "" "CORE;PLATFORM;RESOURCES;WIN32_LIBS;FAKE;TESTS" ${ARGN})
  if(TAVRO_WINDOWS_CROSS)
    if(P_CONSOLE)
      add_executable(${name} ${P_CORE} ${P_PLATFORM} ${P_RESOURCES})
    else()
      add_executable(${name} WIN32 ${P_CORE} ${P_PLATFORM} ${P_RESOURCES})
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    target_compile_options(${name} PRIVATE ${TAVRO_WINDOWS_WARNINGS})
    # Only system DLLs at run time: the C and C++ runtimes and winpthread are linked in.
    target_link_options(${name} PRIVATE -municode -static -static-libgcc -static-libstdc++)
    target_link_libraries(${name} PRIVATE ${P_WIN32_LIBS})
    return()
  endif()

  if(P_CORE)
    add_library(${name}_core STATIC ${P_CORE})
    target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${name}_core PRIVATE ${TAVRO_WINDOWS_WARNINGS})
  endif()
  if(NOT BUILD_TESTING)
    return()
  endif()
  if(P_FAKE)
    add_library(${name}_fake STATIC ${P_FAKE})
    target_link_libraries(${name}_fake PUBLIC ${name}_core GTest::gtest)
    target_include_directories(${name}_fake PUBLIC ${TAVRO_WINDOWS_TESTING_DIR})
  endif()
  if(P_TESTS)
    add_executable(${name}_tests ${P_TESTS})
    target_link_libraries(${name}_tests PRIVATE ${name}_core GTest::gtest_main)
    if(P_FAKE)
      target_link_libraries(${name}_tests PRIVATE ${name}_fake)
    endif()
    gtest_discover_tests(${name}_tests)
  endif()
endfunction()

# tavro_wine_test(<test name> SCRIPT <bash script> [ARGS <args>] [TIMEOUT <seconds>]
#                 [LABELS <more labels>])
#
# Registers a smoke test that runs the 64-bit cross build of the programs under Wine, headless under
# Xvfb, with the CTest label "wine". The script is run by windows/testing/wine-run.sh,
# which gives it a private WINEPREFIX in the build folder and the helpers of
# windows/testing/wine-harness.sh (boxes, private cupsd). Native build only; a no-op unless the
# cross build and Wine are both available. A test that starts a private cupsd adds LABELS cups.
# The tests run in parallel with each other and everything else: each has an X server of its
# own (Xvfb picks a free display), its own Wine prefix and so its own wineserver, and its own
# scheduler listening on a socket in its folder; nothing on the machine is shared.
function(tavro_wine_test name)
  cmake_parse_arguments(W "" "SCRIPT;TIMEOUT" "ARGS;LABELS" ${ARGN})
  if(TAVRO_WINDOWS_CROSS OR NOT TAVRO_WINE_TESTS OR NOT BUILD_TESTING)
    return()
  endif()
  if(NOT W_TIMEOUT)
    set(W_TIMEOUT 300)
  endif()
  get_filename_component(script ${W_SCRIPT} ABSOLUTE)
  add_test(NAME ${name}
    COMMAND bash ${TAVRO_WINDOWS_TESTING_DIR}/wine-run.sh ${script} ${W_ARGS})
  set_tests_properties(${name} PROPERTIES
    LABELS "wine;${W_LABELS}"
    TIMEOUT ${W_TIMEOUT}
    ENVIRONMENT
      "TAVRO_WINDOWS_BIN=${TAVRO_WINDOWS_TEST_BIN_DIR};TAVRO_WINE_LOADER=${TAVRO_WINE64};TAVRO_WINE_WORK=${CMAKE_CURRENT_BINARY_DIR}/wine/${name};TAVRO_WINDOWS_TESTING=${TAVRO_WINDOWS_TESTING_DIR}")
endfunction()

# tavro_exe_check(<test name> EXE <file name> [ADMIN] [CONSOLE] DLLS <dll>...)
#
# Registers a test that checks the shipped 32-bit build of a program: i686 PE file, GUI (or
# console) subsystem, no DLL but the listed system ones, and with ADMIN a manifest asking for
# administrator rights. Native build only; a no-op without the i686 cross build.
function(tavro_exe_check name)
  cmake_parse_arguments(X "ADMIN;CONSOLE" "EXE" "DLLS" ${ARGN})
  if(TAVRO_WINDOWS_CROSS OR NOT TAVRO_MINGW32_OBJDUMP OR NOT BUILD_TESTING)
    return()
  endif()
  set(options)
  if(X_ADMIN)
    list(APPEND options --admin)
  endif()
  if(X_CONSOLE)
    set(subsystem console)
  else()
    set(subsystem gui)
  endif()
  add_test(NAME ${name}
    COMMAND bash ${TAVRO_WINDOWS_TESTING_DIR}/check-exe.sh ${TAVRO_MINGW32_OBJDUMP}
      ${TAVRO_WINDOWS_BIN_DIR}/${X_EXE} pei-i386 ${subsystem} ${options} --dlls ${X_DLLS})
endfunction()
