# Warnings are errors for the project's own builds (./vyra test and CI turn this on), never for
# a user's or a packager's build: another compiler or build type may warn where ours does not.
option(VYRA_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

# A checking build: "address,undefined" or "thread" instruments everything built here (the
# system libraries stay as they are). tests/sanitizers/run makes and runs these builds.
set(VYRA_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")
if(VYRA_SANITIZE)
    add_compile_options(-fsanitize=${VYRA_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${VYRA_SANITIZE})
    if(VYRA_SANITIZE MATCHES "undefined")
        # A report fails the test that caused it instead of scrolling past.
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

# A fuzzing build (clang only): everything built here carries the coverage libFuzzer steers by,
# and tests/fuzz adds the fuzz targets. bench/fuzz makes and runs this build.
option(VYRA_FUZZ "Build the libFuzzer targets" OFF)
if(VYRA_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
endif()

include(VyraLinkGraph)

# Every target of ours builds with the same warnings, and its folder writes its part of the link
# graph (VyraLinkGraph.cmake).
function(vyra_strict target)
    vyra_link_graph_folder()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(VYRA_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A static library made of one folder; its headers are included as "folder/Header.h" from the
# source root.
function(vyra_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
    vyra_strict(${target})
endfunction()

# A GoogleTest program's tests, each its own CTest case, under the LABEL of the program's kind:
# unit (logic, no screen), widgets (Qt widgets offscreen) or system (the real programs or
# pipelines end to end). The tests named after SLOW take more than about ten seconds and carry
# "slow" as well, so that a quick run (./vyra test --quick) can leave them out.
function(vyra_discover_tests target)
    cmake_parse_arguments(ARG "" "LABEL" "SLOW;PROPERTIES" ${ARGN})
    if(NOT ARG_LABEL MATCHES "^(unit|widgets|system)$")
        message(FATAL_ERROR "${target}: LABEL is unit, widgets or system")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${ARG_LABEL} ${ARG_PROPERTIES})
    if(ARG_SLOW)
        # The cases are known only once the program is built, so the label is added where CTest
        # reads them, after the list the discovery leaves; a name that is gone is said.
        set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_slow.cmake")
        file(WRITE ${script} "if(DEFINED ${target}_TESTS)\n"
            "    foreach(test IN ITEMS ${ARG_SLOW})\n"
            "        list(FIND ${target}_TESTS \${test} found)\n"
            "        if(found EQUAL -1)\n"
            "            message(WARNING \"${target} has no test \${test} to label slow\")\n"
            "        else()\n"
            "            set_tests_properties(\${test} PROPERTIES LABELS \"${ARG_LABEL};slow\")\n"
            "        endif()\n"
            "    endforeach()\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
endfunction()

# One GoogleTest program per library, with GoogleTest's main; LABEL and SLOW as above, LABEL
# unit unless said.
function(vyra_test target)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LINKS;SLOW" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main)
    vyra_strict(${target})
    vyra_discover_tests(${target} LABEL ${ARG_LABEL} SLOW ${ARG_SLOW})
endfunction()
