# Include roots: each target sees the headers of the parts it links and no others. A root is a
# folder in the build tree holding symbolic links to the source folders of one part, so that a
# header is included by its path from the top of the source tree ("host/FileAccess.h",
# "toolkit/import/LineReader.h") and a part whose root is not on a target's include path cannot
# be included from it: the include fails to compile.
#
# tavproc_include_root(NAME FOLDER...) makes the root NAME with a link for each FOLDER (a path
# relative to the top of the source tree) and sets TAVPROC_ROOT_<NAME> to its path.
function(tavproc_include_root name)
    set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
    foreach(folder ${ARGN})
        set(link ${root}/${folder})
        get_filename_component(parent ${link} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        if(NOT IS_SYMLINK ${link})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
        endif()
    endforeach()
    set(TAVPROC_ROOT_${name} ${root} PARENT_SCOPE)
endfunction()
