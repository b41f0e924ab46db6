# Libraries the host layer itself needs: the module loader opens modules with dlopen.
target_link_libraries(TavHostR PRIVATE ${CMAKE_DL_LIBS})
