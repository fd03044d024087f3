# Runs the listing program with KELVARIN_SIM_JOURNAL set and checks that the file received the
# calls of the simulated libraries, one line each, in order.
file(REMOVE ${JOURNAL})
execute_process(COMMAND ${CMAKE_COMMAND} -E env KELVARIN_SIM_CAMERAS=NESTO KELVARIN_SIM_JOURNAL=${JOURNAL}
                        ${EMULATOR} ${PROGRAM}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the listing program failed: ${result}")
endif()
file(STRINGS ${JOURNAL} lines)
list(FIND lines "checkCamera(\"NESTO-0\")" first_probe)
list(FIND lines "openUSB(0)" balor_probe)
if(balor_probe LESS 0 OR first_probe LESS balor_probe)
  message(FATAL_ERROR "journal file lacks the probes in order:\n${lines}")
endif()
list(LENGTH lines count)
message(STATUS "journal file: ${count} calls")
