# orbipix_library(NAME SOURCES ... [DEPENDS ...]): one library target per source folder.
function(orbipix_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# orbipix_test(NAME SOURCES ... [DEPENDS ...] [GUI]): a GoogleTest executable registered with CTest.
# GUI tests get a main that creates a QApplication (run with QT_QPA_PLATFORM=offscreen);
# the others one that creates a QCoreApplication.
function(orbipix_test name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE orbipix_test_main_gui)
    else()
        target_link_libraries(${name} PRIVATE orbipix_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "ORBIPIX_SHARED_DIR=${ORBIPIX_SHARED_DIR};QT_QPA_PLATFORM=offscreen")
endfunction()
