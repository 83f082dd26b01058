# The Kelvarn SDK as a CMake package:
#
#   find_package(Kelvarn 3.12 CONFIG REQUIRED)
#
# with CMAKE_PREFIX_PATH at the unpacked package (the folder that holds kelvarn.exe) or Kelvarn_DIR
# at this folder. Imported targets:
#
#   Kelvarn::Plugin   for a GUI plug-in (tavix.gui): the headers of sdk/include, the import library
#                     of kelvarn.exe's exports, the core library behind the exception classes the
#                     exports raise, C++17, and the static link of the run-time libraries with
#                     which exceptions cross between the plug-in and the executable;
#   Kelvarn::Partner  for a host-side program that drives a session with kelvarn.exe: the session
#                     library KelvarnPartner and its header.
#
# Variables: Kelvarn_VERSION, KELVARN_EXECUTABLE (the packaged kelvarn.exe), KELVARN_PARTNER_EXECUTABLE
# (the packaged kelvarn-partner.exe).
#
# Plug-ins share C++ exceptions with kelvarn.exe, which is built by MinGW-w64 GCC 12 for 64-bit
# Windows: the package refuses any other compiler.

set(Kelvarn_FOUND TRUE)

# ---- The compiler ------------------------------------------------------------------------------
set(_kelvarn_refusal "")
if(NOT CMAKE_CXX_COMPILER_LOADED)
    set(_kelvarn_refusal "The Kelvarn package needs the C++ language: call project() with CXX "
                         "before find_package(Kelvarn).")
elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT MINGW)
    set(_kelvarn_refusal
        "The Kelvarn package needs the MinGW-w64 GCC compiler for 64-bit Windows "
        "(x86_64-w64-mingw32-g++-posix, GCC 12); this project uses ${CMAKE_CXX_COMPILER_ID} "
        "${CMAKE_CXX_COMPILER_VERSION} for ${CMAKE_SYSTEM_NAME} (${CMAKE_CXX_COMPILER}). Plug-ins and "
        "kelvarn.exe pass C++ exceptions to each other, which works only when both are built by the "
        "same compiler family and run-time model. On Linux, configure with "
        "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
elseif(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_kelvarn_refusal
        "The Kelvarn package is for 64-bit Windows, but ${CMAKE_CXX_COMPILER} builds "
        "${CMAKE_SIZEOF_VOID_P}-byte pointers. Use x86_64-w64-mingw32-g++-posix "
        "(the toolchain file ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake).")
endif()
if(_kelvarn_refusal)
    string(CONCAT _kelvarn_refusal ${_kelvarn_refusal})
    set(Kelvarn_FOUND FALSE)
    set(Kelvarn_NOT_FOUND_MESSAGE "${_kelvarn_refusal}")
    unset(_kelvarn_refusal)
    return()
endif()
unset(_kelvarn_refusal)
if(NOT CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 OR CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 13)
    message(WARNING "kelvarn.exe is built by MinGW-w64 GCC 12; ${CMAKE_CXX_COMPILER} is GCC "
                    "${CMAKE_CXX_COMPILER_VERSION}. Test that exceptions raised by the exports reach your "
                    "handlers before you ship.")
endif()

# ---- The package's files -----------------------------------------------------------------------
get_filename_component(_kelvarn_sdk "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
get_filename_component(_kelvarn_root "${_kelvarn_sdk}/.." ABSOLUTE)
set(KELVARN_EXECUTABLE "${_kelvarn_root}/kelvarn.exe")
set(KELVARN_PARTNER_EXECUTABLE "${_kelvarn_root}/partner/kelvarn-partner.exe")
foreach(_kelvarn_file include/Exports.h include/KelvarnPartner.h lib/libkelvarn.dll.a lib/liblcommon_core.a
        lib/libkelvarn_partner.a)
    if(NOT EXISTS "${_kelvarn_sdk}/${_kelvarn_file}")
        set(Kelvarn_FOUND FALSE)
        set(Kelvarn_NOT_FOUND_MESSAGE "The Kelvarn package at ${_kelvarn_root} is incomplete: "
                                      "sdk/${_kelvarn_file} is missing.")
        return()
    endif()
endforeach()

if(NOT TARGET Kelvarn::Plugin)
    # The executable's exports; the path is given whole, since a static link does not look for
    # .dll.a files behind -l.
    add_library(Kelvarn::Exports UNKNOWN IMPORTED)
    set_target_properties(Kelvarn::Exports PROPERTIES
        IMPORTED_LOCATION "${_kelvarn_sdk}/lib/libkelvarn.dll.a"
        INTERFACE_INCLUDE_DIRECTORIES "${_kelvarn_sdk}/include")

    # The exception hierarchy (LBaseException and its kin) and the rest of the core library.
    add_library(Kelvarn::Core STATIC IMPORTED)
    set_target_properties(Kelvarn::Core PROPERTIES
        IMPORTED_LOCATION "${_kelvarn_sdk}/lib/liblcommon_core.a"
        INTERFACE_INCLUDE_DIRECTORIES "${_kelvarn_sdk}/include")

    add_library(Kelvarn::Plugin INTERFACE IMPORTED)
    set_target_properties(Kelvarn::Plugin PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_kelvarn_sdk}/include"
        INTERFACE_LINK_LIBRARIES "Kelvarn::Exports;Kelvarn::Core"
        INTERFACE_COMPILE_FEATURES cxx_std_17
        # The run-time libraries linked in statically, as in kelvarn.exe: nothing to ship beside
        # the plug-in, and the same exception model on both sides.
        INTERFACE_LINK_OPTIONS "-static;-static-libgcc;-static-libstdc++")

    add_library(Kelvarn::Partner STATIC IMPORTED)
    set_target_properties(Kelvarn::Partner PROPERTIES
        IMPORTED_LOCATION "${_kelvarn_sdk}/lib/libkelvarn_partner.a"
        INTERFACE_INCLUDE_DIRECTORIES "${_kelvarn_sdk}/include"
        INTERFACE_COMPILE_FEATURES cxx_std_17
        INTERFACE_LINK_LIBRARIES "shell32"
        INTERFACE_LINK_OPTIONS "-static;-static-libgcc;-static-libstdc++")
endif()

# ---- Helpers -----------------------------------------------------------------------------------
# kelvarn_plugin(<target>): names the output of a SHARED library target "tavix.gui", the file
# kelvarn.exe loads from its own folder.
function(kelvarn_plugin target)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME tavix SUFFIX ".gui")
    target_link_libraries(${target} PRIVATE Kelvarn::Plugin)
endfunction()

unset(_kelvarn_sdk)
unset(_kelvarn_root)
