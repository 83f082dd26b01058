# Toolchain file for building against the Kelvarn SDK on Linux: 64-bit Windows programs and
# plug-ins with the MinGW-w64 GCC cross compiler (Debian: g++-mingw-w64-x86-64-posix, GCC 12).
#
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=<package>/sdk/cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=<package>
#
# Set KELVARN_MINGW_PREFIX (the compilers' name prefix) or KELVARN_MINGW_SUFFIX (default "-posix")
# when your compilers are named differently.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT DEFINED KELVARN_MINGW_PREFIX)
    set(KELVARN_MINGW_PREFIX x86_64-w64-mingw32)
endif()
if(NOT DEFINED KELVARN_MINGW_SUFFIX)
    set(KELVARN_MINGW_SUFFIX -posix)
endif()
set(CMAKE_C_COMPILER ${KELVARN_MINGW_PREFIX}-gcc${KELVARN_MINGW_SUFFIX})
set(CMAKE_CXX_COMPILER ${KELVARN_MINGW_PREFIX}-g++${KELVARN_MINGW_SUFFIX})
set(CMAKE_RC_COMPILER ${KELVARN_MINGW_PREFIX}-windres)

# Libraries and headers of the target come from the cross compiler's root; packages (this SDK
# among them) are found where CMAKE_PREFIX_PATH points, on the build machine's file system too.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVARN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The SDK this file ships with: find_package(Kelvarn) finds it whether CMAKE_PREFIX_PATH names the
# package's folder, its sdk/ folder, or nothing (without this toolchain file, give the sdk/ folder,
# or set Kelvarn_DIR to sdk/cmake).
get_filename_component(_kelvarn_toolchain_sdk "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT "${_kelvarn_toolchain_sdk}" IN_LIST CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_PREFIX_PATH "${_kelvarn_toolchain_sdk}")
endif()
unset(_kelvarn_toolchain_sdk)
