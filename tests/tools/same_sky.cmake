# Captures every mode of one camera with kelvarin_capture, finds the stars of each frame with
# source-extractor and compares them with the simulated sky's catalogue (check_sky).
#   TOOL, CHECKER, EXTRACTOR, PARAMETERS   the capture tool, check_sky, source-extractor, its output columns
#   OUTPUT      a fresh folder for this test
#   SATURATION  the level source-extractor flags as saturated
#   MODES       modes separated by |, each "label^capture options^scale x^scale y^flux factor^checks"
#               with the options and checks separated by spaces (flux factor "-": no flux check);
#               the first mode is the reference whose catalogue the others' fluxes are compared with
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}")
string(REPLACE "|" ";" modes "${MODES}")

set(reference "")
set(report "")
foreach(mode IN LISTS modes)
  string(REPLACE "^" ";" fields "${mode}")
  list(GET fields 0 label)
  list(GET fields 1 options)
  list(GET fields 2 scale_x)
  list(GET fields 3 scale_y)
  list(GET fields 4 factor)
  list(GET fields 5 checks)
  separate_arguments(options UNIX_COMMAND "${options}")
  separate_arguments(checks UNIX_COMMAND "${checks}")
  set(folder "${OUTPUT}/${label}")

  execute_process(COMMAND ${TOOL} --output ${folder} ${options} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${label}: kelvarin_capture ${options} failed: ${err}")
  endif()
  file(GLOB fits "${folder}/*.fits")
  list(LENGTH fits count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${label}: ${count} FITS files in ${folder}")
  endif()

  # An aperture of 24 sensor pixels across in every mode: the whole star at every scale.
  math(EXPR aperture "24 / ${scale_x}")
  if(aperture LESS 5)
    set(aperture 5)
  endif()
  set(catalogue "${folder}.cat")
  execute_process(COMMAND ${EXTRACTOR} ${fits} -c /dev/null -PARAMETERS_NAME ${PARAMETERS} -FILTER N
                          -CATALOG_NAME ${catalogue} -CATALOG_TYPE ASCII_HEAD -DETECT_THRESH 10 -DETECT_MINAREA 3
                          -PHOT_APERTURES ${aperture} -SATUR_LEVEL ${SATURATION} -BACK_SIZE 64
                          -VERBOSE_TYPE QUIET -CHECKIMAGE_TYPE NONE
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${label}: source-extractor failed: ${err}")
  endif()

  set(flux "")
  if(reference STREQUAL "")
    set(reference "${catalogue}")
    set(reference_scale ${scale_x} ${scale_y})
  elseif(NOT factor STREQUAL "-")
    set(flux --flux ${reference} ${reference_scale} ${factor})
  endif()
  execute_process(COMMAND ${CHECKER} ${fits} ${catalogue} ${scale_x} ${scale_y} ${checks} ${flux}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(APPEND report "${label}: ${out}")
  if(NOT status EQUAL 0)
    set(failed TRUE)
  endif()
endforeach()
message(STATUS "${report}")
if(failed)
  message(FATAL_ERROR "the frames do not show the catalogue's sky")
endif()
