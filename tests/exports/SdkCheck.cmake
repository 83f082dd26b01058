# Builds a GUI plug-in and a host-side test from the packaged SDK alone, with the
# commands its README gives, and runs the host-side test against the packaged
# executable under Wine.
#
#   cmake -DCXX=<compiler> -DSDK=<dist>/sdk -DEXE=<dist>/kelvarn.exe -DSOURCES=<dir>
#         -DWORK=<dir> -DWINE_RUN=<scripts/wine-run> -P SdkCheck.cmake

foreach(item README.md include/Exports.h include/KelvarnPartner.h include/SessionNames.h
        include/lcommon/core/LException.h lib/libkelvarn.dll.a lib/liblcommon_core.a lib/libkelvarn_partner.a)
    if(NOT EXISTS ${SDK}/${item})
        message(FATAL_ERROR "The SDK lacks ${item}")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(
    COMMAND ${CXX} -std=c++17 -O2 -Wall -Wextra -Werror -shared -o ${WORK}/tavix.gui ${SOURCES}/SamplePlugin.cpp
            -I${SDK}/include ${SDK}/lib/libkelvarn.dll.a -L${SDK}/lib -llcommon_core -static -static-libgcc -static-libstdc++
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The sample plug-in does not build from the SDK")
endif()

execute_process(
    COMMAND ${CXX} -std=c++17 -O2 -Wall -Wextra -Werror -municode -o ${WORK}/SampleHostTest.exe
            ${SOURCES}/SampleHostTest.cpp -I${SDK}/include -L${SDK}/lib -lkelvarn_partner -lshell32 -static
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The sample host-side test does not build from the SDK")
endif()

execute_process(COMMAND ${WINE_RUN} ${WORK}/SampleHostTest.exe ${EXE} RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The sample host-side test failed against ${EXE}: ${result}")
endif()
