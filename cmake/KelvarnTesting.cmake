# kelvarn_add_gtest(<name> SOURCES <files>... [LIBS <targets>...] [LABELS <labels>...]
#                   [RESOURCE_LOCK <locks>...] [TIMEOUT <seconds>] [HOST] [NO_MAIN])
#
# Builds one GoogleTest executable and registers it as one ctest entry. Without HOST the test
# exists only in the Windows build, where it runs under Wine in the build tree's prefix; with
# HOST it is built by whichever build is being configured (sanitized on the host).
#
# Each run leaves its results in ${KELVARN_TEST_RESULTS}/<name>.xml, which scripts/test reads to
# list every skipped case (scripts/skips).
set(KELVARN_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)
file(MAKE_DIRECTORY ${KELVARN_TEST_RESULTS})

# kelvarn_gtest_environment(<entry> [<VARIABLE>=<value>...])
#
# The environment of a ctest entry that runs a GoogleTest program: the build tree's Wine prefix,
# where the program leaves its results (${KELVARN_TEST_RESULTS}/<entry>.xml) and the entry's own
# variables. Every such entry sets its environment through this function: an ENVIRONMENT property
# of its own would replace the results file's variable, and scripts/skips fails a run in which an
# entry that ran a GoogleTest program left no results.
function(kelvarn_gtest_environment name)
    set(results ${KELVARN_TEST_RESULTS}/${name}.xml)
    if(KELVARN_WINDOWS)
        # The program under Wine writes to the same file through drive Z:.
        set(results "Z:${results}")
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "KELVARN_WINEPREFIX=${KELVARN_WINEPREFIX};GTEST_OUTPUT=xml:${results};${ARGN}")
endfunction()

# The GoogleTest programs of the build tree, one path a line, for scripts/skips: every ctest entry
# that runs one of them must leave its results.
set(KELVARN_GTEST_PROGRAMS ${CMAKE_BINARY_DIR}/gtest-programs.txt)
function(kelvarn_write_gtest_programs)
    get_property(programs GLOBAL PROPERTY KELVARN_GTEST_PROGRAMS)
    set(content "")
    foreach(program IN LISTS programs)
        string(APPEND content "$<TARGET_FILE:${program}>\n")
    endforeach()
    file(GENERATE OUTPUT ${KELVARN_GTEST_PROGRAMS} CONTENT "${content}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kelvarn_write_gtest_programs)

function(kelvarn_add_gtest name)
    cmake_parse_arguments(ARG "HOST;NO_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
    if(NOT ARG_HOST AND NOT KELVARN_WINDOWS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY KELVARN_GTEST_PROGRAMS ${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest)
    if(NOT ARG_NO_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(labels ${ARG_LABELS})
    if(KELVARN_WINDOWS)
        list(APPEND labels wine)
    else()
        list(APPEND labels host)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${labels}")
    kelvarn_gtest_environment(${name})
    if(KELVARN_WINDOWS)
        # What test processes of an earlier run left changed in the prefix is put back first.
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED interrupted_settings)
    endif()
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
endfunction()
