# Headers of the classes that libTavProcessorsR.so exports, installed with the package and
# included by TavProcessors.h. Paths are relative to the source root.
set(TAVPROC_PUBLIC_HEADERS
    selection/TavDataSelection.h
    processor/TavDataProcessor.h
)
foreach(header
        selection/TavDataSelectionCreator.h
        selection/MultiSelection.h
        processor/TavDataProcessorCreator.h
        processor/MultiProcessor.h
        undo/UndoRedoProcessing.h
        undo/UndoProcNotificationInfo.h
        module/ModuleEntry.h)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${header})
        list(APPEND TAVPROC_PUBLIC_HEADERS ${header})
    endif()
endforeach()
