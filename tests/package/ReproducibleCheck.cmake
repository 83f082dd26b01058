# Builds the package a second time, in a tree of its own, and compares its archive with ARCHIVE:
#
#   cmake -DSOURCE=<tree> -DWORK=<dir> -DTOOLCHAIN=<file> -DRES_TOOL=<kelvarn-res or empty>
#         -DWINEPREFIX=<prefix> -DARCHIVE=<dist>/kelvarn-<version>-win64.zip -P ReproducibleCheck.cmake
#
# The two builds run at different times, in different folders: a link time, a file time, a
# directory order or a build path that reaches the archive makes the bytes differ. On a difference
# the entries that differ are listed.
foreach(var SOURCE WORK TOOLCHAIN WINEPREFIX ARCHIVE)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "ReproducibleCheck.cmake: ${var} is not set")
    endif()
endforeach()
if(NOT EXISTS ${ARCHIVE})
    message(FATAL_ERROR "no archive ${ARCHIVE}: build the package first")
endif()
set(jobs $ENV{KELVARN_JOBS})
if(NOT jobs)
    set(jobs 4)
endif()

execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/win -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
            -DKELVARN_DIST_DIR=${WORK}/dist -DKELVARN_RES_TOOL=${RES_TOOL} -DKELVARN_WINEPREFIX=${WINEPREFIX}
    OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the second build tree ${WORK}/win failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/win --target package_zip -j ${jobs}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the second build of the package failed:\n${output}")
endif()

get_filename_component(name ${ARCHIVE} NAME)
set(second ${WORK}/dist/${name})
file(SHA256 ${ARCHIVE} first_hash)
file(SHA256 ${second} second_hash)
message(STATUS "first build:  ${ARCHIVE} ${first_hash}")
message(STATUS "second build: ${second} ${second_hash}")
if(first_hash STREQUAL second_hash)
    message(STATUS "the two builds gave the same archive")
    return()
endif()

# What differs: the entries' contents, then their metadata.
file(REMOVE_RECURSE ${WORK}/compare)
file(MAKE_DIRECTORY ${WORK}/compare/first ${WORK}/compare/second)
file(ARCHIVE_EXTRACT INPUT ${ARCHIVE} DESTINATION ${WORK}/compare/first)
file(ARCHIVE_EXTRACT INPUT ${second} DESTINATION ${WORK}/compare/second)
file(GLOB_RECURSE entries RELATIVE ${WORK}/compare/first ${WORK}/compare/first/*)
set(differing "")
foreach(entry ${entries})
    file(SHA256 ${WORK}/compare/first/${entry} a)
    if(EXISTS ${WORK}/compare/second/${entry})
        file(SHA256 ${WORK}/compare/second/${entry} b)
    else()
        set(b "missing")
    endif()
    if(NOT a STREQUAL b)
        string(APPEND differing "  ${entry}\n")
    endif()
endforeach()
if(differing STREQUAL "")
    set(differing "  no entry's contents: the archives' metadata (times, permissions, order, extra fields)\n")
endif()
message(FATAL_ERROR "two builds of the same sources gave different archives; what differs:\n${differing}")
