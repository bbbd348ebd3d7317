#!/usr/bin/env bash
# Soak run: the launcher, offscreen, in motion capture on the looping demo clip for N minutes
# (default 10), its memory sampled every 10 s. Not part of CI. It runs as the test driver (the
# launcher with test hooks), which presses the buttons and closes the window.
#
#   bash scripts/soak.sh [MINUTES] [CSV]      (default 10 and build/soak.csv)
#
# Needs a build (build/bin/quorvane-launcher-test-driver) and the pose models.
#
# The log panel keeps every line by design, so the process grows by what a line of it costs for
# every vector line. Three things make the rest trustworthy:
# - The cost of a line is measured, not assumed: before its window, the driver appends
#   SOAK_MEASURE_LINES vector lines to a scratch panel set up like the window's and reports the
#   heap bytes that took per line (QUORVANE_TEST_MEASURE_LOG_LINES).
# - Memory is the heap in use as malloc counts it (glibc's mallinfo2, the blocks it maps on their
#   own included), sampled with the panel's line count (QUORVANE_TEST_LOG_STATS_MS). Resident
#   memory is printed too, but it also holds freed memory the allocator keeps and pages touched
#   once, so its growth says little. (Leaving out the mapped blocks had made a line cost 434 B in
#   the fresh scratch panel against 714 B in the window, whose process had raised malloc's
#   threshold for mapping: 14 MB an hour that looked like growth beyond the panel.)
# - The panel's arrays grow in steps, so the heap less the panel's average cost is a sawtooth;
#   the report gives its height, and with it the smallest growth the run can tell from none.
# Growth rates are least-squares slopes over the samples after the first minute (model loading
# and the first allocations of every cache), for the whole run and for each half, each with two
# standard errors. The report says whether the halves agree (they differ by less than two
# standard errors of their difference, than what a half resolves, or than 256 KB/h) and gives a
# verdict on the growth beyond the panel. Halves that disagree mean the growth is not steady, or
# the run was too short to tell; a longer run resolves finer.
#
# SOAK_WRAPPER runs the driver under another program (SOAK_WRAPPER="heaptrack -o FILE"); the
# resident memory is then read from the driver's own process below it.
set -euo pipefail

# The launcher sends its datagrams to 127.0.0.1:5005: in a network namespace of its own (where
# the system allows one), nothing else listening there (a game, a test) receives them.
if [ -z "${QUORVANE_OWN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec unshare -n env QUORVANE_OWN_NETNS=1 sh -c 'ip link set lo up && exec bash "$0" "$@"' \
    "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
csv=${2:-$root/build/soak.csv}
launcher=${QUORVANE_LAUNCHER_DRIVER:-$root/build/bin/quorvane-launcher-test-driver}
clip=${QUORVANE_SOAK_CLIP:-$root/build/demo/demo_clip.mp4}  # made by the build
interval=10
measure_lines=${SOAK_MEASURE_LINES:-30000}

[ -x "$launcher" ] || { echo "soak: $launcher is missing: build first" >&2; exit 1; }
[ -f "$clip" ] || { echo "soak: $clip is missing: bash scripts/build.sh makes it" >&2; exit 1; }
mkdir -p "$(dirname "$csv")"

out=$(mktemp)
trap 'rm -f "$out"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true' EXIT

total_ms=$((minutes * 60 * 1000 + 2000))
QT_QPA_PLATFORM=offscreen \
QUORVANE_TEST_MEASURE_LOG_LINES=$measure_lines \
QUORVANE_TEST_PRESS=start_camera,start_motion \
QUORVANE_TEST_CLOSE_AFTER_MS=$total_ms \
QUORVANE_TEST_LOG_STATS_MS=$((interval * 1000)) \
  ${SOAK_WRAPPER:-} "$launcher" "$clip" >"$out" 2>&1 &
pid=$!

# launcher_process PID: PID, or under a wrapper (heaptrack, valgrind) the process below it that
# runs the launcher, whose resident memory is the one to sample.
launcher_process() {
  local want queue p child
  want=$(readlink -f "$launcher")
  queue=("$1")
  while [ ${#queue[@]} -gt 0 ]; do
    p=${queue[0]}
    queue=("${queue[@]:1}")
    [ "$(readlink -f "/proc/$p/exe" 2>/dev/null)" = "$want" ] && { echo "$p"; return; }
    for child in $(ps -o pid= --ppid "$p" 2>/dev/null); do queue+=("$child"); done
  done
  echo "$1"
}

echo "seconds,rss_kb,log_chars,log_lines,heap_bytes" >"$csv"
start=$(date +%s)
sleep 5  # the measurement, start-up and the two presses
sampled=$(launcher_process "$pid")
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$sampled/status" 2>/dev/null || true)
  [ -n "$rss" ] || break
  stats=$(grep '^test hook: log panel: ' "$out" | tail -n 1 || true)
  chars=$(echo "$stats" | awk '{print $6}')
  lines=$(echo "$stats" | awk '{print $8}')
  heap=$(echo "$stats" | awk '{print $10}')
  echo "$(($(date +%s) - start)),$rss,${chars:-0},${lines:-0},${heap:-0}" >>"$csv"
  sleep "$interval"
done
wait "$pid" && status=0 || status=$?
pid=

grep -q '^test hook: state: motion capture' "$out" ||
  { echo "soak: the launcher did not reach motion capture:" >&2; tail -n 20 "$out" >&2; exit 1; }
per_line=$(awk '/^test hook: log line cost: / {print $6; exit}' "$out")
[ -n "$per_line" ] || { echo "soak: the driver did not measure a log line" >&2; exit 1; }

awk -F, -v per_line="$per_line" -v status="$status" -v csv="$csv" '
  # Least-squares slope of v[] over t[] from..to, per hour; its standard error in se_out.
  function slope(from, to,    i, n, sx, sy, sxx, sxy, x, y, b, a, r, ss) {
    n = 0; sx = sy = sxx = sxy = 0
    for (i = from; i <= to; i++) { x = t[i]; y = v[i]; n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
    se_out = 0; at0_out = 0
    if (n < 3 || n * sxx == sx * sx) { return 0 }
    b = (n * sxy - sx * sy) / (n * sxx - sx * sx); a = (sy - b * sx) / n; at0_out = a
    ss = 0
    for (i = from; i <= to; i++) { r = v[i] - a - b * t[i]; ss += r * r }
    se_out = sqrt(ss / (n - 2) / (sxx - sx * sx / n)) * 3600
    return b * 3600
  }
  # Samples from the first minute of motion capture on, once the panel figures come with them.
  NR > 1 && $4 > 0 && $5 > 0 && !t0 { t0 = $1 }
  t0 && $1 >= t0 + 60 {
    k++; t[k] = $1; rss[k] = $2; lines[k] = $4; heap[k] = $5
  }
  END {
    if (k < 6) { print "soak: too few samples (run for at least 3 minutes)"; exit 1 }
    hours = (t[k] - t[1]) / 3600
    # The heap less what the panel holds: its lines times the measured cost of a line.
    for (i = 1; i <= k; i++) v[i] = heap[i] - lines[i] * per_line
    half = int(k / 2)
    beyond = slope(1, k); beyond_se = se_out; beyond_at0 = at0_out
    # The panel stores its text and its blocks in arrays that grow in steps, so what is left once
    # its average cost is taken off is a sawtooth: this run can tell a steady growth from none
    # only to within the height of that sawtooth over the length of the run.
    lowest = highest = 0
    for (i = 1; i <= k; i++) {
      r = v[i] - beyond_at0 - beyond / 3600 * t[i]
      if (i == 1 || r < lowest) lowest = r
      if (i == 1 || r > highest) highest = r
    }
    resolution = (highest - lowest) / hours
    first = slope(1, half); first_se = se_out
    second = slope(half + 1, k); second_se = se_out
    for (i = 1; i <= k; i++) v[i] = heap[i]
    heap_rate = slope(1, k)
    for (i = 1; i <= k; i++) v[i] = rss[i] * 1024
    rss_rate = slope(1, k)
    line_rate = (lines[k] - lines[1]) / hours
    printf "samples: %d over %d s after the first minute (exit status %d), CSV: %s\n", k, t[k] - t[1], status, csv
    printf "log panel: %d lines added (%.0f an hour); one line costs %.0f B of heap (measured)\n",
           lines[k] - lines[1], line_rate, per_line
    printf "heap in use: %.1f MB -> %.1f MB, growth %.0f KB/h, of which the log panel %.0f KB/h\n",
           heap[1] / 1048576, heap[k] / 1048576, heap_rate / 1024, line_rate * per_line / 1024
    printf "growth beyond the log panel: %.0f ± %.0f KB/h for the run; first half %.0f ± %.0f KB/h, second half %.0f ± %.0f KB/h (± two standard errors)\n",
           beyond / 1024, 2 * beyond_se / 1024, first / 1024, 2 * first_se / 1024,
           second / 1024, 2 * second_se / 1024
    printf "steps of the panel: what is left beyond it swings by %.0f KB about its trend, so this run resolves growth to %.0f KB/h (each half to %.0f KB/h)\n",
           (highest - lowest) / 1024, resolution / 1024, 2 * resolution / 1024
    # The halves agree when they differ by less than two standard errors of their difference,
    # or than a half can resolve, or than 256 KB/h (6 MB a day), below what matters to the game.
    gap = first - second; if (gap < 0) gap = -gap
    allowed = 2 * sqrt(first_se * first_se + second_se * second_se)
    if (allowed < 2 * resolution) allowed = 2 * resolution
    if (allowed < 256 * 1024) allowed = 256 * 1024
    if (gap <= allowed) {
      printf "halves: agree (they differ by %.0f KB/h, within %.0f KB/h)\n", gap / 1024, allowed / 1024
    } else {
      printf "halves: DISAGREE (they differ by %.0f KB/h, more than %.0f KB/h): the growth is not steady; run longer\n", gap / 1024, allowed / 1024
    }
    bound = 2 * beyond_se; if (bound < resolution) bound = resolution
    if (beyond <= bound && beyond >= -bound) {
      printf "verdict: no growth beyond the log panel (%.0f KB/h, within %.0f KB/h of none)\n", beyond / 1024, bound / 1024
    } else {
      printf "verdict: GROWTH beyond the log panel of %.0f KB/h (more than %.0f KB/h from none)\n", beyond / 1024, bound / 1024
    }
    printf "resident memory (for reference): %d KB -> %d KB, growth %.0f KB/h\n", rss[1], rss[k], rss_rate / 1024
  }' "$csv"
