#!/usr/bin/env bash
# One entry point for a fresh Debian machine:
#   bash kova.sh run  [program options]   install what is missing, build, start the tool
#   bash kova.sh test                     install what is missing, build, run every test
#   bash kova.sh test STAGE...            those test stages only (core: no root, nothing installed)
#   bash kova.sh build                    install what is missing, build only
#   bash kova.sh package                  install what is missing, build, write the Debian package
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD="$ROOT/build"   # what a user gets: run, build and package; the test stages have folders of their own
JOBS=$(nproc 2>/dev/null || echo 2)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

PACKAGES=(build-essential cmake pkg-config file libwxgtk3.2-dev libgtk-3-dev libgtest-dev googletest
          libbenchmark-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libvlccore-dev
          xvfb xauth imagemagick x11-utils clang
          help2man librsvg2-bin dpkg-dev libpng-dev libjpeg-dev zlib1g-dev libx11-dev libxrandr-dev
          libtomlplusplus-dev)
TEST_PACKAGES=(vlc-bin vlc-plugin-base ffmpeg xdotool xclip time desktop-file-utils appstream
               lintian python3 ccache iproute2 mjpegtools libmpeg2-4-dev shellcheck)

# missing_packages PACKAGE...: those of them not installed, one a line.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

install_missing() {
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    # In CI a machine that fails mid-install is made anew: dpkg need not sync every file it unpacks.
    local unsafe=()
    [ "${CI:-}" = true ] && unsafe=(-o DPkg::Options::=--force-unsafe-io)
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      ${unsafe[@]+"${unsafe[@]}"} "${missing[@]}"
  fi
}

# require_installed PACKAGE...: stops, naming what is missing and how to install it.
require_installed() {
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "kova.sh: missing packages: ${missing[*]}" >&2
  echo "         install them (as root: apt-get install ${missing[*]}), or run bash kova.sh test once" >&2
  exit 1
}

# The sanitizer and libFuzzer runtime of the installed clang: its package is named after clang's
# major version (libclang-rt-14-dev on Debian 12, libclang-rt-19-dev on Debian 13).
install_clang_runtime() {
  local major
  major=$(clang++ -dumpversion) || { echo "kova.sh: clang++ is not installed" >&2; exit 1; }
  install_missing "libclang-rt-${major%%.*}-dev"
}

# What the tests need: the build's packages, the tools the tests run and clang's runtime.
install_for_tests() {
  install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
  install_clang_runtime
}

# In CI every part must be built: configure fails where it would leave one out for a missing tool
# or library.
REQUIRE=()
[ "${CI:-}" = true ] && REQUIRE=(-DKOVA_REQUIRE_ALL=ON)

# configure_and_build DIR [cmake options] [-- targets]
configure_and_build() {
  local dir=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=("$@")
  cmake -S "$ROOT" -B "$dir" ${REQUIRE[@]+"${REQUIRE[@]}"} ${options[@]+"${options[@]}"}
  cmake --build "$dir" -j"$JOBS" ${targets[@]+--target "${targets[@]}"}
}

# The user's build: Release unless the folder was configured otherwise before.
build_for_user() {
  local first=()
  [ -f "$BUILD/CMakeCache.txt" ] || first=(-DCMAKE_BUILD_TYPE=Release)
  configure_and_build "$BUILD" ${first[@]+"${first[@]}"} "$@"
}

# make_package DIR: writes the Debian packages of that build into DIR/package and prints their paths.
make_package() {
  rm -rf "$1/package"
  (cd "$1" && cpack -G DEB >&2) || exit 1
  local debs=("$1"/package/*.deb)
  [ -f "${debs[0]}" ] || { echo "kova.sh: cpack wrote no package" >&2; exit 1; }
  printf '%s\n' "${debs[@]}"
}

# stage NAME COMMAND...: runs one stage of the tests and says how long it took.
stage() {
  local name=$1 started=$SECONDS; shift
  echo "kova.sh: stage $name"
  "$@"
  echo "kova.sh: stage $name took $((SECONDS - started)) s"
}

# What every test build shares. The core build and the Release build share object files where
# their flags agree, through the compiler cache (installed with the test packages).
test_config() {
  TEST_CONFIG=(-DKOVA_BUILD_BENCHMARKS=OFF)
  if command -v ccache >/dev/null; then
    TEST_CONFIG+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$ROOT"
    export CCACHE_SLOPPINESS=pch_defines,time_macros  # lets the cache take sources built on the toolkit's precompiled header
  fi
}

# The levels below the window layer on their own, configured without the GUI: no wxWidgets flag can
# reach them (the levels test also reads this build's compile commands). Release with warnings as
# errors: the core tests run here, and under the sanitizers, and not again in the Release stage.
test_core() {
  configure_and_build "$ROOT/build-core" -DCMAKE_BUILD_TYPE=Release -DKOVA_WERROR=ON -DKOVA_BUILD_GUI=OFF \
                      "${TEST_CONFIG[@]}"
  ctest --test-dir "$ROOT/build-core" --output-on-failure -j"$JOBS"
}

# The packagers' configuration, with warnings as errors as in development. Window tests make virtual
# screens of their own; tests that use a fixed port run in network namespaces of their own (as root).
test_release() {
  configure_and_build "$ROOT/build-ci" -DCMAKE_BUILD_TYPE=Release -DKOVA_WERROR=ON "${TEST_CONFIG[@]}"
  ctest --test-dir "$ROOT/build-ci" --output-on-failure -j"$JOBS" -LE '^core$'
}

# The Debian packages of that build: lintian finds no error and no warning in any (informational
# tags are shown); each package is installed and run as a user would, then removed.
test_package() {
  local list debs deb
  list=$(make_package "$ROOT/build-ci")
  mapfile -t debs <<<"$list"
  for deb in "${debs[@]}"; do
    echo "lintian $(basename "$deb"):"
    lintian --fail-on error,warning --display-info "$deb"
  done
  local main=("$ROOT"/build-ci/package/kova-matrix-editor_*.deb) vlc=("$ROOT"/build-ci/package/kova-matrix-editor-vlc_*.deb)
  as_root bash "$ROOT/packaging/install_test.sh" "${main[0]}"
  [ -f "${vlc[0]}" ] || { echo "kova.sh: no VLC filter package (is libvlccore-dev installed?)" >&2; exit 1; }
  as_root bash "$ROOT/packaging/install_test_vlc.sh" "${vlc[0]}" "${main[0]}"
}

# Every test again (but the one that limits the address space) under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer; tests/lsan.supp holds the toolkit's one-time
# allocations. Warnings are enforced by the Release build: the sanitizers' instrumentation makes
# GCC's flow warnings report copies that cannot happen.
test_sanitizers() {
  # Optimised lightly and with line tables only: far less compile time than -O2 -g, the same
  # reports with file and line.
  configure_and_build "$ROOT/build-asan" -DKOVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "${TEST_CONFIG[@]}"
  LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0" \
    ctest --test-dir "$ROOT/build-asan" --output-on-failure -j"$JOBS" -LE nosan
}

# A short libFuzzer run of every fuzz target (clang, ASan + UBSan).
test_fuzz() {
  CXX=clang++ BUILD_DIR="$ROOT/build-fuzz" JOBS="$JOBS" bash "$ROOT/fuzz/run_fuzz.sh" 30
}

cmd=${1:-run}; shift || true
case "$cmd" in
  build)
    install_missing "${PACKAGES[@]}"
    build_for_user
    ;;
  package)
    install_missing "${PACKAGES[@]}"
    build_for_user >&2
    make_package "$BUILD"
    ;;
  run)
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      echo "kova.sh: the tool is a desktop program and needs a graphical display (DISPLAY is not set)." >&2
      echo "         Run it from a desktop session, or try it headless with: xvfb-run -a $BUILD/app/kova-matrix-editor" >&2
      exit 1
    fi
    install_missing "${PACKAGES[@]}"
    build_for_user -- kova-matrix-editor
    mkdir -p "$ROOT/workdir"
    cd "$ROOT/workdir"   # the tool writes its "C:/" files below its working directory
    exec "$BUILD/app/kova-matrix-editor" "$@"
    ;;
  test)
    if [ $# -gt 0 ]; then
      # The developer's loop: the stages named, nothing installed (a missing package is named).
      require_installed "${PACKAGES[@]}"
      test_config
      for name in "$@"; do
        case "$name" in
          core | release | package | sanitizers | fuzz) stage "$name" "test_$name" ;;
          *) echo "kova.sh: no test stage \"$name\" (core, release, package, sanitizers, fuzz)" >&2; exit 2 ;;
        esac
      done
      echo "kova.sh: the stages $* passed in $SECONDS s"
      exit 0
    fi
    stage install install_for_tests
    test_config
    stage core test_core
    stage release test_release
    stage package test_package
    stage sanitizers test_sanitizers
    stage fuzz test_fuzz
    echo "kova.sh: all stages passed in $SECONDS s"
    ;;
  *)
    echo "usage: bash kova.sh run [options] | test [STAGE...] | build | package" >&2
    exit 2
    ;;
esac
