# A capture whose camera fails part-way: the tool must write the frames before the fault, print
# one line and exit non-zero; run again without the fault, it captures the next files.
#   TOOL, CHECKER   the programs        OUTPUT   a fresh folder
#   ARGS            the tool's arguments, separated by |
#   STEM            file name stem (BALOR, KELMO, ...)   WRITTEN  frames written before the fault
#   ERROR           the one line expected after "kelvarin_capture: " (a regular expression)
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" ARGS "${ARGS}")
file(REMOVE_RECURSE "${OUTPUT}")

execute_process(COMMAND ${TOOL} --output ${OUTPUT} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "exit status 0 with the fault\nstdout: ${out}")
endif()
if(NOT err MATCHES "^kelvarin_capture: ${ERROR}\n$")
  message(FATAL_ERROR "stderr is not the one line 'kelvarin_capture: ${ERROR}':\n${err}")
endif()
file(GLOB written "${OUTPUT}/*.fits")
list(LENGTH written count)
if(NOT count EQUAL WRITTEN)
  message(FATAL_ERROR "${count} files written before the fault, expected ${WRITTEN}: ${written}")
endif()
foreach(file IN LISTS written)
  execute_process(COMMAND ${CHECKER} ${file} RESULT_VARIABLE checked OUTPUT_VARIABLE report)
  if(NOT checked EQUAL 0)
    message(FATAL_ERROR "${file} written before the fault is not valid:\n${report}")
  endif()
endforeach()

# The camera is back: the same capture works and numbers on after the files that exist.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KELVARIN_SIM_FAULTS ${TOOL} --output ${OUTPUT} ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status} once the camera is back\nstdout: ${out}\nstderr: ${err}")
endif()
math(EXPR next "${WRITTEN} + 1")
string(LENGTH "${next}" digits)
math(EXPR zeros "4 - ${digits}")
string(REPEAT "0" ${zeros} padding)
if(NOT EXISTS "${OUTPUT}/${STEM}_${padding}${next}.fits")
  message(FATAL_ERROR "no ${STEM}_${padding}${next}.fits after the camera came back:\n${out}")
endif()
