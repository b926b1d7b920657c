# orbipix_library(NAME [DEPENDS ...] [EXCLUDE file ...]): the library target of one source
# folder, built from every source in that folder (not its subfolders), so adding a unit needs no
# CMake edit. EXCLUDE names files of the folder that another target of the folder builds.
function(orbipix_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    foreach(file ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# orbipix_module(NAME FOR FRONT SOURCES ... LINKS ...): a module of ours that the library FRONT
# loads at run time from ORBIPIX_MODULE_DIR, so that what the module links is not loaded at every
# start. FRONT is told the folder and is built after the module.
function(orbipix_module name)
    cmake_parse_arguments(ARG "" "FOR" "SOURCES;LINKS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ORBIPIX_MODULE_DIR}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    add_dependencies(${ARG_FOR} ${name})
    target_compile_definitions(${ARG_FOR} PRIVATE ORBIPIX_MODULE_DIR="${ORBIPIX_MODULE_DIR}")
    # Installed where the loader looks first: lib/orbipix beside the program's bin folder.
    install(TARGETS ${name} LIBRARY DESTINATION lib/orbipix)
endfunction()

# orbipix_tests(NAME [DEPENDS ...] [GUI]): one GoogleTest executable of every *_test.cpp in the
# folder, each test registered with CTest. GUI tests get a main that creates a QApplication
# (offscreen); the others one that creates a QCoreApplication.
function(orbipix_tests name)
    cmake_parse_arguments(ARG "GUI" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE orbipix_test_main_gui)
    else()
        target_link_libraries(${name} PRIVATE orbipix_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Adds every listed subfolder that has a CMakeLists.txt, in the given order.
macro(orbipix_subdirectories)
    foreach(dir ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endmacro()

# Fails the configure when a target reaches Qt Widgets through its link libraries: the image
# libraries must stay usable by the command-line tool and by threads without a GUI.
function(orbipix_forbid_widgets)
    foreach(target ${ARGN})
        if(NOT TARGET ${target})
            continue()
        endif()
        set(pending ${target})
        set(seen "")
        while(pending)
            list(POP_FRONT pending current)
            if(current IN_LIST seen OR NOT TARGET ${current})
                continue()
            endif()
            list(APPEND seen ${current})
            if(current STREQUAL "Qt6::Widgets")
                message(FATAL_ERROR "${target} must not link Qt Widgets")
            endif()
            get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
            if(links)
                list(APPEND pending ${links})
            endif()
        endwhile()
    endforeach()
endfunction()

# orbipix_forbid_includes(FOLDER PREFIX ...): fails the configure when a source below src/FOLDER
# includes a header below src/PREFIX, so that a lower layer never reaches up.
function(orbipix_forbid_includes folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp
        ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    foreach(prefix ${ARGN})
        foreach(source ${sources})
            file(STRINGS ${source} hits REGEX "^[ \t]*#[ \t]*include[ \t]+\"${prefix}/")
            if(hits)
                message(FATAL_ERROR "${source} includes ${hits}: src/${folder} must not include src/${prefix}")
            endif()
        endforeach()
    endforeach()
endfunction()

# orbipix_runtime_library(TARGET MACRO NAME INCLUDE_DIRS...): TARGET binds the C library NAME
# (libNAME.so) at run time when first used, not at start. It gets the library's headers and the
# file to load, the library's SONAME (so the version it was built against), as the string MACRO.
function(orbipix_runtime_library target macro name)
    find_library(ORBIPIX_LIB_${name} NAMES ${name} REQUIRED)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${ORBIPIX_LIB_${name}} OUTPUT_VARIABLE dump
        RESULT_VARIABLE failed)
    string(REGEX MATCH "SONAME +([^\n ]+)" found "${dump}")
    if(failed OR NOT found)
        message(FATAL_ERROR "Cannot read the SONAME of ${ORBIPIX_LIB_${name}}")
    endif()
    target_compile_definitions(${target} PRIVATE ${macro}="${CMAKE_MATCH_1}")
    target_include_directories(${target} SYSTEM PRIVATE ${ARGN})
    target_link_libraries(${target} PUBLIC orbipix_platform_sharedlib)
endfunction()
