# Installs the built project into a scratch prefix and imports the Python module from there,
# with nothing of the build tree on the path: the package is installed whole and its compiled
# half finds the installed libraries.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install failed")
endif()
set(package ${WORK_DIR}/${PACKAGE_DIR})
set(ENV{PYTHONPATH} ${package})
execute_process(COMMAND ${PYTHON} -c
    "import tavproc, tavproc.cluster, sys; assert tavproc.__file__.startswith(sys.argv[1]), tavproc.__file__; print(tavproc.__file__)"
    ${package}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed module does not import: ${err}")
endif()
execute_process(COMMAND ldd ${package}/tavproc/_tavproc${SUFFIX} OUTPUT_VARIABLE libraries)
string(FIND "${libraries}" "${BUILD_DIR}/libTav" fromBuild)
if(NOT fromBuild EQUAL -1)
    message(FATAL_ERROR "the installed module loads libraries of the build tree:\n${libraries}")
endif()
message(STATUS "imported ${out}")
