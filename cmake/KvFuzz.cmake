# Fuzz targets build as fuzzers in the fuzz build (KV_FUZZ, which needs
# clang's libFuzzer); their seed corpora always run as ordinary tests through
# a small driver.
#
# To fuzz (Debian's clang):
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DKV_FUZZ=ON -DKV_SANITIZE=ON
#   ninja -C build/fuzz fuzzers              # every fuzzer, and only what they link
#   ninja -C build/fuzz pkg_header_fuzz      # or one
#   mkdir -p /tmp/corpus && build/fuzz/pkglib/pkg_header_fuzz /tmp/corpus pkglib/fuzz/corpus/pkg_header
# New inputs go to the first directory, so the seed corpora stay as they are.
#
#   kv_fuzz_target(NAME <target> SOURCE <file> CORPUS <dir> [DEPS ...])
#       <target>_corpus runs LLVMFuzzerTestOneInput of SOURCE over every
#       file in CORPUS as a CTest test; <target> is the libFuzzer program.
#       In the fuzz build, <target>_seeds (label "fuzzer") runs the libFuzzer
#       program once over CORPUS and fuzzes nothing, so that a fuzzer that
#       does not start or fails a seed shows without a fuzzing run:
#         ctest --test-dir build/fuzz -L fuzzer

if(KV_FUZZ)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
    check_cxx_source_compiles(
        "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }"
        KV_HAVE_LIBFUZZER)
    unset(CMAKE_REQUIRED_FLAGS)
    if(NOT KV_HAVE_LIBFUZZER)
        message(FATAL_ERROR "KV_FUZZ: the compiler has no libFuzzer")
    endif()
    add_custom_target(fuzzers)
endif()

set(KV_FUZZ_CORPUS_DRIVER ${CMAKE_CURRENT_LIST_DIR}/../tests/support/fuzz_corpus_driver.cpp)

function(kv_fuzz_target)
    cmake_parse_arguments(A "" "NAME;SOURCE;CORPUS" "DEPS" ${ARGN})
    if(NOT KV_BUILD_TESTS)
        return()
    endif()
    add_executable(${A_NAME}_corpus ${A_SOURCE} ${KV_FUZZ_CORPUS_DRIVER})
    target_link_libraries(${A_NAME}_corpus PRIVATE ${A_DEPS})
    add_test(NAME ${A_NAME}_corpus COMMAND ${A_NAME}_corpus ${A_CORPUS})
    if(KV_FUZZ)
        add_executable(${A_NAME} ${A_SOURCE})
        target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
        add_dependencies(fuzzers ${A_NAME})
        # -runs=0 reads the corpus and runs each input; it writes nothing there.
        add_test(NAME ${A_NAME}_seeds COMMAND ${A_NAME} -runs=0 ${A_CORPUS})
        set_tests_properties(${A_NAME}_seeds PROPERTIES LABELS fuzzer)
    endif()
endfunction()
