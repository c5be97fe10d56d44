# Read by ctest (the TEST_INCLUDE_FILES of tests/) for one suite that runs once
# per kernel set: asks the built program which sets it runs on
# (--list-kernel-sets) and adds one test per set, SUITE_SET, whose status
# CORVEL_SKIP_RETURN_CODE counts as skipped. The list is kept beside the
# program and asked again once the program is newer. A program that cannot
# be run, or lists nothing, adds the test SUITE_kernel_sets, which fails
# with the reason, so that a listing that fails never adds zero tests.
#
# Set by the including file: suite, program, emulator (a list, maybe empty),
# extra_arguments (a list), work_root, skip_code, cmake_tool, fail_script,
# listing (the file that keeps the list).

function(corvel_listing_failed why)
    add_test("${suite}_kernel_sets" "${cmake_tool}" "-Dwhy=${suite}: ${why}" -P "${fail_script}")
endfunction()

function(corvel_add_set_tests)
    if(NOT EXISTS "${program}")
        corvel_listing_failed("${program} is not built, so its kernel sets are unknown")
        return()
    endif()
    if(EXISTS "${listing}" AND "${listing}" IS_NEWER_THAN "${program}")
        file(STRINGS "${listing}" sets)
    else()
        execute_process(COMMAND ${emulator} "${program}" --list-kernel-sets
                        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
        string(REPLACE "\r" "" out "${out}")
        string(REGEX MATCHALL "[^\n]+" sets "${out}")
        if(NOT status STREQUAL "0" OR sets STREQUAL "")
            corvel_listing_failed("${program} --list-kernel-sets gave status ${status} and the "
                                  "sets '${sets}': ${err}")
            return()
        endif()
        list(JOIN sets "\n" text)
        file(WRITE "${listing}" "${text}\n")
    endif()
    foreach(set IN LISTS sets)
        if(NOT set MATCHES "^[a-z0-9_]+$")
            file(REMOVE "${listing}")
            corvel_listing_failed("${program} --list-kernel-sets listed '${set}', not a set name")
            return()
        endif()
    endforeach()
    foreach(set IN LISTS sets)
        set(work_dir "${work_root}/${suite}_${set}")
        file(MAKE_DIRECTORY "${work_dir}")
        add_test("${suite}_${set}" ${emulator} "${program}" "--kernels=${set}" ${extra_arguments})
        set_tests_properties("${suite}_${set}" PROPERTIES SKIP_RETURN_CODE "${skip_code}"
                             WORKING_DIRECTORY "${work_dir}")
    endforeach()
endfunction()

corvel_add_set_tests()
