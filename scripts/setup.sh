#!/usr/bin/env bash
# Sets up this machine for building, testing and running: installs every Debian package that the
# build, the tests and the program need (with sudo when not root), adds the deb-src entry that
# oneDNN's source package comes from, fetches that source and builds oneDNN into the cache
# folder (scripts/onednn.sh). Configuring (cmake) installs nothing: it only finds what this
# script provides, and names this script when something is missing. Idempotent: what is there
# already is left alone, and a second run does nothing.
#
#   bash scripts/setup.sh [--no-build]
#
# --no-build  install the packages and the deb-src entry and fetch oneDNN's source; build nothing
#             (.ci/run builds it later, beside the Windows dependencies)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
who=setup
# shellcheck source=lib/packages.sh
source "$root/scripts/lib/packages.sh"

no_build=0
case ${1:-} in
  "") ;;
  --no-build) no_build=1 ;;
  *) echo "setup: unknown option $1 (see the comment at the top of $0)" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config git
  # the test script's builds share compiled objects through it
  ccache
  libopencv-dev libgeos-dev
  # our own reader of video files and streams (motion/video_file_ffmpeg.cpp)
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  qt6-base-dev libgl-dev
  libflatbuffers-dev flatbuffers-compiler
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  # GStreamer's base plugins, as every desktop has them: the video back ends must not depend on
  # whether they are there, and the tests run beside them
  gstreamer1.0-plugins-base
  # Helvetica's metric twin (Liberation Sans): the launcher's texts are measured against it
  fonts-liberation2
  # the log's Chinese preview diagnostics, in the window and its screenshots
  fonts-wqy-microhei
  # turns and crops the test photos that scripts/fetch-fixtures.sh takes from a Debian package
  ffmpeg
  # clang with libFuzzer and the sanitizer run-times (scripts/fuzz.sh); llvm-symbolizer for traces
  clang libclang-rt-14-dev llvm
  # the layout check of scripts/test.sh (.clang-format); one version, since versions lay out some
  # code differently
  clang-format-16
)

# npm fetches the pose models. A Node.js that came from elsewhere (nodesource, nvm) is fine;
# Debian's packages would conflict with it, so they are only added when there is no npm at all.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

packages+=("${onednn_packages[@]}")

updated=0
if add_onednn_sources; then
  apt_update
  updated=1
fi
mapfile -t missing < <(missing_packages "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  [ $updated -eq 1 ] || apt_update
  apt_install "${missing[@]}"
fi
fetch_onednn_source "$root"
[ "$no_build" = 0 ] || exit 0

# oneDNN, built once into the cache (a few minutes); a second run finds it there.
bash "$root/scripts/onednn.sh" >/dev/null
