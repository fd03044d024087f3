# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix thread model),
# tests run under Wine through scripts/wine-run.sh.
#
#   cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake ...

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLE}-windres)

# Look for headers, libraries and packages in the MinGW tree only, never in
# the host's /usr/include or /usr/lib; build tools still come from the host.
# Other prefixes of cross-built deps are given with <Pkg>_DIR or
# CMAKE_PREFIX_PATH; the latter's entries are made roots too, as the
# root-path mode would otherwise look for them under /usr/${MINGW_TRIPLE}.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
# The deps that scripts/build-win32-deps.sh builds are found without any hint;
# the cache location follows the same rule as in that script.
if(NOT "$ENV{KELVARIN_DEPS_CACHE}" STREQUAL "")
  set(_kelvarin_deps "$ENV{KELVARIN_DEPS_CACHE}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_kelvarin_deps "$ENV{XDG_CACHE_HOME}/kelvarin-deps")
else()
  set(_kelvarin_deps "$ENV{HOME}/.cache/kelvarin-deps")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH
  ${_kelvarin_deps}/opencv-4.6-mingw-i686 ${_kelvarin_deps}/googletest-mingw-i686)
# The header-only ones (left out of the deps' recipe fingerprint, see that script).
list(APPEND CMAKE_FIND_ROOT_PATH ${_kelvarin_deps}/cpp-httplib-mingw-i686 ${_kelvarin_deps}/nlohmann-json-mingw-i686)
unset(_kelvarin_deps)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Keep pkg-config from handing out host flags.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Programs link libgcc, libstdc++ and winpthread statically, so they need no DLL of the
# toolchain; -static also makes the linker prefer libz.a over the zlib1.dll import library.
# DLLs of ours do the same (kelvarin_self_contained_dll in CMakeLists.txt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# try_run() and CTest run target programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
