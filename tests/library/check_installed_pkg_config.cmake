# The installed pkg-config file against the tree it describes, as a distribution installs it:
# prefix /usr, the library under lib/x86_64-linux-gnu, staged with DESTDIR. Builds the library in a
# tree of its own (the installed paths are chosen at configure time), installs the component a
# program built against the library needs, and compiles and links a program with the flags that
# pkg-config gives. Run with -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DC_COMPILER=.
cmake_minimum_required(VERSION 3.25)

set(build ${WORK_DIR}/build)
set(root ${WORK_DIR}/root)
set(libdir lib/x86_64-linux-gnu)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nfailed (${result}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=${C_COMPILER} -DKELVARIN_BUILD_TESTS=OFF -DKELVARIN_BUILD_BENCHMARKS=OFF
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=${libdir})
run(${CMAKE_COMMAND} --build ${build} --target kelvarin)
run(${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${build} --component kelvarin)

foreach(file usr/${libdir}/libkelvarin.so usr/${libdir}/pkgconfig/kelvarin.pc usr/include/kelvarin/kelvarin.h)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=${root}/usr/${libdir}/pkgconfig
    pkg-config --cflags --libs kelvarin)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(include_dirs)
set(lib_dirs)
set(libs)
foreach(flag IN LISTS flags)
  if(flag MATCHES "^-I(.+)$")
    file(REAL_PATH ${CMAKE_MATCH_1} dir)
    list(APPEND include_dirs ${dir})
  elseif(flag MATCHES "^-L(.+)$")
    file(REAL_PATH ${CMAKE_MATCH_1} dir)
    list(APPEND lib_dirs ${dir})
  elseif(flag MATCHES "^-l(.+)$")
    list(APPEND libs ${CMAKE_MATCH_1})
  endif()
endforeach()
file(REAL_PATH ${root}/usr/include want_include)
file(REAL_PATH ${root}/usr/${libdir} want_lib)
if(NOT include_dirs STREQUAL want_include OR NOT lib_dirs STREQUAL want_lib OR NOT libs STREQUAL kelvarin)
  message(FATAL_ERROR "pkg-config --cflags --libs kelvarin: ${flags}\n"
                      "want -I${want_include} -L${want_lib} -lkelvarin")
endif()

# A program against the installed header and library, with exactly those flags. The library
# imports the maker's BALORDLL, which is not part of it: the build tree's simulated one stands in.
file(WRITE ${WORK_DIR}/program.c
     "#include <kelvarin/kelvarin.h>\nint main(void) { return GetLastFrameStatus() == 0 ? 0 : 1; }\n")
run(${C_COMPILER} ${WORK_DIR}/program.c ${flags} -Wl,-rpath-link,${build}/bin -o ${WORK_DIR}/program)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${want_lib}:${build}/bin ${WORK_DIR}/program)
message(STATUS "pkg-config: ${flags}")
