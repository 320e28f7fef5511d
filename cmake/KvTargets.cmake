# Helpers that give every library, program and test the same shape.
#
#   kv_library(NAME <target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#       A static library whose public headers live in include/ beside it.
#   kv_program(NAME <target> SOURCES ... [DEPS ...])
#       A program in bin/; its name joins the global property KV_PROGRAMS.
#   kv_test(NAME <target> SOURCES ... [DEPS ...] [TIMEOUT <seconds per case>])
#       A GoogleTest program registered with CTest, one CTest test per test
#       suite (KvGTestSuites.cmake). The cases are listed when CTest runs, so
#       building never executes test code.

set(KV_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KvGTestSuites.cmake)

# A precompiled header of the standard library for the libraries and the
# programs, in the sanitizer build: there, parsing the standard headers is
# half of what a library file costs to compile, again in every file. The
# other builds go without, so that they still catch a file that does not
# include what it uses; so does clang's fuzz build, whose header handling
# differs. A precompiled header must be compiled with the flags of the files
# that use it, so there are two, each owned by a target of the kind that
# uses it: the libraries' (position-independent code) and the programs'
# (position-independent executables). A source with options of its own skips
# it (SKIP_PRECOMPILE_HEADERS, see kv_hot_sources).
if(KV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(KV_STD_PCH ON)
    set(headers <algorithm> <array> <chrono> <functional> <map> <memory> <optional> <sstream> <string>
                <system_error> <tuple> <unordered_map> <vector>)
    add_library(kv_library_pch STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/library_pch_anchor.cpp)
    target_precompile_headers(kv_library_pch PRIVATE ${headers})
    add_executable(kv_program_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/program_pch_anchor.cpp)
    target_precompile_headers(kv_program_pch PRIVATE ${headers})
    unset(headers)
endif()

# The target's files reuse the standard library's precompiled header of
# their kind, where the build has one (KV_STD_PCH).
function(kv_std_pch target)
    if(KV_STD_PCH)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_precompile_headers(${target} REUSE_FROM kv_program_pch)
        else()
            target_precompile_headers(${target} REUSE_FROM kv_library_pch)
        endif()
    endif()
endfunction()

function(kv_library)
    cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${A_NAME} STATIC ${A_SOURCES})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    if(A_DEPS)
        target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
    endif()
    if(A_PRIVATE_DEPS)
        target_link_libraries(${A_NAME} PRIVATE ${A_PRIVATE_DEPS})
    endif()
    kv_std_pch(${A_NAME})
endfunction()

function(kv_program)
    cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
    add_executable(${A_NAME} ${A_SOURCES})
    target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    if(A_DEPS)
        target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
    endif()
    set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_property(GLOBAL APPEND PROPERTY KV_PROGRAMS ${A_NAME})
    kv_std_pch(${A_NAME})
endfunction()

# Test code is compiled without optimisation, in every build: GoogleTest's
# assertions expand to much code that takes twice as long to optimise as to
# compile, and the code under test, in the libraries, keeps the build's
# flags. Built alike everywhere, test code also warns alike everywhere, so
# the sanitizer build's compile of it stands for the other builds' (GCC's
# optimiser-driven warnings, such as array-bounds, come only from optimised
# code). Nor does test code carry UBSan's checks: they instrument every call
# of a mock and every assertion's arithmetic, more than a quarter of the test
# programs' compile time, while the libraries, which hold the code under
# test, keep every check and ASan still covers the test code. The test
# programs' precompiled header is built the same way (kv_test_pch), since
# GCC refuses a header compiled with other code-generation options.
function(kv_test_compile_options target)
    target_compile_options(${target} PRIVATE -O0)
    if(KV_SANITIZE)
        target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
    endif()
endfunction()

function(kv_test)
    if(NOT KV_BUILD_TESTS)
        return()
    endif()
    # COST: roughly the seconds the program's longest suite runs. CTest starts
    # the costliest tests first, so that a long multi-process run does not
    # start last and leave the other jobs idle while it ends.
    cmake_parse_arguments(A "" "NAME;TIMEOUT;COST" "SOURCES;DEPS" ${ARGN})
    add_executable(${A_NAME} ${A_SOURCES})
    target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} kv_test_main GTest::gmock)
    target_precompile_headers(${A_NAME} REUSE_FROM kv_test_pch)
    kv_test_compile_options(${A_NAME})
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 120)
    endif()
    if(NOT A_COST)
        set(A_COST 0)
    endif()
    set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_suites.cmake)
    file(GENERATE OUTPUT ${suites_file} CONTENT
"include([==[${KV_GTEST_SUITES_SCRIPT}]==])
kv_gtest_add_suites([==[$<TARGET_FILE:${A_NAME}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==] ${A_TIMEOUT}
    [==[KV_BIN_DIR=${CMAKE_BINARY_DIR}/bin]==] ${A_COST})
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites_file})
endfunction()

# Simulator sources that every simulated frame runs through, once per cell of
# every sensor: most of the tests' time is spent there, so the sanitizer
# build optimises them fully as well (still instrumented), and lets their
# member functions inline into one another. The standard library's
# precompiled header, compiled with the other flags, does not fit them.
function(kv_hot_sources)
    if(KV_SANITIZE)
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-O2;-fno-semantic-interposition"
                                                       SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()
