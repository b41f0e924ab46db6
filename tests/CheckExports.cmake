# Fails when libTavProcessorsR.so exports a symbol outside the exported classes.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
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
    "^_init$" "^_fini$" "^_edata$" "^_end$" "^__bss_start$")
string(REPLACE "\n" ";" lines "${symbols}")
set(bad "")
foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
    if(name STREQUAL "")
        continue()
    endif()
    # Weak instances of the standard library's templates (std::string's constructor helpers in
    # an unoptimised build) are the compiler's, not part of the library's interface.
    if(line MATCHES "^[0-9a-fA-F]+ W " AND name MATCHES "^([^ (]+ )?std::")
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
