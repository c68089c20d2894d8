#!/usr/bin/env bash
# One entry point for a fresh Debian machine:
#   bash kova.sh run  [program options]   install what is missing, build, start the tool
#   bash kova.sh test                     install what is missing, build, run every test
#   bash kova.sh build                    install what is missing, build only
#   bash kova.sh package                  install what is missing, build, write the Debian package
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD="$ROOT/build"
JOBS=$(nproc 2>/dev/null || echo 2)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

PACKAGES=(build-essential cmake pkg-config libwxgtk3.2-dev libgtk-3-dev libgtest-dev googletest libbenchmark-dev
          libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
          xvfb xauth imagemagick x11-utils clang libclang-rt-14-dev
          help2man librsvg2-bin dpkg-dev libpng-dev libjpeg-dev
          libvlccore-dev)
TEST_PACKAGES=(vlc-bin vlc-plugin-base ffmpeg xdotool xclip time desktop-file-utils appstream)

install_missing() {
  local wanted=("$@") missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# configure_and_build DIR [cmake options] [-- targets]
configure_and_build() {
  local dir=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=("$@")
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  cmake --build "$dir" -j"$JOBS" ${targets[@]:+--target "${targets[@]}"}
}

# Writes the Debian packages from the main build and prints their paths: the main package's first,
# then the VLC filter's (kova-matrix-editor-vlc) when the module was built.
make_package() {
  rm -rf "$BUILD/package"
  (cd "$BUILD" && cpack -G DEB >/dev/null)
  local debs=("$BUILD"/package/kova-matrix-editor_*.deb) vlc=("$BUILD"/package/kova-matrix-editor-vlc_*.deb)
  [ -f "${debs[0]}" ] || { echo "kova.sh: cpack wrote no package" >&2; exit 1; }
  echo "${debs[0]}"
  if [ -f "${vlc[0]}" ]; then echo "${vlc[0]}"; fi
}

cmd=${1:-run}; shift || true
case "$cmd" in
  build)
    install_missing "${PACKAGES[@]}"
    configure_and_build "$BUILD"
    ;;
  package)
    install_missing "${PACKAGES[@]}"
    configure_and_build "$BUILD" >&2
    make_package
    ;;
  run)
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      echo "kova.sh: the tool is a desktop program and needs a graphical display (DISPLAY is not set)." >&2
      echo "         Run it from a desktop session, or try it headless with: xvfb-run -a $BUILD/app/kova-matrix-editor" >&2
      exit 1
    fi
    install_missing "${PACKAGES[@]}"
    configure_and_build "$BUILD" -- kova-matrix-editor
    mkdir -p "$ROOT/workdir"
    cd "$ROOT/workdir"   # the tool writes its "C:/" files below its working directory
    exec "$BUILD/app/kova-matrix-editor" "$@"
    ;;
  test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    # First the levels below the window layer on their own, configured without the GUI: no wxWidgets
    # flag can reach them (the levels test also reads this build's compile commands).
    cmake -S "$ROOT" -B "$ROOT/build-core" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_BUILD_GUI=OFF \
          -DKOVA_BUILD_BENCHMARKS=OFF >/dev/null
    cmake --build "$ROOT/build-core" -j"$JOBS" --target kova_core_tests
    (cd "$ROOT/build-core" && ctest --output-on-failure -j"$JOBS")
    # The packagers' configuration, with warnings as errors as in development.
    configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKOVA_WERROR=ON
    (cd "$BUILD" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j1)
    # The Debian package of that build, installed and run as a user would, then removed.
    mapfile -t debs < <(make_package)
    as_root bash "$ROOT/packaging/install_test.sh" "${debs[0]}"
    [ -n "${debs[1]:-}" ] || { echo "kova.sh: no VLC filter package (is libvlccore-dev installed?)" >&2; exit 1; }
    as_root bash "$ROOT/packaging/install_test_vlc.sh" "${debs[1]}" "${debs[0]}"
    # The same tests again under AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are
    # enforced by the Release build above: the sanitizers' instrumentation makes GCC's flow
    # warnings report copies that cannot happen.
    configure_and_build "$ROOT/build-asan" -DKOVA_SANITIZE=ON -DKOVA_BUILD_BENCHMARKS=OFF
    (cd "$ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --output-on-failure -j1 -LE nosan)
    # A short libFuzzer run of every fuzz target (clang, ASan + UBSan).
    CXX=clang++ BUILD_DIR="$ROOT/build-fuzz" JOBS="$JOBS" bash "$ROOT/fuzz/run_fuzz.sh" 30
    ;;
  *)
    echo "usage: bash kova.sh run [options] | test | build | package" >&2
    exit 2
    ;;
esac
