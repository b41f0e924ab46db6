# Fails when libTavProcessorsR.so exports a symbol outside the exported classes.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(prefix "^((vtable|typeinfo|typeinfo name|VTT|construction vtable) for |(non-)?virtual thunk to )?")
set(allowed "^_init$" "^_fini$" "^_edata$" "^_end$" "^__bss_start$")
foreach(class
        TavProc::TavDataSelection TavProc::TavDataSelectionCreator TavProc::MultiSelection
        TavProc::TavDataProcessor TavProc::TavDataProcessorCreator TavProc::MultiProcessor
        TavProc::UndoRedoProcessing UndoProcNotificationInfo TavProc::CTavProcessorsApp)
    list(APPEND allowed "${prefix}${class}(::|$)")
endforeach()
# The module's start-up entry and version query (extern "C").
list(APPEND allowed "^TavProcessorsModule")
string(REPLACE "\n" ";" lines "${symbols}")
set(bad "")
foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
    if(name STREQUAL "")
        continue()
    endif()
    # Instantiations of the standard library's templates keep the default visibility that
    # libstdc++ declares; they are not ours.
    if(name MATCHES "^([A-Za-z_:<>, *&]+ )?std::")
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
