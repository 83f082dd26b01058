# The build checks res/strings/StringIds.h against the English string source whenever either
# changes (see check_string_ids.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_kelvarn_string_ids_stamp ${CMAKE_BINARY_DIR}/string-ids.checked)
add_custom_command(
    OUTPUT ${_kelvarn_string_ids_stamp}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/res/strings/check_string_ids.py
            ${CMAKE_SOURCE_DIR}/res/strings/StringIds.h ${CMAKE_SOURCE_DIR}/res/strings/0x0409.txt
            ${_kelvarn_string_ids_stamp}
    DEPENDS ${CMAKE_SOURCE_DIR}/res/strings/check_string_ids.py ${CMAKE_SOURCE_DIR}/res/strings/StringIds.h
            ${CMAKE_SOURCE_DIR}/res/strings/0x0409.txt
    COMMENT "Checking the string ids against the English texts"
    VERBATIM)
add_custom_target(string_ids_check ALL DEPENDS ${_kelvarn_string_ids_stamp})
