# CTest runs the tests side by side, each holding the share of the machine's cores that it
# keeps busy, counted in quarters of a core. Most tests wait (on a peer, a timer, Kodi, Wine)
# far more than they compute: measured one by one, the end-to-end cases and the Qt tests used a
# tenth to a half of a core (the real Kodi's among them: 0.3 to 0.46), and 1.1 to 1.6 times
# that with the sanitizers, whose code is only a part of what such a case runs. What a test
# holds:
#   - half a core, by default;
#   - what it was measured to use, with quillcast_test_load: a quarter for a long case that
#     waits on timers, a whole core for one that computes throughout (a fuzzer, the soak);
#   - with quillcast_test_clock, half a core more, kept free beside its own, when it checks a
#     limit against the clock.
# A test never holds more than the machine has, so a heavy one runs alone on a small machine.
# CTest reads the machine's cores from the resource file written here, so that a plain
# `ctest -j N` keeps to them as tools/test does.
#
# The cores are those that this process may run on (`nproc`, which taskset and containers
# limit), not all that the machine has: a test holding more than the run has would never run.
# QUILLCAST_TEST_CORES sets them (tools/test gives each tree the run's own count).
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
math(EXPR quillcast_test_quarters "${quillcast_test_cores} * 4")
file(WRITE ${PROJECT_BINARY_DIR}/test-cores.json
     "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"quarters\": "
     "[{\"id\": \"machine\", \"slots\": ${quillcast_test_quarters}}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE ${PROJECT_BINARY_DIR}/test-cores.json)

# quillcast_test_load(QUARTERS TEST...): each TEST keeps that many quarters of a core busy.
function(quillcast_test_load quarters)
    set_tests_properties(${ARGN} PROPERTIES QUILLCAST_LOAD ${quarters})
endfunction()

# quillcast_test_clock(TEST...): each TEST checks a limit against the clock, and holds half a
# core kept free beside its own. Its label "clock" names it to tools/flake-hunt.
function(quillcast_test_clock)
    set_tests_properties(${ARGN} PROPERTIES QUILLCAST_CLOCK TRUE)
    set_property(TEST ${ARGN} APPEND PROPERTY LABELS clock)
endfunction()

# quillcast_hold_test_cores(): every test of the calling folder holds its share. Called at the
# end of each folder of tests, once its loads and clocks are set.
function(quillcast_hold_test_cores)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} QUILLCAST_LOAD load)
        if(NOT load)
            set(load 2)
        endif()
        get_test_property(${test} QUILLCAST_CLOCK clock)
        if(clock)
            math(EXPR load "${load} + 2")
        endif()
        if(load GREATER quillcast_test_quarters)
            set(load ${quillcast_test_quarters})
        endif()
        set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS quarters:${load})
    endforeach()
endfunction()
