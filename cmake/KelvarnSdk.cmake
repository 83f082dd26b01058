# The integrator's kit in ${KELVARN_DIST_DIR}/sdk, built with the package (included by the
# top-level CMakeLists.txt inside the "dist" step, where dist_commands and dist_deps are set):
#
#   include/                the exported interface (Exports.h, IGui.h, ILogic.h, IBaseWindow.h,
#                           IReferenceCounter.h, PseString.h), the session library's header
#                           KelvarnPartner.h, the names of the session and no-GUI objects
#                           (SessionNames.h), and under lcommon/core/ the headers of the exception
#                           hierarchy that a plug-in catches;
#   lib/libkelvarn.dll.a    the import library of kelvarn.exe's exports;
#   lib/liblcommon_core.a   the core library the exception classes need (their run-time type
#                           information and out-of-line members);
#   lib/libkelvarn_partner.a  the host-library counterpart for host-side tests;
#   include/KelvarnVersion.h  the version (generated from the project's version);
#   cmake/                  the CMake package (KelvarnConfig.cmake, KelvarnConfigVersion.cmake) and
#                           the toolchain file for MinGW-w64 (mingw-w64-x86_64.cmake);
#   doc/                    REFERENCE.md, and the string and settings tables generated from the
#                           string sources and from the code's table of built-in settings;
#   README.md               how to build a plug-in and a host-side test (sdk/doc/README.md).

set(kelvarn_sdk_dir ${KELVARN_DIST_DIR}/sdk)

set(kelvarn_sdk_headers
    ${CMAKE_SOURCE_DIR}/sdk/Exports.h
    ${CMAKE_SOURCE_DIR}/sdk/IBaseWindow.h
    ${CMAKE_SOURCE_DIR}/sdk/IGui.h
    ${CMAKE_SOURCE_DIR}/sdk/ILogic.h
    ${CMAKE_SOURCE_DIR}/sdk/IReferenceCounter.h
    ${CMAKE_SOURCE_DIR}/sdk/PseString.h)
# The names a host library and the executable find each other by; without dependencies.
list(APPEND kelvarn_sdk_headers ${CMAKE_SOURCE_DIR}/sdk/SessionNames.h)

# LException.h and everything it includes.
set(kelvarn_sdk_core_headers
    LAssert.h LBaseException.h LBuffer.h LExitCode.h LDynamicStorage.h LException.h LPlatform.h LString.h
    LUnicodeString.h)
list(TRANSFORM kelvarn_sdk_core_headers PREPEND ${CMAKE_SOURCE_DIR}/lcommon/core/)

list(APPEND dist_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${kelvarn_sdk_dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kelvarn_sdk_dir}/include/lcommon/core ${kelvarn_sdk_dir}/lib
    COMMAND ${CMAKE_COMMAND} -E copy ${kelvarn_sdk_headers} ${kelvarn_sdk_dir}/include/
    COMMAND ${CMAKE_COMMAND} -E copy ${kelvarn_sdk_core_headers} ${kelvarn_sdk_dir}/include/lcommon/core/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_LINKER_FILE:kelvarn> ${kelvarn_sdk_dir}/lib/libkelvarn.dll.a
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:lcommon_core> ${kelvarn_sdk_dir}/lib/liblcommon_core.a
    COMMAND ${CMAKE_COMMAND} -E copy ${KELVARN_GENERATED_DIR}/sdk/KelvarnVersion.h ${kelvarn_sdk_dir}/include/
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/sdk/doc/README.md ${kelvarn_sdk_dir}/README.md)
list(APPEND dist_deps lcommon_core)

# The CMake package: the config file and the toolchain file as they are, the version file from
# the project's version.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${KELVARN_GENERATED_DIR}/cmake/KelvarnConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
list(APPEND dist_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kelvarn_sdk_dir}/cmake
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/sdk/cmake/KelvarnConfig.cmake
            ${CMAKE_SOURCE_DIR}/sdk/cmake/mingw-w64-x86_64.cmake ${KELVARN_GENERATED_DIR}/cmake/KelvarnConfigVersion.cmake
            ${kelvarn_sdk_dir}/cmake/)

# The reference: written by hand (REFERENCE.md), and the tables generated from the sources, so
# that they always match the executable.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(kelvarn_doc_generated ${CMAKE_BINARY_DIR}/sdk/doc)
file(GLOB kelvarn_string_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/strings/*.txt)
add_custom_command(OUTPUT ${kelvarn_doc_generated}/strings.md
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/GenerateTables.py strings ${CMAKE_SOURCE_DIR}/res/strings
            ${kelvarn_doc_generated}/strings.md
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/GenerateTables.py ${kelvarn_string_sources}
    COMMENT "Generating the string table of the reference" VERBATIM)
add_custom_command(OUTPUT ${kelvarn_doc_generated}/settings.md
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/GenerateTables.py settings
            ${CMAKE_SOURCE_DIR}/config/portable/ConfigSnapshot.cpp ${CMAKE_SOURCE_DIR}/sdk/doc/settings-meaning.txt
            ${CMAKE_SOURCE_DIR}/res/strings ${kelvarn_doc_generated}/settings.md
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/GenerateTables.py ${CMAKE_SOURCE_DIR}/config/portable/ConfigSnapshot.cpp
            ${CMAKE_SOURCE_DIR}/sdk/doc/settings-meaning.txt ${kelvarn_string_sources}
    COMMENT "Generating the settings table of the reference" VERBATIM)
list(APPEND dist_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kelvarn_sdk_dir}/doc
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/sdk/doc/REFERENCE.md ${kelvarn_doc_generated}/strings.md
            ${kelvarn_doc_generated}/settings.md ${kelvarn_sdk_dir}/doc/)
list(APPEND dist_files ${kelvarn_doc_generated}/strings.md ${kelvarn_doc_generated}/settings.md)

list(APPEND dist_commands
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/partner/README.md ${KELVARN_DIST_DIR}/partner/README.md
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/partner/KelvarnPartner.h ${kelvarn_sdk_dir}/include/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kelvarn_partner>
            ${kelvarn_sdk_dir}/lib/libkelvarn_partner.a)
list(APPEND dist_deps kelvarn_partner)


# The examples (sources only: an integrator builds them from the package, see README.md), the
# package's README and the changelog.
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/README.md.in ${KELVARN_GENERATED_DIR}/package/README.md @ONLY)
list(APPEND dist_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KELVARN_DIST_DIR}/examples
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/examples ${KELVARN_DIST_DIR}/examples
    COMMAND ${CMAKE_COMMAND} -E copy ${KELVARN_GENERATED_DIR}/package/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md
            ${KELVARN_DIST_DIR}/)
