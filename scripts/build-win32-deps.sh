#!/usr/bin/env bash
# Cross-builds the 32-bit Windows (MinGW-w64) dependencies into a cache outside
# the checkout, with cmake/toolchain-mingw-i686.cmake:
#   - OpenCV 4.6 (core, imgproc, imgcodecs, highgui, and videoio with its DirectShow
#     backend only, the capture client of LumoSource's tests) from Debian's source package
#   - GoogleTest/GoogleMock from Debian's /usr/src/googletest
#   - cpp-httplib (header-only) from Debian's source package, and nlohmann-json
#     (header-only) from Debian's installed headers, for the Alpaca server
# Static libraries only. A component is rebuilt only when its recipe (the
# options below or the toolchain file) changed, so a re-run takes seconds.
#
#   scripts/build-win32-deps.sh       # cache: $KELVARIN_DEPS_CACHE or ~/.cache/kelvarin-deps
#
# Needs the packages of scripts/install-deps.sh (deb-src enabled, dpkg-dev).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain=$repo/cmake/toolchain-mingw-i686.cmake
cache=${KELVARIN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvarin-deps}
jobs=$(nproc)
mingw_root=/usr/i686-w64-mingw32

opencv_prefix=$cache/opencv-4.6-mingw-i686
gtest_prefix=$cache/googletest-mingw-i686
httplib_prefix=$cache/cpp-httplib-mingw-i686
json_prefix=$cache/nlohmann-json-mingw-i686

mkdir -p "$cache"

# Recipe fingerprint: the component's options plus the toolchain's settings
# (its content without comments, not its path, so every checkout of the same
# sources shares one cache). The line that lists the header-only libraries'
# prefixes stays out: where they lie changes how nothing compiles.
recipe_key() {
  { printf '%s\n' "$@"; sed -e '/^[[:space:]]*#/d' -e '/cpp-httplib-mingw-i686/d' "$toolchain"; } \
    | sha256sum | cut -d' ' -f1
}

# up_to_date NAME PREFIX KEY: true, and says so, when PREFIX was built by this very recipe.
up_to_date() {
  [ -f "$2/.kelvarin-stamp" ] && [ "$(cat "$2/.kelvarin-stamp")" = "$3" ] && echo "$1: up to date"
}

# Only core, imgproc, imgcodecs, highgui (Win32 UI) and videoio. highgui cannot
# be built without imgcodecs, so that one is on with every image codec off;
# videoio has DirectShow as its one backend, built in (no plugins). No CPU
# dispatch, SSE2 baseline: the result runs on any 32-bit x86 Windows box. -O1: the tests
# capture a few frames through it, and it builds in a quarter less time than at -O3.
opencv_args=(
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_FLAGS_RELEASE=-O1\ -DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-O1\ -DNDEBUG
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_LIST=core,imgproc,imgcodecs,highgui,videoio
  -DCPU_BASELINE=SSE2
  -DCPU_DISPATCH=
  -DENABLE_PRECOMPILED_HEADERS=OFF
  -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF
  -DBUILD_opencv_apps=OFF -DBUILD_DOCS=OFF
  -DBUILD_JAVA=OFF -DBUILD_opencv_python2=OFF -DBUILD_opencv_python3=OFF
  -DOPENCV_PYTHON_SKIP_DETECTION=ON
  -DOPENCV_GENERATE_PKGCONFIG=OFF -DOPENCV_GENERATE_SETUPVARS=OFF
  -DWITH_WIN32UI=ON
  -DWITH_QT=OFF -DWITH_GTK=OFF -DWITH_OPENGL=OFF -DWITH_VTK=OFF
  -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_DIRECTX=OFF
  -DWITH_OPENCL_D3D11_NV=OFF -DWITH_CUDA=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF
  -DWITH_PROTOBUF=OFF -DBUILD_PROTOBUF=OFF
  -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF -DWITH_TBB=OFF -DWITH_OPENMP=OFF
  -DWITH_HPX=OFF -DWITH_HALIDE=OFF -DWITH_VULKAN=OFF -DWITH_OPENVINO=OFF
  -DWITH_ADE=OFF -DWITH_QUIRC=OFF -DWITH_CAROTENE=OFF -DWITH_OPENVX=OFF
  -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF
  -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_GDAL=OFF
  -DWITH_GDCM=OFF -DWITH_SPNG=OFF
  -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF
  -DWITH_IMGCODEC_PXM=OFF -DWITH_IMGCODEC_PFM=OFF
  -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_DSHOW=ON -DWITH_MSMF=OFF
  -DVIDEOIO_ENABLE_PLUGINS=OFF
  -DWITH_1394=OFF -DWITH_V4L=OFF -DWITH_OBSENSOR=OFF
  -DBUILD_ZLIB=OFF -DBUILD_JPEG=OFF -DBUILD_PNG=OFF -DBUILD_TIFF=OFF
  -DBUILD_WEBP=OFF -DBUILD_OPENJPEG=OFF -DBUILD_JASPER=OFF -DBUILD_OPENEXR=OFF
  -DBUILD_ITT=OFF -DBUILD_IPP_IW=OFF
  # Debian's source has no 3rdparty/: use the MinGW zlib, the static archive
  # (FindZLIB alone would pick the import library and need zlib1.dll).
  -DZLIB_INCLUDE_DIR=$mingw_root/include
  -DZLIB_LIBRARY=$mingw_root/lib/libz.a
)

build_opencv() {
  local key
  key=$(recipe_key "${opencv_args[@]}")
  up_to_date opencv "$opencv_prefix" "$key" && return

  local work=$cache/work/opencv
  rm -rf "$work" "$opencv_prefix"
  mkdir -p "$work"
  echo "opencv: fetching Debian's source package"
  (cd "$work" && apt-get source --download-only opencv >/dev/null 2>&1) || {
    echo "apt-get source opencv failed: are deb-src entries enabled? (scripts/install-deps.sh)" >&2
    exit 1
  }
  local dsc
  dsc=$(ls "$work"/opencv_*.dsc)
  if ! grep -q '^Version: 4\.6\.' "$dsc"; then
    echo "expected OpenCV 4.6, Debian offers $(grep '^Version:' "$dsc")" >&2
    exit 1
  fi
  dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null

  echo "opencv: building with $jobs jobs"
  local start=$SECONDS
  cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$opencv_prefix" \
    "${opencv_args[@]}" >"$work/configure.log" \
    || { tail -50 "$work/configure.log" >&2; exit 1; }
  ninja -C "$work/build" -j "$jobs" install >"$work/build.log" \
    || { tail -50 "$work/build.log" >&2; exit 1; }
  echo "opencv: built in $((SECONDS - start)) s"

  # Keep the configuration summary: it tells what this OpenCV was built with.
  cp "$work/configure.log" "$opencv_prefix/configure.log"
  echo "$key" >"$opencv_prefix/.kelvarin-stamp"
  rm -rf "$work"
}

gtest_args=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_GMOCK=ON
  -DINSTALL_GTEST=ON
)

build_gtest() {
  local src=/usr/src/googletest
  local key
  key=$(recipe_key "${gtest_args[@]}" "$(dpkg-query -W -f='${Version}' googletest)")
  up_to_date googletest "$gtest_prefix" "$key" && return

  local work=$cache/work/googletest
  rm -rf "$work" "$gtest_prefix"
  echo "googletest: building"
  cmake -S "$src" -B "$work" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" \
    "${gtest_args[@]}" >/dev/null
  ninja -C "$work" -j "$jobs" install >/dev/null

  echo "$key" >"$gtest_prefix/.kelvarin-stamp"
  rm -rf "$work"
}

# The HTTP library as one header, the form its upstream ships: Debian's binary
# package holds the split form with a compiled part built for Linux only.
build_httplib() {
  local key
  key=$(recipe_key header-only "$(apt-cache policy libcpp-httplib-dev | sed -n 's/^ *Candidate: //p')")
  up_to_date cpp-httplib "$httplib_prefix" "$key" && return

  local work=$cache/work/cpp-httplib
  rm -rf "$work" "$httplib_prefix"
  mkdir -p "$work"
  echo "cpp-httplib: fetching Debian's source package"
  (cd "$work" && apt-get source --download-only cpp-httplib >/dev/null 2>&1) || {
    echo "apt-get source cpp-httplib failed: are deb-src entries enabled? (scripts/install-deps.sh)" >&2
    exit 1
  }
  dpkg-source --no-check -x "$(ls "$work"/cpp-httplib_*.dsc)" "$work/src" >/dev/null
  install -D -m 644 "$work/src/httplib.h" "$httplib_prefix/include/httplib.h"
  install -D -m 644 "$work/src/LICENSE" "$httplib_prefix/share/doc/cpp-httplib/LICENSE"

  echo "$key" >"$httplib_prefix/.kelvarin-stamp"
  rm -rf "$work"
}

# nlohmann-json is headers and a CMake package only, the same for every target:
# Debian's installed copy, in a prefix of its own so that the cross build sees
# nothing else of the host's /usr.
build_json() {
  local key
  key=$(recipe_key header-only "$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)")
  up_to_date nlohmann-json "$json_prefix" "$key" && return

  rm -rf "$json_prefix"
  mkdir -p "$json_prefix/include" "$json_prefix/share/cmake"
  cp -r /usr/include/nlohmann "$json_prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$json_prefix/share/cmake/"
  echo "nlohmann-json: copied Debian's headers"
  echo "$key" >"$json_prefix/.kelvarin-stamp"
}

build_gtest
build_opencv
build_httplib
build_json
rmdir "$cache/work" 2>/dev/null || true

echo "OpenCV prefix:       $opencv_prefix"
echo "GoogleTest prefix:   $gtest_prefix"
echo "cpp-httplib prefix:  $httplib_prefix"
echo "nlohmann-json prefix: $json_prefix"
