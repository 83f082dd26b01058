# Writes DIST/NAME.zip from everything in DIST (but earlier archives), below the folder NAME:
#
#   cmake -DDIST=<dist> -DNAME=kelvarn-<version>-win64 -DSTAGE=<work dir> -DRELEASE_DATE=dd.mm.yy
#         -P KelvarnPackage.cmake
#
# The archive is reproducible: its entries are in sorted order, every entry carries the release
# date as its time and fixed permissions, and nothing of the build machine's clock, its users or
# the directory order gets in.
foreach(var DIST NAME STAGE RELEASE_DATE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "KelvarnPackage.cmake: ${var} is not set")
    endif()
endforeach()

# dd.mm.yy -> 20yy-mm-dd, at noon UTC (which no time zone turns into another day).
string(REGEX MATCH "^([0-9][0-9])\\.([0-9][0-9])\\.([0-9][0-9])$" date "${RELEASE_DATE}")
if(NOT date)
    message(FATAL_ERROR "KelvarnPackage.cmake: release date \"${RELEASE_DATE}\" is not dd.mm.yy")
endif()
set(mtime "20${CMAKE_MATCH_3}-${CMAKE_MATCH_2}-${CMAKE_MATCH_1} 12:00:00")

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/${NAME})
file(GLOB entries RELATIVE ${DIST} ${DIST}/*)
foreach(entry ${entries})
    if(entry MATCHES "\\.zip$")
        continue()
    endif()
    file(COPY ${DIST}/${entry} DESTINATION ${STAGE}/${NAME})
endforeach()

file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/${NAME}/*)
list(SORT files)
# Permissions as the package defines them, not as the checkout's umask left them: programs
# executable, everything else readable.
foreach(file ${files})
    if(file MATCHES "\\.(exe|gui|dll)$")
        file(CHMOD ${STAGE}/${file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
             WORLD_READ WORLD_EXECUTE)
    else()
        file(CHMOD ${STAGE}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
string(REPLACE ";" "\n" list "${files}")
file(WRITE ${STAGE}/files.txt "${list}\n")

set(archive ${DIST}/${NAME}.zip)
file(REMOVE ${archive})
# Info-ZIP's zip: with -X it stores no extra fields (which would carry each file's access and
# change times and owner), so an entry holds its name, its modification time, its permissions
# and its bytes. The zip format keeps local times: the times are set and read in UTC.
find_program(KELVARN_ZIP zip)
find_program(KELVARN_TOUCH touch)
if(NOT KELVARN_ZIP OR NOT KELVARN_TOUCH)
    message(FATAL_ERROR "KelvarnPackage.cmake: the programs zip and touch are needed (scripts/setup installs them)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${KELVARN_TOUCH} -d "${mtime}" ${files}
    WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "KelvarnPackage.cmake: setting the times of the files failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${KELVARN_ZIP} -q -X -D -9 ${archive} -@
    INPUT_FILE ${STAGE}/files.txt WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "KelvarnPackage.cmake: writing ${archive} failed")
endif()
list(LENGTH files count)
message(STATUS "package: ${archive} (${count} files)")
