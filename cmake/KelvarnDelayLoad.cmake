# kelvarn_delay_import(<variable> <library>...)
#
# Sets <variable> to link items that make each system library load at the first call into it
# rather than when the process starts. For each library a delay-import archive is made at
# configure time from the toolchain's import library lib<library>.a (its DLL name and every
# function it exports). The items link the archives whole: put them right after the target's own
# objects and before any static library of the tree, so that the import symbols are defined
# before those libraries ask for them and the ordinary import library, still on the link line
# through them, is no longer used. The delay-load helper (__delayLoadHelper2) comes with the
# toolchain's runtime.
#
# Data exports cannot be delay-loaded; they are left out (a use of one then links the ordinary
# import, which the import-table check of the application benchmark shows).
function(kelvarn_delay_import variable)
    set(items "")
    set(directory ${CMAKE_BINARY_DIR}/delayimp)
    file(MAKE_DIRECTORY ${directory})
    foreach(library ${ARGN})
        find_library(KELVARN_IMPORT_LIBRARY_${library} NAMES lib${library}.a REQUIRED)
        set(import ${KELVARN_IMPORT_LIBRARY_${library}})
        set(definitions ${directory}/${library}.def)
        set(archive ${directory}/lib${library}-delay.a)
        # The archive's symbols are named after its output path: dlltool writes it from inside the
        # folder, so that they name no build tree (and the executable is the same from any tree).
        set(recipe "relative output")
        set(recipe_file ${directory}/lib${library}-delay.recipe)
        set(previous_recipe "")
        if(EXISTS ${recipe_file})
            file(READ ${recipe_file} previous_recipe)
        endif()
        if(NOT EXISTS ${archive} OR ${import} IS_NEWER_THAN ${archive} OR NOT previous_recipe STREQUAL recipe)
            execute_process(COMMAND ${CMAKE_DLLTOOL} --identify ${import}
                OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
            if(failed OR dll STREQUAL "")
                message(FATAL_ERROR "delay import: no DLL name in ${import}")
            endif()
            execute_process(COMMAND ${CMAKE_NM} ${import}
                OUTPUT_VARIABLE symbols ERROR_QUIET RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "delay import: cannot list ${import}")
            endif()
            # A function has both its import pointer (I __imp_name) and its call thunk (T name).
            string(REGEX MATCHALL "[^\n]* I __imp_[^\n]*" pointers "${symbols}")
            set(exports "")
            foreach(line ${pointers})
                string(REGEX REPLACE ".* I __imp_" "" name "${line}")
                if(symbols MATCHES "\n[0-9a-f]+ T ${name}\n")
                    string(APPEND exports "    ${name}\n")
                endif()
            endforeach()
            if(exports STREQUAL "")
                message(FATAL_ERROR "delay import: no functions in ${import}")
            endif()
            file(WRITE ${definitions} "LIBRARY \"${dll}\"\nEXPORTS\n${exports}")
            execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${library}.def --dllname ${dll}
                --output-delaylib lib${library}-delay.a WORKING_DIRECTORY ${directory} RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "delay import: dlltool failed for ${import}")
            endif()
            file(WRITE ${recipe_file} "${recipe}")
        endif()
        list(APPEND items "$<LINK_LIBRARY:WHOLE_ARCHIVE,${archive}>")
    endforeach()
    set(${variable} ${items} PARENT_SCOPE)
endfunction()
