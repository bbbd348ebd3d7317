#!/usr/bin/env bash
# Fetches the photographs that the tests, the benchmarks and the demo clip are made from, and the
# album's one movie for the benchmarks: the demo album that Debian's binary package kphotoalbum
# ships in /usr/share/kphotoalbum/demo/ (GPL-2+, see tests/data/README.md). The package is
# downloaded with apt-get download and unpacked with dpkg-deb, without installing it; the few
# files needed are turned, cropped or enlarged by ffmpeg where a case needs it, and kept in a
# folder outside the repository:
#
#   $QUORVANE_FIXTURE_DIR (default $QUORVANE_CACHE_DIR/fixtures, QUORVANE_CACHE_DIR defaulting
#   to ${XDG_CACHE_HOME:-$HOME/.cache}/quorvane)
#     photos/                 the test photos, one case each (tests/data/README.md)
#     photos/tracked_hand/    the photo of the raised hand, a folder of its own
#     videos/                 the movie, enlarged to 640x480 (bench/precision_gates.cpp)
#     SOURCES.txt             package, version, path and licence of each file
#
# Every file, taken from the package or made from it, is checked by its SHA-256. Idempotent:
# when every file is present with the right SHA-256, nothing is done.
#
#   bash scripts/fetch-fixtures.sh [--photo-dir]
#
# --photo-dir  print the photo folder on standard output once it is complete (for other scripts).
set -euo pipefail

cache=${QUORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane}
fixtures=${QUORVANE_FIXTURE_DIR:-$cache/fixtures}
photos=$fixtures/photos

package=kphotoalbum
version=5.9.1-1
demo=usr/share/kphotoalbum/demo

fail() {
  echo "fetch-fixtures: $*" >&2
  exit 1
}

print_dir=0
case ${1:-} in
  "") ;;
  --photo-dir) print_dir=1 ;;
  *) fail "unknown option $1 (see the comment at the top of $0)." ;;
esac
done_fetching() {
  [ "$print_dir" = 0 ] || echo "$photos"
  exit 0
}

sha_of() {
  sha256sum "$1" | cut -d' ' -f1
}

has_file() {  # has_file PATH SHA
  [ -f "$1" ] && [ "$(sha_of "$1")" = "$2" ]
}

# The files as the package holds them: NAME SHA-256.
sources=(
  "snow.jpg 7106574608681e7e3387bdc299663cbce521099e9fbff611decf227ee19e7780"
  "anne_helene.jpg 75dea938bf86530e95c6b74dbcc7fb447947fd17d523121634e08f03e0e7304f"
  "qt-logo.jpg 12f4d580dff54dab5a4b0c81f4f208cdb1d134782c7b23d2f8c8bab09a80d458"
  "pool.jpg c6b1c79236388d3a7608ce1b8702a613f3d62105e36dfebc1fce4efe16e42560"
  "pool_2.jpg 82f0e4ec1906a55bd25050bbbc91f4af9607c10d38535cc3dbd55522a00a132f"
  "movie.avi 4f5fb4ee2319d3bcb9f0fb46f73cb02e5b271e204e078302e50cb30b4e36960b"
)
# What the tests and benchmarks read, in $fixtures: FILE SHA-256 SOURCE FFMPEG-FILTER ("-" for a
# plain copy). The album stores pool_2.jpg on its side (its index.xml turns it by 270 degrees):
# turned back, 90 degrees anticlockwise. pool.jpg is 800x600; its middle 640x480 is a
# camera-sized frame. movie.avi (160x120 MJPEG, 68 frames at 15 fps, a man's head and shoulders)
# is enlarged to 640x480, where the engine's presence gate sees a person of a camera's scale, and
# written again as MJPEG at quality 2, without its sound (make_output).
outputs=(
  "photos/snow.jpg 7106574608681e7e3387bdc299663cbce521099e9fbff611decf227ee19e7780 snow.jpg -"
  "photos/anne_helene.jpg 75dea938bf86530e95c6b74dbcc7fb447947fd17d523121634e08f03e0e7304f anne_helene.jpg -"
  "photos/qt-logo.jpg 12f4d580dff54dab5a4b0c81f4f208cdb1d134782c7b23d2f8c8bab09a80d458 qt-logo.jpg -"
  "photos/pool_640x480.png 6d1421fd202587459e214207e614eaa3d7ed6802fadd637048b41b7d228d066d pool.jpg crop=640:480:80:60,sidedata=mode=delete:type=ICC_PROFILE"
  "photos/tracked_hand/pool_2_turned.png 072873cc7b20f536657781510b169bf8c45cd5f7953c0726c21e9b05d22794ad pool_2.jpg transpose=2,sidedata=mode=delete:type=ICC_PROFILE"
  "videos/movie_640x480.avi 856f75acf3a28783a6590a9dcbc6ea90f7a9dccb175686b08304451fc77d789a movie.avi scale=640:480:flags=bicubic+accurate_rnd+bitexact"
)

# make_output SOURCE FILTER OUT: one frame for an image, every frame for a video. For the video,
# the bit-exact flags of the scaler (in its filter), the integer DCT and the bit-exact encoder and
# container make the same bytes whichever SIMD code the CPU offers (checked with ffmpeg -cpuflags
# 0, SSE2 and AVX2) and keep ffmpeg's version string out of the file, so that its SHA-256 holds
# wherever the same ffmpeg makes it.
make_output() {
  case $3 in
    *.avi)
      ffmpeg -nostdin -loglevel error -y -i "$1" -vf "$2" -an -c:v mjpeg -q:v 2 -dct int \
        -fflags +bitexact -flags:v +bitexact -map_metadata -1 "$3"
      ;;
    *) ffmpeg -nostdin -loglevel error -y -i "$1" -vf "$2" -frames:v 1 "$3" ;;
  esac
}

all_present() {
  local entry file sha
  for entry in "${outputs[@]}"; do
    read -r file sha _ <<<"$entry"
    has_file "$fixtures/$file" "$sha" || return 1
  done
  [ -f "$fixtures/SOURCES.txt" ]
}

if all_present; then
  done_fetching
fi

command -v sha256sum >/dev/null 2>&1 || fail "sha256sum is missing (package coreutils)."
command -v dpkg-deb >/dev/null 2>&1 || fail "dpkg-deb is missing (package dpkg)."
command -v ffmpeg >/dev/null 2>&1 ||
  fail "ffmpeg is missing: run 'bash scripts/setup.sh' (installs it), then try again."

debs=$cache/debs
unpacked=$cache/$package-$version
mkdir -p "$debs" "$photos/tracked_hand" "$fixtures/videos" || fail "cannot create the folders in $cache."

sources_ok() {
  local entry name sha
  for entry in "${sources[@]}"; do
    read -r name sha <<<"$entry"
    has_file "$unpacked/$demo/$name" "$sha" || return 1
  done
  [ -f "$unpacked/usr/share/doc/$package/copyright" ]
}

if ! sources_ok; then
  deb=$(find "$debs" -maxdepth 1 -name "${package}_${version}_*.deb" -print -quit)
  if [ -z "$deb" ]; then
    command -v apt-get >/dev/null 2>&1 || fail "apt-get is missing (a Debian system is needed)."
    echo "fetch-fixtures: downloading $package $version with apt-get download into $debs" >&2
    # apt-get download needs the package lists; a fresh machine may have none yet.
    if ! (cd "$debs" && apt-get download -q "$package=$version" >"$debs/download.log" 2>&1); then
      fail "apt-get download $package=$version failed (see $debs/download.log; are the package" \
        "lists current? 'bash scripts/setup.sh' updates them), then try again."
    fi
    deb=$(find "$debs" -maxdepth 1 -name "${package}_${version}_*.deb" -print -quit)
    [ -n "$deb" ] || fail "apt-get download did not leave ${package}_${version}_*.deb in $debs."
  fi
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  members=("./usr/share/doc/$package/copyright")
  for entry in "${sources[@]}"; do
    members+=("./$demo/${entry%% *}")
  done
  if ! dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$unpacked" "${members[@]}"; then
    rm -rf "$unpacked" "$deb"
    fail "cannot unpack $deb (removed it; run the script again to download it anew)."
  fi
  for entry in "${sources[@]}"; do
    read -r name sha <<<"$entry"
    got=$(sha_of "$unpacked/$demo/$name")
    if [ "$got" != "$sha" ]; then
      rm -rf "$unpacked" "$deb"
      fail "$name in $(basename "$deb") has SHA-256 $got, expected $sha (removed the package)."
    fi
  done
fi

for entry in "${outputs[@]}"; do
  read -r file sha source filter <<<"$entry"
  has_file "$fixtures/$file" "$sha" && continue
  tmp="$fixtures/$(dirname "$file")/.$(basename "$file").tmp.${file##*.}"
  rm -f "$tmp"
  if [ "$filter" = - ]; then
    cp "$unpacked/$demo/$source" "$tmp" || fail "cannot write $fixtures/$file."
  else
    make_output "$unpacked/$demo/$source" "$filter" "$tmp" ||
      { rm -f "$tmp"; fail "ffmpeg could not make $file from $source."; }
  fi
  got=$(sha_of "$tmp")
  if [ "$got" != "$sha" ]; then
    rm -f "$tmp"
    fail "$file (made from $source with '$filter') has SHA-256 $got, expected $sha" \
      "(ffmpeg $(ffmpeg -version | head -n1 | cut -d' ' -f3); the tests' reference results are" \
      "for exactly these pixels)."
  fi
  mv -f "$tmp" "$fixtures/$file"
done

{
  echo "Made by scripts/fetch-fixtures.sh from Debian's binary package $package $version."
  echo "Every photo and the movie come from /$demo/ in that package; its copyright file"
  echo "(/usr/share/doc/$package/copyright, copied beside this file) licenses the package"
  echo "under the GNU GPL, version 2 or later, (c) Jesper K. Pedersen and others."
  echo
  for entry in "${outputs[@]}"; do
    read -r file sha source filter <<<"$entry"
    if [ "$filter" = - ]; then
      echo "$file: /$demo/$source, unchanged; SHA-256 $sha"
    else
      case $file in
        *.avi) how="ffmpeg -vf $filter, MJPEG at quality 2 with the integer DCT, no sound" ;;
        *) how="ffmpeg -vf $filter" ;;
      esac
      echo "$file: /$demo/$source, $how; SHA-256 $sha"
    fi
  done
} >"$fixtures/SOURCES.txt"
cp "$unpacked/usr/share/doc/$package/copyright" "$fixtures/copyright"
echo "fetch-fixtures: the test photos are in $photos, the movie in $fixtures/videos" >&2
done_fetching
