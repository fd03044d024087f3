# The capture program as a user runs it: register the filter with regsvr32, capture three frames
# of format 8 (640 x 480 RGB8) into PNG files, unregister.
#   cmake -DEMULATOR=wine-run.sh -DBIN=<folder of LumoSource.ax> -DOUTPUT=<folder> -P check_capture_program.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})

execute_process(COMMAND ${EMULATOR} regsvr32 /s LumoSource.ax WORKING_DIRECTORY ${BIN} RESULT_VARIABLE registered)
execute_process(COMMAND ${EMULATOR} ${BIN}/dshow_capture.exe --format 8 --frames 3 --output ${OUTPUT}
                        --exposure 0 --gain 100
                WORKING_DIRECTORY ${BIN} RESULT_VARIABLE captured OUTPUT_VARIABLE output ERROR_VARIABLE errors)
execute_process(COMMAND ${EMULATOR} regsvr32 /u /s LumoSource.ax WORKING_DIRECTORY ${BIN} RESULT_VARIABLE unregistered)
message(STATUS "${output}${errors}")

if(NOT registered EQUAL 0 OR NOT unregistered EQUAL 0)
  message(FATAL_ERROR "regsvr32: ${registered}, regsvr32 /u: ${unregistered}")
endif()
if(NOT captured EQUAL 0)
  message(FATAL_ERROR "dshow_capture exited with ${captured}")
endif()
foreach(expected "device: BALOR\\(Native WDM\\)" "10 formats:" "  8: RGB8 640 x 480, 8 bits, 500000 per frame"
                 "frame 0: 0 500000 -> " "frame 1: 500000 1000000 -> " "frame 2: 1000000 1500000 -> ")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "missing from the output: ${expected}")
  endif()
endforeach()
foreach(index 000 001 002)
  set(png ${OUTPUT}/frame_${index}.png)
  if(NOT EXISTS ${png})
    message(FATAL_ERROR "${png} was not written")
  endif()
  # Signature, then the IHDR chunk: 640 x 480, 8 bits, greyscale.
  file(READ ${png} head LIMIT 26 HEX)
  if(NOT head STREQUAL "89504e470d0a1a0a0000000d4948445200000280000001e00800")
    message(FATAL_ERROR "${png} does not begin as a 640 x 480 8-bit greyscale PNG: ${head}")
  endif()
endforeach()
