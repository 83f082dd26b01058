# kelvarn_add_product_icon(<target>)
#
# Gives <target> the product icon as icon group IDI_PRODUCT (res/forms/resource.h). The icon is
# drawn at build time by draw_product_icon.py into the build tree (nothing generated is kept in
# the sources).
set(KELVARN_PRODUCT_ICON ${CMAKE_BINARY_DIR}/res/icons/kelvarn.ico)
set(KELVARN_PRODUCT_ICON_RC ${CMAKE_BINARY_DIR}/res/icons/Icons.rc)
set(_kelvarn_icon_dir ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET kelvarn_product_icon)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(OUTPUT ${KELVARN_PRODUCT_ICON}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/res/icons
        COMMAND Python3::Interpreter ${_kelvarn_icon_dir}/draw_product_icon.py ${KELVARN_PRODUCT_ICON}
        DEPENDS ${_kelvarn_icon_dir}/draw_product_icon.py
        COMMENT "Drawing the product icon"
        VERBATIM)
    add_custom_target(kelvarn_product_icon DEPENDS ${KELVARN_PRODUCT_ICON})
    configure_file(${_kelvarn_icon_dir}/Icons.rc.in ${KELVARN_PRODUCT_ICON_RC} @ONLY)
endif()

function(kelvarn_add_product_icon target)
    target_sources(${target} PRIVATE ${KELVARN_PRODUCT_ICON_RC})
    # The resource script is compiled again whenever the icon is drawn anew.
    set_source_files_properties(${KELVARN_PRODUCT_ICON_RC} PROPERTIES OBJECT_DEPENDS ${KELVARN_PRODUCT_ICON})
    add_dependencies(${target} kelvarn_product_icon)
endfunction()
