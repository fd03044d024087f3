# The toolchain's runtime DLLs our DLLs link (cmake/toolchain-mingw-i686.cmake): Debian's
# mingw-w64 builds of libstdc++, libgcc and winpthreads, copied beside the binaries and installed
# with them. Every DLL of ours pins them (platform/runtime_pin_win32.cpp): loaded once per process
# and never unloaded, winpthreads takes its TLS slot once, and the key destructors libgcc leaves in
# it stay valid.

set(KELVARIN_RUNTIME_DLLS libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)

# A build folder configured with the older toolchain file still has the static runtime cached.
foreach(flags CMAKE_SHARED_LINKER_FLAGS CMAKE_MODULE_LINKER_FLAGS)
  if("${${flags}}" STREQUAL "-static -static-libgcc -static-libstdc++")
    set(${flags} "" CACHE STRING "Flags used by the linker during the creation of DLLs." FORCE)
  endif()
endforeach()

foreach(dll ${KELVARIN_RUNTIME_DLLS})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${dll} not found by ${CMAKE_CXX_COMPILER} (Debian's mingw-w64 runtime packages)")
  endif()
  file(COPY ${path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  install(FILES ${path} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
