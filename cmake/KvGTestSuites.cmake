# Read by CTest, never by the build: lists a test program's cases when CTest
# runs and registers one CTest test per test suite.
#
# One process per suite rather than per case lets a suite's shared fixture
# (a web server, a simulated board) start once, and saves the start-up and
# leak check of an instrumented program per case, which on a small machine
# cost more than most cases themselves. Suites still run in parallel.

macro(kv_gtest_add_suites kv_exe kv_workdir kv_timeout kv_env kv_cost)
    if(NOT EXISTS "${kv_exe}")
        add_test("${kv_exe}_NOT_BUILT" "${kv_exe}")
    else()
        execute_process(COMMAND "${kv_exe}" --gtest_list_tests
            WORKING_DIRECTORY "${kv_workdir}"
            OUTPUT_VARIABLE kv_out RESULT_VARIABLE kv_rc ERROR_VARIABLE kv_err TIMEOUT 120)
        if(NOT kv_rc EQUAL 0)
            # A program that cannot list its cases must fail the run, not vanish from it.
            add_test("${kv_exe}_LIST_FAILED" "${kv_exe}" --gtest_list_tests)
        else()
            # Only the names matter; the parameter comments can hold list syntax.
            string(REGEX REPLACE "[ ]*#[^\n]*" "" kv_out "${kv_out}")
            string(REGEX REPLACE "[][;]" "_" kv_out "${kv_out}")
            string(REPLACE "\n" ";" kv_lines "${kv_out}")
            set(kv_suites "")
            set(kv_suite "")
            foreach(kv_line IN LISTS kv_lines)
                if(kv_line MATCHES "^([^ ]+)\\.$")
                    set(kv_suite "${CMAKE_MATCH_1}")
                    if(kv_suite MATCHES "(^|/)DISABLED_")
                        set(kv_suite "")
                    endif()
                elseif(kv_suite AND kv_line MATCHES "^  ([^ ]+)$")
                    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
                        if(NOT DEFINED "kv_count_${kv_suite}")
                            list(APPEND kv_suites "${kv_suite}")
                            set("kv_count_${kv_suite}" 0)
                        endif()
                        math(EXPR "kv_count_${kv_suite}" "${kv_count_${kv_suite}} + 1")
                    endif()
                endif()
            endforeach()
            foreach(kv_suite IN LISTS kv_suites)
                set(kv_name "${kv_suite}")
                # Two programs of one folder may both have a suite of this name.
                # (list(FIND): CTest reads this file without the policy for IN_LIST.)
                list(FIND KV_REGISTERED_SUITES "${kv_name}" kv_found)
                if(NOT kv_found EQUAL -1)
                    get_filename_component(kv_prog "${kv_exe}" NAME)
                    set(kv_name "${kv_prog}:${kv_suite}")
                endif()
                list(APPEND KV_REGISTERED_SUITES "${kv_name}")
                math(EXPR kv_suite_timeout "${kv_timeout} * ${kv_count_${kv_suite}}")
                if(kv_suite_timeout GREATER 1800)
                    set(kv_suite_timeout 1800)
                endif()
                add_test("${kv_name}" "${kv_exe}" "--gtest_filter=${kv_suite}.*")
                set_tests_properties("${kv_name}" PROPERTIES
                    WORKING_DIRECTORY "${kv_workdir}"
                    TIMEOUT "${kv_suite_timeout}"
                    COST "${kv_cost}"
                    ENVIRONMENT "${kv_env}")
                unset("kv_count_${kv_suite}")
            endforeach()
        endif()
    endif()
endmacro()
