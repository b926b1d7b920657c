cmake_minimum_required(VERSION 3.25)
# Configures a project of two layers, low (with its subfolder low/sub; low/side is added only
# where src/CMakeLists.txt lists it) below high, once per case,
# and checks whether orbipix_check_layers lets it through or names the arrow that points up.
# Each case: name|list of src/CMakeLists.txt|low's links|low/sub's links|extra file of low|
# exceptions|expected message ("" = the configure passes).
set(cases
    "clean|low high|||||"
    "low links high|low high|orbipix_high||||orbipix_low links orbipix_high: low is listed before high"
    "low includes high|low high|||include-high||low/x.cpp includes high/b.h: low is listed before high"
    "an exception lets it through|low high|||include-high|low -> high|"
    "a stale exception fails|low high||||low -> high|the exception \"low -> high\" matches nothing"
    "a folder uses its own subfolder|low high|orbipix_low_sub||||"
    "a folder and its subfolder link each other|low high|orbipix_low_sub|orbipix_low|||orbipix_low and orbipix_low_sub link each other"
    "a subfolder listed before its parent is added once|low/sub low high|orbipix_low_sub||||"
    "a subfolder listed before its parent is below it|low/sub low high||orbipix_low|||orbipix_low_sub links orbipix_low: low/sub is listed before low"
    "a folder inside low that low does not add is no part of it|low low/side high|orbipix_low_side||||orbipix_low links orbipix_low_side: low is listed before low/side")
set(failed "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 order)
    list(GET fields 2 low_links)
    list(GET fields 3 sub_links)
    list(GET fields 4 extra)
    list(GET fields 5 exceptions)
    list(GET fields 6 expected)
    set(root ${WORK}/project)
    file(REMOVE_RECURSE ${WORK})
    file(MAKE_DIRECTORY ${root}/src/low/sub ${root}/src/low/side ${root}/src/high)
    file(WRITE ${root}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\n"
        "project(layers LANGUAGES CXX)\ninclude(${HELPERS})\nadd_subdirectory(src)\n"
        "orbipix_check_layers(\${PROJECT_SOURCE_DIR}/src EXCEPTIONS \"${exceptions}\")\n")
    file(WRITE ${root}/src/CMakeLists.txt "orbipix_subdirectories(${order})\n")
    file(WRITE ${root}/src/low/CMakeLists.txt
        "orbipix_library(orbipix_low DEPENDS ${low_links})\norbipix_subdirectories(sub)\n")
    file(WRITE ${root}/src/low/sub/CMakeLists.txt "orbipix_library(orbipix_low_sub DEPENDS ${sub_links})\n")
    file(WRITE ${root}/src/low/side/CMakeLists.txt "orbipix_library(orbipix_low_side)\n")
    file(WRITE ${root}/src/low/side/d.cpp "int d;\n")
    file(WRITE ${root}/src/high/CMakeLists.txt "orbipix_library(orbipix_high DEPENDS orbipix_low)\n")
    file(WRITE ${root}/src/low/a.h "")
    file(WRITE ${root}/src/low/a.cpp "#include \"low/sub/s.h\"\nint a;\n")
    file(WRITE ${root}/src/low/sub/s.h "")
    file(WRITE ${root}/src/low/sub/s.cpp "int s;\n")
    file(WRITE ${root}/src/high/b.h "")
    file(WRITE ${root}/src/high/b.cpp "#include \"low/a.h\"\n#include <vector>\nint b;\n")
    if(extra STREQUAL "include-high")
        file(WRITE ${root}/src/low/x.cpp "#include \"high/b.h\"\n")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${root} -B ${WORK}/build
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # The message is wrapped at any space: compare with the spaces and line breaks squeezed.
    string(REGEX REPLACE "[ \n]+" " " out "${out}")
    string(REGEX REPLACE "[ \n]+" " " expected "${expected}")
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            list(APPEND failed "${name}: the configure failed: ${out}")
        endif()
    elseif(result EQUAL 0)
        list(APPEND failed "${name}: the configure passed")
    else()
        string(FIND "${out}" "${expected}" at)
        if(at EQUAL -1)
            list(APPEND failed "${name}: no \"${expected}\" in: ${out}")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failed)
    list(JOIN failed "\n" text)
    message(FATAL_ERROR "${text}")
endif()
