# The property pages, activated into windows under a virtual display; their pictures go to
# page_images/ in the build folder.
target_sources(lumosource_tests PRIVATE property_page_tests.cpp property_page_host.cpp page_image.cpp)
# zlib, linked statically so that the tests need no zlib DLL under Wine.
find_library(MINGW_STATIC_ZLIB NAMES libz.a REQUIRED)
target_link_libraries(lumosource_tests PRIVATE ${MINGW_STATIC_ZLIB} gdi32 user32 comctl32)

find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  function(lumosource_display_test name filter)
    add_test(NAME ${name}
             COMMAND ${XVFB_RUN} -a env KELVARIN_WINE_DISPLAY=1 ${CMAKE_CROSSCOMPILING_EMULATOR}
                     $<TARGET_FILE:lumosource_tests> --gtest_filter=${filter} --gtest_color=no
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # wine-run.sh gives runs on a display a Wine prefix of their own, so that the desktop they open
    # belongs to their display and not to a headless Wine session.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${lumosource_test_environment}" RUN_SERIAL ON)
  endfunction()
  lumosource_display_test(lumosource_general_page "GeneralPage.*")
  lumosource_display_test(lumosource_video_format_page "VideoFormatPage.*-VideoFormatPage.AfterARun*")
  lumosource_display_test(lumosource_video_format_page_after_run "VideoFormatPage.AfterARun*")
  lumosource_display_test(lumosource_other_pages "OtherPages.*")
  lumosource_display_test(lumosource_property_frame "PropertyFrame.*")
  lumosource_display_test(lumosource_pages_without_filter "PagesWithoutAFilter.*")
endif()
