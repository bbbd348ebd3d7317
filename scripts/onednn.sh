#!/usr/bin/env bash
# Builds oneDNN, the pose models' inference library, from Debian 13's (trixie) source package
# into a cache folder outside the repository, and prints the install prefix on standard output.
#
#   bash scripts/onednn.sh [--toolchain FILE] [--jobs N] [--print-prefix]
#
# --toolchain FILE  cross-build with this CMake toolchain file (for instance MinGW for Windows)
# --jobs N          parallel compile jobs (default: $JOBS, else the number of cores)
# --print-prefix    only print the prefix the build would have; build nothing
# --source-only     only fetch the source into the cache; build nothing
#
# The build is inference-only, static, with the thread-pool CPU run-time and only the primitives
# the pose models use. With that run-time oneDNN starts no threads of its own: a stream made with
# a pool (pose/inference_thread_pool.h, for --threads N) runs its primitives there, any
# other stream on the calling thread, which is the engine's default of one inference thread.
# Release without debug information; no graph API, tests, examples or documents.
# The models run in float32 or, quantized at load, as int8 convolutions; the other low-precision
# code (bfloat16, float16, fp8, AMX, and the int8 implementations other than the x64 JIT
# convolutions and their reorders) is left
# out: its sources are deleted before building (unused_sources below), and the implementation
# lists that name it are cut by scripts/onednn-inference-only.patch, applied to the pinned source
# (if it does not apply, the script fails). A link of the whole library then checks that nothing
# left in it needs what was deleted.
# The prefix is keyed by the source version and a hash of the flags, the deleted sources, the
# patch, the toolchain file and the compiler, so a change of any of them builds anew:
# $QUORVANE_CACHE_DIR/onednn-<key>, default ${XDG_CACHE_HOME:-$HOME/.cache}/quorvane. A finished
# prefix is reused; a second run does nothing.
#
# The source comes from Debian's archive only: `apt-get source` through the deb-src entry for
# trixie, the .dsc pinned by its SHA-256 (dpkg-source then checks the tarballs against the .dsc).
# This script installs nothing: the packages it needs and the deb-src entry come from
# scripts/setup.sh (and scripts/windows/setup.sh), and it names that script when one is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane}

version=3.7.2+ds-2
dsc=onednn_${version}.dsc
dsc_sha=440b9c25665d6cb75d251ffd6477b2694a668423c496d355c0afde58b410337a

toolchain=""
jobs=${JOBS:-$(nproc)}
print_only=0
source_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --toolchain) toolchain=$(realpath "${2:?--toolchain needs a file}"); shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --print-prefix) print_only=1; shift ;;
    --source-only) source_only=1; shift ;;
    *) echo "onednn: unknown option $1 (see the comment at the top of $0)" >&2; exit 2 ;;
  esac
done

fail() {
  echo "onednn: $*" >&2
  exit 1
}
log() {
  echo "onednn: $*" >&2
}

# The primitives the two pose models use (the pose library's network lowers every model operator
# to one of these): convolutions
# (depthwise ones through groups) with their fused activations and adds, pooling, resampling,
# binary and element-wise operations, and the reorders between layouts.
primitives="CONVOLUTION;POOLING;RESAMPLING;BINARY;ELTWISE;REORDER"
# Sources of what the build leaves out: the primitives not in the list above (their
# implementation lists compile empty, so nothing links these) and backward propagation. Not
# compiling them shortens the build markedly. Globs relative to the source folder.
unused_sources=(
  src/cpu/rnn/*.cpp src/cpu/x64/rnn/*.cpp src/cpu/x64/lrn/*.cpp src/cpu/x64/shuffle/*.cpp
  src/cpu/ref_batch_normalization.cpp src/cpu/ncsp_batch_normalization.cpp
  src/cpu/nspc_batch_normalization.cpp src/cpu/cpu_batch_normalization_utils.cpp
  src/cpu/ref_group_normalization.cpp src/cpu/ncsp_group_normalization.cpp
  src/cpu/ref_layer_normalization.cpp src/cpu/simple_layer_normalization.cpp
  src/cpu/ref_lrn.cpp src/cpu/ref_shuffle.cpp src/cpu/ref_softmax.cpp src/cpu/ref_reduction.cpp
  src/cpu/ref_deconvolution.cpp src/cpu/ref_inner_product.cpp src/cpu/ref_inner_product_int8.cpp
  src/cpu/gemm_inner_product.cpp src/cpu/gemm_x8s8s32x_inner_product.cpp
  src/cpu/x64/jit_uni_batch_normalization.cpp src/cpu/x64/jit_uni_batch_normalization_s8.cpp
  src/cpu/x64/jit_uni_tbb_batch_normalization.cpp src/cpu/x64/jit_uni_layer_normalization.cpp
  src/cpu/x64/jit_uni_group_normalization.cpp src/cpu/x64/jit_uni_instance_normalization.cpp
  src/cpu/x64/jit_uni_softmax.cpp src/cpu/x64/jit_uni_reduction.cpp
  src/cpu/x64/jit_uni_reduction_kernel.cpp src/cpu/x64/jit_brgemm_inner_product.cpp
  src/cpu/x64/gemm_bf16_inner_product.cpp src/cpu/x64/jit_brgemm_deconv.cpp
  src/cpu/x64/jit_avx512_core_amx_deconvolution.cpp
  src/cpu/x64/jit_avx512_core_x8s8s32x_deconvolution.cpp
  src/cpu/x64/jit_uni_x8s8s32x_deconvolution.cpp src/cpu/x64/jit_brgemm_conv_bwd*.cpp
  # The matmul list stays: the engine asks for it (it compiles empty here).
  src/cpu/matmul/gemm_*.cpp src/cpu/matmul/ref_*.cpp src/cpu/x64/matmul/brgemm_matmul.cpp
  src/cpu/x64/matmul/jit_uni_sparse_matmul.cpp
  # Low precision the networks never run; the patch takes it out of the lists.
  # Convolutions: int8 other than the x64 JIT ones kept (gemm int8, zero-point compensation, the
  # reference, AVX-512 x8s8s32x, which the brgemm ones precede), bfloat16, AMX.
  src/cpu/gemm_x8s8s32x_convolution.cpp src/cpu/gemm_x8s8s32x_convolution_utils.cpp
  src/cpu/gemm_x8s8s32x_conv_zp_src_pad_comp.cpp src/cpu/ref_convolution_int8.cpp
  src/cpu/x64/jit_gemm_x8s8s32x_conv_zp_src_pad_comp.cpp
  src/cpu/x64/jit_gemm_x8s8s32x_convolution_utils.cpp
  src/cpu/x64/jit_avx512_core_x8s8s32x_*.cpp src/cpu/x64/jit_uni_x8s8s32x_deconvolution.cpp
  src/cpu/x64/gemm_bf16_convolution.cpp src/cpu/x64/jit_avx512_core_bf16_1x1_conv*.cpp
  src/cpu/x64/jit_avx512_core_bf16_conv_kernel.cpp src/cpu/x64/jit_avx512_core_bf16_convolution.cpp
  src/cpu/x64/jit_avx512_core_amx_1x1_conv*.cpp src/cpu/x64/jit_avx512_core_amx_convolution.cpp
  # Reorders of every other data type pair; f32 to f32, f32 to s8 and u8, s8 to any and the s8
  # weights with compensation stay.
  src/cpu/reorder/cpu_reorder_comp_{bf16,f32}_s8.cpp
  src/cpu/reorder/cpu_reorder_regular_{bf16,f16,fp4,fp8,s4,s32,u4,u8}.cpp
  src/cpu/reorder/cpu_reorder_regular_f32_{bf16,f16,fp8,s32}.cpp
  # int8 pooling and element-wise operations, the bfloat16/float16 sum (sum is not built).
  src/cpu/x64/jit_uni_i8i8_pooling.cpp src/cpu/x64/jit_uni_eltwise_int.cpp
  src/cpu/x64/jit_uni_xf16_sum.cpp
)
# What stays although it is low precision, because float32 code names it: the AMX tile
# configuration, the AMX brgemm micro-kernel and the AMX copy kernel (in the brgemm convolutions'
# AMX branches), the bfloat16 depthwise kernel (the depthwise convolution's template), the
# bfloat16/float16/fp8 converters (the I/O helpers) and the reference low-precision GEMMs (the
# GEMM entry points).
patch_file=$root/scripts/onednn-inference-only.patch
flags=(
  -DCMAKE_BUILD_TYPE=Release
  # -O1: the speed of the models lies in the kernels oneDNN generates at run time, not in the
  # compiled code around them (the models run as fast as with -O3), and it compiles faster.
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG"
  -DDNNL_LIBRARY_TYPE=STATIC
  # Our own std::thread pool, which ThreadSanitizer sees and MinGW builds like the rest; no
  # OpenMP or TBB to ship.
  -DDNNL_CPU_RUNTIME=THREADPOOL
  -DDNNL_GPU_RUNTIME=NONE
  -DONEDNN_BUILD_GRAPH=OFF
  -DDNNL_ENABLE_WORKLOAD=INFERENCE
  "-DDNNL_ENABLE_PRIMITIVE=$primitives"
  # Up to AVX-512 (with VNNI for int8): no AMX kernels (the bfloat16/int8 matrix units).
  -DDNNL_ENABLE_PRIMITIVE_CPU_ISA=AVX512
  # The GEMM kernels serve only GEMM-based convolutions, which these models never choose on
  # x86-64 (the JIT check in the tests fails if one does).
  -DONEDNN_ENABLE_GEMM_KERNELS_ISA=NONE
  -DDNNL_BUILD_TESTS=OFF
  -DDNNL_BUILD_EXAMPLES=OFF
  -DDNNL_BUILD_DOC=OFF
  -DDNNL_ENABLE_JIT_PROFILING=OFF
  -DDNNL_ENABLE_ITT_TASKS=OFF
  -DDNNL_EXPERIMENTAL_LOGGING=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
)

# The key: source version, flags, the toolchain file's text and the compiler it names (or the
# host's c++).
if [ -n "$toolchain" ]; then
  [ -f "$toolchain" ] || fail "toolchain file $toolchain does not exist."
  tc_text=$(cat "$toolchain")
  compiler=$(sed -n 's/^[[:space:]]*set(CMAKE_CXX_COMPILER[[:space:]]\+\([^ )]*\).*/\1/p' "$toolchain" | head -n1)
  compiler=${compiler//\"/}
else
  tc_text=""
  compiler=c++
fi
compiler_id=$({ command -v "$compiler" && "$compiler" --version | head -n1; } 2>/dev/null || echo "$compiler")
[ -f "$patch_file" ] || fail "$patch_file is missing."
patch_sha=$(sha256sum "$patch_file" | cut -d' ' -f1)
key_text="$version|${flags[*]}|${unused_sources[*]}|$patch_sha|$tc_text|$compiler_id"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-12)
prefix="$cache/onednn-${version}-$key"

if [ "$print_only" = 1 ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache" || fail "cannot create the cache folder $cache."
if [ "$source_only" = 0 ]; then
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
  fi
  # One build per prefix at a time (the Linux and the Windows build may both call this script).
  exec 9>"$prefix.lock"
  flock 9
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
  fi
fi

# --- what the build needs: installed by scripts/setup.sh, never here
who=onednn
# shellcheck source=lib/packages.sh
source "$root/scripts/lib/packages.sh"
mapfile -t missing < <(missing_packages "${onednn_packages[@]}")
[ ${#missing[@]} -eq 0 ] ||
  fail "building oneDNN needs ${missing[*]}: run 'bash scripts/setup.sh', which installs them."

# --- the source package, kept in the cache once its .dsc checks out; one download at a time
# (the Linux and the Windows build share it, and may run at once)
srcdir="$cache/onednn-src-$version"
exec 8>"$srcdir.lock"
flock 8
if [ ! -f "$srcdir/.complete" ]; then
  dl="$cache/onednn-download"
  rm -rf "$dl" && mkdir -p "$dl"
  [ -f "$onednn_sources_file" ] ||
    fail "no deb-src entry for Debian trixie ($onednn_sources_file): run 'bash scripts/setup.sh'."
  (cd "$dl" && apt-get source --download-only -q "onednn=$version") >&2 2>/dev/null ||
    fail "apt-get source onednn=$version failed: run 'bash scripts/setup.sh' (it updates the" \
      "package lists; is deb.debian.org reachable?)."
  got=$(sha256sum "$dl/$dsc" | cut -d' ' -f1)
  [ "$got" = "$dsc_sha" ] || fail "$dsc has SHA-256 $got, expected $dsc_sha."
  rm -rf "$srcdir"
  # dpkg-source checks the tarballs' sizes and hashes against the .dsc (a mismatch is an error).
  dpkg-source -x "$dl/$dsc" "$srcdir" >"$dl/unpack.log" 2>&1 ||
    { cat "$dl/unpack.log" >&2; fail "cannot unpack $dsc."; }
  touch "$srcdir/.complete"
  rm -rf "$dl"
fi
flock -u 8
[ "$source_only" = 0 ] || exit 0

# --- cross-builds: spdlog and fmt header-only, copied into the build's own prefix
extra=()
if [ -n "$toolchain" ]; then
  hdr="$prefix.deps"
  rm -rf "$hdr" && mkdir -p "$hdr/include" "$hdr/lib/cmake/spdlog"
  cp -r /usr/include/spdlog /usr/include/fmt "$hdr/include/"
  cat >"$hdr/lib/cmake/spdlog/spdlogConfig.cmake" <<EOF
# Header-only spdlog and fmt for a cross-build (copied from Debian's libspdlog-dev, libfmt-dev).
if(NOT TARGET spdlog::spdlog)
  add_library(spdlog::spdlog INTERFACE IMPORTED)
  set_target_properties(spdlog::spdlog PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$hdr/include"
    INTERFACE_COMPILE_DEFINITIONS "SPDLOG_HEADER_ONLY;SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY")
endif()
set(spdlog_FOUND TRUE)
EOF
  extra=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dspdlog_DIR="$hdr/lib/cmake/spdlog")
fi

build="$prefix.build"
tree="$prefix.src"
rm -rf "$build" "$prefix" "$tree"
log "building oneDNN $version into $prefix (${jobs} jobs)"
start=$SECONDS
cp -r "$srcdir" "$tree"
(
  cd "$tree" && shopt -s nullglob
  for pattern in "${unused_sources[@]}"; do
    # A pattern that matches nothing means the source is not the one the list was written for.
    matched=0
    for f in $pattern; do
      rm -f "$f"
      matched=1
    done
    [ "$matched" = 1 ] || fail "nothing in $tree matches $pattern (see unused_sources in $0)."
  done
)
# No fuzz: every hunk must find its context exactly as written.
patch -d "$tree" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch -r - <"$patch_file" \
  >"$build.log" 2>&1 ||
  { cat "$build.log" >&2; fail "$patch_file does not apply to oneDNN $version."; }
cmake -S "$tree" -B "$build" -G Ninja -Wno-dev "${flags[@]}" "${extra[@]}" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >>"$build.log" 2>&1 ||
  { tail -n 30 "$build.log" >&2; fail "configuring oneDNN failed (log: $build.log)."; }
cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 ||
  { tail -n 30 "$build.log" >&2; fail "building oneDNN failed (log: $build.log)."; }
cmake --install "$build" >>"$build.log" 2>&1 ||
  { tail -n 30 "$build.log" >&2; fail "installing oneDNN failed (log: $build.log)."; }
# The whole library linked into an empty program: an undefined symbol names a deleted source that
# is still needed (the project links only what it calls, so it would not always show).
cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
[ -n "$cxx" ] || fail "cannot tell the C++ compiler of the build from $build/CMakeFiles."
printf 'int main() { return 0; }\n' >"$build/link-check.cpp"
echo "--- link check with $cxx" >>"$build.log"
"$cxx" "$build/link-check.cpp" -o "$build/link-check" -Wl,--whole-archive \
  "$prefix/lib/libdnnl.a" -Wl,--no-whole-archive -pthread >>"$build.log" 2>&1 || {
  { grep -o "undefined reference to .*" "$build.log" || tail -n 20 "$build.log"; } | sort -u | head -n 20 >&2
  fail "the built library needs code that unused_sources deletes (log: $build.log)."
}
printf '%s\n' "$key_text" >"$prefix/.key"
touch "$prefix/.complete"
rm -rf "$build" "$tree"
log "built in $((SECONDS - start)) s"
echo "$prefix"
