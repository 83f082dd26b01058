# kelvarn_glob_library(<name> [DEPS <targets>...] [WIN_LIBS <system libs>...] [HOST_LIBS <libs>...])
#
# One static library per subsystem folder. Sources directly in the folder are Windows-only;
# sources under portable/ are platform-independent and are compiled in both builds.
#
# kelvarn_glob_sources(<variable>) sets <variable> to the sources of the current folder in that
# sense, for libraries that are not part of the executable (the test-support library).
function(kelvarn_glob_sources variable)
    file(GLOB portable CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/portable/*.cpp)
    set(sources ${portable})
    if(KELVARN_WINDOWS)
        file(GLOB native CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
        list(APPEND sources ${native})
    endif()
    list(SORT sources)
    set(${variable} ${sources} PARENT_SCOPE)
endfunction()

function(kelvarn_glob_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;WIN_LIBS;HOST_LIBS" ${ARGN})
    kelvarn_glob_sources(sources)
    if(sources)
        add_library(${name} STATIC ${sources})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    # Each dependency is a library of the tree defined before this one; anything else is an error.
    foreach(dep ${ARG_DEPS})
        if(NOT TARGET ${dep})
            message(FATAL_ERROR "${name}: dependency ${dep} is not a library defined before it")
        endif()
        target_link_libraries(${name} ${scope} ${dep})
    endforeach()
    if(KELVARN_WINDOWS)
        # These libraries are part of kelvarn.exe: the exported functions they
        # declare are defined, not imported.
        target_compile_definitions(${name} ${scope} KELVARN_BUILDING_EXE)
    endif()
    if(KELVARN_WINDOWS AND ARG_WIN_LIBS)
        target_link_libraries(${name} ${scope} ${ARG_WIN_LIBS})
    endif()
    if(KELVARN_HOST AND ARG_HOST_LIBS)
        target_link_libraries(${name} ${scope} ${ARG_HOST_LIBS})
    endif()
endfunction()
