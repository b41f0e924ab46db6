# Fails when libTavProcessorsR.so exports a symbol outside the exported classes.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(allowed
    "TavProc::TavDataSelection\\b"
    "TavProc::TavDataSelectionCreator\\b"
    "TavProc::MultiSelection\\b"
    "TavProc::TavDataProcessor\\b"
    "TavProc::TavDataProcessorCreator\\b"
    "TavProc::MultiProcessor\\b"
    "TavProc::UndoRedoProcessing\\b"
    "UndoProcNotificationInfo\\b"
    "TavProcessorsModule"
    "CTavProcessorsApp"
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
