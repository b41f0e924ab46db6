# Fails when libTavProcessorsR.so exports a symbol outside the exported classes.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
# CMake regular expressions know no word boundary; a class name ends where no identifier
# character follows.
set(allowed
    "TavProc::TavDataSelection([^A-Za-z0-9_]|$)"
    "TavProc::TavDataSelectionCreator([^A-Za-z0-9_]|$)"
    "TavProc::MultiSelection([^A-Za-z0-9_]|$)"
    "TavProc::TavDataProcessor([^A-Za-z0-9_]|$)"
    "TavProc::TavDataProcessorCreator([^A-Za-z0-9_]|$)"
    "TavProc::MultiProcessor([^A-Za-z0-9_]|$)"
    "TavProc::UndoRedoProcessing([^A-Za-z0-9_]|$)"
    "UndoProcNotificationInfo([^A-Za-z0-9_]|$)"
    "TavProcessorsModule"
    "CTavProcessorsApp"
    # Weak instantiations of standard library templates, which the standard headers give default
    # visibility: "std::..." after an optional return type.
    "^([^ :]+ )*std::"
    "^_init$" "^_fini$" "^_edata$" "^_end$" "^__bss_start$")
string(REPLACE "\n" ";" lines "${symbols}")
set(bad "")
foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
    if(name STREQUAL "")
        continue()
    endif()
    set(ok FALSE)
    foreach(pattern ${allowed})
        if(name MATCHES "${pattern}")
            set(ok TRUE)
            break()
        endif()
    endforeach()
    if(NOT ok)
        string(APPEND bad "  ${name}\n")
    endif()
endforeach()
if(bad)
    message(FATAL_ERROR "libTavProcessorsR.so exports symbols outside the exported classes:\n${bad}")
endif()
message(STATUS "exported symbols: only the exported classes")
