# Cross build for the shipped target, 64-bit little-endian MIPS Linux, with Debian's cross
# compiler (g++-mips64el-linux-gnuabi64) against a target tree of Debian's mips64el packages
# (TAVRO_SYSROOT, made by scripts/mips64el-sysroot.sh). The programs run here under qemu-user
# (qemu-mips64el), which CTest puts in front of every test program.
#
#   bash scripts/build.sh DIR --toolchain cmake/mips64el-linux-gnuabi64.cmake
#
# makes the target tree when it is missing and passes it in.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(TAVRO_CROSS_TRIPLET mips64el-linux-gnuabi64)

# The settings below are read again by every compiler check CMake runs.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRO_SYSROOT)
if(NOT TAVRO_SYSROOT)
  message(FATAL_ERROR "TAVRO_SYSROOT is not set: make the mips64el target tree with "
    "scripts/mips64el-sysroot.sh and pass its path as -DTAVRO_SYSROOT=..., or build with "
    "scripts/build.sh DIR --toolchain cmake/mips64el-linux-gnuabi64.cmake")
endif()
if(NOT EXISTS ${TAVRO_SYSROOT}/usr/include/cups/raster.h)
  message(FATAL_ERROR "${TAVRO_SYSROOT} is not a mips64el target tree with libcups: make it "
    "with scripts/mips64el-sysroot.sh")
endif()

find_program(TAVRO_CROSS_CXX ${TAVRO_CROSS_TRIPLET}-g++)
find_program(TAVRO_CROSS_CC ${TAVRO_CROSS_TRIPLET}-gcc)
if(NOT TAVRO_CROSS_CXX OR NOT TAVRO_CROSS_CC)
  message(FATAL_ERROR "${TAVRO_CROSS_TRIPLET}-g++ not found: install the Debian package "
    "g++-${TAVRO_CROSS_TRIPLET}")
endif()
set(CMAKE_C_COMPILER ${TAVRO_CROSS_CC})
set(CMAKE_CXX_COMPILER ${TAVRO_CROSS_CXX})
set(CMAKE_SYSROOT ${TAVRO_SYSROOT})

# Libraries and headers from the target tree only; programs (ppdc, qemu) from this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (PAPPL) reads the target tree's .pc files only, and puts the tree in front of the
# folders they name.
set(ENV{PKG_CONFIG_LIBDIR}
  "${TAVRO_SYSROOT}/usr/lib/${TAVRO_CROSS_TRIPLET}/pkgconfig:${TAVRO_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TAVRO_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

find_program(TAVRO_QEMU qemu-mips64el)
if(TAVRO_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRO_QEMU} -L ${TAVRO_SYSROOT})
else()
  message(WARNING "qemu-mips64el not found (Debian package qemu-user): the tests cannot run")
endif()
