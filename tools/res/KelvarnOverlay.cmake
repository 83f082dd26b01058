# Resource overlay of the executable.
#
#   kelvarn_append_overlay(<exe-target>)
#       After every link of <exe-target>, builds the overlay that res/overlay.txt describes, places it
#       behind the executable's image and verifies the result against the manifest. The executable is
#       relinked (and so gets a fresh overlay) whenever a file under res/ changes.
#
#   kelvarn_verify_shipped_resources()
#       Adds the target kelvarn_res_verify (part of ALL): compiles the shipped string block, builds the
#       shipped overlay and verifies both.
#
# The tool: the cache variable KELVARN_RES_TOOL (a host build of kelvarn-res, which scripts/build sets
# for the Windows build); else the kelvarn-res target of this build, run directly on the host or
# through scripts/wine-run in the Windows build.

set(KELVARN_RES_MANIFEST "${CMAKE_SOURCE_DIR}/res/overlay.txt" CACHE FILEPATH "Manifest of the executable's overlay")

function(_kelvarn_res_tool out_var)
    if(KELVARN_RES_TOOL)
        set(${out_var} "${KELVARN_RES_TOOL}" PARENT_SCOPE)
    elseif(KELVARN_HOST)
        set(${out_var} "$<TARGET_FILE:kelvarn-res>" PARENT_SCOPE)
    else()
        set(${out_var} ${CMAKE_COMMAND} -E env "KELVARN_WINEPREFIX=${KELVARN_WINEPREFIX}"
            "${CMAKE_SOURCE_DIR}/scripts/wine-run" "$<TARGET_FILE:kelvarn-res>" PARENT_SCOPE)
    endif()
endfunction()

function(_kelvarn_res_inputs out_var)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/res/strings/*" "${CMAKE_SOURCE_DIR}/res/help/*")
    list(APPEND inputs "${KELVARN_RES_MANIFEST}")
    set(${out_var} ${inputs} PARENT_SCOPE)
endfunction()

function(kelvarn_append_overlay target)
    _kelvarn_res_tool(tool)
    _kelvarn_res_inputs(inputs)
    if(NOT KELVARN_RES_TOOL)
        add_dependencies(${target} kelvarn-res)
    endif()
    # A changed resource relinks the executable, which runs the steps below again.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${inputs})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${tool} append "$<TARGET_FILE:${target}>" "${KELVARN_RES_MANIFEST}" --base "${CMAKE_SOURCE_DIR}"
        COMMAND ${tool} verify "$<TARGET_FILE:${target}>" --manifest "${KELVARN_RES_MANIFEST}"
                --base "${CMAKE_SOURCE_DIR}"
        COMMENT "Appending the resource overlay to ${target}"
        VERBATIM)
endfunction()

function(kelvarn_verify_shipped_resources)
    _kelvarn_res_tool(tool)
    _kelvarn_res_inputs(inputs)
    set(out "${CMAKE_BINARY_DIR}/res")
    add_custom_command(
        OUTPUT "${out}/Strings.msg" "${out}/overlay.bin"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
        COMMAND ${tool} compile-strings "${CMAKE_SOURCE_DIR}/res/strings" -o "${out}/Strings.msg"
        COMMAND ${tool} verify "${out}/Strings.msg"
        COMMAND ${tool} build-overlay "${KELVARN_RES_MANIFEST}" --base "${CMAKE_SOURCE_DIR}" -o "${out}/overlay.bin"
        COMMAND ${tool} verify "${out}/overlay.bin" --manifest "${KELVARN_RES_MANIFEST}" --base "${CMAKE_SOURCE_DIR}"
        DEPENDS ${inputs} kelvarn-res
        COMMENT "Verifying the shipped string block and overlay"
        VERBATIM)
    add_custom_target(kelvarn_res_verify ALL DEPENDS "${out}/Strings.msg" "${out}/overlay.bin")
endfunction()
