# Makes the key pairs of a build without supplied keys: private key <name>.key
# and public key <name>.pem for each built-in row. Made once per build tree.
function(kv_make_build_keys dir)
    find_program(OPENSSL_COMMAND openssl REQUIRED)
    file(MAKE_DIRECTORY ${dir})
    set(specs
        "dsa_test|DSA|dsa_paramgen_bits:1024|dsa_paramgen_q_bits:160"
        "dsa_test_3072|DSA|dsa_paramgen_bits:3072|dsa_paramgen_q_bits:256"
        "rsa_test|RSA|rsa_keygen_bits:2048|"
        "dsa_release|DSA|dsa_paramgen_bits:2048|dsa_paramgen_q_bits:256")
    foreach(spec IN LISTS specs)
        string(REPLACE "|" ";" parts "${spec}")
        list(GET parts 0 name)
        list(GET parts 1 alg)
        list(GET parts 2 opt1)
        list(GET parts 3 opt2)
        if(EXISTS ${dir}/${name}.pem AND EXISTS ${dir}/${name}.key)
            continue()
        endif()
        if(alg STREQUAL "DSA")
            execute_process(
                COMMAND ${OPENSSL_COMMAND} genpkey -genparam -algorithm DSA
                        -pkeyopt ${opt1} -pkeyopt ${opt2} -out ${dir}/${name}.param
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
            if(rc EQUAL 0)
                execute_process(
                    COMMAND ${OPENSSL_COMMAND} genpkey -paramfile ${dir}/${name}.param
                            -out ${dir}/${name}.key
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
            endif()
            file(REMOVE ${dir}/${name}.param)
        else()
            execute_process(
                COMMAND ${OPENSSL_COMMAND} genpkey -algorithm RSA -pkeyopt ${opt1}
                        -out ${dir}/${name}.key
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
        endif()
        if(rc EQUAL 0)
            execute_process(
                COMMAND ${OPENSSL_COMMAND} pkey -in ${dir}/${name}.key -pubout
                        -out ${dir}/${name}.pem
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
        endif()
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "could not make the package key ${name} in ${dir}")
        endif()
    endforeach()
endfunction()

# The public keys built into the package tools come from a directory of PEM
# files: dsa_test.pem, dsa_test_3072.pem, rsa_test.pem and dsa_release.pem. A
# product build names the directory that holds the real keys; without one, a
# fresh set is made for this build tree, with the private halves beside them,
# which the tests sign with. kv_pkg_key_dir names the directory in use.
set(KV_PKG_KEY_DIR "" CACHE PATH "Directory of the PEM public keys built into the package tools")
if(KV_PKG_KEY_DIR)
    set(kv_pkg_key_dir ${KV_PKG_KEY_DIR})
else()
    set(kv_pkg_key_dir ${CMAKE_BINARY_DIR}/pkgkeys)
    kv_make_build_keys(${kv_pkg_key_dir})
endif()
