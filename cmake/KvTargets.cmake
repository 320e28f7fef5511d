# Helpers that give every library, program and test the same shape.
#
#   kv_library(NAME <target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#       A static library whose public headers live in include/ beside it.
#   kv_program(NAME <target> SOURCES ... [DEPS ...])
#   kv_test(NAME <target> SOURCES ... [DEPS ...])
#       A GoogleTest program registered with CTest (tests are listed when
#       CTest runs, so building never executes test code).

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
endfunction()

function(kv_program)
    cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
    add_executable(${A_NAME} ${A_SOURCES})
    target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    if(A_DEPS)
        target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
    endif()
    set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

function(kv_test)
    if(NOT KV_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "" "NAME;TIMEOUT" "SOURCES;DEPS" ${ARGN})
    add_executable(${A_NAME} ${A_SOURCES})
    target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} kv_test_main GTest::gmock)
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 120)
    endif()
    gtest_discover_tests(${A_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES TIMEOUT ${A_TIMEOUT}
                   ENVIRONMENT "KV_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

