# The INDI driver driven through indiserver and INDI's command-line clients (native only).
if(WIN32)
  return()
endif()
find_program(INDISERVER indiserver REQUIRED)

add_executable(fits_facts ${CMAKE_CURRENT_LIST_DIR}/fits_facts.cpp)
target_link_libraries(fits_facts PRIVATE PkgConfig::CFITSIO kelvarin_warnings)

add_library(stall_switch SHARED ${CMAKE_CURRENT_LIST_DIR}/stall_switch.cpp)
target_include_directories(stall_switch PRIVATE ${PROJECT_SOURCE_DIR}/simulated)
target_link_libraries(stall_switch PRIVATE simbus Threads::Threads kelvarin_warnings)

# One indiserver per test on a port of its own, so the tests run in parallel.
set(indi_test_names every_model connect_and_info connect_and_info:colour connect_and_info:none exposure_fits subframe_binning cooler guiding camera_stall bad_values streaming countdown_abort
                    abort_disconnect same_header focus_sweep temperature_ramp chip_binning bayer_subframe config_settings two_cameras sky_goto exposure_start)
foreach(name ${indi_test_names})
  string(REPLACE ":" ";" script_and_argument ${name})
  list(POP_FRONT script_and_argument script)
  string(REPLACE ":" "_" name ${name})
  add_test(NAME indi_${name} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${script}.sh ${script_and_argument})
  set_tests_properties(indi_${name} PROPERTIES TIMEOUT 120 PASS_REGULAR_EXPRESSION "PASS" ENVIRONMENT
    "DRIVER=$<TARGET_FILE:indi_kelvarin_ccd>;CAPTURE=$<TARGET_FILE:kelvarin_capture>;FITS_FACTS=$<TARGET_FILE:fits_facts>;KELVARIN_BIN=${CMAKE_BINARY_DIR}/bin;STALL_SWITCH=$<TARGET_FILE:stall_switch>;KELVARIN_SIM_SEED=24")
endforeach()
# The guiding test counts pixels: a guide rate of one 5.2 um pixel behind 135 mm (7.945") per 100 ms.
set_property(TEST indi_guiding APPEND PROPERTY ENVIRONMENT "KELVARIN_SIM_GUIDE_RATE=79.45")
