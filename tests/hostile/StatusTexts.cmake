# The string sources of the shipped block with the status texts of the GUI sessions added to the
# English texts: cmake -DSOURCE=<res/strings> -DTEXTS=<StatusTexts.txt> -DOUT=<folder> -P StatusTexts.cmake
file(REMOVE_RECURSE "${OUT}")
file(COPY "${SOURCE}/" DESTINATION "${OUT}")
file(STRINGS "${TEXTS}" lines ENCODING UTF-8)
set(added "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^#" AND NOT line STREQUAL "")
        string(APPEND added "${line}\n")
    endif()
endforeach()
file(APPEND "${OUT}/0x0409.txt" "${added}")
