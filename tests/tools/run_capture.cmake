# Runs kelvarin_capture as a user does and checks what it did.
#   TOOL, CHECKER    the programs
#   FITSVERIFY       Debian's fitsverify: every file in FILES must pass it without a warning
#   OUTPUT           a fresh folder for this test (passed as --output)
#   ARGS             the tool's arguments, separated by |, after "--output OUTPUT" (<output> stands for it)
#   FILES            FITS files expected in OUTPUT, separated by |; each checked with CHECK
#   CHECK            check_fits arguments, separated by |
#   FIRST, LATER     more check_fits arguments for the first file and for the files after it
#   PREEXISTING      files placed (empty) in OUTPUT first, separated by |; they must stay empty
#   STDOUT           a regular expression the standard output must match
#   ERROR            the expected one-line error (a regular expression after "kelvarin_capture: ")
#   EXIT             the expected non-zero exit status with ERROR (default 1)
#   JOURNAL          a regular expression the simulated libraries' journal of the run must match
#   TERMINAL         ON: run under a pseudo-terminal (script) and match STDOUT against the screen
cmake_minimum_required(VERSION 3.25)
foreach(list ARGS FILES CHECK FIRST LATER PREEXISTING)
  string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()
string(REPLACE "<output>" "${OUTPUT}" ARGS "${ARGS}")

file(REMOVE_RECURSE "${OUTPUT}")
foreach(name IN LISTS PREEXISTING)
  file(WRITE "${OUTPUT}/${name}" "")
endforeach()

set(journal "${OUTPUT}.journal")
file(REMOVE "${journal}")
if(DEFINED JOURNAL AND NOT JOURNAL STREQUAL "")
  set(ENV{KELVARIN_SIM_JOURNAL} "${journal}")
endif()

if(TERMINAL)
  list(JOIN ARGS " " arguments)
  execute_process(COMMAND script -qec "${TOOL} --output ${OUTPUT} ${arguments}" /dev/null
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
else()
  execute_process(COMMAND ${TOOL} --output ${OUTPUT} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
endif()

if(DEFINED ERROR AND NOT ERROR STREQUAL "")
  if(NOT DEFINED EXIT OR EXIT STREQUAL "")
    set(EXIT 1)
  endif()
  if(NOT status EQUAL EXIT)
    message(FATAL_ERROR "exit status ${status}, expected ${EXIT}\nstdout: ${out}\nstderr: ${err}")
  endif()
  if(NOT err MATCHES "^kelvarin_capture: ${ERROR}\n$")
    message(FATAL_ERROR "stderr is not the one line 'kelvarin_capture: ${ERROR}':\n${err}")
  endif()
  if(DEFINED STDOUT AND NOT STDOUT STREQUAL "" AND NOT out MATCHES "${STDOUT}")
    message(FATAL_ERROR "stdout does not match '${STDOUT}':\n${out}")
  endif()
  # Temporary names included: a failed capture leaves no file behind.
  file(GLOB written "${OUTPUT}/*.fits" "${OUTPUT}/.part-*")
  foreach(name IN LISTS PREEXISTING)
    list(REMOVE_ITEM written "${OUTPUT}/${name}")
  endforeach()
  if(written)
    message(FATAL_ERROR "a failed capture left files: ${written}")
  endif()
  return()
endif()

if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT TERMINAL AND NOT err STREQUAL "")
  message(FATAL_ERROR "stderr is not empty:\n${err}")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  message(FATAL_ERROR "stdout does not match '${STDOUT}':\n${out}")
endif()
foreach(name IN LISTS PREEXISTING)
  file(SIZE "${OUTPUT}/${name}" size)
  if(NOT size EQUAL 0)
    message(FATAL_ERROR "${name} was overwritten")
  endif()
endforeach()
if(DEFINED JOURNAL AND NOT JOURNAL STREQUAL "")
  file(READ "${journal}" calls)
  if(NOT calls MATCHES "${JOURNAL}")
    message(FATAL_ERROR "the journal does not match '${JOURNAL}':\n${calls}")
  endif()
endif()
set(file_checks ${FIRST})
foreach(name IN LISTS FILES)
  execute_process(COMMAND ${CHECKER} ${OUTPUT}/${name} ${CHECK} ${file_checks} RESULT_VARIABLE checked
                  OUTPUT_VARIABLE report ERROR_VARIABLE report)
  set(file_checks ${LATER})
  if(NOT checked EQUAL 0)
    message(FATAL_ERROR "${report}")
  endif()
  execute_process(COMMAND ${FITSVERIFY} ${OUTPUT}/${name} RESULT_VARIABLE verified OUTPUT_VARIABLE report
                  ERROR_VARIABLE report)
  if(NOT verified EQUAL 0 OR NOT report MATCHES "Verification found 0 warning\\(s\\) and 0 error\\(s\\)")
    message(FATAL_ERROR "fitsverify does not accept ${name}:\n${report}")
  endif()
endforeach()
