# cmake -DSOURCE_DIR=DIR -DTARGET=FILE.zip -DNAME=codesheet-X.Y.Z -DWORK_DIR=DIR -P source_archive.cmake
# codesheet's own source as the program was built from it, in a zip whose
# files lie in the folder NAME: `git archive` of the checkout, with the
# changes to its tracked files that are not committed yet; outside a git
# checkout (a tree unpacked from such an archive, being rebuilt) the tree
# itself, without its build and dist folders.
find_package(Git QUIET)
set(in_checkout FALSE)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --is-inside-work-tree
                    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE inside OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE result ERROR_QUIET)
    if(result EQUAL 0 AND inside STREQUAL "true")
        set(in_checkout TRUE)
    endif()
endif()

if(in_checkout)
    # A commit of the working tree as it is, made without touching a branch,
    # the index or the files; nothing when the tree is clean.
    execute_process(COMMAND "${GIT_EXECUTABLE}" stash create
                    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE tree OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "git stash create failed in ${SOURCE_DIR}")
    endif()
    if(tree STREQUAL "")
        set(tree HEAD)
    endif()
    execute_process(COMMAND "${GIT_EXECUTABLE}" archive --format=zip "--prefix=${NAME}/" -o "${TARGET}" ${tree}
                    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "git archive failed in ${SOURCE_DIR}")
    endif()
    return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/${NAME}")
file(GLOB entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*" "${SOURCE_DIR}/.*")
list(REMOVE_ITEM entries build dist)
foreach(entry IN LISTS entries)
    file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${WORK_DIR}/${NAME}")
endforeach()
file(REMOVE "${TARGET}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${TARGET}" --format=zip "${NAME}"
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not pack ${WORK_DIR}/${NAME}")
endif()
