# CTest runs the tests side by side, each holding a share of this machine's cores: one by
# default, more for a test that needs a core kept free beside its own (a limit checked against
# the clock) or that runs a heavy peer (the real Kodi). A test never asks for more cores than
# the machine has, so on two cores such a test runs alone. CTest reads the machine's cores from
# the resource file written here, so that a plain `ctest -j N` keeps to them as tools/test does.
#
# The cores are those that this process may run on (`nproc`, which taskset and containers
# limit), not all that the machine has: a test asking for more than the run holds would never
# run. QUILLCAST_TEST_CORES sets them (tools/test gives each tree the run's own count).
if(NOT DEFINED QUILLCAST_TEST_CORES)
    execute_process(COMMAND nproc OUTPUT_VARIABLE QUILLCAST_TEST_CORES
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT QUILLCAST_TEST_CORES MATCHES "^[0-9]+$")
        cmake_host_system_information(RESULT QUILLCAST_TEST_CORES
                                      QUERY NUMBER_OF_LOGICAL_CORES)
    endif()
endif()
set(quillcast_test_cores ${QUILLCAST_TEST_CORES})
if(quillcast_test_cores LESS 2)
    set(quillcast_test_cores 2)
endif()
file(WRITE ${PROJECT_BINARY_DIR}/test-cores.json
     "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"cores\": "
     "[{\"id\": \"machine\", \"slots\": ${quillcast_test_cores}}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE ${PROJECT_BINARY_DIR}/test-cores.json)

# quillcast_test_cores(COUNT TEST...): each TEST holds COUNT cores, or all of them if fewer.
function(quillcast_test_cores count)
    if(count GREATER quillcast_test_cores)
        set(count ${quillcast_test_cores})
    endif()
    set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS cores:${count})
endfunction()

# quillcast_default_test_cores(): every test of the calling folder that holds no cores yet
# holds one. Called at the end of each folder of tests.
function(quillcast_default_test_cores)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} RESOURCE_GROUPS groups)
        if(NOT groups)
            quillcast_test_cores(1 ${test})
        endif()
    endforeach()
endfunction()
